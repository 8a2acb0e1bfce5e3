// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "gfx/sprites.h"

#include <cstring>

#include "machine/machine.h"
#include "support/machine_fixture.h"

using fixtures::Picture;
using fixtures::solid;

namespace {

// The colour of pixel (c, r) of `numbered`: never 0, and the same for no
// two pixels but the first and the last.
int numberAt(int c, int r) { return (c + 16 * r) % 255 + 1; }

// Pixels are stored row by row, so index i is column i % 16 of row i / 16. Because each value
// tells where it came from, a test can see which part of the picture was drawn, not just how much.
Picture numbered() {
    Picture picture = solid(1);
    for (int i = 0; i < 256; ++i)
        picture.pixels[i] = static_cast<std::uint8_t>(numberAt(i % 16, i / 16));
    return picture;
}

// Counts the pixels that are not 0, so the result equals the pixels drawn only on a cleared frame
// and with a picture that has no 0 in it.
int countSet(Block frame) {
    int count = 0;
    for (int i = 0; i < 64000; ++i) count += frame->bytes[i] != 0;
    return count;
}

}  // namespace

// Slot 1 holds the numbered picture in each of these tests; other slots are filled by the test
// that needs them.
class DrawImageTest : public GameTest {
   protected:
    void SetUp() override {
        GameTest::SetUp();
        setImage(1, numbered());
    }
};

TEST_F(DrawImageTest, ClipsToTheFrame) {
    struct Case {
        std::int16_t x, y;
        int pixels;
    };
    // The count is visible columns times visible rows. At (310, -10) columns 310 to 319 and rows 0
    // to 5 remain, so 10 * 6 = 60; at (-15, 5) one column of 16 rows remains.
    const Case cases[] = {
        {-16, 5, 0}, {-15, 5, 16},    {319, 199, 1},  {320, 0, 0},    {0, 200, 0},
        {0, 0, 256}, {304, 184, 256}, {310, -10, 60}, {-32768, 0, 0}, {32767, 32767, 0},
    };
    for (const Case& c : cases) {
        clearFrame(backBuffer);
        drawImage(backBuffer, 1, c.x, c.y);
        EXPECT_EQ(countSet(backBuffer), c.pixels) << c.x << "," << c.y;
    }
}

TEST_F(DrawImageTest, PartlyVisiblePicturesShowTheirRightPixels) {
    // With the left edge at -15, the picture's column 15 lands on frame column 0 and nothing
    // reaches column 1.
    drawImage(backBuffer, 1, -15, 5);
    for (int r = 0; r < 16; ++r) EXPECT_EQ(getPixel(backBuffer, 0, 5 + r), numberAt(15, r));
    EXPECT_EQ(getPixel(backBuffer, 1, 5), 0);
    clearFrame(backBuffer);
    drawImage(backBuffer, 1, 319, 199);
    EXPECT_EQ(getPixel(backBuffer, 319, 199), 1);
}

TEST_F(DrawImageTest, HotspotShiftsThePicture) {
    Picture centred = numbered();
    centred.hotspotX = 8;
    centred.hotspotY = 8;
    setImage(2, centred);
    // The hotspot lands on the given position, so the corner goes to (-8, -8) and only the lower
    // right 8 by 8 pixels are left, starting with the picture's (8, 8).
    drawImage(backBuffer, 2, 0, 0);
    EXPECT_EQ(countSet(backBuffer), 64);
    EXPECT_EQ(getPixel(backBuffer, 0, 0), numberAt(8, 8));
    EXPECT_EQ(getPixel(backBuffer, 7, 7), numberAt(15, 15));

    Picture offset = numbered();
    offset.hotspotX = 3;
    offset.hotspotY = 2;
    setImage(3, offset);
    // The last two positions also clip: (1, 1) puts the corner at (-2, -1), and (318, 198) puts it
    // at (315, 196), leaving 5 columns and 4 rows.
    for (const auto& [x, y] : {std::pair<int, int>{50, 60}, {1, 1}, {318, 198}}) {
        clearFrame(backBuffer);
        clearFrame(workBuffer);
        drawImage(backBuffer, 3, static_cast<std::int16_t>(x), static_cast<std::int16_t>(y));
        drawImage(workBuffer, 1, static_cast<std::int16_t>(x - 3),
                  static_cast<std::int16_t>(y - 2));
        EXPECT_EQ(std::memcmp(backBuffer->bytes, workBuffer->bytes, 64000), 0) << x << "," << y;
    }
}

