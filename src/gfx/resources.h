// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

// The three resource files: the level bitmap, the palette file and the image
// library. Every loader opens, reads and closes its file within the call;
// a failure stops the program with the run-time error of its DOS code.
//
// Level bitmap (an 8-bit BMP, 320 x 200, stored bottom-up):
//   offset    0   54 bytes   file and information headers, never looked at
//            54   1024       colour table: 256 x (blue, green, red, reserved)
//          1078   64,000     pixel rows, the picture's bottom row first
//         65078   ...        ignored
//
// Palette file: 256 entries of (red, green, blue), 6-bit components.
//
// Image library: a chain of entries starting at offset 0, each
//   offset 0  w0  u16   next entry's offset = w0 * 65535 + w1 in 16 bits,
//          2  w1  u16   which is w1 - w0; so every entry starts below 64 KB
//          4  picture   everything up to the next entry (see sprites.h)
#pragma once

#include <cstdint>

#include "gfx/display.h"

constexpr std::uint16_t BITMAP_BYTES = 65078;
constexpr std::uint16_t BITMAP_PIXELS_OFFSET = 1078;
constexpr std::uint16_t BITMAP_COLOURS_OFFSET = 54;
constexpr std::uint16_t PALETTE_FILE_BYTES = 768;

// The 64,000 pixels of a level bitmap's file bytes (from BITMAP_PIXELS_OFFSET,
// bottom row first) into `frame`, top row first, as loadBitmap lays them.
void bitmapPixelsToFrame(const std::uint8_t* file, std::uint8_t* frame);

// Reads a level bitmap into `destination`, top row first; with `withPalette`
// also sets register i from colour table entry i, each component divided by 4.
void loadBitmap(Block destination, const char* name, bool withPalette);

// A new block holding the first `size` bytes of the file.
Block loadFileBlock(const char* name, std::uint16_t size);

// Entry i of a 768-byte palette block sets register (i - 1) mod 256.
void applyPalette(Block palette);

void loadPaletteFile(const char* name);

// Loads the picture of library entry `entryNumber` into ImageTable slot
// `imageNumber`. A chain that ends before that entry leaves the slot as it
// was, silently.
void loadLibraryImage(std::uint16_t imageNumber, std::uint16_t entryNumber, const char* name);
