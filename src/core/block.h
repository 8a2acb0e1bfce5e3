// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

// Raw blocks and their byte and word operations.
//
// A block is a run of bytes taken from the heap at start-up and kept to the
// end. Unlike the original's bare pointers, a block knows its length, and the
// byte and word operations keep every access inside it: a read beyond the end
// gives 0 and a write beyond it does nothing. No file the game reads can make
// it touch memory it does not own.
#pragma once

#include <cstdint>

struct BlockData {
    std::uint16_t size;
    std::uint8_t* bytes;
};

// A block reference; nullptr is "no block" (what allocateBlock(0) gives).
using Block = BlockData*;

// A new block of `size` bytes, zeroed; size 0 gives nullptr. An exhausted
// heap stops the program with run-time error 203.
Block allocateBlock(std::uint16_t size);

// Gives a block back to the heap. Only the loaders' temporary blocks are ever
// released by the game itself.
void releaseBlock(Block block);

// Sets `count` bytes from `offset` on to `value`; the part beyond the block is
// left out.
void fillBytes(Block block, std::uint16_t offset, std::uint16_t count, std::uint8_t value);

std::uint8_t peekByte(Block block, std::uint16_t offset);
void pokeByte(Block block, std::uint16_t offset, std::uint8_t value);
// Little-endian words at any offset, even or odd.
std::uint16_t peekWord(Block block, std::uint16_t offset);
void pokeWord(Block block, std::uint16_t offset, std::uint16_t value);