TEST_F(DrawImageTest, HotspotSubtractionWrapsInSixteenBits) {
    // -32768 - 1 wraps to 32767, which lies far to the right: nothing drawn.
    Picture picture = numbered();
    picture.hotspotX = 1;
    setImage(2, picture);
    drawImage(backBuffer, 2, -32768, 0);
    EXPECT_EQ(countSet(backBuffer), 0);
    // Hotspot 255 at x 100 puts the picture at -155, wholly off the left edge.
    picture.hotspotX = 255;
    setImage(3, picture);
    drawImage(backBuffer, 3, 100, 0);
    EXPECT_EQ(countSet(backBuffer), 0);
}

TEST_F(DrawImageTest, ZeroPixelsAreTransparent) {
    // A background other than 0 tells a skipped pixel from one that was drawn as 0.
    fillBytes(backBuffer, 0, 64000, 77);
    setImage(2, solid(0));
    drawImage(backBuffer, 2, 10, 10);
    EXPECT_EQ(getPixel(backBuffer, 10, 10), 77);
    Picture holed = solid(5);
    holed.pixels[17] = 0;  // (1, 1)
    setImage(3, holed);
    drawImage(backBuffer, 3, 10, 10);
    EXPECT_EQ(getPixel(backBuffer, 10, 10), 5);
    EXPECT_EQ(getPixel(backBuffer, 11, 11), 77);
}

TEST_F(DrawImageTest, PicturesTallerThanTheFrameStayInside) {
    setImage(2, solid(6, 255, 255));
    // Columns 100 to 319 are covered, which is 220, and rows -30 to 224 span all 200 rows of the
    // frame.
    drawImage(backBuffer, 2, 100, -30);
    EXPECT_EQ(countSet(backBuffer), 200 * 220);
    // Only the picture's last pixel, (254, 254), falls on the frame. The draw before began at
    // column 100, so (0, 0) was still 0 until now.
    drawImage(backBuffer, 2, -254, -254);
    EXPECT_EQ(getPixel(backBuffer, 0, 0), 6);
}

TEST_F(DrawImageTest, UndrawablePicturesDrawNothing) {
    // An empty slot, numbers outside 1..1000, a block too short for its
    // own size, and pictures of width or height 0.
    Block shortBlock = allocateBlock(6 + 100);
    // Bytes 4 and 5 are the width and height: 16 * 16 needs 256 pixels, but only 100 follow the
    // header.
    const std::uint8_t header[6] = {0, 0, 0, 0, 16, 16};
    std::memcpy(shortBlock->bytes, header, 6);
    std::memset(shortBlock->bytes + 6, 9, 100);
    ImageTable[4] = shortBlock;
    setImage(5, solid(9, 0, 16));
    setImage(6, solid(9, 16, 0));
    for (std::uint16_t image : {0, 2, 4, 5, 6, 1001, 65535}) drawImage(backBuffer, image, 10, 10);
    EXPECT_EQ(countSet(backBuffer), 0);
}

TEST_F(DrawImageTest, FastPathMatchesThePlainRule) {
    // A fixed seed repeats the same pictures on every run. The low 8 bits are dropped because they
    // repeat after few steps in a generator of this kind.
    std::uint32_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 1103515245U + 12345U;
        return seed >> 8;
    };
    for (int round = 0; round < 300; ++round) {
        // Sizes run from 0 to 39, so empty pictures occur too, and a hotspot of up to 19 can lie
        // outside a small picture.
        Picture picture = solid(0, static_cast<std::uint8_t>(next() % 40),
                                static_cast<std::uint8_t>(next() % 40));
        picture.hotspotX = static_cast<std::uint8_t>(next() % 20);
        picture.hotspotY = static_cast<std::uint8_t>(next() % 20);
        for (auto& pixel : picture.pixels)
            pixel = next() % 3 == 0 ? 0 : static_cast<std::uint8_t>(next());
        setImage(7, picture);
        // x runs from -40 to 359 and y from -40 to 239, so pictures cross or miss each edge of the
        // frame.
        const auto x = static_cast<std::int16_t>(static_cast<int>(next() % 400) - 40);
        const auto y = static_cast<std::int16_t>(static_cast<int>(next() % 280) - 40);
        fillBytes(backBuffer, 0, 64000, 3);
        fillBytes(workBuffer, 0, 64000, 3);
        drawImage(backBuffer, 7, x, y);
        drawImageReference(workBuffer, 7, x, y);
        ASSERT_EQ(std::memcmp(backBuffer->bytes, workBuffer->bytes, 64000), 0)
            << "round " << round << " at " << x << "," << y;
        // The slot is filled anew each round, so its block is given back here and the slot
        // cleared, leaving no pointer to released memory.
        releaseBlock(ImageTable[7]);
        ImageTable[7] = nullptr;
    }
}

