// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

// The browser's keys as a PC keyboard would send them. A key is named by its
// KeyboardEvent.code, the position on the keyboard whatever the layout, and
// becomes the set-1 bytes the keyboard controller would have delivered.
#pragma once

#include <cstdint>
#include <string_view>

// The bytes for one key event, in the order port 60h would see them: the
// make code on a press (auto-repeat included), make | 80h on a release,
// each after an E0h prefix for the grey keys beside the main block (arrows,
// Insert, Delete, Home, End, Page Up, Page Down, right Ctrl and Alt, the
// keypad's Enter and /). Returns how many bytes were written to `out`, 0 for
// a key the PC keyboard does not have.
int webKeyBytes(std::string_view code, bool pressed, std::uint8_t out[2]);

// True when the page should not act on this key while the game has focus:
// the key reaches the game and not the browser, so arrows, Space, Page Up
// and the like do not scroll and Tab does not move the focus away. Keys held
// with Ctrl, Alt or Meta, and the function keys, stay the browser's, so
// reload, full screen and the developer tools still work. (F2 and F4, the
// page's save keys, are the host's and never come here.)
bool webKeyKeptFromPage(std::string_view code, bool ctrl, bool alt, bool meta);
