// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later
// The viewer both hosts share: the marks it finds, where its keys go, the
// pace of its speeds, and the timeline it draws.
#include "hosts/watch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "game/game.h"
#include "game/game_memory.h"
#include "input/input.h"
#include "machine/machine.h"
#include "support/fixtures.h"
#include "support/game_play.h"

namespace {

namespace fs = std::filesystem;

class WatchTest : public ::testing::Test {
   protected:
    void SetUp() override {
        folder_.enter(fixtures::goldenData("data-fixture"));
        fixtures::startGame();
        watch.open(fixtures::readScript(fixtures::recordedScript("join-and-walk")));
    }
    Watch watch;

   private:
    fixtures::GameFolder folder_;
};

// The script's players both join; on the fenced level they take keys and
// open doors. Its left button ends the game at frame 2000.
TEST_F(WatchTest, TheMarksAreTheJoinsKeysAndDoorsInOrderAndTheLengthIsTheGames) {
    EXPECT_EQ(watch.length, 2000U);
    EXPECT_EQ(watch.frame(), 1U);
    const auto count = [this](SoundKind kind) {
        return std::count_if(watch.marks.begin(), watch.marks.end(),
                             [kind](const TimelineMark& m) { return m.kind == kind; });
    };
    EXPECT_EQ(count(SoundKind::Join), 2);
    EXPECT_GT(count(SoundKind::Key), 0);
    EXPECT_GT(count(SoundKind::Door), 0);
    EXPECT_TRUE(std::is_sorted(
        watch.marks.begin(), watch.marks.end(),
        [](const TimelineMark& a, const TimelineMark& b) { return a.frame < b.frame; }));
    // Player 2 joins after frame 500, when the script presses Delete.
    const auto second =
        std::find_if(watch.marks.rbegin(), watch.marks.rend(),
                     [](const TimelineMark& m) { return m.kind == SoundKind::Join; });
    EXPECT_GE(second->frame, 500U);
}

TEST_F(WatchTest, TheKeysGoWhereTheySayClampedToTheRecording) {
    struct Case {
        std::vector<WatchKey> keys;
        std::uint64_t frame;
        bool paused;
    };
    using K = WatchKey;
    const Case cases[] = {
        {{K::Pause}, 1, true},
        {{K::On1s, K::On1s}, 141, true},
        {{K::StepOn, K::StepOn, K::StepBack}, 142, true},
        {{K::Pause, K::On10s}, 842, false},
        {{K::Back1s, K::Back10s, K::Back10s}, 1, false},
        {{K::StepBack}, 1, true},
        {{K::ToEnd, K::StepOn}, 2000, true},
        {{K::Back10s, K::ToStart, K::ToEnd, K::Back1s}, 1930, true},
    };
    for (const Case& c : cases) {
        for (const WatchKey key : c.keys) watch.key(key);
        EXPECT_EQ(watch.frame(), c.frame) << "after " << c.keys.size() << " keys to " << c.frame;
        EXPECT_EQ(watch.paused, c.paused) << c.frame;
    }
}

TEST_F(WatchTest, EachSpeedPlaysItsShareOfFramesATickAndTheEndPauses) {
    // From 1x (the normal speed) down to 1/4x, then up to 8x.
    struct Case {
        int slower, faster;  // keys pressed, in that order
        int ticks;
        std::uint64_t played;
    };
    const Case cases[] = {{0, 0, 10, 10}, {2, 0, 8, 2}, {0, 1, 4, 8}, {0, 5, 3, 24}};
    for (const Case& c : cases) {
        watch.speed = WATCH_NORMAL_SPEED;
        for (int i = 0; i < c.slower; ++i) watch.key(WatchKey::Slower);
        for (int i = 0; i < c.faster; ++i) watch.key(WatchKey::Faster);
        watch.paused = false;
        watch.seekTo(100);
        for (int i = 0; i < c.ticks; ++i) watch.tick();
        EXPECT_EQ(watch.frame(), 100 + c.played) << c.slower << " " << c.faster;
    }
    EXPECT_NE(watch.line().find("  8x"), std::string::npos) << watch.line();
    watch.dragging = true;
    watch.tick();
    EXPECT_EQ(watch.frame(), 124U) << "dragging holds the frame";
    watch.dragging = false;
    watch.seekTo(1995);
    for (int i = 0; i < 3; ++i) watch.tick();
    EXPECT_EQ(watch.frame(), 2000U);
    EXPECT_TRUE(watch.paused);
    EXPECT_EQ(watch.line(), "paused  0:28.5 / 0:28.5  frame 2000/2000  8x");
}

TEST_F(WatchTest, TheTimelineKeepsEachPixelsTopByteAndPutsTheCursorAtTheFrame) {
    constexpr int W = 200;
    constexpr int H = 20;
    std::vector<std::uint32_t> pixels(W * H, 0xAB000000U);
    const TimelineTrack track{10, 189, 10, 13};
    watch.seekTo(1000);
    const TimelineColours colours;
    drawTimeline(pixels.data(), W, H, W, 1, track, watch, colours);
    EXPECT_TRUE(std::all_of(pixels.begin(), pixels.end(),
                            [](std::uint32_t p) { return (p >> 24) == 0xABU; }));
    // Frame 1000 of 2000 stands at column 10 + 999 * 179 / 1999 = 99, and
    // column 99 reads back as 1 + 89 * 1999 / 179 = 994.
    EXPECT_EQ(pixels[3 * W + 99] & 0xFFFFFFU, colours.cursor);
    EXPECT_EQ(pixels[3 * W + 97], 0xAB000000U);
    EXPECT_EQ(pixels[11 * W + 50] & 0xFFFFFFU, colours.played);
    EXPECT_EQ(pixels[11 * W + 150] & 0xFFFFFFU, colours.track);
    // The frame under each column reads back from the same mapping.
    EXPECT_EQ(timelineFrameAt(99, track.left, track.right, watch.length), 994U);
    EXPECT_EQ(timelineFrameAt(0, track.left, track.right, watch.length), 1U);
    EXPECT_EQ(timelineFrameAt(500, track.left, track.right, watch.length), 2000U);
    EXPECT_EQ(timelineFrameAt(50, 10, 10, 2000), 1U);
}

}  // namespace
