// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "dovu_tools/level_check.h"

#include <gtest/gtest.h>

#include <functional>

#include "dovu_tools/maze_generator.h"
#include "core/game_state.h"
#include "gfx/sprites.h"
#include "level/level.h"
#include "players/players.h"
#include "support/machine_fixture.h"

namespace {

// Tests the level checker on small hand-made levels and against the game, and the maze generator
// against the checker. Levels are carved out of solid wall with fill, whose corners are both
// inclusive, and each Case pairs a base level and a change to it with the finding that checkLevel
// should give. Two tests hold the checker's own model to the game: one plays rooms at the limit of
// the camera's range, the other compares joinPlacement with spawnPlayer from many positions.
// Generated mazes must pass without even a warning.
void fill(Level& level, int c0, int r0, int c1, int r1, std::uint8_t code) {
    for (int r = r0; r <= r1; ++r)
        for (int c = c0; c <= c1; ++c) level.set(c, r, code);
}

// A room of floor in solid wall, columns 20..60 and rows 15..40, with the
// start at (30, 20).
Level room() {
    Level level;
    fill(level, 20, 15, 60, 40, 2);
    level.set(30, 20, 0);
    return level;
}

// Room A (the one above) with room B right of it, behind a door at (62, 25).
Level roomWithDoor() {
    Level level = room();
    fill(level, 64, 15, 80, 40, 2);
    // The passage joins column 60, the last of room A, to column 64, the first of room B. It is
    // one cell high, so the single door cell in its middle closes it.
    fill(level, 61, 25, 63, 25, 2);
    level.set(62, 25, 4);
    return level;
}

// A column of -2 means that the place of the finding isn't compared. A column of -1 is compared
// like any other: it is what a finding about the whole level carries.
struct Case {
    const char* what;
    std::function<void(Level&)> change;
    Level (*base)();
    bool error;  // the finding expected; none when message is null
    const char* message;
    int column;
    int row;
};

const Case CASES[] = {
    {"a closed room", [](Level&) {}, room, false, nullptr, 0, 0},
    {"a door and its key", [](Level& l) { l.set(40, 30, 3); }, roomWithDoor, false, nullptr, 0, 0},
    {"no start marker", [](Level& l) { l.set(30, 20, 2); }, room, true, "no start marker", -1, -1},
    {"the start by the left edge",
     [](Level& l) {
         fill(l, 2, 15, 19, 40, 2);
         // The first marker becomes floor again, so that the level still has just one start.
         l.set(30, 20, 2);
         l.set(9, 20, 0);
     },
     room, true, "too near the top or left edge", 9, 20},
    {"plants below the start", [](Level& l) { l.set(30, 21, 9); }, room, true,
     "below the start marker is plants", 30, 20},
    {"a wall below the start", [](Level& l) { l.set(30, 21, 1); }, room, true,
     "below the start marker is wall", 30, 20},
    {"a wall left of the start", [](Level& l) { l.set(29, 20, 1); }, room, true,
     "would not stand on the start", 30, 20},
    {"a way out to the map's edge", [](Level& l) { fill(l, 0, 30, 19, 30, 2); }, room, true,
     "map's edge", 0, 30},
    {"a cell where the camera leaves its range", [](Level& l) { fill(l, 11, 30, 19, 30, 2); }, room,
     true, "camera leaves its range", 11, 30},
    {"a row too high for the camera", [](Level& l) { fill(l, 30, 7, 30, 14, 2); }, room, true,
     "camera leaves its range", 30, 7},
    {"a door without a key", [](Level&) {}, roomWithDoor, true, "can never be opened", 62, 25},
    {"two doors in a row and one key",
     [](Level& l) {
         // The only key opens the door at (62, 25). Nothing in room B replaces it, so the finding
         // belongs to the second door, at (82, 25).
         l.set(40, 30, 3);
         fill(l, 81, 25, 83, 25, 2);
         l.set(82, 25, 4);
         fill(l, 84, 15, 95, 40, 2);
     },
     roomWithDoor, true, "can never be opened", 82, 25},
    {"a key spent on the wrong door",
     [](Level& l) {
         // A holds one key; the door at (62, 25) leads to B, with two keys and
         // a door to C; the door at (40, 41) leads to an empty dead end.
         l.set(40, 30, 3);
         l.set(70, 30, 3);
         l.set(76, 20, 3);
         fill(l, 81, 25, 83, 25, 2);
         l.set(82, 25, 4);
         fill(l, 84, 15, 95, 40, 2);
         // Two door cells side by side close this passage, which is two columns wide. Spending A's
         // only key here leaves B's two keys locked away, while opening (62, 25) first gains two
         // keys for the two doors left. An order that works exists, so this is a warning and not
         // an error.
         fill(l, 40, 41, 41, 42, 2);
         l.set(40, 41, 4);
         l.set(41, 41, 4);
         fill(l, 35, 43, 45, 48, 2);
     },
     roomWithDoor, false, "keys can run out", -2, -2},
    {"an unknown code", [](Level& l) { l.set(50, 35, 77); }, room, false, "unknown tile code 77",
     50, 35},
    {"a second start marker", [](Level& l) { l.set(50, 35, 0); }, room, false,
     "a second start marker", 50, 35},
    {"a key sealed in the wall", [](Level& l) { l.set(100, 100, 3); }, room, false,
     "no player can reach this key", 100, 100},
    {"two keys side by side",
     [](Level& l) {
         l.set(40, 30, 3);
         // One cell of floor lies between the two keys, and they still count as side by side.
         l.set(42, 30, 3);
     },
     room, false, "another key lies at (42, 30)", 40, 30},
    {"a locked room left of the start's room",
     [](Level& l) {
         fill(l, 13, 15, 17, 40, 2);
         // Columns 18 and 19 are the wall between the new room, which ends at column 17, and the
         // start's room, which begins at column 20. The key at (40, 30) matters too: without one
         // the door would be an error.
         l.set(18, 38, 4);
         l.set(19, 38, 4);
         l.set(40, 30, 3);
     },
     room, false, "through the wall", -2, -2},
};

TEST(LevelCheck, VerdictsOnSmallLevels) {
    for (const Case& c : CASES) {
        Level level = c.base();
        c.change(level);
        const CheckReport report = checkLevel(level);
        if (c.message == nullptr) {
            EXPECT_TRUE(report.findings.empty()) << c.what << ":\n"
                                                 << formatReport(report, "level");
            // A level without an expected message must give no findings at all, warnings included.
            continue;
        }
        bool found = false;
        // One matching finding is enough, since a change may well cause others besides.
        for (const Finding& f : report.findings) {
            if (f.error != c.error || f.message.find(c.message) == std::string::npos) continue;
            if (c.column != -2 && (f.column != c.column || f.row != c.row)) continue;
            found = true;
        }
        EXPECT_TRUE(found) << c.what << ":\n" << formatReport(report, "level");
        // A case that expects a warning also fails if the checker reports any error next to it.
        EXPECT_EQ(report.errors > 0, c.error) << c.what << ":\n" << formatReport(report, "level");
    }
}

TEST(LevelCheck, ItsReachBoundIsWhereTheGameItselfStops) {
    // A room whose left (or top) wall a lone player walks into: the checker's
    // verdict on the room against what the game does when played.
    const struct {
        // Each limit is tried on both sides: a room that begins exactly at it, and one that begins
        // a cell beyond.
        int left, top;
        const char* walk;
        bool cameraLeaves;
    } cases[] = {
        {REACH_MIN_COLUMN, 20, "a", false},
        {REACH_MIN_COLUMN - 1, 20, "a", true},
        {20, REACH_MIN_ROW, "w", false},
        {20, REACH_MIN_ROW - 1, "w", true},
    };
    for (const auto& c : cases) {
        Level level;
        fill(level, c.left, c.top, 60, 40, 2);
        level.set(30, 30, 0);
        const CheckReport report = checkLevel(level);
        EXPECT_EQ(report.errors > 0, c.cameraLeaves) << c.left << "," << c.top << "\n"
                                                     << formatReport(report, "level");
        const auto dir = fixtures::freshDirectory("reach-" + std::to_string(c.left) + "-" +
                                                  std::to_string(c.top));
        fixtures::Level cells;
        cells.cells = level.cells;
        fixtures::writeGameData(dir, cells);
        // The key is held from frame 2 to frame 600. At 16 frames a cell that is about 37 cells,
        // more than the 30 between the start and the map's edge, so the player is sure to reach
        // the wall.
        writeTextFile(dir / "walk.txt", std::string("1 press p\n2 release p\n2 press ") + c.walk +
                                            "\n600 release " + c.walk + "\n");
        const fixtures::DovuRun run =
            fixtures::runDovu("--headless --data " + dir.string() + " --frames 620 --play " +
                              (dir / "walk.txt").string());
        // The game has to stop with exit code 1 for just those rooms in which the checker reports
        // an error.
        EXPECT_EQ(run.exitCode, c.cameraLeaves ? 1 : 0) << c.left << "," << c.top << " " << run.err;
    }
}

class JoinPlacement : public GameTest {};

TEST_F(JoinPlacement, TheCheckersModelPlacesJoiningPlayersWhereTheGameDoes) {
    // A cluttered map: floor with walls, items and scenery strewn over it.
    Level map;
    // A fixed seed gives the same map and the same positions on every run, so a failing trial can
    // be repeated.
    std::uint32_t state = 12345;
    auto next = [&] { return state = state * 1103515245u + 12345u, (state >> 16) & 0x7FFF; };
    // Half of the entries are floor, so about half of the map stays open.
    const std::uint8_t codes[] = {2, 2, 2, 2, 2, 2, 1, 1, 9, 3, 4, 48};
    for (int r = 0; r < 40; ++r)
        for (int c = 0; c < 60; ++c) map.set(c, r, codes[next() % std::size(codes)]);
    fixtures::Level cells;
    cells.cells = map.cells;
    setLevel(cells);
    // With the camera at the origin, a sprite's place on the screen is its place on the map, so it
    // can be compared with joinPlacement's result directly.
    game.cameraX = 0;
    game.cameraY = 0;
    for (int trial = 0; trial < 3000; ++trial) {
        // Positions are in pixels, 16 to a cell, and lie within the 60 by 40 cells filled above.
        const int x = static_cast<int>(next() % (60 * 16));
        const int y = static_cast<int>(next() % (40 * 16));
        // Clears what the trial before left in the sprite's record.
        fillBytes(SpriteTable[1], 0, SPRITE_RECORD_BYTES, 0);
        spawnPlayer(x, y, 1, 1);
        const auto [jx, jy] = joinPlacement(map, x, y);
        ASSERT_EQ(spriteX(1), jx) << "from " << x << "," << y;
        ASSERT_EQ(spriteY(1), jy) << "from " << x << "," << y;
    }
}

TEST(MazeGenerator, TheSameSeedGivesTheSameMaze) {
    EXPECT_EQ(generateMaze(7).cells, generateMaze(7).cells);
    EXPECT_NE(generateMaze(7).cells, generateMaze(8).cells);
}

TEST(MazeGenerator, ItsMazesPassTheChecker) {
    for (std::uint64_t seed : {1u, 42u, 1998u, 31337u}) {
        const CheckReport report = checkLevel(generateMaze(seed));
        EXPECT_EQ(report.errors + report.warnings, 0)
            << formatReport(report, "seed " + std::to_string(seed));
        EXPECT_GE(report.doors, 8);
        EXPECT_EQ(report.keys, report.doors);
        // Out of 320 * 200 = 64000 cells.
        EXPECT_GT(report.reachableCells, 40000);
    }
}

}  // namespace
