// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

// The digest two plays of a frame are compared by, in a match (the
// checkpoints) and in the sync test: the first 8 bytes of the SHA-256 of the
// screen, the level map (64,000 zero bytes before there is one) and the
// state record, which is what a trace line digests, taken in one sum.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

class GameDigest {
   public:
    GameDigest();
    // The digest of the game as it is now. Allocates nothing.
    void take(std::array<std::uint8_t, 8>& out);

   private:
    std::vector<std::uint8_t> state_;
    std::vector<std::uint8_t> noMap_;
};
