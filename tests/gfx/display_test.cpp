// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "gfx/display.h"

#include <cstring>

#include "core/game_state.h"
#include "gfx/sprites.h"
#include "machine/machine.h"
#include "support/machine_fixture.h"

using DisplayTest = GameTest;

TEST_F(DisplayTest, InitGraphicsLeavesEverythingZeroAndEmpty) {
    EXPECT_TRUE(machine.graphicsMode);
    EXPECT_TRUE(machine.mouseReset);
    // The screen frame has no memory of its own: it points straight at the display, so a write to
    // it is a write to the display.
    EXPECT_EQ(screenBuffer->bytes, machine.display.data());
    for (Block frame : {screenBuffer, backBuffer, workBuffer}) {
        ASSERT_EQ(frame->size, 64000);
        for (int i = 0; i < 64000; ++i) ASSERT_EQ(frame->bytes[i], 0);
    }
    for (int sprite : {1, 100}) {
        ASSERT_EQ(SpriteTable[sprite]->size, 30);
        for (int i = 0; i < 30; ++i) EXPECT_EQ(SpriteTable[sprite]->bytes[i], 0);
    }
    EXPECT_EQ(ImageTable[1], nullptr);
    EXPECT_EQ(ImageTable[1000], nullptr);
}

// The fixture's graphics are taken down and set up again over a display full of 7s. The framework
// calls TearDown once more after the body, so initGraphics must have run in between.
TEST_F(DisplayTest, InitGraphicsClearsDisplayMemoryLeftFromBefore) {
    machine.display.fill(7);
    TearDown();
    initGraphics();
    EXPECT_EQ(getPixel(screenBuffer, 160, 100), 0);
}

// Coordinates are passed as 16-bit unsigned values, so -1 arrives as 65535 and -32768 as 32768,
// both beyond the frame. Each axis needs its own limit: (320, 0) taken as a plain offset would be
// 320, which is pixel (0, 1).
TEST_F(DisplayTest, PixelsOutsideTheFrameAreNeitherWrittenNorRead) {
    struct Case {
        int x, y;
        bool inside;
    };
    const Case cases[] = {{0, 0, true},       {319, 199, true},     {320, 0, false},
                          {0, 200, false},    {-1, 5, false},       {5, -1, false},
                          {-32768, 0, false}, {65535, 65535, false}};
    for (const Case& c : cases) {
        clearFrame(backBuffer);
        const auto x = static_cast<std::uint16_t>(c.x);
        const auto y = static_cast<std::uint16_t>(c.y);
        putPixel(backBuffer, x, y, 9);
        int written = 0;
        // The whole frame is searched, so a pixel that wrapped round to some other place is
        // counted too.
        for (int i = 0; i < 64000; ++i) written += backBuffer->bytes[i] == 9;
        EXPECT_EQ(written, c.inside ? 1 : 0) << c.x << "," << c.y;
        EXPECT_EQ(getPixel(backBuffer, x, y), c.inside ? 9 : 0) << c.x << "," << c.y;
    }
    putPixel(backBuffer, 319, 199, 4);
    // 199 * 320 + 319 = 63999, the last byte of the frame.
    EXPECT_EQ(backBuffer->bytes[63999], 4);
    backBuffer->bytes[0] = 8;
    EXPECT_EQ(getPixel(backBuffer, 0, 0), 8);
}

// 261 is 0x0105, so the low byte 05h comes first. Reading and writing are each checked against
// single bytes, because a pair of routines with the same wrong order would still agree with each
// other.
TEST_F(DisplayTest, WordsAreLittleEndianAtEvenAndOddOffsets) {
    Block block = allocateBlock(8);
    for (std::uint16_t k : {2, 3}) {
        fillBytes(block, 0, 8, 0);
        block->bytes[k] = 0x05;
        block->bytes[k + 1] = 0x01;
        EXPECT_EQ(peekWord(block, k), 261);
        fillBytes(block, 0, 8, 0);
        pokeWord(block, k, 261);
        EXPECT_EQ(block->bytes[k], 0x05);
        EXPECT_EQ(block->bytes[k + 1], 0x01);
    }
    releaseBlock(block);
}

TEST_F(DisplayTest, BlocksKeepEveryAccessInside) {
    EXPECT_EQ(allocateBlock(0), nullptr);
    Block block = allocateBlock(4);
    fillBytes(block, 0, 4, 3);
    fillBytes(block, 1, 0, 9);  // a count of 0 writes nothing
    EXPECT_EQ(block->bytes[1], 3);
    fillBytes(block, 2, 100, 6);  // only the two bytes that exist
    EXPECT_EQ(block->bytes[1], 3);
    EXPECT_EQ(block->bytes[3], 6);
    // Offset 4 is one past the end, so this write is dropped and the read of it below gives 0.
    pokeByte(block, 4, 1);
    pokeWord(block, 3, 0xABCD);  // low byte lands, high byte would be outside
    EXPECT_EQ(block->bytes[3], 0xCD);
    EXPECT_EQ(peekByte(block, 4), 0);
    // The missing high byte counts as 0.
    EXPECT_EQ(peekWord(block, 3), 0x00CD);
    EXPECT_EQ(peekByte(nullptr, 0), 0);
    pokeByte(nullptr, 0, 1);
    releaseBlock(block);
}

TEST_F(DisplayTest, CopyFrameCopiesAllBytesAndLeavesTheSource) {
    // Multiplying by 7 gives neighbouring bytes different values, so a copy shifted by one byte
    // would fail. The last byte is 63999 * 7 = 447993, or 249 in its low 8 bits.
    for (int i = 0; i < 64000; ++i) backBuffer->bytes[i] = static_cast<std::uint8_t>(i * 7);
    copyFrame(backBuffer, workBuffer);
    EXPECT_EQ(std::memcmp(backBuffer->bytes, workBuffer->bytes, 64000), 0);
    EXPECT_EQ(backBuffer->bytes[63999], static_cast<std::uint8_t>(63999 * 7));
    clearFrame(workBuffer);
    EXPECT_EQ(workBuffer->bytes[63999], 0);
}

TEST_F(DisplayTest, PaletteEntriesPassThroughUnscaled) {
    // 70 lies above 63, the largest six-bit value, and must arrive neither clamped nor masked.
    setPaletteEntry(200, 63, 1, 70);
    EXPECT_EQ(machine.palette[200][0], 63);
    EXPECT_EQ(machine.palette[200][1], 1);
    EXPECT_EQ(machine.palette[200][2], 70);
}
