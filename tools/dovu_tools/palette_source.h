// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

// The palette source (assets/palette.txt) and the palette file it becomes.
//
// Source lines, one palette index or one ramp each:
//   INDEX  RED GREEN BLUE  [name]
//   ramp FIRST LAST  RED GREEN BLUE  RED GREEN BLUE  [name]
// Components are the VGA's 6-bit values, 0..63. A ramp runs evenly from its
// first colour at index FIRST to its second at index LAST. Every index
// 0..255 is given exactly once.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "dovu_tools/source_text.h"

struct Rgb6 {
    std::uint8_t red;
    std::uint8_t green;
    std::uint8_t blue;
    bool operator==(const Rgb6&) const = default;
};

// What each palette index shows, by index.
using Palette = std::array<Rgb6, 256>;

Palette parsePalette(const SourceText& source);

// The 768-byte "dovu.fmp": file entry i sets register (i - 1) mod 256, so
// the colour of index c is stored as entry (c + 1) mod 256. Kept as the
// original has it; the source speaks of indices and this is the one place
// that knows about the shift.
std::vector<unsigned char> paletteFileBytes(const Palette& palette);

// The inverse: what each index shows once the game has applied the file.
Palette paletteFromFile(const std::vector<unsigned char>& bytes);

// 8-bit sRGB of a 6-bit colour, widened as the hosts widen it.
std::array<std::uint8_t, 3> toRgb8(const Rgb6& colour);

// WCAG contrast ratio of two colours, 1 (none) to 21 (black on white).
double contrastRatio(const Rgb6& a, const Rgb6& b);
