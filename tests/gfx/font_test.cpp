// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "gfx/font.h"

#include <string>

#include "support/machine_fixture.h"

namespace {

// The glyphs drawn out, one row of three pixels a group, written down apart
// from the table of patterns so that a slip in either shows.
const char* const GLYPH_ROWS[59] = {
    "... ... ... ... ...", ".#. .#. .#. ... .#.", "#.# #.# ... ... ...", "#.# ### #.# ### #.#",
    ".## ##. ### .## ##.", "#.. ..# .#. #.. ..#", ".#. #.# .#. #.# .##", "..# ..# .#. ... ...",
    ".#. #.. #.. #.. .#.", ".#. ..# ..# ..# .#.", "#.# .#. ### .#. #.#", "... .#. ### .#. ...",
    "... ... ... .#. #..", "... ... ### ... ...", "... ... ... ... .#.", "... ..# .#. #.. ...",
    ".#. #.# #.# #.# .#.", ".#. ##. .#. .#. .#.", "##. ..# .#. #.. ###", "##. ..# .#. ..# ##.",
    "#.# #.# ### ..# ..#", "### #.. ### ..# ##.", "#.. #.. ### #.# ###", "### ..# .#. .#. .#.",
    "### #.# ### #.# ###", "### #.# ### ..# ..#", "... .#. ... .#. ...", "... .#. ... .#. #..",
    "..# .#. #.. .#. ..#", "... ### ... ### ...", "#.. .#. ..# .#. #..", "##. ..# .#. ... .#.",
    ".#. #.# #.# #.. .##", ".#. #.# ### #.# #.#", "##. #.# ##. #.# ##.", ".## #.. #.. #.. .##",
    "##. #.# #.# #.# ##.", "### #.. ##. #.. ###", "### #.. ##. #.. #..", ".## #.. #.. #.# .##",
    "#.# #.# ### #.# #.#", "### .#. .#. .#. ###", "### .#. .#. .#. #..", "#.# #.# ##. #.# #.#",
    "#.. #.. #.. #.. ###", "#.# ### ### #.# #.#", "#.# ### ### ### #.#", "### #.# #.# #.# ###",
    "### #.# ### #.. #..", "### #.# #.# ### ##.", "### #.# ##. #.# #.#", "### #.. ### ..# ###",
    "### .#. .#. .#. .#.", "#.# #.# #.# #.# ###", "#.# #.# #.# .#. .#.", "#.# #.# #.# ### #.#",
    "#.# #.# .#. #.# #.#", "#.# #.# .#. .#. .#.", "### ..# .#. #.. ###",
};

// Reads a 3 x 5 cell back as text in the form of GLYPH_ROWS, so the two compare as strings. Any
// colour but 0 counts as lit, so the frame must be clear under the cell first. Pixels beyond the
// frame read as 0 and come out as dots.
std::string drawnRows(Block frame, int x, int y) {
    std::string rows;
    for (int r = 0; r < 5; ++r) {
        if (r > 0) rows += ' ';
        for (int k = 0; k < 3; ++k)
            rows += getPixel(frame, static_cast<std::uint16_t>(x + k),
                             static_cast<std::uint16_t>(y + r)) != 0
                        ? '#'
                        : '.';
    }
    return rows;
}

int countSet(Block frame) {
    int count = 0;
    for (int i = 0; i < 64000; ++i) count += frame->bytes[i] != 0;
    return count;
}

}  // namespace

using FontTest = GameTest;

TEST_F(FontTest, EveryGlyphDrawsAsWrittenDown) {
    // The 59 glyphs run from the space, 0x20, to 'Z', 0x5A.
    for (int c = 0; c < 59; ++c) {
        // Needed for each glyph, as drawGlyph writes only the lit pixels and the last glyph would
        // show through.
        clearFrame(backBuffer);
        drawGlyph(backBuffer, 40, 40, 5, Font3x5[c]);
        EXPECT_EQ(drawnRows(backBuffer, 40, 40), GLYPH_ROWS[c])
            << "character " << static_cast<char>(0x20 + c);
        // Five rows of three pixels use 15 bits, so the top bit stays clear.
        EXPECT_EQ(Font3x5[c] & 0x8000, 0);
    }
}

TEST_F(FontTest, DigitOneSetsExactlyItsPixels) {
    fillBytes(backBuffer, 0, 64000, 2);
    // Bit 3 * row + column stands for a pixel, from the lowest bit up. 0x249A in groups of three
    // from the low end is 010, 011, 010, 010, 010; the second group has bits 3 and 4 set, which
    // light columns 10 and 11 of row 21.
    drawGlyph(backBuffer, 10, 20, 5, 0x249A);
    const int lit[6][2] = {{11, 20}, {10, 21}, {11, 21}, {11, 22}, {11, 23}, {11, 24}};
    int fives = 0;
    for (int i = 0; i < 64000; ++i) fives += backBuffer->bytes[i] == 5;
    EXPECT_EQ(fives, 6);
    for (const auto& p : lit) EXPECT_EQ(getPixel(backBuffer, p[0], p[1]), 5);
    // An unlit pixel of the cell keeps the background, which is 2 rather than 0 so that erasing it
    // would show.
    EXPECT_EQ(getPixel(backBuffer, 10, 20), 2);
}

