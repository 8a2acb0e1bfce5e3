// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "players/players.h"

#include "gfx/sprites.h"
#include "input/input.h"
#include "level/level.h"
#include "support/machine_fixture.h"

using fixtures::Level;
using fixtures::solid;

namespace {

constexpr std::uint8_t W = 0x11, S = 0x1F, A = 0x1E, D = 0x20, P = 0x19;
constexpr std::uint8_t UP = 0x48, DOWN = 0x50, LEFT = 0x4B, RIGHT = 0x4D, DEL = 0x53;

std::int32_t worldX(std::uint8_t sprite) { return game.cameraX + spriteX(sprite); }
std::int32_t worldY(std::uint8_t sprite) { return game.cameraY + spriteY(sprite); }

}  // namespace

class PlayersTest : public GameTest {
   protected:
    void SetUp() override {
        GameTest::SetUp();
        game.speed = 1;
        setLevel(Level{});
        // The view's centre lies at world (1760, 1700), in the middle of floor.
        game.cameraX = 1600;
        game.cameraY = 1600;
    }
    // One frame of player control with `keys` held.
    void frame(std::initializer_list<std::uint8_t> keys) {
        KeyTable.fill(0);
        for (std::uint8_t key : keys) KeyTable[key] = 1;
        ++game.frameCounter;
        updatePlayers();
    }
    void frames(int count, std::initializer_list<std::uint8_t> keys) {
        for (int i = 0; i < count; ++i) frame(keys);
    }
    void wall(int column, int row) { game.levelMap->bytes[row * 320 + column] = 1; }
};

TEST_F(PlayersTest, JoiningResetsThePlayerAndShowsItAtTheCentre) {
    game.playerKeys[1] = 9;
    game.playerScore[1] = 77;
    frame({P, D});
    EXPECT_EQ(game.playerState[1], 1);
    EXPECT_EQ(game.playerVitality[1], 400000);  // nothing else happens in the joining frame
    EXPECT_EQ(game.playerScore[1], 0);
    EXPECT_EQ(game.playerKeys[1], 0);
    EXPECT_TRUE(isSpriteVisible(1));
    EXPECT_EQ(spriteX(1), 160);
    EXPECT_EQ(spriteY(1), 100);
    EXPECT_EQ(spriteImage(1), 1);
    EXPECT_EQ(game.cameraX, 1600);
    EXPECT_EQ(game.playerState[2], 0);
    frame({D});
    EXPECT_EQ(game.playerVitality[1], 399999);
    EXPECT_EQ(worldX(1), 1761);
    frame({P});  // the start key of a player in the game does nothing
    EXPECT_EQ(game.playerVitality[1], 399998);
    EXPECT_EQ(worldX(1), 1761);
}

TEST_F(PlayersTest, PlayerTwoJoinsAtTheViewCentreWithItsOwnPictures) {
    frame({P});
    frame({DEL});
    EXPECT_EQ(game.playerState[2], 1);
    EXPECT_EQ(spriteImage(2), 901);
    EXPECT_EQ(spriteX(2), 160);  // on player 1, who stands at the centre
    EXPECT_EQ(spriteY(2), 100);
    frame({DOWN});
    EXPECT_EQ(spriteImage(2), 901);  // down, walk phase 0
    EXPECT_EQ(worldY(2), 1701);
}

TEST_F(PlayersTest, WallsStopThePlayerAtTheProbeDistances) {
    // Walls one cell thick, some cells away in each direction from (1760, 1700).
    for (int r = 90; r <= 125; ++r) {
        wall(120, r);  // leftmost column X = 1920
        wall(100, r);  // rightmost column X = 1615
    }
    for (int c = 95; c <= 125; ++c) {
        wall(c, 115);  // top row Y = 1840
        wall(c, 98);   // bottom row Y = 1583
    }
    frame({P});
    frames(400, {D});
    EXPECT_EQ(worldX(1), 1920 - 14);
    frames(400, {A});
    EXPECT_EQ(worldX(1), 1615 - 2);
    frames(400, {S});
    EXPECT_EQ(worldY(1), 1840 - 15);
    frames(400, {W});
    EXPECT_EQ(worldY(1), 1583 - 1);
    EXPECT_EQ(spriteX(1), 160);  // a lone player stays in the middle of the view
    EXPECT_EQ(spriteY(1), 100);
}

