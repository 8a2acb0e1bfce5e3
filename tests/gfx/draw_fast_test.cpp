// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

// The fast drawing routines against the plain rules they keep: on seeded
// random pictures, positions and clip cases, the fast one must leave every
// byte of the frame as the plain one does.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "gfx/display.h"
#include "gfx/font.h"
#include "gfx/pixel_groups.h"
#include "gfx/sprites.h"
#include "support/machine_fixture.h"

namespace {

class DrawFastTest : public GameTest {
   protected:
    std::mt19937 random{20240611};

    std::uint32_t next(std::uint32_t bound) { return static_cast<std::uint32_t>(random() % bound); }

    void fillFrames() {
        for (int i = 0; i < DISPLAY_BYTES; ++i)
            backBuffer->bytes[i] = static_cast<std::uint8_t>(next(256));
        std::memcpy(workBuffer->bytes, backBuffer->bytes, DISPLAY_BYTES);
    }

    fixtures::Picture randomPicture(int width, int height, std::uint32_t holeChance) {
        return fixtures::randomPicture(random, width, height, holeChance);
    }

    // Draws with both routines, one into each frame; true when the fast one
    // changed the frame.
    bool drawBoth(std::uint16_t image, std::int16_t x, std::int16_t y) {
        const bool before = std::memcmp(backBuffer->bytes, workBuffer->bytes, DISPLAY_BYTES) == 0;
        EXPECT_TRUE(before);
        std::uint8_t probe[DISPLAY_BYTES];
        std::memcpy(probe, backBuffer->bytes, DISPLAY_BYTES);
        drawImage(backBuffer, image, x, y);
        drawImageReference(workBuffer, image, x, y);
        return std::memcmp(probe, backBuffer->bytes, DISPLAY_BYTES) != 0;
    }