TEST_F(FontTest, TextIsUpperCasedAndAdvancesFourPixels) {
    drawText(backBuffer, 1, 7, 5, "score : ");
    EXPECT_EQ(drawnRows(backBuffer, 1, 7), GLYPH_ROWS['S' - 0x20]);
    EXPECT_EQ(drawnRows(backBuffer, 5, 7), GLYPH_ROWS['C' - 0x20]);
    // The colon is character 6 counting from 0, so it stands at 1 + 6 * 4 = 25.
    EXPECT_EQ(drawnRows(backBuffer, 25, 7), GLYPH_ROWS[':' - 0x20]);
    clearFrame(workBuffer);
    drawText(workBuffer, 1, 7, 5, "SCORE : ");
    for (int i = 0; i < 64000; ++i) ASSERT_EQ(backBuffer->bytes[i], workBuffer->bytes[i]);

    clearFrame(backBuffer);
    clearFrame(workBuffer);
    drawText(backBuffer, 30, 30, 3, "bonne chance !!");
    drawText(workBuffer, 30, 30, 3, "BONNE CHANCE !!");
    for (int i = 0; i < 64000; ++i) ASSERT_EQ(backBuffer->bytes[i], workBuffer->bytes[i]);
}

TEST_F(FontTest, EmptyTextAndCharactersWithoutGlyphsDrawNothing) {
    drawText(backBuffer, 10, 10, 5, "");
    // These codes lie above 'Z'. The backquote comes just before 'a': if upper-casing moved it
    // down by 0x20 it would become '@', which has a glyph. Where char is signed, \x80 and \xff are
    // negative, so they try the lower end of the range as well.
    drawText(backBuffer, 10, 10, 5, "[]^_`{|}~\x7f\x80\xff");
    EXPECT_EQ(countSet(backBuffer), 0);
    // ... but they advance like any other character.
    drawText(backBuffer, 10, 10, 5, "~A");
    EXPECT_EQ(drawnRows(backBuffer, 14, 10), GLYPH_ROWS['A' - 0x20]);
}

TEST_F(FontTest, TextWrapsAfterXPassesThreeHundredSixteen) {
    drawText(backBuffer, 308, 20, 5, "ABCD");
    EXPECT_EQ(drawnRows(backBuffer, 308, 20), GLYPH_ROWS['A' - 0x20]);
    EXPECT_EQ(drawnRows(backBuffer, 312, 20), GLYPH_ROWS['B' - 0x20]);
    EXPECT_EQ(drawnRows(backBuffer, 316, 20), GLYPH_ROWS['C' - 0x20]);
    // After 'C' x becomes 320, past 316, so the text goes back to its starting column, not to 0,
    // and down 6 rows.
    EXPECT_EQ(drawnRows(backBuffer, 308, 26), GLYPH_ROWS['D' - 0x20]);
    // The cell at 316 covers columns 316 to 318, so the last column stays empty.
    for (int y = 0; y < 200; ++y) EXPECT_EQ(getPixel(backBuffer, 319, y), 0);

    clearFrame(backBuffer);
    // The start is already past 316, yet the first 8 belongs on row 10: the wrap follows a
    // character and does not come before it.
    drawText(backBuffer, 317, 10, 5, "888");
    // Each character starts 6 rows below the last; the 3-pixel cell at 317
    // runs to column 319.
    for (int n = 0; n < 3; ++n)
        EXPECT_EQ(drawnRows(backBuffer, 317, 10 + 6 * n), GLYPH_ROWS['8' - 0x20]);
}

TEST_F(FontTest, GlyphsNearTheEndOfTheFrameWriteNothingOutside) {
    // A cell at row 199 reaches past the buffer: only the bytes inside it
    // are written. A text at row 250 lies wholly past it and writes nothing.
    drawGlyph(backBuffer, 318, 199, 5, 0x7FFF);
    // All 15 pixels of the pattern are lit. The first two fall on offsets 63998 and 63999, and the
    // third would be 64000, one past the end.
    EXPECT_EQ(getPixel(backBuffer, 318, 199), 5);
    EXPECT_EQ(getPixel(backBuffer, 319, 199), 5);
    drawText(backBuffer, 0, 250, 5, "8");
    // Still the two glyph pixels alone. Row 250 starts at offset 80000; cut to 16 bits that would
    // be 14464, inside the frame, and the text would be counted here.
    EXPECT_EQ(countSet(backBuffer), 2);
}

TEST(ShortStringTest, AppendStopsAtTwoHundredFiftyFiveCharacters) {
    ShortString text{};
    // 45 of the 300 characters are dropped. A length kept modulo 256 would come out as 44 instead
    // of 255.
    appendText(text, std::string(300, 'x'));
    EXPECT_EQ(text.length, 255);
    EXPECT_EQ(textOf(text).size(), 255U);
}
