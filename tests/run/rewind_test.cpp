// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later
// The rewind ring: stepping back shows, frame by frame, exactly the frames
// played before; playing on from there with the same input plays the same
// frames again; and it reaches back no further than the ring holds.
#include "run/rewind.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/game_state.h"
#include "game/game.h"
#include "game/game_memory.h"
#include "input/input.h"
#include "machine/host_hooks.h"
#include "machine/machine.h"
#include "run/script.h"
#include "support/fixtures.h"
#include "support/game_play.h"

namespace {

using fixtures::frameDigest;
using fixtures::FrameDigest;

// The input of the recorded script, delivered at the start of the frame
// the game is about to play (its frameCounter + 1), wherever that is.
std::vector<ScriptEvent> events;

void deliverFrameInput() {
    const auto frame = static_cast<std::uint64_t>(game.frameCounter) + 1;
    for (const ScriptEvent& event : events)
        if (event.frame == frame) deliverInputEvent(event.mouse, event.value);
}

class RewindTest : public ::testing::Test {
   protected:
    void SetUp() override {
        events = fixtures::readScript(fixtures::recordedScript("random-seed-1"));
        folder_.enter(fixtures::goldenData("data-maze1"));
    }
    void TearDown() override { hostHooks = HostHooks{}; }
    static void startGame() {
        fixtures::startGame();
        hostHooks.frameStart = deliverFrameInput;
    }

   private:
    fixtures::GameFolder folder_;
};

constexpr std::uint64_t PLAYED = 2400;
constexpr std::uint64_t TO_THE_END = 3000;

TEST_F(RewindTest, RewindingKFramesAndPlayingTheSameInputGivesTheSameFrames) {
    startGame();
    std::vector<FrameDigest> plain;  // plain[f - 1] is frame f's
    for (std::uint64_t f = 1; f <= TO_THE_END; ++f) {
        ASSERT_TRUE(playFrame());
        plain.push_back(frameDigest());
    }
    releaseGameMemory();
    restoreKeyboard();

    for (const std::uint64_t rewound : {std::uint64_t{1}, std::uint64_t{70}, std::uint64_t{2000}}) {
        SCOPED_TRACE("rewound " + std::to_string(rewound));
        startGame();
        RewindRing ring(0);
        for (std::uint64_t f = 1; f <= PLAYED; ++f) {
            ASSERT_TRUE(playFrame());
            ring.kept(f);
        }
        // Backwards, each frame the one played before it.
        for (std::uint64_t k = 1; k <= rewound; ++k) {
            ASSERT_TRUE(ring.stepBack());
            ASSERT_EQ(ring.frame(), PLAYED - k);
            ASSERT_EQ(frameDigest(), plain[PLAYED - k - 1]) << "frame " << PLAYED - k;
        }
        // Forwards again from there, the same input: the same frames.
        for (std::uint64_t f = ring.frame() + 1; f <= TO_THE_END; ++f) {
            ASSERT_TRUE(playFrame());
            ring.kept(f);
            ASSERT_EQ(frameDigest(), plain[f - 1]) << "frame " << f;
        }
        releaseGameMemory();
        restoreKeyboard();
    }
}

TEST_F(RewindTest, ReachesBackAsFarAsTheRingHoldsAndNoFurther) {
    startGame();
    RewindRing ring(0, 50);
    for (std::uint64_t f = 1; f <= 300; ++f) {
        ASSERT_TRUE(playFrame());
        ring.kept(f);
    }
    int steps = 0;
    while (ring.stepBack()) ++steps;
    EXPECT_EQ(steps, 49);
    EXPECT_EQ(ring.frame(), 251U);
    // The full ring, at the game's pace: a minute, and never frame 0.
    RewindRing minute(0);
    EXPECT_GE(minute.capacity(), std::size_t{60 * 70});
    EXPECT_FALSE(minute.stepBack());
}

}  // namespace
