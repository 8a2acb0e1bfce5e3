// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "gfx/font.h"

#include <cstring>

const std::array<std::uint16_t, 59> Font3x5 = {
    0x0000, 0x2092, 0x002D, 0x5F7D, 0x3DDE, 0x42A1, 0x6AAA, 0x00A4,  // space ! " # $ % & '
    0x224A, 0x2922, 0x55D5, 0x05D0, 0x1400, 0x01C0, 0x2000, 0x02A0,  // ( ) * + , - . /
    0x2B6A, 0x249A, 0x72A3, 0x38A3, 0x49ED, 0x39CF, 0x7BC9, 0x24A7,  // 0 1 2 3 4 5 6 7
    0x7BEF, 0x49EF, 0x0410, 0x1410, 0x4454, 0x0E38, 0x1511, 0x20A3,  // 8 9 : ; < = > ?
    0x636A, 0x5BEA, 0x3AEB, 0x624E, 0x3B6B, 0x72CF, 0x12CF, 0x6A4E,  // @ A B C D E F G
    0x5BED, 0x7497, 0x1497, 0x5AED, 0x7249, 0x5BFD, 0x5FFD, 0x7B6F,  // H I J K L M N O
    0x13EF, 0x3F6F, 0x5AEF, 0x79CF, 0x2497, 0x7B6D, 0x256D, 0x5F6D,  // P Q R S T U V W
    0x5AAD, 0x24AD, 0x72A7,                                          // X Y Z
};

void appendText(ShortString& target, std::string_view text) {
    for (const char c : text) {
        if (target.length == 255) return;
        target.chars[target.length++] = c;
    }
}

std::string_view textOf(const ShortString& text) { return {text.chars, text.length}; }

void drawGlyphReference(Block frame, std::uint16_t x, std::uint8_t y, std::uint8_t colour,
                        std::uint16_t pattern) {
    const std::uint32_t start = y * 320U + x;
    for (int r = 0; r < 5; ++r) {
        for (int k = 0; k < 3; ++k) {
            if (((pattern >> (3 * r + k)) & 1U) == 0) continue;
            const std::uint32_t offset = start + 320U * r + k;
            if (offset < DISPLAY_BYTES) frame->bytes[offset] = colour;
        }
    }
}

namespace {

// Which of a glyph row's 4 bytes (3 of the cell and the gap after it) take
// the colour, for each value of the row's 3 pattern bits. Bytes, not a word,
// so that the order in memory is the same on every machine.
constexpr std::uint8_t ROW_MASKS[8][4] = {
    {0, 0, 0, 0},    {0xFF, 0, 0, 0},    {0, 0xFF, 0, 0},    {0xFF, 0xFF, 0, 0},
    {0, 0, 0xFF, 0}, {0xFF, 0, 0xFF, 0}, {0, 0xFF, 0xFF, 0}, {0xFF, 0xFF, 0xFF, 0},
};

// The last byte a glyph row's 4-byte group touches, from the cell's start.
constexpr std::uint32_t GROUP_REACH = 4 * 320 + 3;

}  // namespace

// Each glyph row is read, merged and written back as one 4-byte group; the
// gap byte is written back as it was. A cell whose groups would reach past
// the frame's end takes the plain per-pixel way.
void drawGlyph(Block frame, std::uint16_t x, std::uint8_t y, std::uint8_t colour,
               std::uint16_t pattern) {
    if (pattern == 0) return;  // the space: nothing to draw
    const std::uint32_t start = y * 320U + x;
    if (start + GROUP_REACH >= DISPLAY_BYTES) {
        drawGlyphReference(frame, x, y, colour, pattern);
        return;
    }
    const std::uint32_t paint = colour * 0x01010101U;
    std::uint8_t* row = frame->bytes + start;
    for (int r = 0; r < 5; ++r, row += 320) {
        std::uint32_t mask = 0;
        std::memcpy(&mask, ROW_MASKS[(pattern >> (3 * r)) & 7U], 4);
        std::uint32_t group = 0;
        std::memcpy(&group, row, 4);
        group = (group & ~mask) | (paint & mask);
        std::memcpy(row, &group, 4);
    }
}

void drawText(Block frame, std::uint16_t x, std::uint8_t y, std::uint8_t colour,
              std::string_view text) {
    const std::uint16_t startX = x;
    for (const char raw : text) {
        auto c = static_cast<unsigned char>(raw);
        if (c >= 'a' && c <= 'z') c = static_cast<unsigned char>(c - 'a' + 'A');
        if (c >= 0x20 && c <= 0x5A) drawGlyph(frame, x, y, colour, Font3x5[c - 0x20]);
        x = static_cast<std::uint16_t>(x + 4);
        if (x > 316) {
            x = startX;
            y = static_cast<std::uint8_t>(y + 6);
        }
    }
}
