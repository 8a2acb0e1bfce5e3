// The display, the three frame buffers, raw blocks and the pixel primitives.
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

constexpr int FRAME_WIDTH = 320;
constexpr int FRAME_HEIGHT = 200;
constexpr std::uint16_t FRAME_BYTES = 64000;

// FrameBuffer: a 64,000-byte block, 320 x 200, row-major, row 0 at the top.
extern Block screenBuffer;  // the display memory itself
extern Block backBuffer;    // map and status line, drawn every frame
extern Block workBuffer;    // backBuffer plus sprites, copied to the screen

// Sets the graphics mode, resets the mouse, makes the buffers, the 100 sprite
// records and the 1000 empty image slots, and clears the buffers. Once, first.
void initGraphics();

// A new block of `size` bytes, zeroed; size 0 gives nullptr. An exhausted
// heap stops the program with run-time error 203.
Block allocateBlock(std::uint16_t size);

// Gives a block back to the heap. Only the loaders' temporary blocks are ever
// released.
void releaseBlock(Block block);

// Sets `count` bytes from `offset` on to `value`; the part beyond the block is
// left out.
void fillBytes(Block block, std::uint16_t offset, std::uint16_t count, std::uint8_t value);

std::uint8_t peekByte(Block block, std::uint16_t offset);
void pokeByte(Block block, std::uint16_t offset, std::uint8_t value);
// Little-endian words at any offset, even or odd.
std::uint16_t peekWord(Block block, std::uint16_t offset);
void pokeWord(Block block, std::uint16_t offset, std::uint16_t value);

// All 64,000 bytes of `source` into `destination`.
void copyFrame(Block source, Block destination);
void clearFrame(Block frame);

// One pixel at (x, y) when x < 320 and y < 200 as unsigned values; outside,
// the write does nothing and the read gives 0 (the level map relies on it).
void putPixel(Block frame, std::uint16_t x, std::uint16_t y, std::uint8_t colour);
std::uint8_t getPixel(Block frame, std::uint16_t x, std::uint16_t y);

// Sets palette register `index` to three 6-bit components, passed unchanged.
void setPaletteEntry(std::uint8_t index, std::uint8_t red, std::uint8_t green, std::uint8_t blue);
