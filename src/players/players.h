// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

// Player control: joining, walking, collision and the camera follow.
#pragma once

#include <cstdint>

#include "core/game_state.h"

// Player 2's pictures are player 1's, copied this many image numbers on
// (901..912 for 1..12) and recoloured.
constexpr int PLAYER_2_IMAGE_OFFSET = 900;

// Once a frame, player 1 then player 2: join on the start key, else lose
// `speed` vitality and step for each held direction key (down, up, left,
// right), scrolling the camera and every sprite after each step.
void updatePlayers();

// One step of player p by d pixels along an axis: probe the cell ahead of
// the player's centre, hand it to touchTile, stop at walls, blocks and
// doors and at the edge of the walking box, move, then scroll.
void movePlayerVertical(std::uint8_t p, std::int8_t d);
void movePlayerHorizontal(std::uint8_t p, std::int8_t d);

// Places sprite `sprite` with picture `image` at the first free point the
// original's search finds from world (wx, wy). The search runs left along
// the row; it is bounded by the map's left edge, beyond which no point can
// be free. When none is found, the sprite is placed at (wx, wy) itself so
// the player is seen and can walk out.
void spawnPlayer(std::int32_t wx, std::int32_t wy, std::uint16_t image, std::uint8_t sprite);

// -1, 0 or 1.
int signOf(std::int32_t value);

// The walking picture's phase: 0, 1, 2, changing every 18 / speed frames.
int walkPhase();
