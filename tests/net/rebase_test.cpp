// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

// A joiner lost in the middle of a match and a new one taking its place:
// two rollback sessions over a seeded lossy link on a simulated clock, the
// game a model whose state folds in every frame's input, so that any frame
// played with other input than the other side's shows in the final state.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <deque>
#include <memory>
#include <random>
#include <vector>

#include "net_play.h"
#include "run/net/rollback.h"

namespace {

using netplay::MergedFrame;

// The state is one number that every frame's merged input changes; the
// left button ends the game with its frame.
class FoldGame final : public RollbackGame {
   public:
    static std::uint64_t fold(std::uint64_t state, std::uint32_t frame, const std::uint8_t* bytes,
                              std::size_t count, bool leftButton) {
        state = (state ^ frame) * 1099511628211ULL;
        for (std::size_t i = 0; i < count; ++i) state = (state ^ bytes[i]) * 1099511628211ULL;
        return (state ^ (leftButton ? 0x100 : 0)) * 1099511628211ULL;
    }
    void save(std::size_t slot) override { slots_[slot] = state; }
    void load(std::size_t slot) override { state = slots_[slot]; }
    bool play(std::uint32_t frame, const std::uint8_t* bytes, std::size_t count,
              bool leftButton) override {
        state = fold(state, frame, bytes, count, leftButton);
        return !leftButton;
    }
    void digest(std::array<std::uint8_t, 8>& out) override {
        for (std::size_t i = 0; i < out.size(); ++i)
            out[i] = static_cast<std::uint8_t>(state >> (8 * i));
    }
    void confirmed(std::uint32_t frame, const std::uint8_t* bytes, std::size_t count,
                   bool leftButton) override {
        frames.push_back({frame, std::vector<std::uint8_t>(bytes, bytes + count), leftButton});
    }
    std::uint64_t state = 14695981039346656037ULL;
    std::vector<MergedFrame> frames;

