// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

// Draws the part of the maze the camera looks at into backBuffer.
#pragma once

#include <cstdint>

#include "core/game_state.h"

// The allowed camera range, both ends included.
constexpr std::int32_t CAMERA_MIN = 16;
constexpr std::int32_t CAMERA_MAX_X = 5104;  // 319 * 16
constexpr std::int32_t CAMERA_MAX_Y = 3184;  // 199 * 16

// Ends the program with exit code 1, drawing nothing, when the camera is out
// of range. Otherwise draws 17 rows of 23 cells, each the background picture
// with the cell's own picture over it. backBuffer is not cleared first:
// wherever no picture covers a pixel, the previous frame stays.
void drawMap();

// The picture drawn over the background of a cell of code `code`: the tile
// picture for codes 0..11 but floor, the block picture for 48; 0 (nothing)
// for any other code.
ImageNumber tileOverlayImage(TileCode code);

// The same drawing with one drawImage call a picture, as the rule reads;
// drawMap is tested against it.
void drawMapReference();

// Whether drawMap lays two cells' rows a 32-byte group where the processor
// can (AVX2, x86-64), as it does from the start, or all of them 16 bytes at
// a time, as everywhere else: the same bytes either way. Tests check both.
// Gives whether the 32-byte way is now in use.
bool setMapWideGroups(bool on);

// Whether drawMap, over a solid background, copies the view out of the cells
// it laid in earlier frames, laying afresh only those that entered the view
// or whose code or pictures changed (as it does from the start), or lays
// every cell every frame: the same bytes either way. Gives the new setting.
bool setMapViewCache(bool on);
