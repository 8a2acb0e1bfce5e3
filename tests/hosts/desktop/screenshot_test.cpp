// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "hosts/desktop/screenshot.h"

#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <cstdio>
#include <vector>

#include "machine/machine.h"
#include "run/dumps.h"
#include "support/fixtures.h"

namespace {

// Reads back the PNG files that saveScreenshot writes and compares them with the machine's
// picture. Each test first calls paintDisplay to fill the global machine with a known pattern,
// then saves into a directory of its own. readPng decodes a file into a Png, whose zero sizes and
// empty rgb also stand for a file that could not be opened. The expected pixels come from
// screenToRgb on that same machine state, so nothing may repaint between saving and comparing.
struct Png {
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    png_uint_32 perUnitX = 0;  // pHYs
    png_uint_32 perUnitY = 0;
    std::vector<std::uint8_t> rgb;
};

Png readPng(const std::filesystem::path& path) {
    Png result;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return result;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports an error by jumping back here with a nonzero value, which skips the decoding
    // and goes on to the cleanup.
    if (setjmp(png_jmpbuf(png)) == 0) {
        png_init_io(png, file);
        png_read_info(png, info);
        result.width = png_get_image_width(png, info);
        result.height = png_get_image_height(png, info);
        int unit = 0;
        png_get_pHYs(png, info, &result.perUnitX, &result.perUnitY, &unit);
        // Three bytes a pixel: no libpng transforms are set, so the rows must be stored as 8-bit
        // RGB.
        result.rgb.resize(static_cast<std::size_t>(result.width) * result.height * 3);
        for (png_uint_32 y = 0; y < result.height; ++y)
            png_read_row(png, result.rgb.data() + static_cast<std::size_t>(y) * result.width * 3,
                         nullptr);
    }
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    return result;
}

// A picture where every pixel differs from its neighbours, through a palette
// where every register differs.
void paintDisplay() {
    resetMachine();
    // Channels stay within 0 to 63; register 70, for example, gets {6, 17, 57}.
    for (int i = 0; i < 256; ++i)
        machine.palette[i] = {static_cast<std::uint8_t>(i % 64), static_cast<std::uint8_t>(i / 4),
                              static_cast<std::uint8_t>(63 - i % 64)};
    // Indices wrap at 256: x = 100, y = 10 gives 370, stored as 114.
    for (int y = 0; y < DISPLAY_HEIGHT; ++y)
        for (int x = 0; x < DISPLAY_WIDTH; ++x)
            machine.display[y * DISPLAY_WIDTH + x] = static_cast<std::uint8_t>(x * 3 + y * 7);
}

TEST(Screenshot, WritesThePictureAndAFourByThreeCopy) {
    const auto dir = fixtures::freshDirectory("shot");
    paintDisplay();
    const auto saved = saveScreenshot(dir, "shot-frame-7");
    ASSERT_EQ(saved, dir / "shot-frame-7.png");

    std::vector<std::uint8_t> expected(DISPLAY_BYTES * 3);
    screenToRgb(expected.data());
    const Png small = readPng(saved);
    EXPECT_EQ(small.width, 320U);
    EXPECT_EQ(small.height, 200U);
    // 5 wide by 6 tall: 6 pixels per unit across, 5 down.
    EXPECT_EQ(small.perUnitX, 6U);
    EXPECT_EQ(small.perUnitY, 5U);
    EXPECT_EQ(small.rgb, expected);

    const Png big = readPng(dir / "shot-frame-7-4x3.png");
    ASSERT_EQ(big.width, 1600U);
    ASSERT_EQ(big.height, 1200U);
    EXPECT_EQ(big.perUnitX, big.perUnitY);
    // Steps of 7 and 3 share no factor with the 6 by 5 blocks, so the samples reach every offset
    // inside a block without comparing every pixel.
    for (int y = 0; y < 1200; y += 7) {
        for (int x = 0; x < 1600; x += 3) {
            // At x = 12, y = 14 the source is column 2, row 2.
            const std::size_t from = (static_cast<std::size_t>(y / 6) * 320 + x / 5) * 3;
            const std::size_t to = (static_cast<std::size_t>(y) * 1600 + x) * 3;
            for (int c = 0; c < 3; ++c)
                ASSERT_EQ(big.rgb[to + c], expected[from + c]) << x << "," << y;
        }
    }
}

TEST(Screenshot, NeverOverwritesAFileAlreadyThere) {
    const auto dir = fixtures::freshDirectory("shots");
    paintDisplay();
    // The stem taken in full, -2 only as its large copy, -4 only as its
    // small one: two shots of one frame in one second.
    const std::vector<std::uint8_t> mine = {'m', 'i', 'n', 'e'};
    fixtures::writeFile(dir / "s.png", mine);
    fixtures::writeFile(dir / "s-4x3.png", mine);
    fixtures::writeFile(dir / "s-2-4x3.png", mine);
    fixtures::writeFile(dir / "s-4.png", mine);
    EXPECT_EQ(saveScreenshot(dir, "s"), dir / "s-3.png");
    // The first call's own files now hold -3, and -4 is taken, so the next free number is 5.
    EXPECT_EQ(saveScreenshot(dir, "s"), dir / "s-5.png");
    for (const char* name : {"s.png", "s-4x3.png", "s-2-4x3.png", "s-4.png"})
        EXPECT_EQ(fixtures::readFile(dir / name), mine) << name;
    // A number with either name taken is skipped whole, leaving no half pair.
    EXPECT_FALSE(std::filesystem::exists(dir / "s-2.png"));
    EXPECT_FALSE(std::filesystem::exists(dir / "s-4-4x3.png"));
    EXPECT_EQ(readPng(dir / "s-5-4x3.png").width, 1600U);
}

TEST(Screenshot, ReportsADirectoryItCannotWriteTo) {
    const auto dir = fixtures::freshDirectory("noshots") / "missing";
    paintDisplay();
    EXPECT_TRUE(saveScreenshot(dir, "s").empty());
}

}  // namespace
