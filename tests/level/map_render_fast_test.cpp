// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

// drawMap against drawMapReference, the rule drawn one drawImage call a
// picture: on seeded random mazes, pictures and camera positions the two
// must leave backBuffer byte for byte the same.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <utility>
#include <vector>

#include "core/game_state.h"
#include "gfx/display.h"
#include "gfx/sprites.h"
#include "level/level.h"
#include "level/map_render.h"
#include "support/machine_fixture.h"

namespace {

class MapRenderFastTest : public GameTest {
   protected:
    std::mt19937 random{7349};

    std::uint32_t next(std::uint32_t bound) { return static_cast<std::uint32_t>(random() % bound); }

    fixtures::Picture randomPicture(int width, int height, std::uint32_t holeChance) {
        return fixtures::randomPicture(random, width, height, holeChance);
    }

    void putImage(int image, const fixtures::Picture& picture) { setImage(image, picture); }

    // Map cells of every kind the renderer tells apart.
    fixtures::Level randomLevel() {
        static constexpr std::uint8_t CODES[] = {0, 1, 2,  2,  2,  2,  3,  4,  5,   6,  7,
                                                 8, 9, 10, 11, 12, 47, 48, 49, 200, 255};
        fixtures::Level level;
        for (std::uint8_t& cell : level.cells) cell = CODES[next(sizeof CODES)];
        return level;
    }

    // Every picture the map draws: cell pictures with scattered holes, the
    // background sometimes solid; now and then one of another size, one
    // smaller than a cell, one with a hotspot, or an empty slot.
    void randomPictures() {
        static constexpr int IMAGES[] = {17, 18, 19, 20, 21, 22, 23, 24, 25, 28, 29, 33, 34};
        static constexpr std::uint32_t HOLES[] = {0, 40, 128, 256};
        for (const int image : IMAGES) putImage(image, randomPicture(16, 16, HOLES[next(4)]));
        game.backgroundImage = static_cast<std::uint8_t>(IMAGES[next(sizeof IMAGES / sizeof(int))]);
        const std::uint32_t odd = next(8);
        const int victim = IMAGES[next(sizeof IMAGES / sizeof(int))];
        if (odd == 0) {
            putImage(victim, randomPicture(static_cast<int>(1 + next(40)),
                                           static_cast<int>(1 + next(40)), 60));
        } else if (odd == 1) {
            fixtures::Picture picture = randomPicture(16, 16, 60);
            picture.hotspotX = static_cast<std::uint8_t>(next(20));
            picture.hotspotY = static_cast<std::uint8_t>(next(20));
            putImage(victim, picture);
        } else if (odd == 3 || odd == 4) {
            // Smaller than a cell, so it stays inside it.
            putImage(victim, randomPicture(static_cast<int>(1 + next(16)),
                                           static_cast<int>(1 + next(15)), 60));
        } else if (odd == 2) {
            releaseBlock(ImageTable[victim]);
            ImageTable[victim] = nullptr;
        }
    }

    // Both ways drawMap can lay whole cells: 16 bytes at a time, and 32
    // where the processor has AVX2 (where it has not, the second pass is
    // the 16-byte way again). drawMap is left as it starts.
    void TearDown() override {
        setMapWideGroups(true);
        setMapViewCache(true);
        GameTest::TearDown();
    }
    static constexpr bool WIDTHS[] = {false, true};

