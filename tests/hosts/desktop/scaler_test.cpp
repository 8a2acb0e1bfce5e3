// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

// The host's scaler against the plain per-pixel rule: on seeded random
// frames and palettes and a table of window sizes, each of its paths (SSE2
// where the build has it, and the portable one) must draw every pixel as
// the rule does, touch nothing outside the picture, and redraw exactly the
// rows that a change of the frame reaches.
#include "hosts/desktop/scaler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "hosts/desktop/scaling.h"

namespace {

constexpr int W = 320;
constexpr int H = 200;
constexpr std::uint32_t GUARD = 0xDEADBEEF;

struct WindowCase {
    int width;
    int height;
};

// The default windows (whole multiples of 320x240 and 320x200), sizes just
// above and below them, odd sizes that are no multiple of anything, the
// smallest window, HiDPI and fullscreen sizes, and very wide and very tall
// windows.
constexpr WindowCase WINDOWS[] = {
    {320, 240},  {320, 200},   {640, 480},   {640, 400},   {960, 720},   {960, 600},  {1280, 960},
    {1280, 800}, {1600, 1200}, {1920, 1080}, {2560, 1440}, {3840, 2160}, {641, 481},  {639, 479},
    {1001, 750}, {333, 251},   {777, 555},   {1279, 959},  {1366, 768},  {800, 800},  {3000, 300},
    {400, 1600}, {1024, 768},  {2880, 1800}, {321, 241},   {959, 719},   {1281, 961}, {1440, 900},
};

std::string describe(const WindowCase& c, bool vga, bool integer) {
    return std::to_string(c.width) + "x" + std::to_string(c.height) + (vga ? " 4:3" : " 1:1") +
           (integer ? " --integer" : "");
}

class ScalerTest : public ::testing::Test {
   protected:
    std::mt19937 random{20240612};
    std::vector<std::uint8_t> frame = std::vector<std::uint8_t>(W * H);
    std::array<std::uint32_t, 256> palette{};

    void randomFrame() {
        for (auto& b : frame) b = static_cast<std::uint8_t>(random());
        // Runs and flat areas too, as the game draws them.
        for (int n = 0; n < 40; ++n) {
            const int y = static_cast<int>(random() % H);
            const int x = static_cast<int>(random() % W);
            const int len = static_cast<int>(random() % (W - x));
            std::memset(frame.data() + y * W + x, static_cast<int>(random() % 256), len);
        }
    }

    void randomPalette() {
        for (auto& c : palette) c = static_cast<std::uint32_t>(random());
        palette[0] = 0;
        palette[1] = 0xFFFFFFFF;
    }

    static std::vector<std::uint32_t> canvas(const ScreenLayout& layout, int pitch) {
        return std::vector<std::uint32_t>(static_cast<std::size_t>(pitch) * layout.picture.h + 8,
                                          GUARD);
    }
};

int pitchFor(const ScreenLayout& layout) { return layout.picture.w + 3; }

std::vector<ScalerPath> paths() {
    std::vector<ScalerPath> all{ScalerPath::Portable};
    if (scalerHasSse2()) all.push_back(ScalerPath::Sse2);
    return all;
}

const char* pathName(ScalerPath path) { return path == ScalerPath::Sse2 ? "sse2" : "portable"; }

TEST_F(ScalerTest, EveryPathDrawsThePlainRuleAtEveryWindowSize) {
    for (const WindowCase& c : WINDOWS)
        for (const bool vga : {true, false})
            for (const bool integer : {false, true}) {
                const ScreenLayout layout = layoutScreen(c.width, c.height, vga, integer);
                const int pitch = pitchFor(layout);
                randomFrame();
                randomPalette();
                std::vector<std::uint32_t> expected = canvas(layout, pitch);
                scalePictureReference(frame.data(), palette, layout, expected.data(), pitch);
                for (const ScalerPath path : paths()) {
                    SCOPED_TRACE(describe(c, vga, integer) + " " + pathName(path));
                    PictureScaler scaler(path);
                    ASSERT_EQ(scaler.path(), path);
                    scaler.setLayout(layout);
                    std::vector<std::uint32_t> got = canvas(layout, pitch);
                    const auto& bands = scaler.draw(frame.data(), palette, got.data(), pitch);
                    ASSERT_EQ(bands.size(), 1U);
                    EXPECT_EQ(bands[0].first, 0);
                    EXPECT_EQ(bands[0].end, layout.picture.h);
                    // The guard words beyond each row and the canvas's end
                    // are part of the comparison.
                    ASSERT_TRUE(got == expected);
                }
            }
}

TEST_F(ScalerTest, ManyRandomFramesAtOddSizes) {
    for (int n = 0; n < 60; ++n) {
        const int w = 320 + static_cast<int>(random() % 1700);
        const int h = 200 + static_cast<int>(random() % 1300);
        const bool vga = random() % 2 == 0;
        const ScreenLayout layout = layoutScreen(w, h, vga, random() % 5 == 0);
        const int pitch = pitchFor(layout) + static_cast<int>(random() % 5);
        randomFrame();
        randomPalette();
        std::vector<std::uint32_t> expected = canvas(layout, pitch);
        scalePictureReference(frame.data(), palette, layout, expected.data(), pitch);
        for (const ScalerPath path : paths()) {
            SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h) + " " + pathName(path));
            PictureScaler scaler(path);
            scaler.setLayout(layout);
            std::vector<std::uint32_t> got = canvas(layout, pitch);
            scaler.draw(frame.data(), palette, got.data(), pitch);
            ASSERT_TRUE(got == expected);
        }
    }
}

