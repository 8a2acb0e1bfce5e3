// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

// The keys the game's rules read, by the make code a PC keyboard sends: the
// one statement of each player's keys. The hosts name the same keys by
// position (settings/config.h's GAME_KEYS is made from this table and the
// key catalogue), so nothing else restates them.
#pragma once

#include <array>
#include <cstdint>

// A player's five keys, as set-1 make codes (indices into KeyTable).
struct ControlKeys {
    std::uint8_t up;
    std::uint8_t down;
    std::uint8_t left;
    std::uint8_t right;
    std::uint8_t start;
};

// Player 1: W S A D and P. Player 2: the arrows and Del; because the keyboard
// handler does not tell E0h-prefixed keys apart, the keypad's 8 2 4 6 and Del
// reach the same entries.
constexpr std::array<ControlKeys, 3> KeyBindings = {{
    {0, 0, 0, 0, 0},
    {0x11, 0x1F, 0x1E, 0x20, 0x19},
    {0x48, 0x50, 0x4B, 0x4D, 0x53},
}};
