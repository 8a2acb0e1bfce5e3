// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "hosts/desktop/scancodes.h"

#include <SDL_scancode.h>
#include <gtest/gtest.h>

#include <vector>

#include "core/game_state.h"
#include "run/script.h"

namespace {

std::vector<std::uint8_t> bytesOf(int usage, bool press) {
    std::array<std::uint8_t, MAX_KEY_BYTES> out{};
    const int count = set1Bytes(usage, press, out);
    return {out.begin(), out.begin() + count};
}

struct BoundKey {
    const char* what;
    SDL_Scancode scancode;
    std::vector<std::uint8_t> press;
    std::vector<std::uint8_t> release;
};

// Every key the game binds, and the keypad keys that reach the same
// entries without the E0h prefix.
const BoundKey BOUND_KEYS[] = {
    {"W", SDL_SCANCODE_W, {0x11}, {0x91}},
    {"S", SDL_SCANCODE_S, {0x1F}, {0x9F}},
    {"A", SDL_SCANCODE_A, {0x1E}, {0x9E}},
    {"D", SDL_SCANCODE_D, {0x20}, {0xA0}},
    {"P", SDL_SCANCODE_P, {0x19}, {0x99}},
    {"Up", SDL_SCANCODE_UP, {0xE0, 0x48}, {0xE0, 0xC8}},
    {"Down", SDL_SCANCODE_DOWN, {0xE0, 0x50}, {0xE0, 0xD0}},
    {"Left", SDL_SCANCODE_LEFT, {0xE0, 0x4B}, {0xE0, 0xCB}},
    {"Right", SDL_SCANCODE_RIGHT, {0xE0, 0x4D}, {0xE0, 0xCD}},
    {"Delete", SDL_SCANCODE_DELETE, {0xE0, 0x53}, {0xE0, 0xD3}},
    {"keypad 8", SDL_SCANCODE_KP_8, {0x48}, {0xC8}},
    {"keypad 2", SDL_SCANCODE_KP_2, {0x50}, {0xD0}},
    {"keypad 4", SDL_SCANCODE_KP_4, {0x4B}, {0xCB}},
    {"keypad 6", SDL_SCANCODE_KP_6, {0x4D}, {0xCD}},
    {"keypad Del", SDL_SCANCODE_KP_PERIOD, {0x53}, {0xD3}},
};

class BoundKeys : public ::testing::TestWithParam<BoundKey> {};

TEST_P(BoundKeys, SendThePcKeyboardsBytes) {
    const BoundKey& key = GetParam();
    EXPECT_EQ(bytesOf(key.scancode, true), key.press) << key.what;
    EXPECT_EQ(bytesOf(key.scancode, false), key.release) << key.what;
}

INSTANTIATE_TEST_SUITE_P(GameKeys, BoundKeys, ::testing::ValuesIn(BOUND_KEYS));

// The make code the host sends is the entry the game reads for that player.
TEST(Scancodes, PlayersKeysLandOnTheirKeyBindings) {
    const SDL_Scancode player1[5] = {SDL_SCANCODE_W, SDL_SCANCODE_S, SDL_SCANCODE_A, SDL_SCANCODE_D,
                                     SDL_SCANCODE_P};
    const SDL_Scancode player2[5] = {SDL_SCANCODE_UP, SDL_SCANCODE_DOWN, SDL_SCANCODE_LEFT,
                                     SDL_SCANCODE_RIGHT, SDL_SCANCODE_DELETE};
    for (int p = 1; p <= 2; ++p) {
        const ControlKeys& k = KeyBindings[p];
        const std::uint8_t bound[5] = {k.up, k.down, k.left, k.right, k.start};
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(set1Key((p == 1 ? player1 : player2)[i]).make, bound[i]) << p << ":" << i;
    }
}

// A recording made at the keyboard and a script written by hand must agree:
// every key a script can name sends, from the window, what the script sends.
TEST(Scancodes, AgreeWithTheInputScriptsKeyNames) {
    const std::pair<const char*, SDL_Scancode> named[] = {
        {"a", SDL_SCANCODE_A},
        {"m", SDL_SCANCODE_M},
        {"z", SDL_SCANCODE_Z},
        {"1", SDL_SCANCODE_1},
        {"0", SDL_SCANCODE_0},
        {"esc", SDL_SCANCODE_ESCAPE},
        {"minus", SDL_SCANCODE_MINUS},
        {"equals", SDL_SCANCODE_EQUALS},
        {"backspace", SDL_SCANCODE_BACKSPACE},
        {"tab", SDL_SCANCODE_TAB},
        {"enter", SDL_SCANCODE_RETURN},
        {"lctrl", SDL_SCANCODE_LCTRL},
        {"lshift", SDL_SCANCODE_LSHIFT},
        {"rshift", SDL_SCANCODE_RSHIFT},
        {"lalt", SDL_SCANCODE_LALT},
        {"space", SDL_SCANCODE_SPACE},
        {"capslock", SDL_SCANCODE_CAPSLOCK},
        {"up", SDL_SCANCODE_UP},
        {"down", SDL_SCANCODE_DOWN},
        {"left", SDL_SCANCODE_LEFT},
        {"right", SDL_SCANCODE_RIGHT},
        {"del", SDL_SCANCODE_DELETE},
        {"home", SDL_SCANCODE_HOME},
        {"end", SDL_SCANCODE_END},
        {"insert", SDL_SCANCODE_INSERT},
        {"kp0", SDL_SCANCODE_KP_0},
        {"kp5", SDL_SCANCODE_KP_5},
        {"kp9", SDL_SCANCODE_KP_9},
        {"kpdel", SDL_SCANCODE_KP_PERIOD},
    };
    for (const auto& [name, scancode] : named) {
        const auto script = keyByName(name);
        ASSERT_TRUE(script.has_value()) << name;
        const Set1Key window = set1Key(scancode);
        EXPECT_EQ(window.make, script->make) << name;
        EXPECT_EQ(window.extended, script->extended) << name;
    }
}

TEST(Scancodes, MultiByteAndMissingKeys) {
    EXPECT_EQ(bytesOf(SDL_SCANCODE_PRINTSCREEN, true),
              (std::vector<std::uint8_t>{0xE0, 0x2A, 0xE0, 0x37}));
    EXPECT_EQ(bytesOf(SDL_SCANCODE_PRINTSCREEN, false),
              (std::vector<std::uint8_t>{0xE0, 0xB7, 0xE0, 0xAA}));
    EXPECT_EQ(bytesOf(SDL_SCANCODE_PAUSE, true),
              (std::vector<std::uint8_t>{0xE1, 0x1D, 0x45, 0xE1, 0x9D, 0xC5}));
    EXPECT_TRUE(bytesOf(SDL_SCANCODE_PAUSE, false).empty());
    EXPECT_EQ(bytesOf(SDL_SCANCODE_RCTRL, true), (std::vector<std::uint8_t>{0xE0, 0x1D}));
    EXPECT_EQ(bytesOf(SDL_SCANCODE_KP_ENTER, false), (std::vector<std::uint8_t>{0xE0, 0x9C}));
    // Keys a PC keyboard lacks send nothing; nor do codes past the table.
    EXPECT_TRUE(bytesOf(SDL_SCANCODE_UNKNOWN, true).empty());
    EXPECT_TRUE(bytesOf(SDL_SCANCODE_AUDIOPLAY, true).empty());
    EXPECT_TRUE(bytesOf(SDL_NUM_SCANCODES, true).empty());
    EXPECT_TRUE(bytesOf(-1, true).empty());
}

// Every key the table knows has a make code below 80h, so its break is
// distinct, and no two plain keys share a code except where the PC's did.
TEST(Scancodes, MakeCodesAreSevenBitAndDistinct) {
    std::array<int, 256> owner{};
    owner.fill(-1);
    for (int usage = 0; usage < HID_USAGE_COUNT; ++usage) {
        const Set1Key key = SET1_KEYS[usage];
        if (key.make == 0) continue;
        EXPECT_LT(key.make, 0x80) << usage;
        const int slot = key.make | (key.extended ? 0x80 : 0);
        // Backslash and the ISO key beside Enter are one position.
        if (owner[slot] >= 0 &&
            !(owner[slot] == SDL_SCANCODE_BACKSLASH && usage == SDL_SCANCODE_NONUSHASH))
            ADD_FAILURE() << "usage " << usage << " repeats usage " << owner[slot];
        owner[slot] = usage;
    }
}

}  // namespace