// After the first draw only the rows a changed source row reaches are drawn
// again, and the picture is still the rule's for the new frame.
TEST_F(ScalerTest, RedrawsOnlyTheRowsAChangeReaches) {
    for (const WindowCase c : {WindowCase{640, 480}, {960, 720}, {1280, 960}, {1001, 750}})
        for (const ScalerPath path : paths()) {
            SCOPED_TRACE(describe(c, true, false) + " " + pathName(path));
            const ScreenLayout layout = layoutScreen(c.width, c.height, true, false);
            const int pitch = pitchFor(layout);
            randomFrame();
            randomPalette();
            PictureScaler scaler(path);
            scaler.setLayout(layout);
            std::vector<std::uint32_t> got = canvas(layout, pitch);
            scaler.draw(frame.data(), palette, got.data(), pitch);
            // Unchanged: nothing drawn.
            EXPECT_TRUE(scaler.draw(frame.data(), palette, got.data(), pitch).empty());
            // Two source rows far apart change.
            frame[10 * W + 5] ^= 0x55;
            frame[150 * W + 300] ^= 0x0F;
            const std::vector<RowBand> bands =
                scaler.draw(frame.data(), palette, got.data(), pitch);
            std::vector<std::uint32_t> expected = canvas(layout, pitch);
            scalePictureReference(frame.data(), palette, layout, expected.data(), pitch);
            ASSERT_TRUE(got == expected);
            const auto rows = axisSamples(layout.picture.h, H, layout.prescaleY);
            auto reaches = [&](int y, int source) {
                const AxisSample& s = rows[static_cast<std::size_t>(y)];
                return s.source == source || (s.weight != 0 && s.source + 1 == source);
            };
            ASSERT_EQ(bands.size(), 2U);
            for (const RowBand& band : bands)
                for (int y = band.first; y < band.end; ++y)
                    EXPECT_TRUE(reaches(y, 10) || reaches(y, 150)) << y;
            for (int y = 0; y < layout.picture.h; ++y) {
                const bool drawn = (y >= bands[0].first && y < bands[0].end) ||
                                   (y >= bands[1].first && y < bands[1].end);
                if (reaches(y, 10) || reaches(y, 150)) {
                    EXPECT_TRUE(drawn) << y;
                }
            }
            // A palette change redraws everything.
            palette[frame[0]] ^= 0x00102030;
            const std::vector<RowBand> all = scaler.draw(frame.data(), palette, got.data(), pitch);
            ASSERT_EQ(all.size(), 1U);
            EXPECT_EQ(all[0].end - all[0].first, layout.picture.h);
            // forget() makes the next draw draw everything.
            scaler.forget();
            EXPECT_EQ(scaler.draw(frame.data(), palette, got.data(), pitch).size(), 1U);
        }
}

