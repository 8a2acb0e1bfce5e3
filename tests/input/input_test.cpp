// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "input/input.h"

#include "machine/machine.h"
#include "support/machine_fixture.h"

using InputTest = GameTest;

TEST_F(InputTest, HeldKeysFollowMakeAndBreakCodes) {
    installKeyboard();
    deliverKeyboardByte(0x11);
    deliverKeyboardByte(0x20);
    EXPECT_EQ(KeyTable[0x11], 1);
    EXPECT_EQ(KeyTable[0x20], 1);
    deliverKeyboardByte(0x11);  // auto-repeat
    EXPECT_EQ(KeyTable[0x11], 1);
    deliverKeyboardByte(0x91);
    EXPECT_EQ(KeyTable[0x11], 0);
    EXPECT_EQ(KeyTable[0x20], 1);
    EXPECT_EQ(machine.keyboardAcks, 4U);
}

TEST_F(InputTest, PrefixBytesCountUnderTheirOwnCodes) {
    installKeyboard();
    KeyTable[0x60] = 1;
    KeyTable[0x61] = 1;
    deliverKeyboardByte(0xE0);  // grey Up: E0 48
    deliverKeyboardByte(0x48);
    deliverKeyboardByte(0xE1);
    EXPECT_EQ(KeyTable[0x60], 0);
    EXPECT_EQ(KeyTable[0x61], 0);
    EXPECT_EQ(KeyTable[0x48], 1);
    deliverKeyboardByte(0xC8);  // keypad 8 released: the same entry
    EXPECT_EQ(KeyTable[0x48], 0);
}

TEST_F(InputTest, InstallClearsKeysAndTakesTheVector) {
    deliverKeyboardByte(0x19);  // typed before the game: goes to the system
    EXPECT_EQ(typeAheadCount(), 1);
    KeyTable[0x19] = 1;
    installKeyboard();
    EXPECT_EQ(KeyTable[0x19], 0);
    EXPECT_FALSE(systemHasKeyboard());
    EXPECT_TRUE(keyboardTakenOver);
    deliverKeyboardByte(0x1E);
    EXPECT_EQ(typeAheadCount(), 1);  // the system sees nothing while the game runs
}

TEST_F(InputTest, RestoreGivesTheVectorBackAndEmptiesTypeAhead) {
    deliverKeyboardByte(0x19);
    deliverKeyboardByte(0x1E);
    installKeyboard();
    deliverKeyboardByte(0x20);
    restoreKeyboard();
    EXPECT_TRUE(systemHasKeyboard());
    EXPECT_FALSE(keyboardTakenOver);
    EXPECT_EQ(typeAheadCount(), 0);
    EXPECT_EQ(KeyTable[0x20], 1);  // KeyTable keeps its last contents
    deliverKeyboardByte(0x1F);     // the system's handling is back
    EXPECT_EQ(typeAheadCount(), 1);
}

TEST_F(InputTest, OnlyTheLeftButtonAloneEndsTheGame) {
    const std::pair<std::uint16_t, bool> cases[] = {{0, false}, {1, true},  {2, false},
                                                    {3, false}, {5, false}, {0x101, false}};
    for (const auto& [word, expected] : cases) {
        machine.mouseButtons = word;
        EXPECT_EQ(mouseButtonsAre(1), expected) << word;
    }
}
