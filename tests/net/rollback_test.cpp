// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

// Two rollback sessions in one process, each with its own copy of the game,
// joined by a fake link that delays, jitters, loses, duplicates and reorders
// datagrams from a seeded generator, on a simulated clock: the same seed
// gives the same match, every run.
#include "run/net/rollback.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <random>

#include "data.h"
#include "input/input.h"
#include "net_play.h"
#include "run/net/live_game.h"
#include "support/fixtures.h"

namespace {

using netplay::MergedFrame;

struct LinkConditions {
    const char* name;
    int delayMs;   // one way
    int jitterMs;  // each datagram's delay varies by up to this, either way
    int lossPercent;
    int duplicatePercent;
    int garbagePercent;  // a damaged or stranger's datagram sent as well
};

struct Datagram {
    int due;
    std::uint64_t order;
    std::vector<std::uint8_t> bytes;
};

// One direction of the link. Jitter alone reorders datagrams.
class FakeLink {
   public:
    FakeLink(const LinkConditions& conditions, std::uint32_t seed)
        : conditions_(conditions), random_(seed) {}

    void send(int now, const std::uint8_t* bytes, std::size_t size) {
        if (percent() < conditions_.lossPercent) return;
        const int copies = percent() < conditions_.duplicatePercent ? 2 : 1;
        for (int c = 0; c < copies; ++c) queue(now, std::vector<std::uint8_t>(bytes, bytes + size));
        if (percent() < conditions_.garbagePercent) {
            std::vector<std::uint8_t> bad(bytes, bytes + size);
            switch (random_() % 4) {
                case 0: bad.resize(random_() % bad.size()); break;
                case 1: bad.push_back(0); break;
                case 2: bad[6] ^= 0x40; break;  // the token
                default:
                    for (auto& b : bad) b = static_cast<std::uint8_t>(random_());
            }
            queue(now, std::move(bad));
        }
    }

    // The datagrams due by `now`, in the order they arrive.
    std::vector<std::vector<std::uint8_t>> arrived(int now) {
        std::vector<std::vector<std::uint8_t>> out;
        std::sort(inFlight_.begin(), inFlight_.end(), [](const Datagram& a, const Datagram& b) {
            return a.due != b.due ? a.due < b.due : a.order < b.order;
        });
        while (!inFlight_.empty() && inFlight_.front().due <= now) {
            out.push_back(std::move(inFlight_.front().bytes));
            inFlight_.pop_front();
        }
        return out;
    }

   private:
    int percent() { return static_cast<int>(random_() % 100); }
    void queue(int now, std::vector<std::uint8_t> bytes) {
        const int jitter = conditions_.jitterMs == 0
                               ? 0
                               : static_cast<int>(random_() % (2 * conditions_.jitterMs + 1)) -
                                     conditions_.jitterMs;
        inFlight_.push_back(
            {now + std::max(0, conditions_.delayMs + jitter), order_++, std::move(bytes)});
    }
    LinkConditions conditions_;
    std::mt19937 random_;
    std::deque<Datagram> inFlight_;
    std::uint64_t order_ = 0;
};

// The real game under the session, with what the session confirmed kept for
// the checks; `corruptAt` changes the game once a play of that frame is
// done, as a bug that only one side had would.
class WatchedGame final : public RollbackGame {
   public:
    void save(std::size_t slot) override { live->save(slot); }
    void load(std::size_t slot) override { live->load(slot); }
    bool play(std::uint32_t frame, const std::uint8_t* bytes, std::size_t count,
              bool leftButton) override {
        const bool goesOn = live->play(frame, bytes, count, leftButton);
        if (frame == corruptAt) game.playerScore[1] += 1;
        return goesOn;
    }
    void digest(std::array<std::uint8_t, 8>& out) override { live->digest(out); }
    void confirmed(std::uint32_t frame, const std::uint8_t* bytes, std::size_t count,
                   bool leftButton) override {
        frames.push_back({frame, std::vector<std::uint8_t>(bytes, bytes + count), leftButton});
    }
    std::unique_ptr<LiveGame> live;
    std::vector<MergedFrame> frames;
    std::uint32_t corruptAt = 0;
};

// One side: its game (kept in a snapshot while the other side runs), its
// session, its player's input and its own pace.
struct Side {
    WatchedGame game;
    GameSnapshot world;
    std::unique_ptr<RollbackSession> session;
    std::vector<std::vector<std::uint8_t>> input;
    std::size_t nextInput = 0;
    std::size_t leftButtonAt = SIZE_MAX;  // its own frame index
    double periodMs = 1000.0 / 70;
    double nextTick = 0;
    std::uint64_t finalDigest = 0;
    std::uint32_t maxAhead = 0;
};

struct Match {
    Side sides[2];
    std::uint64_t replayDigest = 0;
    int startKeys = 0, startDoors = 0, startItems = 0;
};

int items() {
    int total = 0;
    for (std::uint8_t code : {TILE_KEY, TILE_VITAL_SMALL, TILE_VITAL_MEDIUM, TILE_VITAL_LARGE,
                              TILE_SCORE, TILE_VITAL_HUGE})
        total += netplay::countTiles(code);
    return total;
}

class RollbackMatch : public ::testing::Test {
   protected:
    void SetUp() override {
        previous_ = std::filesystem::current_path();
        const auto dir = fixtures::freshDirectory("net-rollback");
        reliability::writeData(dir, netplay::corridorLevel(reliability::fencedLevel()), false);
        std::filesystem::current_path(dir);
    }
    void TearDown() override {
        if (keyboardTakenOver) restoreKeyboard();
        releaseGameMemory();
        std::filesystem::current_path(previous_);
    }

