// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

// Where the 320x200 picture goes in a window, and how it gets there.
//
// The picture is first blown up with nearest-neighbour sampling to a whole
// multiple of itself (prescaleX x prescaleY), then scaled smoothly into
// `picture`. The smooth step only ever shrinks by less than one source pixel
// per picture pixel, so every row and column of the original comes out the
// same height and width, give or take a blended edge: no row is doubled
// while its neighbour is not. With integerOnly, `picture` is exactly the
// prescaled size and the smooth step does nothing.
//
// Pure arithmetic, no SDL: the desktop host calls it with the window's size
// in real pixels (which on a HiDPI screen is larger than its size in points).
#pragma once

#include "machine/platform.h"

struct PixelRect {
    int x;
    int y;
    int w;
    int h;
    bool operator==(const PixelRect&) const = default;
};

struct ScreenLayout {
    PixelRect picture;  // in window pixels; the rest is border
    int prescaleX;      // whole multiples for the nearest-neighbour step
    int prescaleY;
    bool operator==(const ScreenLayout&) const = default;
};

// vgaAspect: each pixel 5 wide by 6 tall, as a VGA monitor showed mode 13h,
// so the picture is 4:3. Otherwise square pixels, a 16:10 picture.
// integerOnly: every pixel becomes a whole block of window pixels; with
// vgaAspect the block is the whole-number shape nearest to 5:6.
ScreenLayout layoutScreen(int windowWidth, int windowHeight, bool vgaAspect, bool integerOnly);

// The largest whole multiple of the unscaled window (320x240 with vgaAspect,
// 320x200 without) that fits an area of the given size; at least 1.
int defaultWindowMultiple(int areaWidth, int areaHeight, bool vgaAspect);

// The unscaled window: 320 x 240 with vgaAspect, 320 x 200 without.
constexpr int BASE_WINDOW_WIDTH = DISPLAY_WIDTH;
// 5:6 pixels make the 200 rows as tall as 240 square ones.
constexpr int baseWindowHeight(bool vgaAspect) {
    return vgaAspect ? DISPLAY_HEIGHT * 6 / 5 : DISPLAY_HEIGHT;
}