// The rule itself, against linear scaling of the blown-up frame worked out
// in floating point: within one step of 255 in every channel, the
// whole-multiple sizes exact, and no blend where one source pixel lies
// under both neighbours.
TEST(ScalerRule, IsNearestToAWholeMultipleThenOneLinearStep) {
    for (const WindowCase& c : WINDOWS)
        for (const bool vga : {true, false}) {
            const ScreenLayout layout = layoutScreen(c.width, c.height, vga, false);
            for (const int axis : {0, 1}) {
                const int size = axis == 0 ? layout.picture.w : layout.picture.h;
                const int source = axis == 0 ? W : H;
                const int multiple = axis == 0 ? layout.prescaleX : layout.prescaleY;
                const auto samples = axisSamples(size, source, multiple);
                const double blown = static_cast<double>(source) * multiple;
                for (int x = 0; x < size; ++x) {
                    double u = (x + 0.5) * blown / size - 0.5;
                    u = std::clamp(u, 0.0, blown - 1);
                    const int i = static_cast<int>(std::floor(u));
                    const double f = u - i;
                    const int s0 = i / multiple;
                    const int s1 = std::min(i + 1, static_cast<int>(blown) - 1) / multiple;
                    // The weight of the second source pixel.
                    const double ideal = s0 == s1 ? 0.0 : f;
                    const AxisSample& s = samples[static_cast<std::size_t>(x)];
                    const double got = s.weight / 256.0 + (s.source - s0);
                    ASSERT_NEAR(got, ideal, 0.5 / 256 + 1e-9)
                        << describe(c, vga, false) << " axis " << axis << " pixel " << x;
                    if (size == blown) {
                        EXPECT_EQ(s.weight, 0);
                    }
                }
            }
        }
}

// Where one picture pixel lies in the blown-up frame along one axis, worked
// out in floating point: the two blown-up pixels either side, clamped at the
// edges, as source pixels, and the weight of the second.
struct IdealSample {
    int first;
    int second;
    double weight;
};

IdealSample idealSample(int x, int size, int source, int multiple) {
    const double blown = static_cast<double>(source) * multiple;
    const double u = std::clamp((x + 0.5) * blown / size - 0.5, 0.0, blown - 1);
    const int i = static_cast<int>(std::floor(u));
    const int next = std::min(i + 1, static_cast<int>(blown) - 1);
    return {i / multiple, next / multiple, u - i};
}

// Pictures a little or a lot larger than the blown-up frame (a linear step
// that enlarges), and sizes that divide into nothing: the last samples lie
// at or past the last blown-up pixel's centre and must take that pixel
// alone, never blend in the pixel after it (the first of the next row).
struct AxisCase {
    int size;
    int source;
    int multiple;
};
constexpr AxisCase AXES[] = {
    {321, W, 1}, {333, W, 1}, {640, W, 1}, {1001, W, 3}, {999, W, 2}, {201, H, 1}, {250, H, 1},
    {401, H, 2}, {777, H, 3}, {751, H, 4}, {1001, W, 4}, {641, W, 3}, {750, H, 4}, {251, H, 2},
};

TEST(ScalerRule, TheLastSamplesKeepToTheLastPixelAtEverySize) {
    for (const AxisCase& c : AXES) {
        const auto samples = axisSamples(c.size, c.source, c.multiple);
        ASSERT_EQ(samples.size(), static_cast<std::size_t>(c.size));
        for (int x = 0; x < c.size; ++x) {
            const IdealSample ideal = idealSample(x, c.size, c.source, c.multiple);
            const double weight = ideal.first == ideal.second ? 0.0 : ideal.weight;
            const AxisSample& s = samples[static_cast<std::size_t>(x)];
            ASSERT_LT(s.source + (s.weight != 0 ? 1 : 0), c.source)
                << c.size << " from " << c.source << " x" << c.multiple << ": pixel " << x;
            ASSERT_NEAR(s.weight / 256.0 + (s.source - ideal.first), weight, 0.5 / 256 + 1e-9)
                << c.size << " from " << c.source << " x" << c.multiple << ": pixel " << x;
        }
    }
}

