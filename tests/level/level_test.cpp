// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "level/level.h"

#include <algorithm>
#include <vector>

#include "gfx/display.h"
#include "support/machine_fixture.h"

using fixtures::Level;

using LevelTest = GameTest;
using LevelDeathTest = LevelTest;

TEST_F(LevelTest, StartTakesTheCodeBelowAndCentresTheCamera) {
    struct Case {
        int column, row;
        std::uint8_t below;
        std::uint8_t cell, background;
        std::int32_t cameraX, cameraY;
    };
    const Case cases[] = {
        {0, 15, 2, 2, 29, -160, 140},  // floor below: background 29, the cell keeps 2
        {20, 10, 9, 9, 9, 160, 60},    // any other code is itself the picture
        {319, 0, 1, 1, 1, 4944, -100},
        {5, 199, 0, 0, 0, -80, 3084},  // bottom row: below lies off the map and reads 0
    };
    for (const Case& c : cases) {
        Level level;
        level.set(c.column, c.row, 0);
        if (c.row < 199) level.set(c.column, c.row + 1, c.below);
        setLevel(level);
        findStart(1);
        EXPECT_EQ(getPixel(game.levelMap, c.column, c.row), c.cell) << c.column << "," << c.row;
        EXPECT_EQ(game.backgroundImage, c.background);
        EXPECT_EQ(game.cameraX, c.cameraX);
        EXPECT_EQ(game.cameraY, c.cameraY);
    }
}

TEST_F(LevelTest, TheNthMarkerInReadingOrderIsTheStart) {
    Level level;
    level.cells[900] = 0;
    level.cells[700] = 0;
    setLevel(level);
    findStart(2);
    EXPECT_EQ(game.cameraX, 16 * 260 - 160);
    EXPECT_EQ(game.cameraY, 16 * 2 - 100);
    EXPECT_EQ(game.levelMap->bytes[900], 2);
    EXPECT_EQ(game.levelMap->bytes[700], 0);  // the first marker stays
}

TEST_F(LevelDeathTest, TooFewMarkersStopWithAMessage) {
    Level level;
    level.cells[5] = 0;
    setLevel(level);
    EXPECT_EXIT(findStart(2), ::testing::ExitedWithCode(65), "levels.bmp: the level has 1 start");
    setLevel(Level{});
    EXPECT_EXIT(findStart(1), ::testing::ExitedWithCode(65), "has 0 start marker");
}

