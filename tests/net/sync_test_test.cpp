// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

// The sync test: the unit on a model game, where a fault that only a replay
// shows can be planted, and the headless run on the recorded scripts, which
// must replay to their golden frames at every distance.
#include "run/net/sync_test.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

#include "support/fixtures.h"

namespace {

namespace fs = std::filesystem;

// A game whose every frame mixes its number and its input into one word, so
// that a replay from the wrong snapshot or with other input shows in the
// digest. `leakFrom` plants what no shipped build has: from that frame on a
// play also mixes in how many plays came before, a counter no snapshot
// keeps.
class ModelGame final : public SyncTestGame {
   public:
    struct State {
        std::uint32_t frame = 0;
        std::uint64_t mix = 14695981039346656037ULL;
        bool operator==(const State&) const = default;
    };

    void save(std::size_t slot) override {
        ASSERT_LT(slot, SYNC_TEST_SLOTS);
        slots[slot] = state;
    }
    void load(std::size_t slot) override { state = slots[slot]; }
    void digest(std::array<std::uint8_t, 8>& out) override {
        std::memcpy(out.data(), &state.mix, out.size());
    }
    void replay(std::uint32_t frame, const std::vector<PlayedEvent>& events) override {
        ++replays;
        if (frame != state.frame + 1) replayedFromTheWrongFrame = true;
        if (events != firstEvents[frame]) replayedWithOtherInput = true;
        play(frame, events);
    }

    // The first play, as the run gives it.
    void firstPlay(std::uint32_t frame, const std::vector<PlayedEvent>& events) {
        firstEvents[frame] = events;
        play(frame, events);
    }

    State state;
    std::array<State, SYNC_TEST_SLOTS> slots{};
    std::map<std::uint32_t, std::vector<PlayedEvent>> firstEvents;
    std::uint32_t leakFrom = 0;
    std::uint64_t plays = 0;
    std::uint64_t replays = 0;
    bool replayedFromTheWrongFrame = false;
    bool replayedWithOtherInput = false;

