// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "players/pickups.h"

#include "gfx/sprites.h"
#include "level/level.h"

namespace {

// Counters wrap in 32 bits on purpose rather than overflow.
void addTo(std::int32_t& counter, std::int32_t amount) {
    // Unsigned addition wraps by definition, where signed overflow would be undefined.
    counter = static_cast<std::int32_t>(static_cast<std::uint32_t>(counter) +
                                        static_cast<std::uint32_t>(amount));
}

}  // namespace

void touchTile(std::uint8_t p, TileCode code) {
    if (code == TILE_KEY) {
        clearTouchedItem(p, code);
        game.playerKeys[p] = static_cast<std::uint8_t>(game.playerKeys[p] + 1);
        return;
    }
    if (code == TILE_DOOR) {
        // Without a key the door tile stays. With one, the opening step is still refused, because
        // movePlayer tests the code it read before this call.
        if (game.playerKeys[p] == 0) return;
        game.playerKeys[p] = static_cast<std::uint8_t>(game.playerKeys[p] - 1);
        clearTouchedItem(p, code);
        return;
    }
    const PickupEffect* item = pickupEffect(code);
    // Floor, walls and other codes outside the table end here unchanged.
    if (item == nullptr) return;
    clearTouchedItem(p, code);
    addTo(item->counter == PickupCounter::Score ? game.playerScore[p] : game.playerVitality[p],
          item->amount);
}

void clearTouchedItem(std::uint8_t p, TileCode c) {
    const std::int32_t x = game.cameraX + spriteX(p);
    const std::int32_t y = game.cameraY + spriteY(p);
    // The offsets start from the sprite's position, whose centre is 8 further on: at world (100,
    // 50) the points are (98, 58), (108, 68), (108, 48) and (118, 58).
    const std::int32_t points[4][2] = {
        {x - 2, y + 8}, {x + 8, y + 18}, {x + 8, y - 2}, {x + 18, y + 8}};
    for (const auto& point : points) {
        // Division truncates toward zero, so a coordinate between -CELL_SIZE and 0 gives cell 0,
        // not -1.
        floodFillTiles(static_cast<std::int16_t>(point[0] / CELL_SIZE),
                       static_cast<std::int16_t>(point[1] / CELL_SIZE), c, TILE_FLOOR);
    }
}
