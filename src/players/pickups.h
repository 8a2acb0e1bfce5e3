// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

// Keys, doors and bonus items: what touching a cell does.
#pragma once

#include <cstdint>

#include "core/game_state.h"

// The counter a bonus item raises.
enum class PickupCounter : std::uint8_t { Vitality, Score };

struct PickupEffect {
    TileCode code;
    PickupCounter counter;
    std::int32_t amount;
};

// The bonus items, by tile code. Keys and doors are not items: they count
// keys and need one, which touchTile keeps to itself.
constexpr PickupEffect PICKUP_EFFECTS[] = {
    {TILE_VITAL_SMALL, PickupCounter::Vitality, 5000},
    {TILE_VITAL_MEDIUM, PickupCounter::Vitality, 10000},
    {TILE_VITAL_LARGE, PickupCounter::Vitality, 20000},
    {TILE_SCORE, PickupCounter::Score, 1000},
    {TILE_VITAL_HUGE, PickupCounter::Vitality, 50000},
};

// The item of tile code `code`; nullptr when the cell holds none.
constexpr const PickupEffect* pickupEffect(TileCode code) {
    for (const PickupEffect& effect : PICKUP_EFFECTS)
        if (effect.code == code) return &effect;
    return nullptr;
}

// Applies the effect of the cell a step of player p probed, before the step
// is tested: a key is counted, a door opens when a key is held, an item
// raises vitality or score; each taken item or opened door is cleared.
void touchTile(std::uint8_t p, TileCode code);

// Flood-fills code `c` with floor from the four points 10 pixels left of,
// below, above and right of player p's centre, in that order.
void clearTouchedItem(std::uint8_t p, TileCode c);