   private:
    void play(std::uint32_t frame, const std::vector<PlayedEvent>& events) {
        state.frame = frame;
        auto mixIn = [this](std::uint64_t value) {
            state.mix = (state.mix ^ value) * 1099511628211ULL;
        };
        mixIn(frame);
        for (const PlayedEvent& event : events)
            mixIn(event.value | (event.mouse ? 1U << 16 : 0U) | (event.afterShow ? 1U << 17 : 0U));
        if (leakFrom != 0 && frame >= leakFrom) mixIn(plays);
        ++plays;
    }
};

// Some frames bring nothing, some keyboard bytes, some a mouse word, some a
// button given once the frame was shown.
std::vector<PlayedEvent> eventsOf(std::uint32_t frame) {
    std::vector<PlayedEvent> events;
    for (std::uint32_t i = 0; i < frame % 4; ++i)
        events.push_back({false, static_cast<std::uint16_t>((frame * 7 + i) & 0xFF), false});
    if (frame % 5 == 0) events.push_back({true, static_cast<std::uint16_t>(frame % 8), false});
    if (frame % 11 == 0) events.push_back({true, 1, true});
    return events;
}

// Frame after frame as a run gives them to the sync test: the first play
// with its events noted, then the check. The frame the check first failed
// at, or 0; `left` holds whether each check left the game as its first play
// had.
std::uint32_t playFrames(SyncTest& test, ModelGame& model, std::uint32_t frames,
                         std::uint32_t unnotedAt, bool& left) {
    left = true;
    for (std::uint32_t frame = 1; frame <= frames; ++frame) {
        test.beginFrame(frame);
        const std::vector<PlayedEvent> events = eventsOf(frame);
        for (std::size_t i = 0; i < events.size(); ++i)
            if (frame != unnotedAt || i != 0) test.noteEvent(events[i]);
        model.firstPlay(frame, events);
        const ModelGame::State firstPlay = model.state;
        const bool same = test.endFrame();
        left = left && model.state == firstPlay;
        if (!same) return frame;
    }
    return 0;
}

TEST(SyncTest, ADeterministicGameRepeatsEveryFrameAtEveryDistance) {
    constexpr std::uint32_t FRAMES = 40;
    for (std::uint32_t distance = 1; distance <= ROLLBACK_WINDOW; ++distance) {
        SCOPED_TRACE(distance);
        ModelGame model;
        SyncTest test(model, distance);
        bool left = false;
        EXPECT_EQ(playFrames(test, model, FRAMES, 0, left), 0U);
        EXPECT_EQ(test.differingFrame(), 0U);
        EXPECT_TRUE(left);
        EXPECT_FALSE(model.replayedFromTheWrongFrame);
        EXPECT_FALSE(model.replayedWithOtherInput);
        // Each check goes back `distance` frames, or to the first.
        std::uint64_t expected = 0;
        for (std::uint32_t frame = 1; frame <= FRAMES; ++frame)
            expected += std::min(frame, distance);
        EXPECT_EQ(model.replays, expected);
        EXPECT_EQ(test.framesReplayed(), expected);
        EXPECT_EQ(test.framesChecked(), FRAMES);
    }
}

TEST(SyncTest, AFrameThatDoesNotRepeatIsNamedAtEveryDistance) {
    struct Case {
        const char* what;
        std::uint32_t leakFrom;
        std::uint32_t unnotedAt;
        std::uint32_t expected;
    };
    const Case cases[] = {
        {"a counter no snapshot keeps, from frame 37", 37, 0, 37},
        {"an event of frame 23 the replay is not given", 0, 23, 23},
    };
    for (const Case& c : cases) {
        for (std::uint32_t distance = 1; distance <= ROLLBACK_WINDOW; ++distance) {
            SCOPED_TRACE(std::string(c.what) + ", distance " + std::to_string(distance));
            ModelGame model;
            model.leakFrom = c.leakFrom;
            SyncTest test(model, distance);
            bool left = false;
            EXPECT_EQ(playFrames(test, model, 60, c.unnotedAt, left), c.expected);
            EXPECT_EQ(test.differingFrame(), c.expected);
            // The run goes on from the first play, whose trace and dumps
            // stand, even at the frame that differed.
            EXPECT_TRUE(left);
        }
    }
}

std::vector<std::string> lines(const fs::path& path, std::size_t most = SIZE_MAX) {
    std::ifstream in(path);
    std::vector<std::string> out;
    for (std::string line; out.size() < most && std::getline(in, line);) out.push_back(line);
    return out;
}

std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The recorded scripts on one of the golden data sets: a run with the sync
// test must find no difference and trace exactly the golden frames, so the
// replays neither show nor change a frame. Cut short where the script is
// long; odd-input ends by its own button and is compared to its state dump.
class SyncTestRun : public ::testing::TestWithParam<int> {};

TEST_P(SyncTestRun, TheRecordedScriptsRepeatEveryFrameAndTraceTheirGoldenFrames) {
    const fs::path tests = DOVU_TESTS_DIR;
    const fs::path data = tests / "golden" / "data-maze1";
    struct Script {
        const char* name;
        std::size_t frames;
        bool toItsEnd;
    };
    for (const Script& script :
         {Script{"join-and-walk", 600, false}, Script{"odd-input", 20000, true},
          Script{"random-seed-1", 600, false}}) {
        SCOPED_TRACE(script.name);
        const fs::path dir = fixtures::freshDirectory(std::string("sync-test-") + script.name);
        const fs::path golden = tests / "golden" / "traces" / (std::string("maze1-") + script.name);
        const auto run = fixtures::runDovu(
            "--headless --data " + data.string() + " --frames " + std::to_string(script.frames) +
            " --sync-test " + std::to_string(GetParam()) + " --play " +
            (tests / "reliability" / "scripts" / (std::string(script.name) + ".txt")).string() +
            " --trace " + (dir / "run.trace").string() + " --dump-state " +
            (dir / "state.json").string());
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_NE(run.err.find("no difference"), std::string::npos) << run.err;
        const std::vector<std::string> traced = lines(dir / "run.trace");
        const std::vector<std::string> expected =
            lines(golden.string() + ".trace", script.toItsEnd ? SIZE_MAX : script.frames);
        ASSERT_EQ(traced.size(), expected.size());
        EXPECT_TRUE(traced == expected);
        if (script.toItsEnd) {
            EXPECT_EQ(slurp(dir / "state.json"), slurp(golden.string() + ".state.json"));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Distances, SyncTestRun, ::testing::Values(1, 7, 8));

TEST(SyncTestOptions, DistancesOutsideTheWindowAndNetworkPlayAreRefused) {
    const fs::path tests = DOVU_TESTS_DIR;
    const std::string base = "--data " + (tests / "golden" / "data-maze1").string() +
                             " --frames 10 --play " +
                             (tests / "reliability" / "scripts" / "join-and-walk.txt").string();
    struct Case {
        const char* arguments;
        const char* said;
    };
    const Case cases[] = {
        {"--headless --sync-test 0", "--sync-test 0: N must be 1 to 8"},
        {"--headless --sync-test 9", "--sync-test 9: N must be 1 to 8"},
        {"--headless --sync-test many", "--sync-test"},
        {"--headless --sync-test 4 --host 7", "cannot be used with --host, --join or --online"},
        {"--headless --sync-test 4 --join 127.0.0.1:7",
         "cannot be used with --host, --join or --online"},
        {"--headless --sync-test 4 --online 7ABCD3K",
         "cannot be used with --host, --join or --online"},
        {"--sync-test 4", "--sync-test needs --headless"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        const auto run = fixtures::runDovu(base + " " + c.arguments);
        EXPECT_EQ(run.exitCode, 64);
        EXPECT_NE(run.err.find(c.said), std::string::npos) << run.err;
    }
}

// --input-delay takes auto or a number up to the largest delay; a run alone
// takes and ignores it.
TEST(InputDelayOption, AutoOrANumberUpToTheLargest) {
    const fs::path tests = DOVU_TESTS_DIR;
    const std::string base = "--headless --data " + (tests / "golden" / "data-maze1").string() +
                             " --frames 10 --play " +
                             (tests / "reliability" / "scripts" / "join-and-walk.txt").string();
    struct Case {
        const char* value;
        int exitCode;
    };
    const Case cases[] = {{"auto", 0}, {"0", 0},   {"15", 0}, {"16", 64},
                          {"-1", 64},  {"3x", 64}, {"", 64},  {"Auto", 64}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        const auto run = fixtures::runDovu(base + " --input-delay '" + c.value + "'");
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
        if (c.exitCode == 64) {
            EXPECT_NE(run.err.find("must be auto or 0..15"), std::string::npos) << run.err;
        }
    }
}

}  // namespace
