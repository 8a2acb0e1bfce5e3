// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "run/net/key_sets.h"

#include "core/game_state.h"

namespace {

constexpr std::uint8_t PREFIX = 0xE0;
constexpr std::uint8_t BREAK = 0x80;

// The player-1 make code of the other set's key `make`, in order up, down,
// left, right, start; 0 when it is none of them.
std::uint8_t matching(std::uint8_t make, int from, int to) {
    const ControlKeys& a = KeyBindings[from];
    const ControlKeys& b = KeyBindings[to];
    const std::uint8_t fromKeys[] = {a.up, a.down, a.left, a.right, a.start};
    const std::uint8_t toKeys[] = {b.up, b.down, b.left, b.right, b.start};
    for (int i = 0; i < 5; ++i)
        if (fromKeys[i] == make) return toKeys[i];
    return 0;
}

bool isBinding(int player, std::uint8_t byte) {
    const ControlKeys& keys = KeyBindings[player];
    const auto make = static_cast<std::uint8_t>(byte & ~BREAK);
    return make == keys.up || make == keys.down || make == keys.left || make == keys.right ||
           make == keys.start;
}

}  // namespace

std::size_t keepPlayerKeys(int player, const std::uint8_t* bytes, std::size_t count,
                           std::uint8_t* out) {
    if (player != 1 && player != 2) return 0;
    std::size_t kept = 0;
    for (std::size_t i = 0; i < count; ++i) {
        // The keyboard handler takes E0h itself as the break of key 60h and
        // then the byte after it as it stands, so a prefix changes nothing
        // of a binding; it is kept with one only so that a recording holds
        // the bytes as typed.
        if (bytes[i] == PREFIX) {
            if (i + 1 < count && isBinding(player, bytes[i + 1])) {
                out[kept++] = PREFIX;
                out[kept++] = bytes[++i];
            }
            continue;
        }
        if (isBinding(player, bytes[i])) out[kept++] = bytes[i];
    }
    return kept;
}

void KeySetTranslator::push(std::uint8_t byte, std::vector<std::uint8_t>& out) {
    if (byte == PREFIX) {
        if (prefix_) out.push_back(PREFIX);  // two prefixes: the first stands alone
        prefix_ = true;
        return;
    }
    const bool hadPrefix = prefix_;
    prefix_ = false;
    const auto make = static_cast<std::uint8_t>(byte & ~BREAK);
    const auto released = static_cast<std::uint8_t>(byte & BREAK);
    const int other = 3 - player_;
    // Player 2's keys arrive with E0h from the grey keys and without it from
    // the keypad; player 1's never carry it.
    const bool fromOtherSet = other == 2 || !hadPrefix;
    const std::uint8_t mine = fromOtherSet ? matching(make, other, player_) : 0;
    if (mine == 0) {
        if (hadPrefix) out.push_back(PREFIX);
        out.push_back(byte);
        return;
    }
    if (player_ == 2) out.push_back(PREFIX);  // as the grey arrows and Del send it
    out.push_back(static_cast<std::uint8_t>(mine | released));
}
