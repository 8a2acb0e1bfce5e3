// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

// The window's input state driven with plain values, as SDL's events turn
// into calls at the window's edge: what reaches the game, in what order.
#include "hosts/desktop/desktop_input.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

constexpr int USAGE_D = 0x07;
constexpr int USAGE_M = 0x10;
constexpr int USAGE_ENTER = 0x28;
constexpr int USAGE_F5 = 0x3E;
constexpr int USAGE_RIGHT = 0x4F;
constexpr int USAGE_KEYPAD_6 = 0x5E;

DeviceInput byte(std::uint8_t value) { return {false, value}; }
DeviceInput word(std::uint16_t value) { return {true, value}; }

class DesktopInputTest : public ::testing::Test {
   protected:
    void SetUp() override { input.focusGained(0); }
    DesktopInput input;
};

TEST_F(DesktopInputTest, KeysSendThePcKeyboardsBytesWithRepeatsAndOneRelease) {
    input.keyDown(USAGE_D, false, false, false);
    input.keyDown(USAGE_D, true, false, false);
    input.keyUp(USAGE_D);
    input.keyUp(USAGE_D);  // a second release owes nothing
    input.keyDown(USAGE_RIGHT, false, false, false);
    input.keyUp(USAGE_RIGHT);
    EXPECT_EQ(input.take(),
              (std::vector<DeviceInput>{byte(0x20), byte(0x20), byte(0xA0), byte(0xE0), byte(0x4D),
                                        byte(0xE0), byte(0xCD)}));
    EXPECT_TRUE(input.take().empty());
}

TEST_F(DesktopInputTest, ThePlayersOwnKeysStandForTheGamesKeys) {
    // Player 2's right on the keypad's 6: it sends the grey arrow's bytes,
    // and the grey arrow, whose action went elsewhere, sends nothing.
    std::array<PlayerKeys, 2> keys = GAME_KEYS;
    keys[1][ACTION_RIGHT] = USAGE_KEYPAD_6;
    input.useSettings(keys, {1, 2});
    input.keyDown(USAGE_KEYPAD_6, false, false, false);
    input.keyDown(USAGE_RIGHT, false, false, false);
    input.keyUp(USAGE_RIGHT);
    input.keyUp(USAGE_KEYPAD_6);
    EXPECT_EQ(input.take(),
              (std::vector<DeviceInput>{byte(0xE0), byte(0x4D), byte(0xE0), byte(0xCD)}));
}

TEST_F(DesktopInputTest, TheWindowsKeysNeverReachTheGame) {
    const struct {
        int usage;
        bool alt;
        bool asking;
        std::optional<WindowKeyJob> job;
    } cases[] = {
        {USAGE_M, false, false, WindowKeyJob::Mute},
        {USAGE_F5, false, false, WindowKeyJob::QuickSave},
        {0x29, false, false, WindowKeyJob::AskToEnd},
        {0x48, false, false, WindowKeyJob::Pause},
        {USAGE_ENTER, true, false, WindowKeyJob::Fullscreen},
        {USAGE_ENTER, true, true, WindowKeyJob::Fullscreen},
        {USAGE_ENTER, false, false, std::nullopt},  // the game's, unless asked
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.usage);
        EXPECT_EQ(input.keyDown(c.usage, false, c.alt, c.asking), c.job);
        EXPECT_EQ(input.keyDown(c.usage, true, c.alt, c.asking), std::nullopt);
        input.keyUp(c.usage);
        if (c.job)
            EXPECT_TRUE(input.take().empty());
        else
            EXPECT_EQ(input.take(), (std::vector<DeviceInput>{byte(0x1C), byte(0x1C), byte(0x9C)}));
    }
    // Enter while asking is yes: the left button alone, for the rules' own end.
    EXPECT_EQ(input.keyDown(USAGE_ENTER, false, false, true), WindowKeyJob::EndChosen);
    input.keyUp(USAGE_ENTER);
    EXPECT_TRUE(input.take().empty());
    input.endPump();
    EXPECT_EQ(input.take(), std::vector<DeviceInput>{word(1)});
}