// The drawn picture against linear scaling worked out in floating point,
// at picture sizes that do not divide evenly: every byte within two steps
// (two roundings of the blends and the weights' 256ths).
TEST_F(ScalerTest, DrawsTheFloatingPointPictureAtUnevenSizes) {
    const struct {
        int width, height, prescaleX, prescaleY;
    } sizes[] = {{333, 211, 1, 1}, {640, 401, 1, 2}, {1001, 750, 4, 4},
                 {999, 777, 3, 3}, {641, 251, 3, 2}, {321, 201, 1, 1}};
    for (const auto& size : sizes) {
        const ScreenLayout layout{{0, 0, size.width, size.height}, size.prescaleX, size.prescaleY};
        const int pitch = pitchFor(layout);
        randomFrame();
        randomPalette();
        for (const ScalerPath path : paths()) {
            SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height) + " " +
                         pathName(path));
            PictureScaler scaler(path);
            scaler.setLayout(layout);
            std::vector<std::uint32_t> got = canvas(layout, pitch);
            scaler.draw(frame.data(), palette, got.data(), pitch);
            int worst = 0;
            for (int y = 0; y < size.height; ++y) {
                const IdealSample sy = idealSample(y, size.height, H, size.prescaleY);
                for (int x = 0; x < size.width; ++x) {
                    const IdealSample sx = idealSample(x, size.width, W, size.prescaleX);
                    const std::uint32_t pixel = got[static_cast<std::size_t>(y * pitch + x)];
                    for (int shift = 0; shift < 32; shift += 8) {
                        auto at = [&](int row, int column) {
                            return static_cast<double>(
                                (palette[frame[static_cast<std::size_t>(row * W + column)]] >>
                                 shift) &
                                0xFF);
                        };
                        auto across = [&](int row) {
                            return at(row, sx.first) * (1 - sx.weight) +
                                   at(row, sx.second) * sx.weight;
                        };
                        const double ideal =
                            across(sy.first) * (1 - sy.weight) + across(sy.second) * sy.weight;
                        const int difference = static_cast<int>(std::lround(
                            std::abs(ideal - static_cast<double>((pixel >> shift) & 0xFF))));
                        worst = std::max(worst, difference);
                        ASSERT_LE(difference, 2) << "pixel (" << x << ", " << y << ") byte "
                                                 << shift / 8 << ": ideal " << ideal;
                    }
                }
            }
            EXPECT_GT(worst, 0);  // the blends were compared, not only copies
        }
    }
}

// A scaler that is asked to draw before it has a layout draws nothing, and
// once it has one, its first draw is the whole picture even though the frame,
// the palette and the pixels are those of that first, empty draw.
TEST_F(ScalerTest, AFreshScalerDrawsNothingBeforeItsLayoutAndAllAfter) {
    const ScreenLayout layout = layoutScreen(1001, 750, true, false);
    const int pitch = pitchFor(layout);
    randomFrame();
    randomPalette();
    std::vector<std::uint32_t> expected = canvas(layout, pitch);
    scalePictureReference(frame.data(), palette, layout, expected.data(), pitch);
    for (const ScalerPath path : paths()) {
        SCOPED_TRACE(pathName(path));
        PictureScaler scaler(path);
        std::vector<std::uint32_t> got = canvas(layout, pitch);
        EXPECT_TRUE(scaler.draw(frame.data(), palette, got.data(), pitch).empty());
        EXPECT_TRUE(got == canvas(layout, pitch)) << "a pixel was drawn without a layout";
        scaler.setLayout(layout);
        const std::vector<RowBand> bands = scaler.draw(frame.data(), palette, got.data(), pitch);
        ASSERT_EQ(bands.size(), 1U);
        EXPECT_EQ(bands[0].first, 0);
        EXPECT_EQ(bands[0].end, layout.picture.h);
        EXPECT_TRUE(got == expected);
    }
}

TEST(ScalerRule, BlendRoundsEachByte) {
    EXPECT_EQ(blendPixel(0x00000000, 0xFFFFFFFF, 128), 0x80808080U);
    EXPECT_EQ(blendPixel(0xFF00FF00, 0x00FF00FF, 0), 0xFF00FF00U);
    EXPECT_EQ(blendPixel(0x10203040, 0x50607080, 64), 0x20304050U);
    EXPECT_EQ(blendPixel(0xFFFFFFFF, 0xFFFFFFFF, 255), 0xFFFFFFFFU);
}

}  // namespace
