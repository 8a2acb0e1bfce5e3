// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "level/level.h"

#include <array>
#include <cstdio>

#include "core/stops.h"
#include "gfx/resources.h"
#include "machine/platform.h"

namespace {

// Cells waiting to be filled. A cell is changed when it is put on the list,
// so each cell enters at most once and the list never outgrows the map.
std::array<std::uint16_t, MAP_COLUMNS * MAP_ROWS> fillQueue{};

bool fillable(int column, int row, TileCode oldCode) {
    // The bounds come first: getPixel reads 0 outside the map, which would match an oldCode of 0
    // and let the fill leave it.
    return column >= 0 && column < MAP_COLUMNS && row > 0 && row < MAP_ROWS &&
           getPixel(game.levelMap, static_cast<std::uint16_t>(column),
                    static_cast<std::uint16_t>(row)) == oldCode;
}

}  // namespace

void loadLevel() { loadBitmap(game.levelMap, LEVEL_FILE, false); }

StartPlace locateStart(const std::uint8_t* map, std::uint8_t n) {
    StartPlace place{};
    int index = 0;
    for (; index < MAP_COLUMNS * MAP_ROWS; ++index) {
        // The count rises before it is compared, so n starts at 1. On a break, index stands on the
        // n-th marker; otherwise markers ends as the map's total.
        if (map[index] == TILE_START && ++place.markers == n) break;
    }
    if (place.markers < n) return place;
    // Index 6500 gives column 100, row 20, and so camera (1440, 220).
    const int column = index % MAP_COLUMNS;
    const int row = index / MAP_COLUMNS;
    place.found = true;
    place.index = index;
    // The cell below a marker on the last row lies off the map and reads 0.
    place.below = row + 1 < MAP_ROWS ? map[index + MAP_COLUMNS] : TileCode{0};
    // Any code but floor serves as the picture number itself.
    place.backgroundImage = place.below == TILE_FLOOR ? FLOOR_BACKGROUND_IMAGE : place.below;
    place.cameraX = CELL_SIZE * column - VIEW_CENTRE_X;
    place.cameraY = CELL_SIZE * row - VIEW_CENTRE_Y;
    return place;
}

void findStart(std::uint8_t n) {
    const StartPlace place = locateStart(game.levelMap->bytes, n);
    if (!place.found) {
        char detail[160];
        std::snprintf(detail, sizeof detail,
                      "dovu: %s: the level has %d start marker(s) (tile code 0), the game needs %d",
                      LEVEL_FILE, place.markers, n);
        platformWriteNote(detail);
        // The writes below rely on this call not returning, as place.index is still 0 here.
        stopProgram(EXIT_BAD_LEVEL);
    }
    game.backgroundImage = place.backgroundImage;
    game.levelMap->bytes[place.index] = place.below;
    game.cameraX = place.cameraX;
    game.cameraY = place.cameraY;
}

TileCode tileAt(std::int32_t x, std::int32_t y) {
    const std::int32_t column = x / CELL_SIZE;
    const std::int32_t row = y / CELL_SIZE;
    // Tested before the casts, which would wrap column 65536 round to 0.
    if (column < 0 || column >= MAP_COLUMNS || row < 0 || row >= MAP_ROWS) return 0;
    return getPixel(game.levelMap, static_cast<std::uint16_t>(column),
                    static_cast<std::uint16_t>(row));
}

bool isFreeSpot(std::int32_t x, std::int32_t y) {
    // Column 6 spans pixels 96 to 111, so at x = 103 both side probes stay in it, while x = 102
    // also tests column 5 through pixel 95.
    return tileAt(x, y) == TILE_FLOOR && tileAt(x - 7, y) == TILE_FLOOR &&
           tileAt(x + 7, y) == TILE_FLOOR && tileAt(x, y - 7) == TILE_FLOOR &&
           tileAt(x, y + 7) == TILE_FLOOR;
}

void floodFillTiles(std::int16_t column, std::int16_t row, TileCode oldCode, TileCode newCode) {
    // With equal codes a filled cell would stay fillable, and the list would never empty.
    if (oldCode == newCode || !fillable(column, row, oldCode)) return;
    std::size_t count = 0;
    auto enter = [&](int c, int r) {
        putPixel(game.levelMap, static_cast<std::uint16_t>(c), static_cast<std::uint16_t>(r),
                 newCode);
        // The largest index, 199 * 320 + 319 = 63999, fits 16 bits.
        fillQueue[count++] = static_cast<std::uint16_t>(r * MAP_COLUMNS + c);
    };
    enter(column, row);
    while (count > 0) {
        const int index = fillQueue[--count];
        const int c = index % MAP_COLUMNS;
        const int r = index / MAP_COLUMNS;
        // From column 0 this passes -1, which fillable rejects, so the fill never wraps into the
        // row above.
        if (fillable(c - 1, r, oldCode)) enter(c - 1, r);
        if (fillable(c + 1, r, oldCode)) enter(c + 1, r);
        if (fillable(c, r - 1, oldCode)) enter(c, r - 1);
        if (fillable(c, r + 1, oldCode)) enter(c, r + 1);
    }
}
