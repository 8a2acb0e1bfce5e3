// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

// The level checker: what a level must be for the game to be played on it
// to the end without leaving the camera's range or walking off the map.
//
// The model. A player's centre (world position + 8, 8) stays in passable
// cells (every code but wall 1, door 4 and block 48) and moves between
// edge-neighbours, so the cells players reach are the passable areas joined
// to the start, through doors once opened. Touching a door with a key opens
// its whole group of door cells and uses one key; a group of key cells
// gives one key. A player who joins while the other is in the game is
// placed by the game's free-spot search, which runs left along a pixel row
// and can cross walls: the checker follows it from every point the other
// player can stand on, so such "joins through a wall" count as ways in.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "dovu_tools/level_files.h"
#include "level/map_render.h"  // the camera range the map renderer allows

// The cells a player may reach, derived from the camera's allowed range
// (16 <= cameraX <= 5104, 16 <= cameraY <= 3184). With one player in the
// game the camera is the player's world position - (160, 100). With two,
// each step moves the camera a pixel toward where their midpoint sits at
// screen (160, 100) to within half a pixel, starting from where the first
// player alone had put it; so it never lies more than 161 pixels left of
// (101 above) the leftmost (uppermost) player, nor less than 159 (99) left
// of (above) the rightmost (lowest). A centre can be anywhere in its cell, and
// the world position is the centre - 8:
//   16 * column - 8 - 161 >= 16         so column >= 12
//   16 * row    - 8 - 101 >= 16         so row    >= 8
//   16 * column + 7 - 159 <= 5104       so column <= 328
//   16 * row    + 7 -  99 <= 3184       so row    <= 204
// and no reachable cell may lie in the map's outermost ring, since cells
// beyond the map read as code 0, which lets players through.
constexpr int CAMERA_LAG_LEFT = 161;
constexpr int CAMERA_LAG_UP = 101;
constexpr int CAMERA_LEAD_RIGHT = 159;
constexpr int CAMERA_LEAD_DOWN = 99;

constexpr int ceilDiv(int a, int b) { return (a + b - 1) / b; }
constexpr int REACH_MIN_COLUMN = ceilDiv(CAMERA_MIN + CAMERA_LAG_LEFT + 8, 16);
constexpr int REACH_MIN_ROW = ceilDiv(CAMERA_MIN + CAMERA_LAG_UP + 8, 16);
constexpr int REACH_MAX_COLUMN = (CAMERA_MAX_X + CAMERA_LEAD_RIGHT - 7) / 16 < LEVEL_COLUMNS - 2
                                     ? (CAMERA_MAX_X + CAMERA_LEAD_RIGHT - 7) / 16
                                     : LEVEL_COLUMNS - 2;
constexpr int REACH_MAX_ROW = (CAMERA_MAX_Y + CAMERA_LEAD_DOWN - 7) / 16 < LEVEL_ROWS - 2
                                  ? (CAMERA_MAX_Y + CAMERA_LEAD_DOWN - 7) / 16
                                  : LEVEL_ROWS - 2;

struct Finding {
    bool error;  // false: a warning
    int column;  // -1 when the finding is about no one cell
    int row;
    std::string message;
};

struct CheckReport {
    std::vector<Finding> findings;
    int errors = 0;
    int warnings = 0;
    // Figures for the summary line.
    int reachableCells = 0;
    int doors = 0;
    int keys = 0;
    int items = 0;
    std::vector<std::string> doorOrder;  // one order that opens every door it can
    std::vector<int> doorOrderCells;     // the same order, as each door group's first cell
};

CheckReport checkLevel(const Level& level);

// Where a player who joins at world point (x, y) is placed on `map` (a level
// whose start marker is already replaced), by the checker's model of the
// game's search. For the tests, which hold it against the game's own.
std::pair<int, int> joinPlacement(const Level& map, int x, int y);

// "cell 12,40: error: ..." lines and a summary.
std::string formatReport(const CheckReport& report, const std::string& name);
