// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "gfx/display.h"

#include <cstring>

#include "gfx/sprites.h"
#include "input/input.h"
#include "machine/platform.h"

Block screenBuffer = nullptr;
Block backBuffer = nullptr;
Block workBuffer = nullptr;

namespace {
// Static descriptor behind screenBuffer; its bytes come from the platform, not from allocateBlock
// as the other two buffers' do.
BlockData displayBlock{};
}

void initGraphics() {
    platformSetGraphicsMode();
    resetMouse();
    workBuffer = allocateBlock(DISPLAY_BYTES);
    backBuffer = allocateBlock(DISPLAY_BYTES);
    displayBlock = BlockData{DISPLAY_BYTES, platformDisplayMemory()};
    screenBuffer = &displayBlock;
    for (int n = 1; n <= SPRITE_COUNT; ++n) {
        SpriteTable[n] = allocateBlock(SPRITE_RECORD_BYTES);
        fillBytes(SpriteTable[n], 0, SPRITE_RECORD_BYTES, 0);
    }
    // Slots are overwritten without giving back what they held, so a repeat call needs
    // releaseGameMemory first.
    for (int n = 1; n <= IMAGE_COUNT; ++n) ImageTable[n] = nullptr;
    // Clearing writes through each block's bytes, so it must follow the allocations and the
    // screenBuffer setup.
    clearFrame(screenBuffer);
    clearFrame(backBuffer);
    clearFrame(workBuffer);
}

// Both blocks must hold DISPLAY_BYTES and not overlap, as memcpy requires.
void copyFrame(Block source, Block destination) {
    std::memcpy(destination->bytes, source->bytes, DISPLAY_BYTES);
}

void clearFrame(Block frame) { std::memset(frame->bytes, 0, DISPLAY_BYTES); }

void putPixel(Block frame, std::uint16_t x, std::uint16_t y, std::uint8_t colour) {
    // A caller's -1 arrives as 65535 and fails the same test as 320, which would otherwise land in
    // the next row; (319, 199) gives 63999, the last byte.
    if (x < DISPLAY_WIDTH && y < DISPLAY_HEIGHT) frame->bytes[y * DISPLAY_WIDTH + x] = colour;
}

std::uint8_t getPixel(Block frame, std::uint16_t x, std::uint16_t y) {
    if (x < DISPLAY_WIDTH && y < DISPLAY_HEIGHT) return frame->bytes[y * DISPLAY_WIDTH + x];
    return 0;
}

void setPaletteEntry(std::uint8_t index, std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
    platformSetPaletteRegister(index, red, green, blue);
}
