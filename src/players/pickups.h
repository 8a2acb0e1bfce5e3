// Keys, doors and bonus items: what touching a cell does.
#pragma once

#include <cstdint>

#include "core/game_state.h"

// Applies the effect of the cell a step of player p probed, before the step
// is tested: a key is counted, a door opens when a key is held, an item
// raises vitality or score; each taken item or opened door is cleared.
void touchTile(std::uint8_t p, TileCode code);

// Flood-fills code `c` with floor from the four points 10 pixels left of,
// below, above and right of player p's centre, in that order.
void clearTouchedItem(std::uint8_t p, TileCode c);
