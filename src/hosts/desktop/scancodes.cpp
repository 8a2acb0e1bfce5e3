// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "hosts/desktop/scancodes.h"

#include <algorithm>
#include <initializer_list>

// Writes one key event's bytes to the front of `out` and returns their count; bytes past the count
// keep their old values. Print Screen and Pause are answered before the catalogue lookup, because
// neither fits the plain make and break pattern below.
int set1Bytes(int usage, bool press, std::array<std::uint8_t, MAX_KEY_BYTES>& out) {
    auto put = [&out](std::initializer_list<std::uint8_t> bytes) {
        std::copy(bytes.begin(), bytes.end(), out.begin());
        return static_cast<int>(bytes.size());
    };
    if (usage == HID_USAGE_PRINT_SCREEN)
        return press ? put({0xE0, 0x2A, 0xE0, 0x37}) : put({0xE0, 0xB7, 0xE0, 0xAA});
    if (usage == HID_USAGE_PAUSE) return press ? put({0xE1, 0x1D, 0x45, 0xE1, 0x9D, 0xC5}) : 0;
    const Set1Key key = set1Key(usage);
    if (key.make == 0) return 0;
    const auto code = static_cast<std::uint8_t>(press ? key.make : key.make | 0x80);
    return key.extended ? put({0xE0, code}) : put({code});
}