   private:
    std::array<std::uint64_t, SNAPSHOT_SLOTS> slots_{};
};

struct Conditions {
    const char* name;
    int delayMs;  // one way
    int jitterMs;
    int lossPercent;
};

// One direction: delays, jitters (and so reorders) and loses datagrams.
class Wire {
   public:
    Wire(const Conditions& conditions, std::uint32_t seed)
        : conditions_(conditions), random_(seed) {}
    void send(int now, const std::uint8_t* bytes, std::size_t size) {
        if (size == 0 || static_cast<int>(random_() % 100) < conditions_.lossPercent) return;
        const int jitter = conditions_.jitterMs == 0
                               ? 0
                               : static_cast<int>(random_() % (2 * conditions_.jitterMs + 1)) -
                                     conditions_.jitterMs;
        inFlight_.push_back({now + std::max(0, conditions_.delayMs + jitter),
                             std::vector<std::uint8_t>(bytes, bytes + size)});
    }
    std::vector<std::vector<std::uint8_t>> arrived(int now) {
        std::vector<std::vector<std::uint8_t>> out;
        std::stable_sort(inFlight_.begin(), inFlight_.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        while (!inFlight_.empty() && inFlight_.front().first <= now) {
            out.push_back(std::move(inFlight_.front().second));
            inFlight_.pop_front();
        }
        return out;
    }

   private:
    Conditions conditions_;
    std::mt19937 random_;
    std::deque<std::pair<int, std::vector<std::uint8_t>>> inFlight_;
};

struct Side {
    FoldGame game;
    std::unique_ptr<RollbackSession> session;
    std::vector<std::vector<std::uint8_t>> input;
    std::size_t next = 0;
    std::size_t leftButtonAt = SIZE_MAX;
};

constexpr std::uint64_t TOKEN = 0x1122334455667788ULL;
constexpr std::uint64_t COMEBACK_TOKEN = 0x8877665544332211ULL;
constexpr std::uint32_t DELAY = 2;
constexpr int TICK_MS = 14;

// One tick of a side: its next frame when it may play one, and a packet.
void tick(Side& side, Wire& out, int now) {
    std::uint8_t packet[MAX_PACKET_BYTES];
    side.session->update();
    if (side.session->canAdvance()) {
        static const std::vector<std::uint8_t> none;
        const auto& bytes = side.next < side.input.size() ? side.input[side.next] : none;
        side.session->advance(bytes.data(), bytes.size(), side.next == side.leftButtonAt);
        ++side.next;
    }
    out.send(now, packet, side.session->writePacket(packet));
}

// Both sides tick every TICK_MS (the joiner half a tick later) until `until`
// holds or `limitMs` passes; `ticking` says which sides play meanwhile (one
// that does not still takes what arrives).
template <typename Until>
void run(Side (&sides)[2], Wire (&wires)[2], int& now, int limitMs, Until until,
         std::array<bool, 2> ticking = {true, true}) {
    for (; now < limitMs && !until(); ++now) {
        for (int s = 0; s < 2; ++s) {
            Side& side = sides[s];
            if (!side.session) continue;
            for (const auto& datagram : wires[1 - s].arrived(now))
                side.session->receive(datagram.data(), datagram.size());
            if (ticking[static_cast<std::size_t>(s)] && (now + s * TICK_MS / 2) % TICK_MS == 0)
                tick(side, wires[s], now);
        }
    }
}

// The new joiner of a comeback at `frame`: the host's confirmed frames up to
// it played as the recording the host sends, then a session rebased there
// with the host's delay and its own fresh input.
void comeBack(Side& back, const Side& host, std::uint32_t frame, std::uint32_t seed,
              std::size_t frames, std::uint64_t token = COMEBACK_TOKEN) {
    for (const MergedFrame& merged : host.game.frames) {
        if (merged.frame > frame) break;
        back.game.play(merged.frame, merged.bytes.data(), merged.bytes.size(), merged.leftButton);
        back.game.confirmed(merged.frame, merged.bytes.data(), merged.bytes.size(),
                            merged.leftButton);
    }
    back.session = std::make_unique<RollbackSession>(RollbackConfig{2, DELAY, token}, back.game);
    back.session->rebase(frame, token, false, host.session->inputDelay());
    back.input = netplay::playerInput(2, seed, frames);
}

// The whole match, frame by frame, the same on both sides and the state a
// single machine reaches from that input.
void expectOneMachinesMatch(const Side (&sides)[2]) {
    ASSERT_EQ(sides[0].game.frames, sides[1].game.frames);
    EXPECT_EQ(sides[0].game.state, sides[1].game.state);
    std::uint64_t plain = FoldGame().state;
    for (const MergedFrame& merged : sides[0].game.frames)
        plain = FoldGame::fold(plain, merged.frame, merged.bytes.data(), merged.bytes.size(),
                               merged.leftButton);
    EXPECT_EQ(sides[0].game.state, plain);
}

TEST(NetRebase, AJoinerLostMidMatchIsReplacedAndBothSidesEndAsOneMachineWould) {
    constexpr Conditions CONDITIONS[] = {
        {"same machine", 0, 0, 0},
        {"60 ms +-20 ms, 5 % loss", 30, 20, 5},
        {"200 ms +-20 ms, 10 % loss", 100, 20, 10},
    };
    constexpr std::size_t FRAMES = 900;
    std::uint32_t seed = 5;
    for (const Conditions& conditions : CONDITIONS) {
        SCOPED_TRACE(conditions.name);
        Side sides[2];
        for (int s = 0; s < 2; ++s) {
            sides[s].session = std::make_unique<RollbackSession>(
                RollbackConfig{s + 1, DELAY, TOKEN}, sides[s].game);
            sides[s].input =
                netplay::playerInput(s + 1, seed + static_cast<std::uint32_t>(s), FRAMES + 200);
        }
        sides[0].leftButtonAt = FRAMES;
        Wire wires[2] = {Wire(conditions, seed * 3), Wire(conditions, seed * 7)};
        seed += 10;
        int now = 0;
        run(sides, wires, now, 60'000, [&] { return sides[0].session->currentFrame() >= 300; });
        // The joiner's process is gone with everything it had; the host plays
        // on alone until it stalls. One of its datagrams comes late, after
        // the comeback.
        std::uint8_t stale[MAX_PACKET_BYTES];
        const std::size_t staleSize = sides[1].session->writePacket(stale);
        sides[1].session.reset();
        sides[1] = Side{};
        run(sides, wires, now, now + 1000, [] { return false; });

        // The host's side of the comeback: back to its last confirmed frame,
        // on from there with a new token; the new joiner plays the
        // recording up to it and goes on from the same frame.
        RollbackSession& host = *sides[0].session;
        const std::uint32_t frame = host.rewindToConfirmed();
        ASSERT_GE(frame, 250U);
        host.rebase(frame, COMEBACK_TOKEN, true, host.inputDelay());
        EXPECT_FALSE(host.receive(stale, staleSize));
        EXPECT_EQ(host.stats().packets.of(DecodeResult::BadToken), 1U);
        comeBack(sides[1], sides[0], frame, seed, FRAMES);
        ASSERT_EQ(sides[1].game.frames.size(), frame);

        run(sides, wires, now, now + 120'000, [&] {
            return sides[0].session->status() != MatchStatus::Running &&
                   sides[1].session->status() != MatchStatus::Running;
        });
        const RollbackSession& joiner = *sides[1].session;
        ASSERT_EQ(host.status(), MatchStatus::Ended);
        ASSERT_EQ(joiner.status(), MatchStatus::Ended);
        EXPECT_EQ(host.statusFrame(), joiner.statusFrame());
        EXPECT_GT(host.statusFrame(), FRAMES - 300);
        expectOneMachinesMatch(sides);
        EXPECT_EQ(sides[0].game.frames.size(), host.statusFrame());
        // The checkpoints went on being compared after the comeback.
        EXPECT_GT(joiner.stats().checkpointsCompared, 20U);
    }
}

// A comeback taken while the old joiner still plays (a second process with
// the same secret takes the match over), the old joiner ahead of a host
// whose input delay is a checkpoint interval: the old joiner had heard the
// host's input, and confirmed and sent a checkpoint, beyond the frame the
// host goes back to. Neither may outlive the rebase. The host's input from
// the next frame on goes to the new joiner again, whatever the old one
// acknowledged; and the new joiner plays the frames after it with input of
// its own, which the old one's checkpoint of them knew nothing of.
TEST(NetRebase, WhatTheOldJoinerHeardAndCheckedBeyondTheComebackFrameIsForgotten) {
    constexpr Conditions PERFECT = {"same machine", 0, 0, 0};
    constexpr std::uint32_t HOST_DELAY = CHECKPOINT_INTERVAL;
    constexpr std::size_t FRAMES = 600;
    Side sides[2];
    sides[0].session =
        std::make_unique<RollbackSession>(RollbackConfig{1, HOST_DELAY, TOKEN}, sides[0].game);
    sides[0].input = netplay::playerInput(1, 21, FRAMES + 200);
    sides[0].leftButtonAt = FRAMES;
    sides[1].session =
        std::make_unique<RollbackSession>(RollbackConfig{2, 0, TOKEN}, sides[1].game);
    // The old joiner presses and lets go of a key every frame, so that any
    // frame played with the new joiner's input in its place differs.
    for (std::size_t f = 0; f < FRAMES; ++f)
        sides[1].input.push_back({0xE0, static_cast<std::uint8_t>(f % 2 == 0 ? 0x48 : 0xC8)});
    Wire wires[2] = {Wire(PERFECT, 1), Wire(PERFECT, 2)};
    int now = 0;
    run(sides, wires, now, 60'000, [&] { return sides[0].session->currentFrame() >= 200; });
    // The host is held up a moment (a slow frame) while the old joiner plays
    // on as far as the host's input and the window let it.
    RollbackSession& host = *sides[0].session;
    const std::uint32_t hostFrame = host.currentFrame();
    run(sides, wires, now, now + 40 * TICK_MS, [] { return false; }, {false, true});
    ASSERT_EQ(host.currentFrame(), hostFrame);
    const std::uint32_t checked = (hostFrame / CHECKPOINT_INTERVAL + 1) * CHECKPOINT_INTERVAL;
    ASSERT_GE(sides[1].session->confirmedFrame(), checked);
    ASSERT_NE(host.checkpoints().remoteOf(checked), nullptr)
        << "the old joiner's checkpoint beyond the host's frame never reached it";

    const std::uint32_t frame = host.rewindToConfirmed();
    ASSERT_LT(frame, checked);
    host.rebase(frame, COMEBACK_TOKEN, true, host.inputDelay());
    EXPECT_EQ(host.checkpoints().remoteOf(checked), nullptr);
    sides[1] = Side{};
    comeBack(sides[1], sides[0], frame, 22, FRAMES);
    // The host's first packet after the comeback starts at the frame after
    // it, the first the new joiner lacks: one that started where the old
    // joiner's acknowledgement was would never be taken.
    std::uint8_t bytes[MAX_PACKET_BYTES];
    InputPacket packet;
    ASSERT_EQ(decodeInput(bytes, host.writePacket(bytes), COMEBACK_TOKEN,
                          FrameWindow{1, frame + 2 * ROLLBACK_WINDOW + MAX_INPUT_DELAY}, packet),
              DecodeResult::Ok);
    EXPECT_EQ(packet.firstFrame, frame + 1);
    // It runs to the host's delay past the frame: what the host gave on the
    // frames it had played beyond it comes again on its next frames.
    ASSERT_GT(hostFrame, frame);
    EXPECT_EQ(unsigned{packet.entryCount}, HOST_DELAY);

    run(sides, wires, now, now + 120'000, [&] {
        return sides[0].session->status() != MatchStatus::Running &&
               sides[1].session->status() != MatchStatus::Running;
    });
    const RollbackSession& joiner = *sides[1].session;
    ASSERT_EQ(host.status(), MatchStatus::Ended) << "stopped at frame " << host.statusFrame();
    ASSERT_EQ(joiner.status(), MatchStatus::Ended) << "stopped at frame " << joiner.statusFrame();
    EXPECT_EQ(host.statusFrame(), joiner.statusFrame());
    expectOneMachinesMatch(sides);
    EXPECT_GT(host.stats().checkpointsCompared, 20U);
}

// Killed again and again, each time after the host played on alone to the
// end of its window: the host's own input stays its delay ahead of the
// frame it goes on from, so every new joiner takes it as it comes (nothing
// outside its window), and the match ends as one machine would play it.
TEST(NetRebase, AJoinerThatComesBackAgainAndAgainTakesTheHostsInputAsItComes) {
    constexpr Conditions SAME_MACHINE{"same machine", 0, 0, 0};
    constexpr std::size_t FRAMES = 2000;
    constexpr int COMEBACKS = 5;
    Side sides[2];
    for (int s = 0; s < 2; ++s) {
        sides[s].session =
            std::make_unique<RollbackSession>(RollbackConfig{s + 1, DELAY, TOKEN}, sides[s].game);
        sides[s].input = netplay::playerInput(s + 1, 77 + static_cast<std::uint32_t>(s), FRAMES);
    }
    sides[0].leftButtonAt = FRAMES;
    Wire wires[2] = {Wire(SAME_MACHINE, 1), Wire(SAME_MACHINE, 2)};
    int now = 0;
    std::uint64_t token = TOKEN;
    for (int comeback = 1; comeback <= COMEBACKS; ++comeback) {
        SCOPED_TRACE(comeback);
        const std::uint32_t before = sides[0].session->currentFrame();
        run(sides, wires, now, now + 60'000,
            [&] { return sides[0].session->currentFrame() >= before + 60; });
        sides[1] = Side{};
        run(sides, wires, now, now + 1000, [] { return false; });
        RollbackSession& host = *sides[0].session;
        ASSERT_EQ(host.status(), MatchStatus::Running);
        const std::uint32_t frame = host.rewindToConfirmed();
        host.rebase(frame, ++token, true, host.inputDelay());
        comeBack(sides[1], sides[0], frame, 90 + static_cast<std::uint32_t>(comeback), FRAMES,
                 token);
        RollbackSession& back = *sides[1].session;
        // The host's first word to the newcomer: its input from the frame
        // after `frame` to its delay past it, nothing played on a guess.
        std::uint8_t packet[MAX_PACKET_BYTES];
        const std::size_t size = host.writePacket(packet);
        ASSERT_TRUE(back.receive(packet, size));
        EXPECT_EQ(back.stats().packets.of(DecodeResult::OutsideWindow), 0U);
        if (comeback < COMEBACKS) {
            run(sides, wires, now, now + 2000, [] { return false; });
            EXPECT_EQ(back.stats().packets.of(DecodeResult::OutsideWindow), 0U);
        }
    }
    run(sides, wires, now, now + 120'000, [&] {
        return sides[0].session->status() != MatchStatus::Running &&
               sides[1].session->status() != MatchStatus::Running;
    });
    ASSERT_EQ(sides[0].session->status(), MatchStatus::Ended);
    ASSERT_EQ(sides[1].session->status(), MatchStatus::Ended);
    EXPECT_EQ(sides[1].session->stats().packets.of(DecodeResult::OutsideWindow), 0U);
    expectOneMachinesMatch(sides);
}

}  // namespace
