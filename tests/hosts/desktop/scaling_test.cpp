// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "hosts/desktop/scaling.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

struct LayoutCase {
    int windowWidth;
    int windowHeight;
    bool vgaAspect;
    bool integerOnly;
    ScreenLayout expected;
};

// Worked out by hand from the rules: the largest 4:3 (or 8:5) rectangle,
// centred, prescaled to the next whole multiple at or above it; or, with
// integerOnly, the largest whole blocks (5:6-like with VGA pixels) that fit.
const LayoutCase LAYOUTS[] = {
    // 4:3, smooth.
    {1600, 1200, true, false, {{0, 0, 1600, 1200}, 5, 6}},
    {960, 720, true, false, {{0, 0, 960, 720}, 3, 4}},
    {1920, 1080, true, false, {{240, 0, 1440, 1080}, 5, 6}},
    {800, 800, true, false, {{0, 100, 800, 600}, 3, 3}},
    {1001, 750, true, false, {{0, 0, 1000, 750}, 4, 4}},
    {320, 240, true, false, {{0, 0, 320, 240}, 1, 2}},
    // Square pixels, smooth.
    {1280, 800, false, false, {{0, 0, 1280, 800}, 4, 4}},
    {1920, 1080, false, false, {{96, 0, 1728, 1080}, 6, 6}},
    {640, 600, false, false, {{0, 100, 640, 400}, 2, 2}},
    // 4:3, whole blocks: 5x6 at 1600x1200, 4x5 in full HD, 3x4 when narrower.
    {1600, 1200, true, true, {{0, 0, 1600, 1200}, 5, 6}},
    {1920, 1080, true, true, {{320, 40, 1280, 1000}, 4, 5}},
    {1000, 1200, true, true, {{20, 200, 960, 800}, 3, 4}},
    {640, 480, true, true, {{0, 40, 640, 400}, 2, 2}},
    // Too small for even one block: 1x1, centred, cut at the edges.
    {300, 150, true, true, {{-10, -25, 320, 200}, 1, 1}},
    // Square pixels, whole blocks.
    {1920, 1080, false, true, {{160, 40, 1600, 1000}, 5, 5}},
    {1024, 768, false, true, {{32, 84, 960, 600}, 3, 3}},
};

class Layouts : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(Layouts, PictureAndPrescale) {
    const LayoutCase& c = GetParam();
    EXPECT_EQ(layoutScreen(c.windowWidth, c.windowHeight, c.vgaAspect, c.integerOnly), c.expected);
}

INSTANTIATE_TEST_SUITE_P(WindowSizes, Layouts, ::testing::ValuesIn(LAYOUTS));

// Over many window sizes: the picture fits and is centred, keeps its shape
// to a pixel, and the smooth step shrinks by less than one source pixel per
// picture pixel, which is what keeps every row the same height.
TEST(Layout, SmoothScalingKeepsRowsEvenAtEverySize) {
    for (const bool vga : {true, false}) {
        for (int w = 320; w <= 2600; w += 37) {
            for (int h = 200; h <= 1700; h += 29) {
                const ScreenLayout l = layoutScreen(w, h, vga, false);
                const PixelRect& p = l.picture;
                ASSERT_GE(p.x, 0);
                ASSERT_GE(p.y, 0);
                ASSERT_LE(p.x + p.w, w);
                ASSERT_LE(p.y + p.h, h);
                ASSERT_LE(std::abs((w - p.w) - 2 * p.x), 1);
                ASSERT_LE(std::abs((h - p.h) - 2 * p.y), 1);
                ASSERT_TRUE(p.w == w || p.h == h) << w << "x" << h;
                const int shapeW = vga ? 4 : 8;
                const int shapeH = vga ? 3 : 5;
                ASSERT_LE(std::abs(p.w * shapeH - p.h * shapeW), shapeW) << w << "x" << h;
                ASSERT_GE(320 * l.prescaleX, p.w);
                ASSERT_LT(320 * (l.prescaleX - 1), p.w);
                ASSERT_GE(200 * l.prescaleY, p.h);
                ASSERT_LT(200 * (l.prescaleY - 1), p.h);
            }
        }
    }
}

TEST(Layout, IntegerScalingUsesWholeBlocks) {
    for (int w = 320; w <= 2600; w += 53) {
        for (int h = 200; h <= 1700; h += 41) {
            const ScreenLayout l = layoutScreen(w, h, true, true);
            ASSERT_EQ(l.picture.w, 320 * l.prescaleX);
            ASSERT_EQ(l.picture.h, 200 * l.prescaleY);
            ASSERT_LE(l.picture.w, w);
            ASSERT_LE(l.picture.h, h);
            // Never wider than tall by more than the nearest whole step allows.
            ASSERT_LE(l.prescaleX, l.prescaleY);
        }
    }
}

struct WindowCase {
    int areaWidth;
    int areaHeight;
    bool vgaAspect;
    int multiple;
};

const WindowCase WINDOWS[] = {
    {1920, 1080, true, 4},  // 1280 x 960
    {1366, 768, true, 3},   // 960 x 720
    {1024, 768, true, 3},   {2560, 1440, true, 6},
    {640, 480, true, 2},    {300, 200, true, 1},  // smaller than one: still 1
    {1920, 1080, false, 5},                       // 1600 x 1000
    {1280, 800, false, 4},
};

class DefaultWindow : public ::testing::TestWithParam<WindowCase> {};

TEST_P(DefaultWindow, LargestWholeMultipleThatFits) {
    const WindowCase& c = GetParam();
    EXPECT_EQ(defaultWindowMultiple(c.areaWidth, c.areaHeight, c.vgaAspect), c.multiple);
}

INSTANTIATE_TEST_SUITE_P(Desktops, DefaultWindow, ::testing::ValuesIn(WINDOWS));

}  // namespace
