#include "gfx/display.h"

#include <cstdlib>
#include <cstring>

#include "game/stops.h"
#include "gfx/sprites.h"
#include "input/input.h"
#include "platform/platform.h"

Block screenBuffer = nullptr;
Block backBuffer = nullptr;
Block workBuffer = nullptr;

namespace {
BlockData displayBlock{};
}

void initGraphics() {
    platformSetGraphicsMode();
    resetMouse();
    workBuffer = allocateBlock(FRAME_BYTES);
    backBuffer = allocateBlock(FRAME_BYTES);
    displayBlock = BlockData{FRAME_BYTES, platformDisplayMemory()};
    screenBuffer = &displayBlock;
    for (int n = 1; n <= SPRITE_COUNT; ++n) {
        SpriteTable[n] = allocateBlock(SPRITE_RECORD_BYTES);
        fillBytes(SpriteTable[n], 0, SPRITE_RECORD_BYTES, 0);
    }
    for (int n = 1; n <= IMAGE_COUNT; ++n) ImageTable[n] = nullptr;
    clearFrame(screenBuffer);
    clearFrame(backBuffer);
    clearFrame(workBuffer);
}

Block allocateBlock(std::uint16_t size) {
    if (size == 0) return nullptr;
    auto* block = static_cast<BlockData*>(std::malloc(sizeof(BlockData)));
    auto* bytes = static_cast<std::uint8_t*>(std::calloc(size, 1));
    if (block == nullptr || bytes == nullptr) {
        std::free(block);
        std::free(bytes);
        runtimeError(ERROR_HEAP_EXHAUSTED, "allocateBlock", "out of memory");
    }
    block->size = size;
    block->bytes = bytes;
    return block;
}

void releaseBlock(Block block) {
    if (block == nullptr) return;
    std::free(block->bytes);
    std::free(block);
}

void fillBytes(Block block, std::uint16_t offset, std::uint16_t count, std::uint8_t value) {
    if (block == nullptr || offset >= block->size) return;
    const std::uint16_t room = block->size - offset;
    std::memset(block->bytes + offset, value, count < room ? count : room);
}

std::uint8_t peekByte(Block block, std::uint16_t offset) {
    if (block == nullptr || offset >= block->size) return 0;
    return block->bytes[offset];
}

void pokeByte(Block block, std::uint16_t offset, std::uint8_t value) {
    if (block == nullptr || offset >= block->size) return;
    block->bytes[offset] = value;
}

std::uint16_t peekWord(Block block, std::uint16_t offset) {
    return static_cast<std::uint16_t>(peekByte(block, offset) |
                                      peekByte(block, static_cast<std::uint16_t>(offset + 1)) << 8);
}

void pokeWord(Block block, std::uint16_t offset, std::uint16_t value) {
    pokeByte(block, offset, static_cast<std::uint8_t>(value & 0xFF));
    pokeByte(block, static_cast<std::uint16_t>(offset + 1), static_cast<std::uint8_t>(value >> 8));
}

void copyFrame(Block source, Block destination) {
    std::memcpy(destination->bytes, source->bytes, FRAME_BYTES);
}

void clearFrame(Block frame) { std::memset(frame->bytes, 0, FRAME_BYTES); }

void putPixel(Block frame, std::uint16_t x, std::uint16_t y, std::uint8_t colour) {
    if (x < FRAME_WIDTH && y < FRAME_HEIGHT) frame->bytes[y * FRAME_WIDTH + x] = colour;
}

std::uint8_t getPixel(Block frame, std::uint16_t x, std::uint16_t y) {
    if (x < FRAME_WIDTH && y < FRAME_HEIGHT) return frame->bytes[y * FRAME_WIDTH + x];
    return 0;
}

void setPaletteEntry(std::uint8_t index, std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
    platformSetPaletteRegister(index, red, green, blue);
}
