// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

// Key positions to the bytes a PC keyboard sends (scan code set 1).
//
// Keys are named by their USB HID keyboard usage, which is what SDL's
// scancodes are; the bytes come from the key catalogue (run/keys.h).
#pragma once

#include <array>
#include <cstdint>

#include "run/keys.h"

// One key of a PC keyboard: its make code, and whether the keyboard sends
// E0h before the make and before the break (the grey keys that the original
// 83-key keyboard did not have). make 0: no such key on a PC keyboard.
struct Set1Key {
    std::uint8_t make;
    bool extended;
};

constexpr int HID_USAGE_COUNT = 0xE8;  // up to and including Right GUI

// Indexed by HID usage (= SDL_Scancode), from the key catalogue.
inline constexpr std::array<Set1Key, HID_USAGE_COUNT> SET1_KEYS = [] {
    std::array<Set1Key, HID_USAGE_COUNT> t{};
    for (const KeyInfo& key : KEY_CATALOGUE) {
        if (key.usage >= 0 && key.usage < HID_USAGE_COUNT) t[key.usage] = {key.make, key.extended};
    }
    return t;
}();

constexpr Set1Key set1Key(int usage) {
    return usage >= 0 && usage < HID_USAGE_COUNT ? SET1_KEYS[usage] : Set1Key{0, false};
}

constexpr int HID_USAGE_PRINT_SCREEN = 0x46;
constexpr int HID_USAGE_PAUSE = 0x48;

// The longest sequence one key event sends (Pause, six bytes).
constexpr int MAX_KEY_BYTES = 6;

// The bytes the keyboard sends when the key goes down (press, and again for
// each auto-repeat) or comes up: the make code, or make | 80h, after E0h for
// a grey key. Print Screen and Pause send what a PC keyboard sends for them:
// Print Screen wraps its code in a fake Shift (E0 2A E0 37, released as
// E0 B7 E0 AA); Pause sends E1 1D 45 E1 9D C5 on the press and nothing on the
// release. Returns the number of bytes in `out`; 0 for a key a PC keyboard
// does not have.
int set1Bytes(int usage, bool press, std::array<std::uint8_t, MAX_KEY_BYTES>& out);
