// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "bench_game.h"

#include <cstring>

#include "core/game_state.h"
#include "game/game.h"
#include "game/game_memory.h"
#include "gfx/display.h"
#include "gfx/sprites.h"
#include "input/input.h"
#include "level/level.h"
#include "level/map_render.h"
#include "machine/machine.h"
#include "players/players.h"
#include "players/status.h"
#include "testkit/data_files.h"

namespace bench {

namespace {

// Set by prepareData and read by startGame, so prepareData has to run before the first startGame;
// later starts reuse the same folder.
std::filesystem::path dataDirectory;

// Only the presence of the files is tested, not their contents. One missing file makes the whole
// set count as absent, and prepareData then writes its own maze.
bool holdsGameData(const std::filesystem::path& dir) {
    return std::filesystem::exists(dir / GAME_PALETTE_FILE) &&
           std::filesystem::exists(dir / GAME_LIBRARY_FILE) &&
           std::filesystem::exists(dir / LEVEL_FILE);
}

using fixtures::Picture;

// A 16 x 16 picture from a rule giving each pixel's colour (0 transparent).
template <typename Rule>
Picture drawn(Rule rule) {
    Picture picture = fixtures::solid(0);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) picture.pixels[y * 16 + x] = rule(x, y);
    return picture;
}

// Pictures like the game's own in what costs time: opaque floor and walls,
// items and players with transparent surroundings.
std::vector<Picture> benchPictures() {
    std::vector<Picture> pictures;
    for (int k = 1; k <= 38; ++k) {
        const auto colour = static_cast<std::uint8_t>(100 + k);
        Picture picture = fixtures::solid(colour);
        if (k <= 12) {
            // Players: a body in the player colour inside a transparent margin.
            picture = drawn([k](int x, int y) -> std::uint8_t {
                // Leaves a body 10 pixels wide and 14 high, columns 3 to 12 and rows 1 to 14.
                if (x < 3 || x > 12 || y < 1 || y > 14) return 0;
                // Every fifth diagonal takes colour 9. k shifts the stripes, so the pattern
                // repeats after five pictures: 1 and 6 are alike.
                return (x + y + k) % 5 == 0 ? 9 : 254;
            });
        } else if ((k >= 17 && k <= 24) || k == 33) {
            // Items, key and scenery: a disc on a transparent ground.
            picture = drawn([colour](int x, int y) -> std::uint8_t {
                // Doubled coordinates put the centre between pixels 7 and 8, and 144 is 12
                // squared, a radius of 6 pixels. In row 7 dy is -1, so dx may reach 11 either way:
                // columns 2 to 13.
                const int dx = 2 * x - 15;
                const int dy = 2 * y - 15;
                return dx * dx + dy * dy < 144 ? colour : 0;
            });
        } else if (k == 25 || k == 29) {
            // Wall and floor: opaque, with a little texture.
            picture = drawn([colour](int x, int y) -> std::uint8_t {
                // Adds 0 to 3, so picture 25 uses colours 125 to 128 and never the transparent 0.
                return static_cast<std::uint8_t>(colour + ((x ^ y) & 3));
            });
        } else if (k == 34) {
            // Block: opaque but for its corners.
            picture = drawn([colour](int x, int y) -> std::uint8_t {
                const bool corner = (x < 2 || x > 13) && (y < 2 || y > 13);
                return corner ? 0 : colour;
            });
        }
        pictures.push_back(picture);
    }
    return pictures;
}

// Rooms of 5 x 5 cells between walls, joined by gaps (some of them doors),
// with an item in most rooms; the start lies in the room at the centre.
fixtures::Level benchMaze() {
    fixtures::Level level;
    static constexpr std::uint8_t ITEMS[] = {3, 5, 6, 7, 8, 9, 10, 11, 48};
    for (int row = 0; row < 200; ++row) {
        for (int column = 0; column < 320; ++column) {
            // Row 199 and column 319 are not multiples of 6, so without this test the maze would
            // be open there; it also closes the gaps in row 0 and column 0.
            const bool edge = row == 0 || row == 199 || column == 0 || column == 319;
            const bool wallRow = row % 6 == 0;
            const bool wallColumn = column % 6 == 0;
            std::uint8_t code = TILE_FLOOR;
            if (edge || (wallRow && wallColumn)) {
                code = TILE_WALL;
            } else if (wallRow || wallColumn) {
                // Crossings are already walls, so this runs from 1 to 5 and 3 is the middle of the
                // wall between two crossings.
                const int along = wallRow ? column % 6 : row % 6;
                const int room = (row / 6) * 53 + column / 6;
                // A room's number decides both its top and its left gap. Room 56 (row 1, column 3
                // of the rooms) divides by 7, so cells (21, 6) and (18, 9) are doors.
                code = along == 3 ? (room % 7 == 0 ? TILE_DOOR : TILE_FLOOR) : TILE_WALL;
            } else if (row % 6 == 3 && column % 6 == 3) {
                const int room = (row / 6) * 53 + column / 6;
                // Every fourth room stays empty. Room 54 leaves 2 by 4 and 0 by 9, so it gets
                // ITEMS[0], code 3.
                code = room % 4 == 0 ? TILE_FLOOR : ITEMS[room % 9];
            }
            level.set(column, row, code);
        }
    }
    level.set(160, 99, TILE_FLOOR);
    // This is the centre of the start's room, number 16 * 53 + 26 = 874, where the loop has put an
    // item (874 % 9 = 1, code 5); it is cleared here.
    level.set(159, 99, TILE_FLOOR);
    level.set(160, 100, TILE_START);
    return level;
}

}  // namespace

