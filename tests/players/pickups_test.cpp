// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "players/pickups.h"

#include "gfx/sprites.h"
#include "level/level.h"
#include "support/machine_fixture.h"

using fixtures::Level;

// Player 1 stands with its sprite at screen (160, 100) and the camera at
// (1600, 1600): its centre is world (1768, 1708), in cell (110, 106). The
// clearing points lie in cells (109, 106), (110, 107), (110, 106), (111, 106).
class PickupsTest : public GameTest {
   protected:
    void SetUp() override {
        GameTest::SetUp();
        // The map must be in place before any test calls cell, which reads game.levelMap each
        // time.
        setLevel(Level{});
        game.cameraX = 1600;
        game.cameraY = 1600;
        initSprite(1, 160, 100, 1);
    }
    // The map is stored row by row, 320 cells to a row, so cell (111, 106) is byte 106 * 320 + 111
    // = 34031. The result refers to the live map: tests lay items through it and read back what
    // touchTile left.
    std::uint8_t& cell(int column, int row) { return game.levelMap->bytes[row * 320 + column]; }
};

TEST_F(PickupsTest, KeysCountInEightBits) {
    cell(111, 106) = 3;
    touchTile(1, 3);
    EXPECT_EQ(game.playerKeys[1], 1);
    EXPECT_EQ(cell(111, 106), 2);
    // The count is one unsigned byte, so 255 + 1 is kept as 0.
    game.playerKeys[1] = 255;
    cell(111, 106) = 3;
    touchTile(1, 3);
    EXPECT_EQ(game.playerKeys[1], 0);
}

// Only (111, 106) lies under a clearing point. (112, 107) meets it just at a corner and is reached
// through (112, 106). The whole group costs one key, 2 - 1 = 1, not one per cell.
TEST_F(PickupsTest, ADoorTakesOneKeyAndOpensWholeWithItsNeighbours) {
    cell(111, 106) = 4;
    cell(112, 106) = 4;
    cell(112, 107) = 4;
    game.playerKeys[1] = 2;
    touchTile(1, 4);
    EXPECT_EQ(game.playerKeys[1], 1);
    EXPECT_EQ(cell(111, 106), 2);
    EXPECT_EQ(cell(112, 106), 2);
    EXPECT_EQ(cell(112, 107), 2);
}

// The count must stay 0 here; taking a key anyway would wrap it to 255.
TEST_F(PickupsTest, ADoorWithoutAKeyStaysShut) {
    cell(111, 106) = 4;
    touchTile(1, 4);
    EXPECT_EQ(game.playerKeys[1], 0);
    EXPECT_EQ(cell(111, 106), 4);
}

TEST_F(PickupsTest, BonusItemsRaiseTheirCounters) {
    struct Case {
        std::uint8_t code;
        std::int32_t vitality, score;
    };
    const Case cases[] = {{5, 5000, 0}, {6, 10000, 0}, {7, 20000, 0}, {10, 50000, 0}, {8, 0, 1000}};
    for (const Case& c : cases) {
        // Counters start again from 0, so each case measures its own gain alone.
        game.playerVitality[1] = 0;
        game.playerScore[1] = 0;
        cell(110, 107) = c.code;
        touchTile(1, c.code);
        // The cast prints the code as a number; a std::uint8_t would be streamed as a character.
        EXPECT_EQ(game.playerVitality[1], c.vitality) << int(c.code);
        EXPECT_EQ(game.playerScore[1], c.score) << int(c.code);
        EXPECT_EQ(cell(110, 107), 2) << int(c.code);
    }
}

// Three cells bring 1000, not 3000, and (113, 106) is cleared though it is two cells from the
// nearest clearing point.
TEST_F(PickupsTest, AGroupIsTakenOnceAndWhole) {
    cell(111, 106) = 8;
    cell(112, 106) = 8;
    cell(113, 106) = 8;
    touchTile(1, 8);
    EXPECT_EQ(game.playerScore[1], 1000);
    EXPECT_EQ(cell(113, 106), 2);
}

// touchTile is given a code, not a cell, so it cannot tell which group was touched. It counts
// once, then clears the matching groups under the clearing points.
TEST_F(PickupsTest, AnotherGroupUnderAClearingPointGoesUncounted) {
    cell(111, 106) = 3;  // ahead
    cell(109, 106) = 3;  // behind, a group of its own
    cell(108, 106) = 3;
    cell(100, 100) = 3;  // under no clearing point
    touchTile(1, 3);
    EXPECT_EQ(game.playerKeys[1], 1);
    EXPECT_EQ(cell(111, 106), 2);
    EXPECT_EQ(cell(109, 106), 2);
    EXPECT_EQ(cell(108, 106), 2);
    EXPECT_EQ(cell(100, 100), 3);
}

// The gain does not depend on a cell being cleared: two calls give 2 * 5000 while the item stays.
TEST_F(PickupsTest, AnItemUnderNoClearingPointStaysAndCountsAgain) {
    cell(100, 100) = 5;
    touchTile(1, 5);
    touchTile(1, 5);
    EXPECT_EQ(game.playerVitality[1], 10000);
    EXPECT_EQ(cell(100, 100), 5);
}

TEST_F(PickupsTest, OtherCodesDoNothing) {
    for (std::uint8_t code : {0, 1, 2, 9, 11, 12, 47, 48, 49, 200, 255}) {
        cell(111, 106) = code;
        // With one key in hand, a code wrongly taken for a door would show as 0 and one taken for
        // a key as 2.
        game.playerKeys[1] = 1;
        touchTile(1, code);
        EXPECT_EQ(game.playerKeys[1], 1) << int(code);
        EXPECT_EQ(game.playerVitality[1], 0) << int(code);
        EXPECT_EQ(game.playerScore[1], 0) << int(code);
        EXPECT_EQ(cell(111, 106), code) << int(code);
    }
}

TEST_F(PickupsTest, CountersWrapInThirtyTwoBits) {
    game.playerScore[1] = INT32_MAX;
    cell(111, 106) = 8;
    touchTile(1, 8);
    // INT32_MAX + 1 wraps to INT32_MIN, and the other 999 points are added from there.
    EXPECT_EQ(game.playerScore[1], INT32_MIN + 999);
}
