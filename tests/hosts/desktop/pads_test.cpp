// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "hosts/desktop/pads.h"

#include <gtest/gtest.h>

#include <vector>

#include "input/input.h"
#include "machine/machine.h"

namespace {

// Checks the way from a gamepad's controls to the game's keyboard: padIntent turns controls into
// an intent, and padKeyBytes turns the difference between two intents into scan code bytes. The
// control cases all start from this resting pad. Another test delivers the bytes through the real
// handler and reads KeyTable, which needs the machine reset and the handler installed first. The
// last test maps pads to players.
PadControls still() { return PadControls{false, false, false, false, false, false, false, 0, 0}; }

struct IntentCase {
    const char* what;
    PadControls controls;
    PadIntent expected;
};

PadControls with(void (*change)(PadControls&)) {
    PadControls c = still();
    change(c);
    return c;
}

const IntentCase INTENTS[] = {
    {"at rest", still(), {}},
    {"d-pad up", with([](PadControls& c) { c.dpadUp = true; }), {.up = true}},
    {"d-pad left and down",
     with([](PadControls& c) { c.dpadLeft = c.dpadDown = true; }),
     {.down = true, .left = true}},
    {"stick far right", with([](PadControls& c) { c.stickX = 30000; }), {.right = true}},
    {"stick far up-left",
     with([](PadControls& c) {
         c.stickX = -20000;
         // Negative Y is up, and -32768 is the far end of the axis, a value with no positive
         // counterpart in 16 bits.
         c.stickY = -32768;
     }),
     {.up = true, .left = true}},
    {"stick drifting",
     with([](PadControls& c) {
         // A stick exactly at the threshold still counts as rest on either side, so a direction
         // needs a value beyond it.
         c.stickX = PAD_STICK_THRESHOLD;
         c.stickY = -PAD_STICK_THRESHOLD;
     }),
     {}},
    {"A", with([](PadControls& c) { c.a = true; }), {.start = true}},
    {"Start", with([](PadControls& c) { c.start = true; }), {.start = true}},
    {"Back", with([](PadControls& c) { c.back = true; }), {.back = true}},
};

class Intents : public ::testing::TestWithParam<IntentCase> {};

TEST_P(Intents, FromTheControls) {
    EXPECT_EQ(padIntent(GetParam().controls), GetParam().expected) << GetParam().what;
}

INSTANTIATE_TEST_SUITE_P(Controls, Intents, ::testing::ValuesIn(INTENTS));

struct StepCase {
    const char* what;
    int player;
    PadIntent before;
    PadIntent now;
    std::vector<std::uint8_t> bytes;
};

// A release is the press code with the top bit set, so 0x19 is let go with 0x99. Player 2's keys
// carry an 0xE0 prefix on presses and releases alike.
const StepCase STEPS[] = {
    {"player 1 joins", 1, {}, {.start = true}, {0x19}},
    {"player 1 walks right and lets go of start",
     1,
     {.start = true},
     {.right = true},
     {0x99, 0x20}},
    {"player 1 turns from right to left", 1, {.right = true}, {.left = true}, {0xA0, 0x1E}},
    {"player 1 goes up and down at once", 1, {}, {.up = true, .down = true}, {0x11, 0x1F}},
    {"player 2 joins with Del", 2, {}, {.start = true}, {0xE0, 0x53}},
    {"player 2 walks up", 2, {}, {.up = true}, {0xE0, 0x48}},
    {"player 2 stops", 2, {.down = true, .right = true}, {}, {0xE0, 0xD0, 0xE0, 0xCD}},
    {"nothing changes", 2, {.left = true}, {.left = true}, {}},
    {"back is the mouse's, not a key", 1, {}, {.back = true}, {}},
};

class Steps : public ::testing::TestWithParam<StepCase> {};

TEST_P(Steps, SendOnlyTheChanges) {
    const StepCase& c = GetParam();
    PadIntent sent = c.before;
    std::vector<std::uint8_t> bytes;
    padKeyBytes(c.player, c.now, sent, bytes);
    EXPECT_EQ(bytes, c.bytes) << c.what;
    // The call must leave the new intent in sent, even where no byte goes out as with back, since
    // the next call compares against it.
    EXPECT_EQ(sent, c.now) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Changes, Steps, ::testing::ValuesIn(STEPS));

// Through the game's own keyboard handler, the pads hold exactly the keys
// of their players.
TEST(Pads, HoldThePlayersKeysInKeyTable) {
    resetMachine();
    installKeyboard();
    PadIntent one;
    PadIntent two;
    std::vector<std::uint8_t> bytes;
    padKeyBytes(1, {.right = true, .start = true}, one, bytes);
    // Appends to player 1's bytes, so one delivery presses all four keys.
    padKeyBytes(2, {.up = true, .start = true}, two, bytes);
    for (const std::uint8_t b : bytes) deliverKeyboardByte(b);
    std::vector<int> held;
    for (int code = 0; code < 128; ++code)
        if (KeyTable[code] == 1) held.push_back(code);
    // Player 2's keys sit under their codes without the 0xE0 prefix.
    EXPECT_EQ(held, (std::vector<int>{0x19, 0x20, 0x48, 0x53}));
    bytes.clear();
    padKeyBytes(1, {}, one, bytes);
    padKeyBytes(2, {}, two, bytes);
    for (const std::uint8_t b : bytes) deliverKeyboardByte(b);
    for (int code = 0; code < 128; ++code) EXPECT_EQ(KeyTable[code], 0) << code;
    restoreKeyboard();
}

// The settings say which pad plays whom: by default the first plays 1.
TEST(PadPlayer, FollowsTheSettings) {
    // assignment holds the pad number of player 1, then of player 2, with 0 for none. With {0, 1}
    // pad 1 plays player 2 and pad 2 plays nobody, which is also reported as 0.
    const struct {
        std::array<int, 2> assignment;
        int first;
        int second;
    } cases[] = {
        {{1, 2}, 1, 2},
        {{2, 1}, 2, 1},
        {{0, 1}, 2, 0},
        {{0, 0}, 0, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(padPlayer(c.assignment, 1), c.first);
        EXPECT_EQ(padPlayer(c.assignment, 2), c.second);
    }
}

}  // namespace
