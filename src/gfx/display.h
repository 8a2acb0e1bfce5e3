// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

// The display, the three frame buffers and the pixel primitives.
#pragma once

#include <cstdint>

#include "core/block.h"
#include "machine/platform.h"

// FrameBuffer: a DISPLAY_BYTES block, DISPLAY_WIDTH x DISPLAY_HEIGHT, row-major, row 0 at the top.
extern Block screenBuffer;  // the display memory itself
extern Block backBuffer;    // map and status line, drawn every frame
extern Block workBuffer;    // backBuffer plus sprites, copied to the screen

// Sets the graphics mode, resets the mouse, makes the buffers, the 100 sprite
// records and the 1000 empty image slots, and clears the buffers. Once, first.
void initGraphics();

// All 64,000 bytes of `source` into `destination`.
void copyFrame(Block source, Block destination);
void clearFrame(Block frame);

// One pixel at (x, y) when x < 320 and y < 200 as unsigned values; outside,
// the write does nothing and the read gives 0 (the level map relies on it).
void putPixel(Block frame, std::uint16_t x, std::uint16_t y, std::uint8_t colour);
std::uint8_t getPixel(Block frame, std::uint16_t x, std::uint16_t y);

// Sets palette register `index` to three 6-bit components, passed unchanged.
void setPaletteEntry(std::uint8_t index, std::uint8_t red, std::uint8_t green, std::uint8_t blue);
