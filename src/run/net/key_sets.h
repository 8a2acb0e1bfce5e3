// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

// Either key set plays the local player in a network match: the host turns
// the other player's keys (W A S D and P, or the arrows, the keypad's 8 2 4
// 6 and Del) into its own player's set-1 bytes, so the game still sees
// exactly the bytes of that player's bindings. Other bytes pass unchanged
// here; the merge (keepPlayerKeys) then keeps only the bindings.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Of one side's bytes for a frame, those a match lets reach the game: the
// make and break bytes of `player`'s five bindings, each with the E0h
// prefix before it if it had one. Anything else (the other player's keys,
// in any form, a prefix with no binding after it, keys no player has) is
// dropped, whatever the side's program sent. Writes to `out` (room for
// `count`) and returns how many it kept.
std::size_t keepPlayerKeys(int player, const std::uint8_t* bytes, std::size_t count,
                           std::uint8_t* out);

class KeySetTranslator {
   public:
    explicit KeySetTranslator(int player) : player_(player) {}
    // Appends to `out` the bytes `byte` becomes (none while an E0h prefix
    // waits for the byte after it).
    void push(std::uint8_t byte, std::vector<std::uint8_t>& out);

   private:
    int player_;
    bool prefix_ = false;
};