TEST_F(DesktopInputTest, TheFocusClickIsKeptAndLosingTheFocusLetsGoOfEverything) {
    // The left button as the original has it, so that what the filter lets
    // through reaches the game.
    DesktopInput fresh;  // no focus yet
    fresh.useSettings(GAME_KEYS, {1, 2}, true);
    input.useSettings(GAME_KEYS, {1, 2}, true);
    fresh.mouseButton(1, true, 100);
    fresh.focusGained(120);
    fresh.mouseButton(1, false, 200);
    fresh.mouseButton(2, true, 500);
    EXPECT_EQ(fresh.take(), std::vector<DeviceInput>{word(2)});

    input.padConnected(0);
    input.keyDown(USAGE_D, false, false, false);
    input.padRead(0, PadIntent{.up = true}, false);
    input.mouseButton(1, true, 1000);
    input.endPump();
    EXPECT_EQ(input.take(), (std::vector<DeviceInput>{byte(0x20), byte(0x11), word(1)}));
    input.focusLost();
    // Keys and pads let go; the pads hold nothing until the focus is back.
    input.padRead(0, PadIntent{.up = true}, false);
    input.endPump();
    EXPECT_EQ(input.take(), (std::vector<DeviceInput>{byte(0xA0), byte(0x91)}));
    input.keyUp(USAGE_D);  // its release was already sent
    EXPECT_TRUE(input.take().empty());
}

TEST_F(DesktopInputTest, APadsBackIsTheLeftButtonAndItsPauseCountsOncePerPress) {
    input.useSettings(GAME_KEYS, {1, 2}, true);  // Back ends at once, as the original
    input.padConnected(1);                       // the second pad found: player 2
    EXPECT_TRUE(input.padRead(1, PadIntent{.start = true, .back = true}, true).pause);
    EXPECT_FALSE(input.padRead(1, PadIntent{.back = true}, true).pause);
    input.endPump();
    EXPECT_EQ(input.take(),
              (std::vector<DeviceInput>{byte(0xE0), byte(0x53), byte(0xE0), byte(0xD3), word(1)}));
    input.padRead(1, PadIntent{}, false);
    input.endPump();
    EXPECT_EQ(input.take(), std::vector<DeviceInput>{word(0)});
    // Gone with a direction held: its release goes out.
    input.padRead(1, PadIntent{.left = true}, false);
    input.padGone(1);
    EXPECT_EQ(input.take(),
              (std::vector<DeviceInput>{byte(0xE0), byte(0x4B), byte(0xE0), byte(0xCB)}));
}

// Unless the settings say otherwise, the left button and a pad's Back only
// ask; the left button reaches the game only with the answer yes (Enter, or
// Back again), so the rules still make the ending frame. The other buttons
// go through as ever.
TEST_F(DesktopInputTest, TheLeftButtonAndAPadsBackAskBeforeEnding) {
    EXPECT_EQ(input.mouseButton(1, true, 1000), WindowKeyJob::AskToEnd);
    EXPECT_EQ(input.mouseButton(2, true, 1010), std::nullopt);
    EXPECT_EQ(input.mouseButton(1, false, 1100), std::nullopt);
    EXPECT_EQ(input.mouseButton(2, false, 1110), std::nullopt);
    // Clicked again while the window asks: still only asking.
    EXPECT_EQ(input.mouseButton(1, true, 1200, true), std::nullopt);
    input.mouseButton(1, false, 1300, true);
    input.endPump();
    EXPECT_EQ(input.take(), (std::vector<DeviceInput>{word(2), word(0)}));

    input.padConnected(0);
    EXPECT_EQ(input.padRead(0, PadIntent{.back = true}, false).end, WindowKeyJob::AskToEnd);
    // Held on, it asks nothing more; nor does it press the left button.
    EXPECT_EQ(input.padRead(0, PadIntent{.back = true}, false, true).end, std::nullopt);
    input.endPump();
    EXPECT_TRUE(input.take().empty());
    input.padRead(0, PadIntent{}, false, true);
    EXPECT_EQ(input.padRead(0, PadIntent{.back = true}, false, true).end, WindowKeyJob::EndChosen);
    input.endPump();
    EXPECT_EQ(input.take(), std::vector<DeviceInput>{word(1)});
}

TEST_F(DesktopInputTest, AfterALoadTheDevicesStartFromTheSavedWord) {
    input.keyDown(USAGE_D, false, false, false);
    input.mouseButton(2, true, 1000);
    input.take();
    input.forgetHeld(0);
    input.keyUp(USAGE_D);               // held in the game before the load: not this game's
    input.mouseButton(2, false, 1100);  // the word is 0 already
    input.endPump();
    EXPECT_TRUE(input.take().empty());
}

}  // namespace
