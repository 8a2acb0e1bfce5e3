// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

// The two searches the original ran by recursion, at their worst: a flood
// fill over almost the whole map, and a join with no free point near.
#include <gtest/gtest.h>
#include <pthread.h>

#include "child.h"
#include "core/game_state.h"
#include "data.h"
#include "gfx/sprites.h"
#include "level/level.h"
#include "players/players.h"
#include "support/machine_fixture.h"

using namespace fixtures;
using namespace reliability;

namespace {

class MapLimits : public GameTest {
   protected:
    static int count(TileCode code, int firstRow = 0) {
        int n = 0;
        for (int row = firstRow; row < 200; ++row) {
            for (int column = 0; column < 320; ++column)
                n += game.levelMap->bytes[row * 320 + column] == code;
        }
        return n;
    }
};

Level filled(std::uint8_t code) {
    Level level;
    level.cells.assign(64000, code);
    return level;
}

}  // namespace

TEST_F(MapLimits, FloodFillOverTheWholeMapKeepsRowZero) {
    setLevel(filled(TILE_KEY));
    floodFillTiles(160, 100, TILE_KEY, TILE_FLOOR);
    EXPECT_EQ(count(TILE_FLOOR), 320 * 199);
    EXPECT_EQ(count(TILE_KEY), 320);  // row 0 is never filled
    for (int column = 0; column < 320; ++column) EXPECT_EQ(game.levelMap->bytes[column], TILE_KEY);
}

// One path a cell wide that winds through every row: the deepest a
// recursive fill could go, about half the map.
TEST_F(MapLimits, FloodFillAlongAPathThroughEveryRow) {
    Level level = filled(TILE_WALL);
    int pathCells = 0;
    for (int row = 1; row < 200; row += 2) {
        for (int column = 0; column < 320; ++column) level.set(column, row, TILE_DOOR);
        pathCells += 320;
        if (row + 1 < 200) {
            level.set(row % 4 == 1 ? 319 : 0, row + 1, TILE_DOOR);  // the turn
            ++pathCells;
        }
    }
    setLevel(level);
    floodFillTiles(0, 1, TILE_DOOR, TILE_FLOOR);
    EXPECT_EQ(count(TILE_FLOOR), pathCells);
    EXPECT_EQ(count(TILE_DOOR), 0);
}

// Two columns of keys joined only through row 0: filling one leaves the other.
TEST_F(MapLimits, FloodFillDoesNotCrossRowZero) {
    Level level = filled(TILE_WALL);
    for (int row = 0; row < 200; ++row) {
        level.set(10, row, TILE_KEY);
        level.set(12, row, TILE_KEY);
    }
    level.set(11, 0, TILE_KEY);
    setLevel(level);
    floodFillTiles(10, 150, TILE_KEY, TILE_FLOOR);
    EXPECT_EQ(count(TILE_FLOOR), 199);
    EXPECT_EQ(count(TILE_KEY), 2 + 200);  // (10, 0), (11, 0) and all of column 12
}

// With nothing free to the left on the row, the search stops at the map's
// edge and the sprite stands on the start point itself.
TEST_F(MapLimits, JoinWithNoFreePointAnywhere) {
    struct Case {
        const char* name;
        Level level;
    };
    Level floorOnTheRight = filled(TILE_WALL);
    for (int column = 200; column < 320; ++column) {
        for (int row = 40; row < 60; ++row) floorOnTheRight.set(column, row, TILE_FLOOR);
    }
    const Case cases[] = {{"all walls", filled(TILE_WALL)},
                          {"all start markers", filled(TILE_START)},
                          {"floor only to the right", floorOnTheRight}};
    for (const Case& c : cases) {
        setLevel(c.level);
        for (int n = 1; n <= SPRITE_COUNT; ++n)
            fillBytes(SpriteTable[n], 0, SPRITE_RECORD_BYTES, 0);
        game.cameraX = 3000;
        game.cameraY = 700;
        spawnPlayer(3000 + 160, 700 + 100, 1, 1);
        EXPECT_TRUE(isSpriteVisible(1)) << c.name;
        EXPECT_EQ(spriteX(1), 160) << c.name;
        EXPECT_EQ(spriteY(1), 100) << c.name;
        EXPECT_EQ(spriteImage(1), 1) << c.name;
    }
}

