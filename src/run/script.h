// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

// Input scripts: what a headless run plays and what --record writes.
//
// One event a line, `#` starts a comment, blank lines allowed:
//   FRAME press KEY | release KEY | byte 0xNN | mouse N
// An event is delivered before frame FRAME begins (1: before the first
// frame); frames never decrease; events of one frame go in file order.
// See docs/input-scripts.md.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct ScriptEvent {
    std::uint64_t frame;  // the run's count: 1 is the first frame
    bool mouse;           // false: a keyboard byte
    std::uint16_t value;  // the byte, or the button word
};

struct ScriptError {
    int line;
    std::string message;
};

// A key's set-1 make code and whether the keyboard sends E0h before it.
struct KeyCode {
    std::uint8_t make;
    bool extended;
};

// The key a script names: letters, digits, the usual names, up/down/left/
// right/del (the grey keys), kp0..kp9 and kpdel (the keypad's), or 0xNN.
std::optional<KeyCode> keyByName(std::string_view name);

// The bytes a PC keyboard sends when the key goes down or up.
void appendKeyBytes(KeyCode key, bool press, std::uint64_t frame, std::vector<ScriptEvent>& out);

// Parses a whole script; on failure `error` says where and what.
bool parseScript(std::string_view text, std::vector<ScriptEvent>& events, ScriptError& error);

// One line of a script that reproduces `event` exactly.
std::string formatEvent(const ScriptEvent& event);
