// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

// The 3 x 5 font and text drawing.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "gfx/display.h"

// Glyph patterns for character codes 20h (space) to 5Ah (Z). Bit 3r + k
// (bit 0 least significant) is the pixel in row r (0 top) and column k
// (0 left); set bits take the text colour, clear bits are left alone.
extern const std::array<std::uint16_t, 59> Font3x5;

// A text of up to 255 characters built without touching the heap, so that
// the status line costs the frame loop no allocation.
struct ShortString {
    std::uint8_t length;
    char chars[255];
};

// Appends as much of `text` as fits in 255 characters.
void appendText(ShortString& target, std::string_view text);
std::string_view textOf(const ShortString& text);

// Draws one glyph cell with its top-left pixel at (x, y).
// Kept as the original has it: no clipping at the edges, so a cell past the
// right edge runs on into the next row. Only bytes past the end of the frame
// are left out.
void drawGlyph(Block frame, std::uint16_t x, std::uint8_t y, std::uint8_t colour,
               std::uint16_t pattern);

// The same, one pixel at a time: the plain rule drawGlyph is tested against.
void drawGlyphReference(Block frame, std::uint16_t x, std::uint8_t y, std::uint8_t colour,
                        std::uint16_t pattern);

// Draws a text upper-cased, 4 pixels a character. After each character, an x
// beyond 316 goes back to the text's start and y moves 6 rows down (mod 256).
// Characters without a glyph draw nothing and advance.
void drawText(Block frame, std::uint16_t x, std::uint8_t y, std::uint8_t colour,
              std::string_view text);
