// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "hosts/desktop/scaling.h"

#include <algorithm>

#include "machine/platform.h"

namespace {

// Turns a window size into the picture rectangle and the whole-number prescale, in integer
// arithmetic throughout. layoutScreen raises each side to at least 1, then either fits the exact
// shape itself or hands over to integerLayout; both place the result through centred.
// defaultWindowMultiple stands apart and looks only at the area it is given.
int ceilDiv(int a, int b) { return (a + b - 1) / b; }

// The whole-number block width nearest to 5/6 of `height` (halves round up),
// never below 1.
int vgaBlockWidth(int height) { return std::max(1, (height * 10 + 6) / 12); }

PixelRect centred(int windowWidth, int windowHeight, int w, int h) {
    return PixelRect{(windowWidth - w) / 2, (windowHeight - h) / 2, w, h};
}

// With VGA pixels in 1920 x 1080, sy starts at 5 and sx is 56 / 12 = 4: a 1280 x 1000 picture at
// (320, 40). The loop stops at sy 1 even when the picture is still wider than the window, and x
// can then be negative.
ScreenLayout integerLayout(int windowWidth, int windowHeight, bool vgaAspect) {
    int sy = std::max(1, windowHeight / DISPLAY_HEIGHT);
    auto widthFor = [&](int height) { return vgaAspect ? vgaBlockWidth(height) : height; };
    while (sy > 1 && DISPLAY_WIDTH * widthFor(sy) > windowWidth) --sy;
    const int sx = widthFor(sy);
    return ScreenLayout{centred(windowWidth, windowHeight, DISPLAY_WIDTH * sx, DISPLAY_HEIGHT * sy),
                        sx, sy};
}

}  // namespace

ScreenLayout layoutScreen(int windowWidth, int windowHeight, bool vgaAspect, bool integerOnly) {
    windowWidth = std::max(1, windowWidth);
    windowHeight = std::max(1, windowHeight);
    if (integerOnly) return integerLayout(windowWidth, windowHeight, vgaAspect);
    // The picture's shape: 4:3 with VGA pixels, 320:200 = 8:5 with square ones.
    const long long shapeW = vgaAspect ? 4 : 8;
    const long long shapeH = vgaAspect ? 3 : 5;
    int w = windowWidth;
    int h = windowHeight;
    // A window too wide for the shape keeps its height, otherwise its width; the other side is
    // rounded to nearest. 1920 x 1080 at 4:3 gives w = 8643 / 6 = 1440, prescaled 5 x 6.
    if (windowWidth * shapeH > windowHeight * shapeW)
        w = static_cast<int>((windowHeight * shapeW * 2 + shapeH) / (shapeH * 2));
    else
        h = static_cast<int>((windowWidth * shapeH * 2 + shapeW) / (shapeW * 2));
    w = std::max(1, w);
    h = std::max(1, h);
    return ScreenLayout{centred(windowWidth, windowHeight, w, h),
                        std::max(1, ceilDiv(w, DISPLAY_WIDTH)),
                        std::max(1, ceilDiv(h, DISPLAY_HEIGHT))};
}

int defaultWindowMultiple(int areaWidth, int areaHeight, bool vgaAspect) {
    const int byWidth = areaWidth / BASE_WINDOW_WIDTH;
    const int byHeight = areaHeight / baseWindowHeight(vgaAspect);
    return std::max(1, std::min(byWidth, byHeight));
}