TEST_F(PlayersTest, BlocksAndClosedDoorsStopLikeWalls) {
    game.levelMap->bytes[106 * 320 + 111] = 48;
    game.levelMap->bytes[106 * 320 + 108] = 4;
    frame({P});  // centre at world (1768, 1708), cell (110, 106)
    frames(40, {D});
    EXPECT_EQ(worldX(1), 16 * 111 - 14);
    frames(40, {A});
    EXPECT_EQ(worldX(1), 16 * 108 + 15 - 2);
    EXPECT_EQ(game.levelMap->bytes[106 * 320 + 108], 4);
}

TEST_F(PlayersTest, OwnStepsKeepInsideTheWalkingBox) {
    struct Case {
        std::int16_t x, y;
        std::uint8_t key;
        bool moves;
    };
    const Case cases[] = {
        {160, 180, S, false}, {160, 180, W, true}, {160, 179, S, true},
        {300, 100, D, false}, {300, 100, A, true}, {10, 100, A, false},
        {10, 100, D, true},   {160, 10, W, false}, {160, 10, S, true},
    };
    for (const Case& c : cases) {
        TearDown();  // a fresh game for each case
        SetUp();
        frame({P});
        setSpritePosition(1, c.x, c.y);
        const std::int32_t x = worldX(1);
        const std::int32_t y = worldY(1);
        frame({c.key});
        const bool moved = worldX(1) != x || worldY(1) != y;
        EXPECT_EQ(moved, c.moves) << c.x << "," << c.y << " key " << int(c.key);
    }
}

TEST_F(PlayersTest, TheOtherPlayerScrollsAnySpriteOutOfTheBox) {
    frame({P});
    frame({DEL});
    setSpritePosition(1, 300, 100);
    setSpritePosition(2, 20, 100);
    // Player 2 steps left to 19: the midpoint (300 + 19) / 2 = 159 lies left
    // of the centre, so everything scrolls right and carries player 1 to 301.
    frame({LEFT});
    EXPECT_EQ(spriteX(2), 20);
    EXPECT_EQ(spriteX(1), 301);
    // Past the box, player 1's own key cannot take it further right.
    frame({D});
    EXPECT_EQ(spriteX(1), 301);
    setSpritePosition(2, 40, 100);
    frame({RIGHT});  // mid (301 + 41) / 2 = 171: everything scrolls left
    EXPECT_EQ(spriteX(1), 300);
    EXPECT_EQ(spriteX(2), 40);
}

TEST_F(PlayersTest, TwoPlayersScrollTowardTheirMidpoint) {
    frame({P});
    frame({DEL});
    setSpritePosition(1, 200, 100);
    setSpritePosition(2, 100, 100);
    // Every sprite scrolls, visible or not, the first and the last beside
    // the players included.
    const std::uint8_t others[] = {3, 50, 100};
    for (std::uint8_t sprite : others) setSpritePosition(sprite, -5, 7);
    const std::int32_t cameraX = game.cameraX;
    frame({D});
    EXPECT_EQ(game.cameraX, cameraX - 1);
    EXPECT_EQ(spriteX(1), 202);
    EXPECT_EQ(spriteX(2), 101);
    for (std::uint8_t sprite : others) {
        EXPECT_EQ(spriteX(sprite), -4) << "sprite " << int(sprite);
        EXPECT_EQ(spriteY(sprite), 7) << "sprite " << int(sprite);
    }
}

TEST_F(PlayersTest, AnAbsentPartnerStandsOnTheMover) {
    frame({P});
    frames(5, {S, D});
    EXPECT_FALSE(isSpriteVisible(2));
    EXPECT_EQ(spriteX(2), spriteX(1));
    EXPECT_EQ(spriteY(2), spriteY(1));
    EXPECT_EQ(worldX(1), 1765);
    EXPECT_EQ(worldY(1), 1705);
}

TEST_F(PlayersTest, PicturesFollowTheLastHeldKeyAndTheWalkPhase) {
    frame({P});    // frame 1
    frame({DEL});  // frame 2
    struct Case {
        int player;
        std::initializer_list<std::uint8_t> keys;
        int frameCounter;
        int image;
    };
    // Phase 0 from frame 0, 1 from 18, 2 from 36, 0 again from 54.
    const Case cases[] = {
        {1, {S}, 5, 1},        {1, {W}, 5, 4},
        {1, {D}, 5, 7},        {1, {A}, 5, 10},
        {1, {S, D}, 5, 7},     {1, {W, A}, 5, 10},
        {1, {S, W}, 5, 4},     {1, {S}, 18, 2},
        {1, {S}, 36, 3},       {1, {S}, 53, 3},
        {1, {S}, 54, 1},       {1, {D, W}, 40, 9},
        {1, {W}, 20, 5},       {1, {W}, 40, 6},
        {1, {A}, 18, 11},      {1, {A}, 53, 12},
        {1, {D}, 30, 8},       {2, {DOWN}, 5, 901},
        {2, {DOWN}, 19, 902},  {2, {UP}, 36, 906},
        {2, {UP}, 18, 905},    {2, {LEFT}, 20, 911},
        {2, {LEFT}, 37, 912},  {2, {RIGHT}, 40, 909},
        {2, {RIGHT}, 54, 907}, {2, {DOWN, LEFT}, 25, 911},
    };
    for (const Case& c : cases) {
        game.frameCounter = c.frameCounter - 1;
        KeyTable.fill(0);
        for (std::uint8_t key : c.keys) KeyTable[key] = 1;
        ++game.frameCounter;
        updatePlayers();
        EXPECT_EQ(spriteImage(static_cast<std::uint8_t>(c.player)), c.image)
            << "player " << c.player << " frame " << c.frameCounter;
    }
}