std::string prepareData(const std::string& requested) {
    if (!requested.empty()) {
        // A requested folder is taken as given, without the holdsGameData test.
        dataDirectory = requested;
        return "data: " + dataDirectory.string();
    }
    const std::filesystem::path shipped = DOVU_SHIPPED_DATA;
    if (holdsGameData(shipped)) {
        dataDirectory = shipped;
        return "data: the shipped data in " + dataDirectory.string();
    }
    dataDirectory = std::filesystem::temp_directory_path() / "dovu-bench";
    std::filesystem::create_directories(dataDirectory);
    fixtures::writeFile(dataDirectory / GAME_PALETTE_FILE, fixtures::palette());
    fixtures::writeFile(dataDirectory / GAME_LIBRARY_FILE, fixtures::library(benchPictures()));
    fixtures::writeFile(dataDirectory / LEVEL_FILE, fixtures::bitmap(benchMaze()));
    return "data: the benchmark's own maze in " + dataDirectory.string() + " (no shipped data in " +
           shipped.string() + ")";
}

void startGame() {
    powerOnGame();
    // Must come before startUp and beginGameRun, which load their files from the current
    // directory. The change holds for the whole process, so relative paths used later resolve here
    // too.
    std::filesystem::current_path(dataDirectory);
    startUp();
    beginGameRun();
}

void stopGame() {
    if (keyboardTakenOver) restoreKeyboard();
    releaseGameMemory();
}

void joinBothPlayers() {
    KeyTable[KeyBindings[1].start] = 1;
    KeyTable[KeyBindings[2].start] = 1;
    runFrame();
    // Clears the whole table, so the start keys are not still held in the next frame.
    KeyTable.fill(0);
}

void holdWalkKeys(std::uint32_t frame) {
    // Frame 70 gives leg 1, player 1 down and player 2 up; frame 256 is leg 0 again. All eight
    // direction keys are written on each call, which releases those of the leg before.
    const std::uint32_t leg = (frame / 64) % 4;
    const ControlKeys& one = KeyBindings[1];
    const ControlKeys& two = KeyBindings[2];
    KeyTable[one.right] = leg == 0;
    KeyTable[one.down] = leg == 1;
    KeyTable[one.left] = leg == 2;
    KeyTable[one.up] = leg == 3;
    KeyTable[two.left] = leg == 0;
    KeyTable[two.up] = leg == 1;
    KeyTable[two.right] = leg == 2;
    KeyTable[two.down] = leg == 3;
}

void runFrame() { playFrame(); }

}  // namespace bench