TEST_F(LevelTest, TileAtDividesTowardZeroAndReadsZeroOffTheMap) {
    Level level;
    level.set(0, 2, 7);
    level.set(0, 0, 8);
    level.set(319, 199, 9);
    setLevel(level);
    struct Case {
        std::int32_t x, y;
        std::uint8_t code;
    };
    const Case cases[] = {
        {-1, 40, 7},         {0, 40, 7},    {15, 47, 7},       {-15, -15, 8},
        {-16, 40, 0},        {5120, 40, 0}, {40, 3200, 0},     {40, -16, 0},
        {5119, 3199, 9},     {16, 40, 2},   {INT32_MIN, 0, 0}, {INT32_MAX, INT32_MAX, 0},
        {16 * 65536, 40, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(tileAt(c.x, c.y), c.code) << c.x << "," << c.y;
}

TEST_F(LevelTest, FreeSpotNeedsFloorUnderAllFiveProbes) {
    Level level;
    level.set(11, 10, 1);  // wall right of floor cell (10, 10)
    level.set(30, 30, 3);  // a key is not floor either
    setLevel(level);
    EXPECT_TRUE(isFreeSpot(16 * 10 + 8, 16 * 10 + 8));
    EXPECT_FALSE(isFreeSpot(16 * 10 + 9, 16 * 10 + 8));
    EXPECT_TRUE(isFreeSpot(16 * 30 + 8, 16 * 29 + 8));
    EXPECT_FALSE(isFreeSpot(16 * 30 + 8, 16 * 29 + 9));  // probe 7 below in the key
    EXPECT_TRUE(isFreeSpot(-8, 100));                    // x - 7 = -15 still falls in column 0
    EXPECT_FALSE(isFreeSpot(-9, 100));                   // x - 7 = -16 lies off the map
}

TEST_F(LevelTest, FloodFillTakesTheWholeEdgeJoinedGroup) {
    Level level;
    level.set(50, 50, 4);
    level.set(51, 50, 4);  // a door two cells wide
    level.set(52, 51, 4);  // diagonal: not joined
    level.set(60, 60, 3);
    setLevel(level);
    floodFillTiles(51, 50, 4, 2);
    EXPECT_EQ(getPixel(game.levelMap, 50, 50), 2);
    EXPECT_EQ(getPixel(game.levelMap, 51, 50), 2);
    EXPECT_EQ(getPixel(game.levelMap, 52, 51), 4);
    floodFillTiles(60, 61, 3, 2);  // the cell does not hold the code
    EXPECT_EQ(getPixel(game.levelMap, 60, 60), 3);
    floodFillTiles(60, 60, 3, 3);  // the same codes change nothing
    EXPECT_EQ(getPixel(game.levelMap, 60, 60), 3);
    // Off the map: nothing is filled, not even the empty cells beside it.
    const std::vector<std::uint8_t> before(game.levelMap->bytes,
                                           game.levelMap->bytes + game.levelMap->size);
    floodFillTiles(-1, 60, 0, 2);
    floodFillTiles(320, 60, 0, 2);
    EXPECT_TRUE(std::equal(before.begin(), before.end(), game.levelMap->bytes));
}

TEST_F(LevelTest, FloodFillNeverEntersRowZero) {
    Level level;
    // A U of keys: two arms down from row 0, joined only along row 0, and a
    // third column joined to the first below row 0.
    for (int c = 10; c <= 20; ++c) level.set(c, 0, 3);
    for (int r = 1; r <= 5; ++r) {
        level.set(10, r, 3);
        level.set(20, r, 3);
    }
    level.set(11, 5, 3);
    setLevel(level);
    floodFillTiles(10, 3, 3, 2);
    for (int r = 1; r <= 5; ++r) EXPECT_EQ(getPixel(game.levelMap, 10, r), 2) << r;
    EXPECT_EQ(getPixel(game.levelMap, 11, 5), 2);
    for (int c = 10; c <= 20; ++c) EXPECT_EQ(getPixel(game.levelMap, c, 0), 3) << c;
    for (int r = 1; r <= 5; ++r) EXPECT_EQ(getPixel(game.levelMap, 20, r), 3) << r;
    floodFillTiles(15, 0, 3, 2);  // a fill started in row 0 does nothing
    EXPECT_EQ(getPixel(game.levelMap, 15, 0), 3);
}

TEST_F(LevelTest, FloodFillReachesTheLastRowAndColumnAndNoFurther) {
    // Code 0 is what every cell off the map reads as, so a fill of code 0
    // along the bottom row or the last column finds it beyond the edge too.
    struct Cell {
        int column, row;
    };
    struct Case {
        const char* name;
        std::uint8_t code;
        std::vector<Cell> group;  // the first cell is where the fill starts
        // The same code but not joined: diagonal neighbours, and cells at the
        // start of the next row, which a fill that ran past the last column
        // would reach.
        std::vector<Cell> apart;
    };
    const Case cases[] = {
        {"bottom row, code 0", 0, {{101, 199}, {100, 199}, {102, 199}, {101, 198}}, {{103, 198}}},
        {"last column, code 0", 0, {{319, 61}, {319, 60}, {318, 61}}, {{318, 59}, {0, 62}}},
        {"corner, code 0", 0, {{319, 199}, {318, 199}, {319, 198}}, {{318, 197}, {0, 199}}},
        {"corner, code 5", 5, {{319, 199}, {318, 199}, {319, 198}}, {{318, 197}}},
        {"bottom row at column 0, code 5", 5, {{0, 199}, {1, 199}, {0, 198}}, {{1, 197}}},
    };
    constexpr std::uint8_t filled = 7;
    for (const Case& c : cases) {
        Level level;
        for (const Cell& cell : c.group) level.set(cell.column, cell.row, c.code);
        for (const Cell& cell : c.apart) level.set(cell.column, cell.row, c.code);
        Level expected = level;
        for (const Cell& cell : c.group) expected.set(cell.column, cell.row, filled);
        setLevel(level);
        floodFillTiles(static_cast<std::int16_t>(c.group[0].column),
                       static_cast<std::int16_t>(c.group[0].row), c.code, filled);
        int wrong = 0;
        for (int row = 0; row < 200; ++row)
            for (int column = 0; column < 320; ++column)
                wrong += getPixel(game.levelMap, column, row) != expected.at(column, row);
        EXPECT_EQ(wrong, 0) << c.name;
    }
}

TEST_F(LevelTest, FloodFillCoversAHugeWindingGroup) {
    // A serpentine of code 5 through the whole map: every cell of rows 1..199
    // but a wall every other row, open at alternating ends, so the group is
    // one path of some 32,000 cells.
    Level level;
    for (int r = 0; r < 200; ++r)
        for (int c = 0; c < 320; ++c) level.set(c, r, 5);
    for (int r = 2; r < 199; r += 2)
        for (int c = 0; c < 320; ++c)
            if (c != (r % 4 == 0 ? 0 : 319)) level.set(c, r, 1);
    setLevel(level);
    floodFillTiles(319, 199, 5, 2);
    int left = 0;
    for (int r = 1; r < 200; ++r)
        for (int c = 0; c < 320; ++c) left += getPixel(game.levelMap, c, r) == 5;
    EXPECT_EQ(left, 0);
    for (int c = 0; c < 320; ++c) ASSERT_EQ(getPixel(game.levelMap, c, 0), 5);
    EXPECT_EQ(getPixel(game.levelMap, 5, 2), 1);
}