    // drawMap and drawMapReference from the same backBuffer; true when equal.
    bool sameAsReference(std::int32_t cameraX, std::int32_t cameraY, bool& changed) {
        game.cameraX = cameraX;
        game.cameraY = cameraY;
        std::vector<std::uint8_t> before(backBuffer->bytes, backBuffer->bytes + DISPLAY_BYTES);
        drawMap();
        std::vector<std::uint8_t> fast(backBuffer->bytes, backBuffer->bytes + DISPLAY_BYTES);
        std::memcpy(backBuffer->bytes, before.data(), DISPLAY_BYTES);
        drawMapReference();
        changed = std::memcmp(before.data(), fast.data(), DISPLAY_BYTES) != 0;
        return std::memcmp(fast.data(), backBuffer->bytes, DISPLAY_BYTES) == 0;
    }
};

// The corners of the camera range, every fine offset at one place, and the
// places where the view's columns stop fitting inside the map.
struct CameraCase {
    std::int32_t x;
    std::int32_t y;
};

constexpr CameraCase CAMERAS[] = {
    {CAMERA_MIN, CAMERA_MIN},
    {CAMERA_MAX_X, CAMERA_MAX_Y},
    {CAMERA_MIN, CAMERA_MAX_Y},
    {CAMERA_MAX_X, CAMERA_MIN},
    {100, 40},
    {2400 + 15, 1500 + 15},
    {2400 + 1, 1500 + 8},
    {5104 - 7, 3184 - 3},
    {17, 31},
    // The view's last column on the map's last (x 4799) and just past it.
    {4799, 100},
    {4800 + 3, 3100},
};

TEST_F(MapRenderFastTest, MatchesTheReferenceAtTheEdgesOfTheCameraRange) {
    setLevel(randomLevel());
    for (int round = 0; round < 20; ++round) {
        randomPictures();
        for (const bool wide : WIDTHS) {
            const bool wideInUse = setMapWideGroups(wide);
            for (const CameraCase& c : CAMERAS) {
                bool changed = false;
                ASSERT_TRUE(sameAsReference(c.x, c.y, changed))
                    << "round " << round << " camera (" << c.x << ", " << c.y
                    << "), 32-byte groups " << wideInUse;
            }
        }
    }
}

TEST_F(MapRenderFastTest, MatchesTheReferenceOnRandomMazesAndCameras) {
    int changed = 0;
    for (int round = 0; round < 150; ++round) {
        if (round % 10 == 0) setLevel(randomLevel());
        randomPictures();
        // Keep the previous frame: with holes in the background it shows through.
        const auto x = static_cast<std::int32_t>(CAMERA_MIN + next(CAMERA_MAX_X - CAMERA_MIN + 1));
        const auto y = static_cast<std::int32_t>(CAMERA_MIN + next(CAMERA_MAX_Y - CAMERA_MIN + 1));
        const bool wideInUse = setMapWideGroups(round % 2 == 1);
        bool drew = false;
        ASSERT_TRUE(sameAsReference(x, y, drew)) << "round " << round << " camera (" << x << ", "
                                                 << y << "), 32-byte groups " << wideInUse;
        if (drew) ++changed;
    }
    // The rounds must draw, or the comparison proves nothing.
    EXPECT_GT(changed, 100);
}

// Over a solid background each cell picture is laid over the background
// before the band is copied: pixels of the pictures and of the background
// rewritten in place between two frames at the same camera show in the next
// frame, at every fine offset across, both ways of laying whole cells.
TEST_F(MapRenderFastTest, PicturesRewrittenInPlaceShowInTheNextFrame) {
    setLevel(randomLevel());
    static constexpr int IMAGES[] = {17, 18, 19, 20, 21, 22, 23, 24, 25, 28, 29, 33, 34};
    for (const int image : IMAGES) putImage(image, randomPicture(16, 16, 60));
    putImage(FLOOR_BACKGROUND_IMAGE, randomPicture(16, 16, 0));
    game.backgroundImage = FLOOR_BACKGROUND_IMAGE;
    const auto rewrite = [this](int image, bool holes) {
        std::uint8_t* pixels = ImageTable[image]->bytes + IMAGE_HEADER_BYTES;
        for (int i = 0; i < 256; ++i)
            pixels[i] = holes && next(3) == 0 ? 0 : static_cast<std::uint8_t>(1 + next(255));
    };
    for (std::int32_t fineX = 0; fineX < 16; ++fineX) {
        for (const bool wide : WIDTHS) {
            const bool wideInUse = setMapWideGroups(wide);
            const std::int32_t x = 2400 + fineX;
            const std::int32_t y = 1500 + fineX / 2;
            bool changed = false;
            ASSERT_TRUE(sameAsReference(x, y, changed)) << "camera (" << x << ", " << y << ")";
            std::vector<std::uint8_t> first(backBuffer->bytes, backBuffer->bytes + DISPLAY_BYTES);
            rewrite(IMAGES[next(std::size(IMAGES))], true);
            rewrite(FLOOR_BACKGROUND_IMAGE, false);
            ASSERT_TRUE(sameAsReference(x, y, changed))
                << "after the rewrite, camera (" << x << ", " << y << "), 32-byte groups "
                << wideInUse;
            // The rewritten background covers every cell, so the frame shows it.
            EXPECT_NE(std::memcmp(first.data(), backBuffer->bytes, DISPLAY_BYTES), 0);
        }
    }
}

// Over a solid background drawMap keeps the cells it laid and copies the
// view out of them, laying afresh only what entered the view or changed. A
// walk of frames, each held against the reference: steps across cells and
// far enough that the kept cells are reused for other map cells (32 columns
// and 16 rows apart); cells changed in view and out of it then walked
// onto; pictures rewritten in place out of view, a picture moved to another
// block and one made smaller than a cell; the background rewritten; the
// map's edges; and the cache turned off and on with changes made between.
TEST_F(MapRenderFastTest, KeptCellsNeverShowWhatChanged) {
    setLevel(randomLevel());
    static constexpr int IMAGES[] = {17, 18, 19, 20, 21, 22, 23, 24, 25, 28, 29, 33, 34};
    for (const int image : IMAGES) putImage(image, randomPicture(16, 16, 60));
    putImage(FLOOR_BACKGROUND_IMAGE, randomPicture(16, 16, 0));
    game.backgroundImage = FLOOR_BACKGROUND_IMAGE;
    const int keyImage = tileOverlayImage(TILE_KEY);
    std::int32_t x = 2400 + 3;
    std::int32_t y = 1500 + 5;
    int frame = 0;
    int changedFrames = 0;
    const auto check = [&](const char* step) {
        bool changed = false;
        ASSERT_TRUE(sameAsReference(x, y, changed))
            << step << ", frame " << frame << ", camera (" << x << ", " << y << ")";
        if (changed) ++changedFrames;
        ++frame;
    };
    const auto setCell = [](std::int32_t column, std::int32_t row, TileCode code) {
        game.levelMap->bytes[row * 320 + column] = code;
    };
    for (const bool wide : WIDTHS) {
        setMapWideGroups(wide);
        // Across cells one step at a time, both ways.
        for (int step = 0; step < 40; ++step) {
            x += step % 3 == 0 ? -1 : 2;
            y += step % 4 == 0 ? 1 : -1;
            check("small steps");
            if (HasFatalFailure()) return;
        }
        // A cell in view, at the view's corners and inside.
        for (const auto& [dx, dy] : {std::pair{0, 0}, {20, 13}, {0, 13}, {20, 0}, {7, 6}}) {
            setCell(x / 16 + dx, y / 16 + dy, TILE_KEY);
            check("a cell in view changed");
            setCell(x / 16 + dx, y / 16 + dy, TILE_WALL);
            check("the same cell changed again");
            if (HasFatalFailure()) return;
        }
        // Cells changed out of view, then walked onto.
        for (int k = 0; k < 8; ++k) setCell(x / 16 + 22 + k, y / 16 + k, TILE_DOOR);
        for (int step = 0; step < 160; ++step) {
            x += 1;
            check("walking onto changed cells");
            if (HasFatalFailure()) return;
        }
        // The key picture rewritten in place out of view: only a view with
        // a key in it shows it.
        std::uint8_t* key = ImageTable[keyImage]->bytes + IMAGE_HEADER_BYTES;
        for (int i = 0; i < 256; ++i) key[i] = static_cast<std::uint8_t>(i % 5 == 0 ? 0 : 1 + i);
        setCell(x / 16 + 25, y / 16 + 3, TILE_KEY);
        for (int step = 0; step < 120; ++step) {
            x += 1;
            check("a rewritten picture walked onto");
            if (HasFatalFailure()) return;
        }
        // Whole views 32 columns, then 16 rows, away, and back: the same
        // kept slots, other map cells.
        for (const auto& [dx, dy] :
             {std::pair{512, 0}, {0, 256}, {-512, -256}, {512 + 16, 256 + 7}}) {
            x += dx;
            y += dy;
            check("a jump to cells kept in the same slots");
            if (HasFatalFailure()) return;
        }
        // The same picture in another block, then one smaller than a cell.
        putImage(keyImage, randomPicture(16, 16, 40));
        check("a picture in another block");
        putImage(keyImage, randomPicture(9, 12, 40));
        check("a picture smaller than a cell");
        putImage(keyImage, randomPicture(16, 16, 40));
        // The background rewritten.
        std::uint8_t* background = ImageTable[FLOOR_BACKGROUND_IMAGE]->bytes + IMAGE_HEADER_BYTES;
        for (int i = 0; i < 256; ++i) background[i] = static_cast<std::uint8_t>(1 + (i * 7) % 250);
        check("the background rewritten");
        // The map's edges, where cells outside it show code 0.
        for (const auto& [cx, cy] : {std::pair{CAMERA_MIN, CAMERA_MIN},
                                     {CAMERA_MAX_X, CAMERA_MAX_Y},
                                     {CAMERA_MAX_X - 5, CAMERA_MIN + 9}}) {
            x = cx;
            y = cy;
            check("an edge of the map");
            if (HasFatalFailure()) return;
        }
        // Off, with cells and a picture changed, and on again.
        x = 2400 + 3;
        y = 1500 + 5;
        check("back to the start");
        setMapViewCache(false);
        setCell(x / 16 + 4, y / 16 + 4, TILE_BLOCK);
        // The key's picture is in the block it was last put in.
        key = ImageTable[keyImage]->bytes + IMAGE_HEADER_BYTES;
        for (int i = 0; i < 256; ++i) key[i] = 0;
        setCell(x / 16 + 5, y / 16 + 4, TILE_KEY);
        check("laid afresh");
        setMapViewCache(true);
        check("the cache on again");
        if (HasFatalFailure()) return;
    }
    // The walk must draw, or the comparison proves nothing.
    EXPECT_GT(changedFrames, frame / 2);
}

// Between two frames the kept view lays only the rows and columns that
// entered it and the cells that changed: camera steps of every size it
// tells apart, across and down and both at once, up to a whole view and
// past it, each followed by a frame at rest; some with a cell of the view
// changed in the same frame, at a corner the step leaves in view.
TEST_F(MapRenderFastTest, CameraStepsOfEverySizeLayWhatEnteredTheView) {
    setLevel(randomLevel());
    static constexpr int IMAGES[] = {17, 18, 19, 20, 21, 22, 23, 24, 25, 28, 29, 33, 34};
    for (const int image : IMAGES) putImage(image, randomPicture(16, 16, 60));
    putImage(FLOOR_BACKGROUND_IMAGE, randomPicture(16, 16, 0));
    game.backgroundImage = FLOOR_BACKGROUND_IMAGE;
    struct Step {
        std::int32_t dx;
        std::int32_t dy;
        bool changeCell;
    };
    static constexpr Step STEPS[] = {
        {1, 0, false},    {-1, 0, false},    {0, 1, false},   {0, -1, false},   {1, 1, true},
        {-2, 3, false},   {5, -7, true},     {15, 0, false},  {16, 16, false},  {-17, -15, true},
        {100, 50, false}, {-150, 120, true}, {319, 0, false}, {-319, 0, false}, {0, 199, true},
        {0, -199, false}, {319, 199, false}, {320, 0, false}, {0, 200, false},  {-640, -400, true},
    };
    std::int32_t x = 2400 + 3;
    std::int32_t y = 1500 + 5;
    int changedFrames = 0;
    for (const Step& step : STEPS) {
        bool changed = false;
        ASSERT_TRUE(sameAsReference(x, y, changed)) << "at rest at (" << x << ", " << y << ")";
        x += step.dx;
        y += step.dy;
        if (step.changeCell) {
            // Bottom right when the step goes up or left, else top left:
            // a cell the last view showed too.
            const std::int32_t column = (x + (step.dx < 0 ? DISPLAY_WIDTH - 1 : 0)) / CELL_SIZE;
            const std::int32_t row = (y + (step.dy < 0 ? DISPLAY_HEIGHT - 1 : 0)) / CELL_SIZE;
            TileCode& cell = game.levelMap->bytes[row * MAP_COLUMNS + column];
            cell = cell == TILE_KEY ? TILE_WALL : TILE_KEY;
        }
        ASSERT_TRUE(sameAsReference(x, y, changed)) << "after the step (" << step.dx << ", "
                                                    << step.dy << ") to (" << x << ", " << y << ")";
        if (changed) ++changedFrames;
    }
    // The steps must draw, or the comparison proves nothing.
    EXPECT_GT(changedFrames, static_cast<int>(std::size(STEPS)) / 2);
}

// Bands in which every cell has a picture smaller than the cell, of every
// shape that is: as tall as a cell but narrow, as wide but short, one
// pixel, nearly whole, with holes; over a solid background and one with
// holes, at every fine offset across and several down. The small pictures
// are drawn over each band once it is laid, the cut cells at both ends of
// the view included.
TEST_F(MapRenderFastTest, BandsWhoseEveryCellHasASmallPicture) {
    struct Shape {
        TileCode code;
        std::uint8_t width, height;
    };
    static constexpr Shape SHAPES[] = {
        {TILE_KEY, 5, 16},         {TILE_DOOR, 16, 9},   {TILE_VITAL_SMALL, 15, 15},
        {TILE_VITAL_MEDIUM, 1, 1}, {TILE_SCORE, 16, 15}, {TILE_BLOCK, 3, 16},
    };
    constexpr std::uint8_t FIRST_COLOUR = 200;
    for (std::size_t k = 0; k < std::size(SHAPES); ++k) {
        fixtures::Picture picture = fixtures::solid(static_cast<std::uint8_t>(FIRST_COLOUR + k),
                                                    SHAPES[k].width, SHAPES[k].height);
        for (std::size_t i = 3; i < picture.pixels.size(); i += 7) picture.pixels[i] = 0;
        putImage(tileOverlayImage(SHAPES[k].code), picture);
    }
    fixtures::Level level;
    for (int r = 0; r < 200; ++r)
        for (int c = 0; c < 320; ++c) level.set(c, r, SHAPES[(c + 2 * r) % std::size(SHAPES)].code);
    setLevel(level);
    const auto overlayColour = [](std::uint8_t colour) {
        return colour >= FIRST_COLOUR && colour < FIRST_COLOUR + std::size(SHAPES);
    };
    for (const std::uint32_t holes : {0U, 60U}) {
        putImage(FLOOR_BACKGROUND_IMAGE, randomPicture(16, 16, holes));
        game.backgroundImage = FLOOR_BACKGROUND_IMAGE;
        for (const std::int32_t fineY : {0, 1, 7, 15}) {
            for (std::int32_t fineX = 0; fineX < 16; ++fineX) {
                const std::int32_t x = 1600 + fineX;
                const std::int32_t y = 960 + fineY;
                bool changed = false;
                ASSERT_TRUE(sameAsReference(x, y, changed))
                    << "holes " << holes << " camera (" << x << ", " << y << ")";
                // The small pictures reach both ends of the view.
                bool left = false;
                bool right = false;
                for (int row = 0; row < DISPLAY_HEIGHT; ++row) {
                    left = left || overlayColour(backBuffer->bytes[row * DISPLAY_WIDTH]);
                    right =
                        right ||
                        overlayColour(backBuffer->bytes[row * DISPLAY_WIDTH + DISPLAY_WIDTH - 1]);
                }
                EXPECT_TRUE(left && right) << "camera (" << x << ", " << y << ")";
            }
        }
    }
}

}  // namespace
