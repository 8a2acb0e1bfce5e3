// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later
// Seeking in the recorded scripts: every frame a seek reaches, in any order
// and through thinned keyframes too, is the frame a plain replay shows; and
// dovu --headless --seek ends with the dump a plain run to that frame leaves.
#include "run/seek.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "core/game_state.h"
#include "game/game.h"
#include "game/game_memory.h"
#include "input/input.h"
#include "machine/host_hooks.h"
#include "machine/machine.h"
#include "support/fixtures.h"
#include "support/game_play.h"

namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t FRAME_BOUND = 20000;  // the golden runs' --frames

using fixtures::frameDigest;
using fixtures::FrameDigest;
using fixtures::readScript;

// The plain replay, frame after frame, by its own delivery of the events.
const std::vector<ScriptEvent>* plainEvents = nullptr;
std::size_t plainNext = 0;
std::uint64_t plainFrame = 0;

void plainFrameStart() {
    ++plainFrame;
    while (plainNext < plainEvents->size() && (*plainEvents)[plainNext].frame <= plainFrame) {
        const ScriptEvent& event = (*plainEvents)[plainNext++];
        deliverInputEvent(event.mouse, event.value);
    }
}

// digests[f - 1] is frame f's.
std::vector<FrameDigest> playPlainly(const std::vector<ScriptEvent>& events) {
    plainEvents = &events;
    plainNext = 0;
    plainFrame = 0;
    hostHooks.frameStart = plainFrameStart;
    std::vector<FrameDigest> digests;
    bool goesOn = true;
    while (goesOn && digests.size() < FRAME_BOUND) {
        goesOn = playFrame();
        digests.push_back(frameDigest());
    }
    hostHooks = HostHooks{};
    return digests;
}

struct Keyframing {
    const char* name;
    std::uint64_t interval;
    std::size_t budget;  // small enough, in the second case, to thin many times
};

class SeekTest : public ::testing::TestWithParam<Keyframing> {
   protected:
    // Enters a data set and starts the game there.
    void startGame(const fs::path& data) {
        folder_.enter(data);
        fixtures::startGame();
    }

   private:
    fixtures::GameFolder folder_;
};

TEST_P(SeekTest, EveryFrameReachedInAnyOrderIsThePlainReplays) {
    const Keyframing& keyframing = GetParam();
    std::mt19937 random(5);
    for (const char* data : {"data-maze1", "data-fixture"}) {
        for (const char* name : {"join-and-walk", "odd-input", "random-seed-1"}) {
            SCOPED_TRACE(std::string(data) + " " + name);
            const std::vector<ScriptEvent> events = readScript(fixtures::recordedScript(name));
            startGame(fixtures::goldenData(data));
            const std::vector<FrameDigest> plain = playPlainly(events);
            const auto last = static_cast<std::uint64_t>(plain.size());
            ASSERT_GT(last, 100U);

            startGame(fixtures::goldenData(data));
            ReplaySeeker seeker(events, keyframing.interval, keyframing.budget);
            // Far jumps both ways, single steps both ways, the two ends, and
            // past the end (which stops at it, once the end is known).
            std::vector<std::uint64_t> targets = {last / 2, 1, last, last + 500, 2, last - 1};
            for (int i = 0; i < 40; ++i) {
                const std::uint64_t at = 1 + random() % last;
                targets.push_back(at);
                targets.push_back(at > 1 ? at - 1 : at + 1);
                targets.push_back(at < last ? at + 1 : at - 1);
            }
            for (const std::uint64_t target : targets) {
                const std::uint64_t reached = seeker.seek(target);
                const std::uint64_t expected = target > last ? last : target;
                ASSERT_EQ(reached, expected) << "seek to " << target;
                ASSERT_EQ(frameDigest(), plain[reached - 1]) << "frame " << reached;
            }
            EXPECT_EQ(seeker.endFrame(), plain.size() < FRAME_BOUND ? last : 0U);
            if (keyframing.budget < 100000) {
                EXPECT_GT(seeker.interval(), keyframing.interval);
            }
            EXPECT_LE(seeker.keyframeBytes(), keyframing.budget);
            releaseGameMemory();
            if (keyboardTakenOver) restoreKeyboard();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Keyframes, SeekTest,
                         ::testing::Values(Keyframing{"HalfSecond", KEYFRAME_INTERVAL,
                                                      KEYFRAME_BUDGET_BYTES},
                                           Keyframing{"ThinnedToFit", 3, 6000}),
                         [](const ::testing::TestParamInfo<Keyframing>& param) {
                             return std::string(param.param.name);
                         });

// The command line: what a run ended by seeking leaves is what a run played
// to that frame and ended by --frames leaves, byte for byte.
TEST(SeekRun, TheDumpAfterSeeksIsThePlainRunsToTheLastFrame) {
    const fs::path dir = fixtures::freshDirectory("seek-run");
    const std::string data = fixtures::goldenData("data-maze1").string();
    const std::string script = fixtures::recordedScript("random-seed-1").string();
    struct Case {
        std::string seeks;
        std::uint64_t frame;
    };
    const Case cases[] = {
        {"1", 1}, {"3000,10,2500", 2500}, {"400,399,401,400", 400}, {"1,3999,1,3998", 3998}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seeks);
        const std::string plainDump = (dir / "plain.json").string();
        const std::string seekDump = (dir / "seek.json").string();
        const std::string common = "--headless --data " + data + " --play " + script;
        const fixtures::DovuRun plain = fixtures::runDovu(
            common + " --frames " + std::to_string(c.frame) + " --dump-state " + plainDump, 120);
        const fixtures::DovuRun seek =
            fixtures::runDovu(common + " --seek " + c.seeks + " --dump-state " + seekDump, 120);
        ASSERT_EQ(plain.exitCode, 0) << plain.err;
        ASSERT_EQ(seek.exitCode, 0) << seek.err;
        const std::string expected = fixtures::readText(plainDump);
        EXPECT_NE(expected.find("\"frame\": " + std::to_string(c.frame)), std::string::npos);
        EXPECT_EQ(fixtures::readText(seekDump), expected);
    }
    const fixtures::DovuRun refused =
        fixtures::runDovu("--headless --data " + data + " --seek 5", 60);
    EXPECT_EQ(refused.exitCode, 64);
}

}  // namespace
