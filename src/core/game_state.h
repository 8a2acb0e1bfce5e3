// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

// The game's global variables and its constant tables (the players' keys
// in core/control_keys.h).
//
// There is one GameState for the whole run, `game`; every subsystem reads and
// writes its fields directly. Per-player arrays are indexed by PlayerIndex 1
// and 2; element 0 is never used, so the code reads like the rules it keeps.
#pragma once

#include <array>
#include <cstdint>

#include "core/block.h"
#include "core/control_keys.h"
#include "machine/platform.h"

using PlayerIndex = std::uint8_t;
using TileCode = std::uint8_t;
using ImageNumber = std::uint16_t;

struct GameState {
    std::uint8_t speed;         // pixels a step, vitality lost a frame; 1 all run
    std::int32_t frameCounter;  // 0 when the run begins, 1 in the first frame
    std::int32_t cameraX;       // world position of the view's top-left pixel
    std::int32_t cameraY;
    std::uint8_t backgroundImage;  // picture drawn under every visible cell
    std::uint8_t playerState[3];   // 0 waiting for the start key, 1 in the game
    std::uint8_t playerKeys[3];    // door keys held; wraps 255 + 1 = 0
    std::int32_t playerScore[3];
    std::int32_t playerVitality[3];
    std::uint8_t playerColour[3];  // palette index: 3 for player 1, 1 for player 2
    Block levelMap;                // 320 x 200 tile codes, FrameBuffer layout
};

extern GameState game;

// The view is the display: the camera is the world position of its top-left
// pixel, and the players' midpoint is kept at its centre.
constexpr std::int32_t VIEW_CENTRE_X = DISPLAY_WIDTH / 2;
constexpr std::int32_t VIEW_CENTRE_Y = DISPLAY_HEIGHT / 2;

constexpr TileCode TILE_START = 0;
constexpr TileCode TILE_WALL = 1;
constexpr TileCode TILE_FLOOR = 2;
constexpr TileCode TILE_KEY = 3;
constexpr TileCode TILE_DOOR = 4;
constexpr TileCode TILE_VITAL_SMALL = 5;
constexpr TileCode TILE_VITAL_MEDIUM = 6;
constexpr TileCode TILE_VITAL_LARGE = 7;
constexpr TileCode TILE_SCORE = 8;
constexpr TileCode TILE_SCENERY_9 = 9;
constexpr TileCode TILE_VITAL_HUGE = 10;
constexpr TileCode TILE_SCENERY_11 = 11;
constexpr TileCode TILE_BLOCK = 48;

// Tile code 0..11 to the picture drawn over the background (code 2, floor,
// is never looked up). Codes from 12 up have no entry.
constexpr std::array<ImageNumber, 12> TileImageTable = {28, 25, 28, 23, 24, 17,
                                                        18, 19, 21, 20, 22, 33};
constexpr ImageNumber BLOCK_IMAGE = 34;
constexpr ImageNumber FLOOR_BACKGROUND_IMAGE = 29;