    // Plays one match to its end (the host's left button at its frame
    // `frames`) or to the first stop, under `conditions`.
    void play(Match& match, const LinkConditions& conditions, std::uint32_t seed,
              std::size_t frames, std::uint32_t delay, double slowerBy = 1.0) {
        netplay::startGame();
        match.startKeys = netplay::countTiles(TILE_KEY);
        match.startDoors = netplay::countTiles(TILE_DOOR);
        match.startItems = items();
        for (int s = 0; s < 2; ++s) {
            Side& side = match.sides[s];
            side.game.live = std::make_unique<LiveGame>();
            captureGame(side.world);
            side.session = std::make_unique<RollbackSession>(
                RollbackConfig{s + 1, delay, 0xABCDEF0123456789ULL}, side.game);
            side.input =
                netplay::playerInput(s + 1, seed * 2 + static_cast<std::uint32_t>(s), frames + 100);
        }
        match.sides[0].leftButtonAt = frames;
        match.sides[1].periodMs *= slowerBy;
        FakeLink links[2] = {FakeLink(conditions, seed * 3), FakeLink(conditions, seed * 5)};
        std::uint8_t packet[MAX_PACKET_BYTES];
        const int limitMs = static_cast<int>(frames * 30) + 5000;
        for (int now = 0; now < limitMs; ++now) {
            bool allDone = true;
            for (int s = 0; s < 2; ++s) {
                Side& side = match.sides[s];
                for (const auto& datagram : links[1 - s].arrived(now))
                    side.session->receive(datagram.data(), datagram.size());
                const MatchStatus status = side.session->status();
                allDone = allDone && status != MatchStatus::Running &&
                          (status != MatchStatus::Ended || side.session->peerHasEverything());
                if (now < side.nextTick) continue;
                restoreGame(side.world);
                side.session->update();
                if (side.session->canAdvance()) {
                    static const std::vector<std::uint8_t> none;
                    const auto& bytes =
                        side.nextInput < side.input.size() ? side.input[side.nextInput] : none;
                    side.session->advance(bytes.data(), bytes.size(),
                                          side.nextInput == side.leftButtonAt);
                    ++side.nextInput;
                }
                captureGame(side.world);
                const std::uint32_t ahead =
                    side.session->currentFrame() - side.session->confirmedFrame();
                side.maxAhead = std::max(side.maxAhead, ahead);
                if (const std::size_t stop = side.session->writeStop(packet); stop > 0)
                    links[s].send(now, packet, stop);
                links[s].send(now, packet, side.session->writePacket(packet));
                side.nextTick += side.periodMs * side.session->paceFactor();
            }
            if (allDone) break;
        }
        for (Side& side : match.sides) {
            restoreGame(side.world);
            side.finalDigest = netplay::gameDigest();
        }
        finalKeys_ = netplay::countTiles(TILE_KEY);
        finalDoors_ = netplay::countTiles(TILE_DOOR);
        finalItems_ = items();
        joined_ = game.playerState[1] == 1 && game.playerState[2] == 1;
        match.replayDigest = netplay::plainReplay(match.sides[0].game.frames);
    }

