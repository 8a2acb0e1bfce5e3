// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

// The level map and its probes.
//
// levelMap holds one TileCode a cell: cell (column, row), column 0..319 left
// to right and row 0..199 top to bottom, is byte row * 320 + column. World
// pixel (x, y) lies in cell (x / 16, y / 16), dividing toward zero, so x from
// -15 to -1 still falls in column 0. Every cell outside the map reads 0.
#pragma once

#include <cstdint>

#include "core/game_state.h"

constexpr int MAP_COLUMNS = 320;
constexpr int MAP_ROWS = 200;
constexpr int CELL_SIZE = 16;

constexpr const char* LEVEL_FILE = "levels.bmp";

// Fills levelMap from LEVEL_FILE in the current directory.
void loadLevel();

// Makes the n-th start marker in reading order the start cell: it takes the
// code of the cell below it, the background picture is set from that code
// (floor shows picture 29), and the camera is placed so the cell's top-left
// pixel is at screen (160, 100). A level with fewer than n markers stops the
// program with EXIT_BAD_LEVEL and a message for the level's author.
void findStart(std::uint8_t n);

// Where findStart(n) puts the start on `map` (MAP_COLUMNS x MAP_ROWS codes,
// the layout of levelMap): the marker's cell index, the code it takes, the
// background picture and the camera. `found` is false when the map has
// fewer than n markers; `markers` then says how many it has.
struct StartPlace {
    bool found;
    int markers;
    int index;
    TileCode below;
    std::uint8_t backgroundImage;
    std::int32_t cameraX;
    std::int32_t cameraY;
};
StartPlace locateStart(const std::uint8_t* map, std::uint8_t n);

// The code of the cell under world pixel (x, y); 0 outside the map.
TileCode tileAt(std::int32_t x, std::int32_t y);

// True when (x, y) and the four points 7 pixels from it all lie on floor.
bool isFreeSpot(std::int32_t x, std::int32_t y);

// Turns the group of edge-joined `oldCode` cells around (column, row) into
// `newCode`, keeping to rows 1..199: row 0 is never filled. The cells to
// visit are kept in a list made at start-up, so no level can exhaust the
// stack. Nothing happens when the two codes are the same.
void floodFillTiles(std::int16_t column, std::int16_t row, TileCode oldCode, TileCode newCode);
