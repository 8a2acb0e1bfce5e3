// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "run/net/game_digest.h"

#include <algorithm>

#include "core/game_state.h"
#include "game/game_memory.h"
#include "machine/machine.h"
#include "run/digest.h"

// Both buffers are sized once here, so take() only overwrites the state record and hands spans to
// the hash.
GameDigest::GameDigest() : state_(STATE_RECORD_BYTES), noMap_(64000, 0) {}

void GameDigest::take(std::array<std::uint8_t, 8>& out) {
    writeStateRecord(state_.data());
    const ByteSpan map = game.levelMap != nullptr
                             ? ByteSpan(game.levelMap->bytes, game.levelMap->size)
                             : ByteSpan(noMap_);
    Sha256Sum sum;
    // The order of the three spans counts: equal games hashed in another order would give
    // different digests.
    sha256({ByteSpan(machine.display), map, ByteSpan(state_)}, sum);
    std::copy_n(sum.begin(), out.size(), out.begin());
}