TEST_F(PlayersTest, VitalityDrainsEveryFrameAndHasNoFloor) {
    frame({P});
    game.playerVitality[1] = 1;
    frames(3, {});
    EXPECT_EQ(game.playerVitality[1], -2);
    frame({D});
    EXPECT_EQ(game.playerState[1], 1);
    EXPECT_EQ(worldX(1), 1761);
    game.playerVitality[1] = INT32_MIN;
    frame({});
    EXPECT_EQ(game.playerVitality[1], INT32_MAX);  // wraps, as 32-bit arithmetic does
}

TEST_F(PlayersTest, ADoorOpensWithAKeyAndIsWalkedThroughTheNextFrame) {
    game.levelMap->bytes[106 * 320 + 111] = 4;
    frame({P});
    frames(20, {D});  // stopped: no key
    EXPECT_EQ(worldX(1), 16 * 111 - 14);
    EXPECT_EQ(game.levelMap->bytes[106 * 320 + 111], 4);
    game.playerKeys[1] = 1;
    frame({D});
    EXPECT_EQ(game.playerKeys[1], 0);
    EXPECT_EQ(game.levelMap->bytes[106 * 320 + 111], 2);
    EXPECT_EQ(worldX(1), 16 * 111 - 14);  // this step was refused
    frame({D});
    EXPECT_EQ(worldX(1), 16 * 111 - 13);
}

TEST_F(PlayersTest, ItemsAreTakenEvenWhenTheStepIsRefused) {
    frame({P});
    setSpritePosition(1, 160, 180);  // at the bottom of the box
    const std::int32_t y = worldY(1);
    const int cell = (y + 8 + 7) / 16 * 320 + (worldX(1) + 8) / 16;  // under the probe below
    game.levelMap->bytes[cell] = 3;
    frame({S});
    EXPECT_EQ(game.playerKeys[1], 1);
    EXPECT_EQ(game.levelMap->bytes[cell], 2);
    EXPECT_EQ(worldY(1), y);
}

TEST_F(PlayersTest, SpawnSearchEndsOnePixelAboveTheStart) {
    game.cameraX = 24;
    game.cameraY = 5;
    wall(11, 7);
    spawnPlayer(184, 105, 1, 1);
    EXPECT_TRUE(isSpriteVisible(1));
    EXPECT_EQ(worldX(1), 184);
    EXPECT_EQ(worldY(1), 104);
}

TEST_F(PlayersTest, SpawnSearchFindsTheFirstFreePointToTheLeft) {
    // A wall column under the start point and to its right: the search walks
    // left past it; on the way back no point above or below is free, nor is
    // the one to the right of the start.
    for (int r = 100; r <= 110; ++r) wall(110, r);
    spawnPlayer(1770, 1700, 7, 1);  // x - 7 = 1763 lies in the wall (1760..1775)
    EXPECT_EQ(worldX(1), 1760 - 8);
    EXPECT_EQ(worldY(1), 1700);
    EXPECT_EQ(spriteImage(1), 7);
}

TEST_F(PlayersTest, SpawnWithNoFreePointStandsAtTheStart) {
    Level walls;
    walls.cells.assign(64000, 1);
    setLevel(walls);
    game.cameraX = 4000;
    game.cameraY = 2000;
    frame({P});
    EXPECT_EQ(game.playerState[1], 1);
    EXPECT_TRUE(isSpriteVisible(1));
    EXPECT_EQ(spriteX(1), 160);
    EXPECT_EQ(spriteY(1), 100);
}

TEST_F(PlayersTest, SignOf) {
    EXPECT_EQ(signOf(-70000), -1);
    EXPECT_EQ(signOf(0), 0);
    EXPECT_EQ(signOf(3), 1);
    EXPECT_EQ(signOf(INT32_MIN), -1);
}