    int finalKeys_ = 0, finalDoors_ = 0, finalItems_ = 0;
    bool joined_ = false;

   private:
    std::filesystem::path previous_;
};

constexpr LinkConditions CONDITIONS[] = {
    {"same machine", 0, 0, 0, 0, 0},
    {"30 ms round trip", 15, 0, 0, 0, 0},
    {"100 ms +-20 ms, 2 % loss, duplicates, garbage", 50, 20, 2, 2, 3},
    {"200 ms +-20 ms, 10 % loss", 100, 20, 10, 1, 1},
};

TEST_F(RollbackMatch, BothSidesEndAsOneMachineWouldUnderEveryCondition) {
    constexpr std::size_t FRAMES = 1400;
    std::uint32_t seed = 1;
    for (const LinkConditions& conditions : CONDITIONS) {
        SCOPED_TRACE(conditions.name);
        Match match;
        play(match, conditions, seed++, FRAMES, conditions.delayMs >= 50 ? 2 : 0);
        const RollbackSession& host = *match.sides[0].session;
        const RollbackSession& joiner = *match.sides[1].session;
        ASSERT_EQ(host.status(), MatchStatus::Ended);
        ASSERT_EQ(joiner.status(), MatchStatus::Ended);
        EXPECT_EQ(host.statusFrame(), joiner.statusFrame());
        EXPECT_GE(host.statusFrame(), FRAMES);
        // The same input, frame by frame, on both sides, and the same game.
        ASSERT_EQ(match.sides[0].game.frames, match.sides[1].game.frames);
        EXPECT_EQ(match.sides[0].game.frames.size(), host.statusFrame());
        EXPECT_EQ(match.sides[0].finalDigest, match.sides[1].finalDigest);
        EXPECT_EQ(match.sides[0].finalDigest, match.replayDigest);
        EXPECT_GT(host.stats().checkpointsCompared + joiner.stats().checkpointsCompared, 100U);
        // Something happened in the match: both joined, keys and items were
        // taken and doors opened.
        EXPECT_TRUE(joined_);
        std::printf("keys %d -> %d, doors %d -> %d, items %d -> %d\n", match.startKeys, finalKeys_,
                    match.startDoors, finalDoors_, match.startItems, finalItems_);
        EXPECT_LT(finalKeys_, match.startKeys);
        EXPECT_LT(finalDoors_, match.startDoors);
        EXPECT_LT(finalItems_, match.startItems);
        // The side that plays first in a millisecond guesses the other's
        // input even on the same machine.
        EXPECT_GT(host.stats().rollbacks + joiner.stats().rollbacks, 10U);
        for (const Side& side : match.sides) EXPECT_LE(side.maxAhead, ROLLBACK_WINDOW);
        if (conditions.garbagePercent > 0) {
            EXPECT_GT(host.stats().packets.dropped() + joiner.stats().packets.dropped(), 0U);
        }
        std::printf(
            "[ %s ] end %u, rollbacks %llu + %llu, longest %u, replayed %llu, dropped %llu\n",
            conditions.name, host.statusFrame(),
            static_cast<unsigned long long>(host.stats().rollbacks),
            static_cast<unsigned long long>(joiner.stats().rollbacks),
            std::max(host.stats().longestRollback, joiner.stats().longestRollback),
            static_cast<unsigned long long>(host.stats().framesReplayed +
                                            joiner.stats().framesReplayed),
            static_cast<unsigned long long>(host.stats().packets.dropped() +
                                            joiner.stats().packets.dropped()));
    }
}

TEST_F(RollbackMatch, ADivergedGameStopsBothSidesAtTheFirstDifferingCheckpoint) {
    Match match;
    match.sides[1].game.corruptAt = 300;
    play(match, CONDITIONS[2], 11, 1400, 1);
    for (const Side& side : match.sides) {
        EXPECT_EQ(side.session->status(), MatchStatus::Desync);
        EXPECT_EQ(side.session->statusFrame(), 304U);
    }
}

TEST_F(RollbackMatch, TheFasterSideSlowsInsteadOfRunningAhead) {
    Match match;
    play(match, CONDITIONS[1], 21, 1400, 0, 1.05);
    const RollbackSession& host = *match.sides[0].session;
    ASSERT_EQ(host.status(), MatchStatus::Ended);
    EXPECT_EQ(match.sides[0].finalDigest, match.replayDigest);
    // Never more than a frame or two of the window used up by the pace.
    EXPECT_LE(match.sides[0].maxAhead, 4U);
    EXPECT_LT(host.stats().waits, 50U);
}

// A game that keeps the input of each frame's latest play and of its
// confirmation: what stands of every frame.
class InputLog final : public RollbackGame {
   public:
    void save(std::size_t) override {}
    void load(std::size_t) override {}
    bool play(std::uint32_t frame, const std::uint8_t* bytes, std::size_t count, bool) override {
        played[frame].assign(bytes, bytes + count);
        return true;
    }
    // The same on both sides: this test is about the input alone.
    void digest(std::array<std::uint8_t, 8>& out) override { out.fill(3); }
    void confirmed(std::uint32_t frame, const std::uint8_t* bytes, std::size_t count,
                   bool) override {
        confirmedInput[frame].assign(bytes, bytes + count);
    }
    std::map<std::uint32_t, std::vector<std::uint8_t>> played;
    std::map<std::uint32_t, std::vector<std::uint8_t>> confirmedInput;
};

TEST(RollbackInput, EveryKeyGivenArrivesInOrderOnBothSidesEvenInBursts) {
    // Each player's bytes are makes and breaks of its own five keys, drawn
    // at random, so that each player's stream can be read back out of the
    // merged input (the two sets share no byte) and its order shows. Bursts
    // of 40 and 30 bytes are more than one frame carries.
    constexpr int TICKS = 120;
    for (std::uint32_t delay : {0U, 2U}) {
        SCOPED_TRACE(delay);
        InputLog games[2];
        RollbackSession sessions[2] = {RollbackSession({1, delay, 77}, games[0]),
                                       RollbackSession({2, delay, 77}, games[1])};
        std::vector<std::vector<std::uint8_t>> bursts[2];
        std::vector<std::uint8_t> given[2];
        std::vector<std::uint8_t> keys[2];
        for (int s = 0; s < 2; ++s) {
            const ControlKeys& bound = KeyBindings[s + 1];
            for (std::uint8_t key : {bound.up, bound.down, bound.left, bound.right, bound.start})
                keys[s].insert(keys[s].end(), {key, static_cast<std::uint8_t>(key | 0x80)});
        }
        std::mt19937 draw(delay + 1);
        for (int s = 0; s < 2; ++s) {
            for (int tick = 0; tick < TICKS; ++tick) {
                const int count = tick == 3 + s ? 40
                                  : tick == 11  ? 30
                                  : tick > 40   ? 0
                                                : tick % 3 * 5;
                std::vector<std::uint8_t>& burst = bursts[s].emplace_back();
                for (int i = 0; i < count; ++i) burst.push_back(keys[s][draw() % keys[s].size()]);
                given[s].insert(given[s].end(), burst.begin(), burst.end());
            }
        }
        ASSERT_GT(given[0].size(), 3 * MAX_FRAME_BYTES);
        std::size_t taken[2] = {};
        std::uint8_t packet[MAX_PACKET_BYTES];
        for (int tick = 0; tick < 4 * TICKS && (taken[0] < TICKS || taken[1] < TICKS); ++tick) {
            for (int s = 0; s < 2; ++s) {
                RollbackSession& session = sessions[s];
                session.update();
                // A side that waits takes its player's bytes at its next frame.
                if (session.canAdvance() && taken[s] < TICKS) {
                    const auto& burst = bursts[s][taken[s]++];
                    session.advance(burst.data(), burst.size(), false);
                } else {
                    session.advance(nullptr, 0, false);
                }
                sessions[1 - s].receive(packet, session.writePacket(packet));
            }
        }
        for (RollbackSession& session : sessions) session.update();
        ASSERT_EQ(taken[0], static_cast<std::size_t>(TICKS));
        ASSERT_EQ(taken[1], static_cast<std::size_t>(TICKS));
        for (int s = 0; s < 2; ++s) {
            SCOPED_TRACE(s == 0 ? "on the host" : "on the joiner");
            const std::uint32_t last = sessions[s].confirmedFrame();
            ASSERT_GT(last, static_cast<std::uint32_t>(TICKS / 2));
            std::vector<std::uint8_t> arrived[2];
            for (std::uint32_t frame = 1; frame <= last; ++frame) {
                const std::vector<std::uint8_t>& input = games[s].played[frame];
                ASSERT_EQ(input, games[s].confirmedInput[frame]) << "frame " << frame;
                ASSERT_EQ(input, games[1 - s].played[frame]) << "frame " << frame;
                for (std::uint8_t byte : input)
                    arrived[std::count(keys[0].begin(), keys[0].end(), byte) > 0 ? 0 : 1].push_back(
                        byte);
            }
            EXPECT_EQ(arrived[0], given[0]);
            EXPECT_EQ(arrived[1], given[1]);
        }
    }
}

// Each side's view of how far it runs ahead, evened out by the peer's own
// view of the same: what the link's delay adds to both views cancels out.
TEST(TimeSync, OnlyTheSideThatIsReallyAheadSlows) {
    struct Case {
        const char* what;
        std::uint32_t current;
        std::uint32_t peerFrame;
        std::int16_t peerAdvantage;  // quarter frames
        double ahead;
        std::int16_t advantage;  // what this side sends, quarter frames
    };
    const Case cases[] = {
        // Both at frame 100, each hearing the other 4 frames late.
        {"the same frame, 4 frames of delay", 100, 96, 16, 0.0, 16},
        // No delay: 104 against 100, each as the other sees it.
        {"4 frames ahead", 104, 100, -16, 4.0, 16},
        {"4 frames behind", 100, 104, 16, -4.0, -16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TimeSync sync;
        sync.heard(c.peerFrame, c.peerAdvantage);
        // A packet older than the one heard changes nothing.
        sync.heard(c.peerFrame - 1, -400);
        EXPECT_EQ(sync.peerFrame(), c.peerFrame);
        EXPECT_DOUBLE_EQ(sync.framesAhead(c.current), c.ahead);
        EXPECT_DOUBLE_EQ(sync.paceFactor(c.current), c.ahead >= 1.0 ? 1.125 : 1.0);
        EXPECT_EQ(sync.advantage(c.current),
                  static_cast<std::int16_t>(
                      (static_cast<int>(c.current) - static_cast<int>(c.peerFrame)) * 4));
    }
    TimeSync far;
    EXPECT_EQ(far.advantage(100000), 32000);
}

}  // namespace

namespace {

// The goal of network play: no desync over a long random match at 100 ms
// round trip, 20 ms of jitter and 2 % loss (shorter in slow builds).
TEST_F(RollbackMatch, ALongRandomMatchAtOneHundredMillisecondsNeverDesyncs) {
    Match match;
    play(match, CONDITIONS[2], 99, DOVU_NET_LONG_FRAMES, 2);
    const RollbackSession& host = *match.sides[0].session;
    ASSERT_EQ(host.status(), MatchStatus::Ended);
    ASSERT_EQ(match.sides[1].session->status(), MatchStatus::Ended);
    EXPECT_EQ(match.sides[0].finalDigest, match.sides[1].finalDigest);
    EXPECT_EQ(match.sides[0].finalDigest, match.replayDigest);
    EXPECT_GE(host.stats().checkpointsCompared, DOVU_NET_LONG_FRAMES / CHECKPOINT_INTERVAL / 2);
    std::printf("%u frames, rollbacks %llu, checkpoints compared %llu\n", host.statusFrame(),
                static_cast<unsigned long long>(host.stats().rollbacks),
                static_cast<unsigned long long>(host.stats().checkpointsCompared));
}

}  // namespace
