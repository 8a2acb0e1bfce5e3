// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

// Gamepads as a second pair of hands on the keyboard: the first pad plays
// player 1, the second player 2, and each sends the bytes that player's keys
// send, so the game and any recording see nothing but the keyboard.
//
// Pure logic; the desktop host reads the pads through SDL and feeds this.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

// What a pad asks for at one moment.
struct PadIntent {
    bool up = false;
    bool down = false;
    bool left = false;
    bool right = false;
    bool start = false;  // the player's start key (P or Del)
    bool back = false;   // the left mouse button
    bool operator==(const PadIntent&) const = default;
};

// Stick deflection beyond which the left stick counts as a direction: half
// way, so a worn stick that drifts at rest does not walk.
constexpr int PAD_STICK_THRESHOLD = 16384;

// The raw controls, as SDL reports them (axes -32768..32767, down positive).
struct PadControls {
    bool dpadUp, dpadDown, dpadLeft, dpadRight;
    bool a, start, back;
    int stickX, stickY;
};

PadIntent padIntent(const PadControls& controls);

// Appends the keyboard bytes that take player `player` (1 or 2) from what
// `sent` held to what `now` asks, and makes `sent` = `now`. Directions come
// in the order up, down, left, right, then start; breaks before makes, so a
// flick from left to right never holds both. `back` sends no byte.
void padKeyBytes(int player, const PadIntent& now, PadIntent& sent, std::vector<std::uint8_t>& out);

// The player (1 or 2) that the pad found `order`-th (1 the first) plays,
// when the settings give player p the pad assignment[p - 1]; 0 for none.
int padPlayer(const std::array<int, 2>& assignment, int order);