// The only free points on the row lie 4,700 pixels to the left, in a floor
// patch over columns 1..3 (world x 16..63). The first free point the walk
// meets is x = 56 (its probe 7 to the right stays in column 3); on the way
// back no point it tries is free, so the sprite stays there.
TEST_F(MapLimits, JoinFindsAFarFreePointAlongTheRow) {
    Level level = filled(TILE_WALL);
    for (int column = 1; column <= 3; ++column) {
        for (int row = 50; row <= 52; ++row) level.set(column, row, TILE_FLOOR);
    }
    setLevel(level);
    game.cameraX = 0;
    game.cameraY = 0;
    spawnPlayer(4808, 824, 901, 2);
    EXPECT_TRUE(isSpriteVisible(2));
    EXPECT_EQ(spriteX(2), 56);
    EXPECT_EQ(spriteY(2), 824);
}

// The original's whole stack was 16 KB. Both searches at their worst, a fill
// of the whole map and a join that walks 4,700 pixels along a row, run on a
// thread with a 32 KB stack: a search that went back to recursion would
// overflow it and crash the test.
TEST_F(MapLimits, SearchesAtTheirWorstFitASmallStack) {
    Level level = filled(TILE_KEY);
    for (int column = 1; column <= 3; ++column) {
        for (int row = 50; row <= 52; ++row) level.set(column, row, TILE_FLOOR);
    }
    for (int column = 4; column < 320; ++column) level.set(column, 51, TILE_WALL);
    setLevel(level);
    game.cameraX = 0;
    game.cameraY = 0;
    pthread_attr_t attributes;
    ASSERT_EQ(pthread_attr_init(&attributes), 0);
    ASSERT_EQ(pthread_attr_setstacksize(&attributes, 32 * 1024), 0);
    pthread_t thread;
    auto searches = [](void*) -> void* {
        spawnPlayer(4808, 824, 1, 1);
        floodFillTiles(200, 100, TILE_KEY, TILE_FLOOR);
        return nullptr;
    };
    ASSERT_EQ(pthread_create(&thread, &attributes, searches, nullptr), 0);
    ASSERT_EQ(pthread_join(thread, nullptr), 0);
    pthread_attr_destroy(&attributes);
    EXPECT_EQ(spriteX(1), 56);
    EXPECT_EQ(spriteY(1), 824);
    // Every key below row 0 is gone, the walls along row 51 stay.
    EXPECT_EQ(count(TILE_KEY), 320);
    EXPECT_EQ(count(TILE_WALL), 316);
}

// Through the whole program: a level that is all keys inside its border. The
// joining player finds no floor and stands on the start; the first step
// touches a key whose group is the whole inside of the map.
TEST(MapLimitsRun, TouchingAKeyThatFillsTheMap) {
    const auto dir = fixtures::freshDirectory("all-keys");
    Level level;
    level.cells.assign(64000, TILE_KEY);
    for (int column = 0; column < 320; ++column) {
        level.set(column, 0, TILE_WALL);
        level.set(column, 199, TILE_WALL);
    }
    for (int row = 0; row < 200; ++row) {
        level.set(0, row, TILE_WALL);
        level.set(319, row, TILE_WALL);
    }
    level.set(100, 100, TILE_START);
    writeGameData(dir, level);
    const GameEnd end = playGame(dir, joinAndWalk(10));
    ASSERT_TRUE(end.reported) << end.child.err;
    EXPECT_EQ(end.exitCode, 0);
    EXPECT_EQ(end.frame, 10);
    EXPECT_EQ(end.playerKeys[1], 1);  // one group, one key
    EXPECT_EQ(end.floorCells, 318 * 198);
    EXPECT_TRUE(end.sprite1Visible);
}

// A level with no floor at all: both players join on the start point and
// the game runs on.
TEST(MapLimitsRun, BothJoinWhereNothingIsFree) {
    const auto dir = fixtures::freshDirectory("no-floor");
    Level level;
    level.cells.assign(64000, TILE_WALL);
    level.set(100, 100, TILE_START);
    writeGameData(dir, level);
    const GameEnd end = playGame(dir, joinAndWalk(10));
    ASSERT_TRUE(end.reported) << end.child.err;
    EXPECT_EQ(end.exitCode, 0);
    EXPECT_EQ(end.playerState[1], 1);
    EXPECT_EQ(end.playerState[2], 1);
    EXPECT_EQ(end.sprite1X, 160);
    EXPECT_EQ(end.sprite1Y, 100);
}
