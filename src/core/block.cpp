// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "core/block.h"

#include <cstdlib>
#include <cstring>

#include "core/stops.h"

// Pairs each heap buffer with its length, so that peekByte and pokeByte can check every offset
// against it. The word operations are built from those two and so are checked one byte at a time.
// Header and bytes are separate allocations, which releaseBlock frees together.
Block allocateBlock(std::uint16_t size) {
    if (size == 0) return nullptr;
    auto* block = static_cast<BlockData*>(std::malloc(sizeof(BlockData)));
    auto* bytes = static_cast<std::uint8_t*>(std::calloc(size, 1));
    // Either allocation may fail alone; free accepts null, so both are given back before the stop,
    // which does not return.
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
    // At least 1 here: size 10 and offset 8 leave room 2, so a count of 5 sets 2 bytes.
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
    // Bytes 34h, 12h give 1234h.
    return static_cast<std::uint16_t>(peekByte(block, offset) |
                                      peekByte(block, static_cast<std::uint16_t>(offset + 1)) << 8);
}

void pokeWord(Block block, std::uint16_t offset, std::uint16_t value) {
    // At the block's last byte the low half is stored and the high half dropped.
    pokeByte(block, offset, static_cast<std::uint8_t>(value & 0xFF));
    pokeByte(block, static_cast<std::uint16_t>(offset + 1), static_cast<std::uint8_t>(value >> 8));
}
