// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "level/map_render.h"

#include "level/level.h"
#include "gfx/display.h"
#include "support/machine_fixture.h"

using fixtures::Level;
using fixtures::solid;

namespace {

// Picture k is solid colour 100 + k, so each pixel tells which picture lies on top.
constexpr std::uint8_t colourOf(int image) { return static_cast<std::uint8_t>(100 + image); }

}  // namespace

class MapRenderTest : public GameTest {
   protected:
    void SetUp() override {
        GameTest::SetUp();
        for (int k = 1; k <= 38; ++k) setImage(k, solid(colourOf(k)));
        game.backgroundImage = 29;
    }
    void look(std::int32_t x, std::int32_t y) {
        game.cameraX = x;
        game.cameraY = y;
        drawMap();
    }
};

using MapRenderDeathTest = MapRenderTest;

TEST_F(MapRenderDeathTest, ACameraOutOfRangeEndsWithExitCodeOne) {
    setLevel(Level{});
    const std::pair<std::int32_t, std::int32_t> outside[] = {
        {15, 16}, {16, 15}, {5105, 16}, {16, 3185}, {INT32_MIN, 16}, {16, INT32_MAX}};
    for (const auto& [x, y] : outside)
        EXPECT_EXIT(look(x, y), ::testing::ExitedWithCode(1), "") << x << "," << y;
}

TEST_F(MapRenderTest, EveryCameraInRangeIsDrawn) {
    Level level;
    level.set(1, 1, 3);
    level.set(319, 199, 3);
    setLevel(level);
    look(16, 16);  // cell (1, 1) lands at (0, 0)
    EXPECT_EQ(getPixel(backBuffer, 0, 0), colourOf(23));
    EXPECT_EQ(getPixel(backBuffer, 15, 15), colourOf(23));
    EXPECT_EQ(getPixel(backBuffer, 16, 0), colourOf(29));
    look(5104, 3184);  // cell (319, 199) at (0, 0); beyond it, code 0 and picture 28
    EXPECT_EQ(getPixel(backBuffer, 0, 0), colourOf(23));
    EXPECT_EQ(getPixel(backBuffer, 16, 0), colourOf(28));
    EXPECT_EQ(getPixel(backBuffer, 0, 16), colourOf(28));
    EXPECT_EQ(getPixel(backBuffer, 319, 199), colourOf(28));
}

TEST_F(MapRenderTest, FineScrollShiftsEveryCell) {
    Level level;
    level.set(6, 2, 5);
    level.set(7, 3, 8);
    setLevel(level);
    look(100, 40);  // fine offsets 4 and 8: cell (6, 2) at (-4, -8), (7, 3) at (12, 8)
    EXPECT_EQ(getPixel(backBuffer, 11, 7), colourOf(17));
    EXPECT_EQ(getPixel(backBuffer, 12, 7), colourOf(29));
    EXPECT_EQ(getPixel(backBuffer, 11, 8), colourOf(29));
    EXPECT_EQ(getPixel(backBuffer, 12, 8), colourOf(21));
    EXPECT_EQ(getPixel(backBuffer, 27, 23), colourOf(21));
    EXPECT_EQ(getPixel(backBuffer, 28, 23), colourOf(29));
}

TEST_F(MapRenderTest, EachCodeShowsItsPicture) {
    struct Case {
        std::uint8_t code;
        int image;
    };
    const Case cases[] = {{0, 28},  {1, 25},  {2, 29},  {3, 23},  {4, 24},  {5, 17},
                          {6, 18},  {7, 19},  {8, 21},  {9, 20},  {10, 22}, {11, 33},
                          {12, 29}, {47, 29}, {48, 34}, {49, 29}, {255, 29}};
    for (const Case& c : cases) {
        Level level;
        level.set(20, 20, c.code);
        setLevel(level);
        look(16 * 20, 16 * 20);
        EXPECT_EQ(getPixel(backBuffer, 5, 5), colourOf(c.image)) << int(c.code);
    }
}

TEST_F(MapRenderTest, TransparentPixelsKeepThePreviousFrame) {
    setLevel(Level{});
    fixtures::Picture holed = solid(colourOf(29));
    holed.pixels[3 * 16 + 2] = 0;
    setImage(29, holed);
    fillBytes(backBuffer, 0, 64000, 77);
    look(16 * 20, 16 * 20);
    EXPECT_EQ(getPixel(backBuffer, 2, 3), 77);
    EXPECT_EQ(getPixel(backBuffer, 18, 19), 77);
    EXPECT_EQ(getPixel(backBuffer, 1, 3), colourOf(29));
    // A background code that names no picture (a start in the bottom row)
    // draws nothing under the cells.
    game.backgroundImage = 0;
    fillBytes(backBuffer, 0, 64000, 66);
    look(16 * 20, 16 * 20);
    EXPECT_EQ(getPixel(backBuffer, 100, 100), 66);
}