using SpriteTest = GameTest;

TEST_F(SpriteTest, RecordLayoutAndOperations) {
    initSprite(3, -2, 300, 0x1234);
    // Words are stored low byte first: picture 0x1234, x -2 as 0xFFFE, y 300 as 0x012C. Two zero
    // velocities follow, then the flags with the visible bit set.
    const std::uint8_t expected[9] = {0x34, 0x12, 0xFE, 0xFF, 0x2C, 0x01, 0, 0, 1};
    EXPECT_EQ(std::memcmp(SpriteTable[3]->bytes, expected, 9), 0);
    EXPECT_TRUE(isSpriteVisible(3));
    EXPECT_EQ(spriteX(3), -2);
    EXPECT_EQ(spriteY(3), 300);
    setSpriteVelocity(3, -1, 5);
    EXPECT_EQ(SpriteTable[3]->bytes[6], 0xFF);
    EXPECT_EQ(SpriteTable[3]->bytes[7], 5);
}

TEST_F(SpriteTest, PositionAndPictureAloneDoNotShowASprite) {
    setSpritePosition(4, 10, 10);
    setSpriteImage(4, 1);
    EXPECT_FALSE(isSpriteVisible(4));
    // The picture exists, so the blank pixel below comes from the sprite being invisible and not
    // from an empty slot.
    setImage(1, solid(8));
    presentFrame();
    EXPECT_EQ(getPixel(screenBuffer, 10, 10), 0);
}

TEST_F(SpriteTest, MoveSpritesWrapsInSixteenBits) {
    initSprite(1, 32767, -32768, 1);
    setSpriteVelocity(1, 1, -1);
    setSpriteVelocity(2, 3, 4);  // invisible sprites move too
    moveSprites();
    EXPECT_EQ(spriteX(1), -32768);
    EXPECT_EQ(spriteY(1), 32767);
    EXPECT_EQ(spriteX(2), 3);
    EXPECT_EQ(spriteY(2), 4);
}

TEST_F(SpriteTest, PresentFrameLaysSpriteOneOnTopAndLeavesTheBackBuffer) {
    setImage(1, solid(11));
    setImage(2, solid(22));
    fillBytes(backBuffer, 0, 64000, 5);
    // The sprites cover 100 to 115 and 108 to 123 both ways: (110, 110) lies in both and must show
    // sprite 1, while (120, 120) lies in sprite 2 alone.
    initSprite(1, 100, 100, 1);
    initSprite(2, 108, 108, 2);
    presentFrame();
    EXPECT_EQ(getPixel(screenBuffer, 110, 110), 11);
    EXPECT_EQ(getPixel(screenBuffer, 120, 120), 22);
    EXPECT_EQ(getPixel(screenBuffer, 0, 0), 5);
    EXPECT_EQ(std::memcmp(screenBuffer->bytes, workBuffer->bytes, 64000), 0);
    for (int i = 0; i < 64000; ++i) ASSERT_EQ(backBuffer->bytes[i], 5);
}

// Results are kept to 16 bits, so 2 to the 16th gives 0 and 3 to the 11th gives 177147 - 2 * 65536
// = 46075. Bit 16 lies outside the word: testing it gives 0 and setting it changes nothing.
TEST(BitOperations, PowerTestBitAndSetBit) {
    EXPECT_EQ(power(2, 0), 1);
    EXPECT_EQ(power(2, 15), 32768);
    EXPECT_EQ(power(2, 16), 0);
    EXPECT_EQ(power(3, 11), 177147 % 65536);
    EXPECT_EQ(testBit(0xFFFF, 16), 0);
    EXPECT_EQ(testBit(0x8000, 15), 1);
    EXPECT_EQ(testBit(0x8000, 14), 0);
    EXPECT_EQ(setBit(0x1234, 16, true), 0x1234);
    EXPECT_EQ(setBit(5, 0, true), 5);
    EXPECT_EQ(setBit(5, 0, false), 4);
    EXPECT_EQ(setBit(4, 0, true), 5);
    EXPECT_EQ(setBit(0, 15, true), 0x8000);
}