    bool framesEqual() const {
        return std::memcmp(backBuffer->bytes, workBuffer->bytes, DISPLAY_BYTES) == 0;
    }
};

struct ClipCase {
    int width;
    int height;
    int hotspotX;
    int hotspotY;
    int x;
    int y;
};

// Every edge and corner of the frame, pictures narrower than each group
// width the fast path uses, wider than 16 and wider than 32, the hotspot's
// 16-bit wrap, and pictures taller than the frame.
constexpr ClipCase CLIP_CASES[] = {
    {16, 16, 0, 0, 0, 0},       {16, 16, 0, 0, 304, 184},   {16, 16, 0, 0, -15, 5},
    {16, 16, 0, 0, -16, 5},     {16, 16, 0, 0, 319, 199},   {16, 16, 0, 0, 320, 0},
    {16, 16, 0, 0, 0, 200},     {16, 16, 8, 8, 0, 0},       {16, 16, 3, 2, 100, 50},
    {16, 16, 0, 0, 311, 193},   {16, 16, 0, 0, -5, -9},     {1, 1, 0, 0, 0, 0},
    {3, 5, 0, 0, 317, 195},     {4, 4, 0, 0, 316, 10},      {5, 7, 0, 0, 315, 10},
    {7, 3, 0, 0, -2, 10},       {8, 8, 0, 0, 312, 192},     {9, 2, 0, 0, 311, 2},
    {15, 15, 0, 0, -1, -1},     {17, 3, 0, 0, 303, 0},      {31, 4, 0, 0, -7, 0},
    {32, 4, 0, 0, 290, 0},      {33, 9, 0, 0, 1, 1},        {255, 255, 0, 0, -100, -30},
    {255, 255, 255, 255, 0, 0}, {255, 1, 0, 0, 65, 0},      {200, 3, 10, 0, 32767, 5},
    {20, 20, 30, 0, -32768, 5}, {20, 20, 0, 40, 7, -32760}, {0, 16, 0, 0, 10, 10},
    {16, 0, 0, 0, 10, 10},
};

TEST_F(DrawFastTest, DrawImageMatchesThePlainRuleAtEveryEdge) {
    fillFrames();
    for (const ClipCase& c : CLIP_CASES) {
        fixtures::Picture picture = randomPicture(c.width, c.height, 100);
        picture.hotspotX = static_cast<std::uint8_t>(c.hotspotX);
        picture.hotspotY = static_cast<std::uint8_t>(c.hotspotY);
        setImage(7, picture);
        drawBoth(7, static_cast<std::int16_t>(c.x), static_cast<std::int16_t>(c.y));
        ASSERT_TRUE(framesEqual()) << c.width << "x" << c.height << " hotspot (" << c.hotspotX
                                   << ", " << c.hotspotY << ") at (" << c.x << ", " << c.y << ")";
        releaseBlock(ImageTable[7]);
        ImageTable[7] = nullptr;
    }
}

TEST_F(DrawFastTest, DrawImageMatchesThePlainRuleOnRandomPictures) {
    fillFrames();
    int changed = 0;
    for (int n = 0; n < 3000; ++n) {
        const bool large = next(8) == 0;
        const int width = static_cast<int>(large ? next(256) : next(40));
        const int height = static_cast<int>(large ? next(256) : next(40));
        // All holes, none, or scattered.
        static constexpr std::uint32_t HOLES[] = {0, 128, 256, 30};
        fixtures::Picture picture = randomPicture(width, height, HOLES[next(4)]);
        if (next(2) == 0) {
            picture.hotspotX = static_cast<std::uint8_t>(next(256));
            picture.hotspotY = static_cast<std::uint8_t>(next(256));
        }
        setImage(7, picture);
        const bool anywhere = next(16) == 0;
        const auto x = static_cast<std::int16_t>(anywhere ? next(65536) : next(700) - 300);
        const auto y = static_cast<std::int16_t>(anywhere ? next(65536) : next(500) - 250);
        if (drawBoth(7, x, y)) ++changed;
        ASSERT_TRUE(framesEqual()) << "case " << n << ": " << width << "x" << height << " hotspot ("
                                   << int{picture.hotspotX} << ", " << int{picture.hotspotY}
                                   << ") at (" << x << ", " << y << ")";
        releaseBlock(ImageTable[7]);
        ImageTable[7] = nullptr;
    }
    // The cases must draw, or the comparison proves nothing.
    EXPECT_GT(changed, 300);
}

// drawImage tells a whole cell by the block's length and header alone: each
// length around a 16 x 16 picture's 262 bytes, with headers of that size and
// of others the same length could hold, inside the frame and at its edges.
TEST_F(DrawFastTest, DrawImageMatchesThePlainRuleForEveryBlockLengthAroundACell) {
    fillFrames();
    constexpr int LENGTHS[] = {6, 7, 255, 261, 262, 263, 300, 1000};
    constexpr std::uint8_t EXTENTS[][2] = {{16, 16}, {16, 15}, {15, 16}, {17, 15},
                                           {13, 20}, {0, 16},  {16, 0},  {1, 255}};
    constexpr std::int16_t PLACES[][2] = {{100, 50},  {0, 0},   {304, 184}, {305, 100},
                                          {100, 185}, {-1, 50}, {50, -1},   {319, 199}};
    int changed = 0;
    for (const int length : LENGTHS) {
        for (const auto& extent : EXTENTS) {
            for (const auto& place : PLACES) {
                Block block = allocateBlock(static_cast<std::uint16_t>(length));
                for (int i = 0; i < length; ++i)
                    block->bytes[i] = static_cast<std::uint8_t>(next(3) == 0 ? 0 : next(256));
                block->bytes[IMAGE_HOTSPOT_X] = static_cast<std::uint8_t>(next(2));
                block->bytes[IMAGE_HOTSPOT_Y] = static_cast<std::uint8_t>(next(2));
                block->bytes[IMAGE_WIDTH] = extent[0];
                block->bytes[IMAGE_HEIGHT] = extent[1];
                releaseBlock(ImageTable[7]);
                ImageTable[7] = block;
                if (drawBoth(7, place[0], place[1])) ++changed;
                ASSERT_TRUE(framesEqual())
                    << "block of " << length << " bytes, " << int{extent[0]} << "x"
                    << int{extent[1]} << " at (" << place[0] << ", " << place[1] << ")";
            }
        }
    }
    releaseBlock(ImageTable[7]);
    ImageTable[7] = nullptr;
    EXPECT_GT(changed, 100);
}

TEST_F(DrawFastTest, DrawGlyphMatchesThePlainRule) {
    fillFrames();
    // Every glyph of the font, then random patterns; positions all over the
    // frame and past its end, where only the bytes inside may be written.
    for (int n = 0; n < 4000; ++n) {
        const std::uint16_t pattern = n < static_cast<int>(Font3x5.size())
                                          ? Font3x5[n]
                                          : static_cast<std::uint16_t>(next(0x8000));
        const bool edge = next(4) == 0;
        const auto x = static_cast<std::uint16_t>(edge ? 300 + next(40) : next(320));
        const auto y = static_cast<std::uint8_t>(edge ? 190 + next(66) : next(196));
        const auto colour = static_cast<std::uint8_t>(next(256));
        drawGlyph(backBuffer, x, y, colour, pattern);
        drawGlyphReference(workBuffer, x, y, colour, pattern);
        ASSERT_TRUE(framesEqual())
            << "pattern " << pattern << " at (" << x << ", " << int{y} << ")";
    }
}

// The word sums behind the portable path: FFh exactly in the zero bytes.
TEST(PixelGroups, HolesMarkExactlyTheZeroBytes) {
    std::mt19937_64 random(99);
    for (int n = 0; n < 20000; ++n) {
        std::uint64_t v = random();
        // Zero some bytes, and give others the values next to the edges.
        for (int k = 0; k < 8; ++k) {
            static constexpr std::uint64_t SPECIAL[] = {0x00, 0x01, 0x7F, 0x80, 0x81, 0xFF};
            const std::uint64_t pick = random() % 12;
            if (pick < 6) v = (v & ~(0xFFULL << (8 * k))) | (SPECIAL[pick] << (8 * k));
        }
        std::uint64_t expected = 0;
        for (int k = 0; k < 8; ++k)
            if (((v >> (8 * k)) & 0xFF) == 0) expected |= 0xFFULL << (8 * k);
        ASSERT_EQ(groups::holes64(v), expected) << std::hex << v;
        const auto low = static_cast<std::uint32_t>(v);
        ASSERT_EQ(groups::holes32(low), static_cast<std::uint32_t>(expected)) << std::hex << low;
    }
}

}  // namespace
