// The host's scaler against the plain per-pixel rule: on seeded random
// frames and palettes and a table of window sizes, each of its paths (SSE2
// where the build has it, and the portable one) must draw every pixel as
// the rule does, touch nothing outside the picture, and redraw exactly the
// rows that a change of the frame reaches.
#include "hosts/desktop/scaler.h"

#include <gtest/gtest.h>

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
    {320, 240},   {320, 200},   {640, 480},   {640, 400},   {960, 720},   {960, 600},
    {1280, 960},  {1280, 800},  {1600, 1200}, {1920, 1080}, {2560, 1440}, {3840, 2160},
    {641, 481},   {639, 479},   {1001, 750},  {333, 251},   {777, 555},   {1279, 959},
    {1366, 768},  {800, 800},   {3000, 300},  {400, 1600},  {1024, 768},  {2880, 1800},
    {321, 241},   {959, 719},   {1281, 961},  {1440, 900},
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
            const std::vector<RowBand> bands = scaler.draw(frame.data(), palette, got.data(), pitch);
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

TEST(ScalerRule, BlendRoundsEachByte) {
    EXPECT_EQ(blendPixel(0x00000000, 0xFFFFFFFF, 128), 0x80808080U);
    EXPECT_EQ(blendPixel(0xFF00FF00, 0x00FF00FF, 0), 0xFF00FF00U);
    EXPECT_EQ(blendPixel(0x10203040, 0x50607080, 64), 0x20304050U);
    EXPECT_EQ(blendPixel(0xFFFFFFFF, 0xFFFFFFFF, 255), 0xFFFFFFFFU);
}

}  // namespace
