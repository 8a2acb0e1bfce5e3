// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

// The focus click kept from the game, as both the window and the page see it.
#include "hosts/focus_click.h"

#include <gtest/gtest.h>

namespace {

constexpr std::uint16_t LEFT = 1;
constexpr std::uint16_t RIGHT = 2;

TEST(FocusClick, ThePressThatBringsTheFocusAndItsReleaseNeverReachTheGame) {
    FocusClickFilter filter;
    // No focus yet: the press is the window manager's, and so is its
    // release, however late the focus came in between.
    EXPECT_EQ(filter.word(LEFT, LEFT, 1000), 0);
    filter.focusGained(1010);
    EXPECT_EQ(filter.word(LEFT, 0, 1600), 0);
    EXPECT_EQ(filter.word(0, 0, 1700), 0);
    // Within the focus click's time after the focus came: still kept.
    EXPECT_EQ(filter.word(RIGHT, RIGHT, 1010 + 249), 0);
    EXPECT_EQ(filter.word(0, 0, 1259), 0);
    // After it, a press is the player's, held until it is let go.
    EXPECT_EQ(filter.word(LEFT, LEFT, 1010 + 250), LEFT);
    EXPECT_EQ(filter.word(LEFT, 0, 1400), LEFT);
    EXPECT_EQ(filter.word(0, 0, 1500), 0);
}

TEST(FocusClick, AKeptButtonLeavesTheOthersAlone) {
    FocusClickFilter filter;
    filter.focusGained(0);
    EXPECT_EQ(filter.word(LEFT, LEFT, 1000), LEFT);
    filter.focusLost();
    // Right goes down while the window is behind another; left is still
    // held from before and still reaches the game.
    EXPECT_EQ(filter.word(LEFT | RIGHT, RIGHT, 2000), LEFT);
    filter.focusGained(2100);
    EXPECT_EQ(filter.word(RIGHT, 0, 3000), 0);
    // Right let go and pressed again, well after the focus: the player's.
    EXPECT_EQ(filter.word(0, 0, 3100), 0);
    EXPECT_EQ(filter.word(RIGHT, RIGHT, 3200), RIGHT);
}

}  // namespace
