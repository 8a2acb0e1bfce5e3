// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

// Pictures, sprites and the clipped, transparent picture drawing.
//
// Image block layout (also the picture of an image library entry):
//   offset 0  hotspotX  u8   subtracted from the x the picture is drawn at
//          1  hotspotY  u8
//          2  --        2 bytes, never read
//          4  width     u8
//          5  height    u8
//          6  pixels    width * height palette indices, rows top to bottom;
//                       0 is transparent
//
// SpriteRecord block layout, 30 bytes, words little-endian:
//   offset 0  image  u16   ImageNumber drawn
//          2  x      s16   buffer column of the hotspot
//          4  y      s16   buffer row of the hotspot
//          6  vx     s8    added to x by moveSprites
//          7  vy     s8
//          8  flags  u8    bit 0 SPRITE_VISIBLE
//          9  --     21 bytes, never used
#pragma once

#include <array>
#include <cstdint>

#include "gfx/display.h"

constexpr int IMAGE_COUNT = 1000;
constexpr int SPRITE_COUNT = 100;
constexpr std::uint16_t SPRITE_RECORD_BYTES = 30;
// The bytes a record needs for all its fields, `image` to `flags`.
constexpr std::uint16_t SPRITE_RECORD_FIELDS = 9;
// Offsets of the layouts drawn above.
constexpr std::uint16_t IMAGE_HOTSPOT_X = 0;
constexpr std::uint16_t IMAGE_HOTSPOT_Y = 1;
constexpr std::uint16_t IMAGE_WIDTH = 4;
constexpr std::uint16_t IMAGE_HEIGHT = 5;
constexpr std::uint16_t IMAGE_HEADER_BYTES = 6;
constexpr std::uint16_t SPRITE_IMAGE = 0;
constexpr std::uint16_t SPRITE_X = 2;
constexpr std::uint16_t SPRITE_Y = 4;
constexpr std::uint16_t SPRITE_VX = 6;
constexpr std::uint16_t SPRITE_VY = 7;
constexpr std::uint16_t SPRITE_FLAGS = 8;
constexpr std::uint8_t SPRITE_VISIBLE = 0;  // bit number in `flags`

// Slots 1..1000; nullptr is an empty slot. Element 0 is never used.
extern std::array<Block, IMAGE_COUNT + 1> ImageTable;
// Records 1..100. Element 0 is never used.
extern std::array<Block, SPRITE_COUNT + 1> SpriteTable;

// Draws picture `image` with its hotspot at (x, y), cut to the 320 x 200
// frame, colour 0 transparent. An image number outside 1..1000, an empty
// slot, or a block too short for its own width and height draws nothing.
void drawImage(Block frame, std::uint16_t image, std::int16_t x, std::int16_t y);

// The plain per-pixel rule that drawImage keeps; the reference for tests.
void drawImageReference(Block frame, std::uint16_t image, std::int16_t x, std::int16_t y);

void initSprite(std::uint8_t sprite, std::int16_t x, std::int16_t y, std::uint16_t image);
void setSpriteVelocity(std::uint8_t sprite, std::int8_t vx, std::int8_t vy);
void showSprite(std::uint8_t sprite);
void setSpriteImage(std::uint8_t sprite, std::uint16_t image);
inline void setSpritePosition(std::uint8_t sprite, std::int16_t x, std::int16_t y);
inline bool isSpriteVisible(std::uint8_t sprite);
inline std::int16_t spriteX(std::uint8_t sprite);
inline std::int16_t spriteY(std::uint8_t sprite);
inline std::uint16_t spriteImage(std::uint8_t sprite);
std::int8_t spriteVelocityX(std::uint8_t sprite);
std::int8_t spriteVelocityY(std::uint8_t sprite);

// Adds every sprite's velocity to its position, wrapping in 16 bits.
void moveSprites();
// Adds `by` to word `field` (SPRITE_X or SPRITE_Y) of every record, wrapping
// in 16 bits: the view scrolling under all sprites at once.
void shiftSprites(std::uint16_t field, std::int32_t by);
// The same through peekWord and pokeWord; the reference for tests.
void shiftSpritesReference(std::uint16_t field, std::int32_t by);
// Draws the visible sprites, 100 down to 1, so sprite 1 ends on top.
void drawSprites(Block frame);
// The same two by the plain rule, each field through peekByte, peekWord,
// pokeByte and pokeWord; the reference for tests.
void moveSpritesReference();
void drawSpritesReference(Block frame);
// moveSprites; backBuffer into workBuffer; sprites over it; onto the screen.
void presentFrame();

// 1 multiplied `exponent` times by `base`, modulo 65,536.
std::uint16_t power(std::uint8_t base, std::uint8_t exponent);
// Bit `bit` of `value`; 0 for bit 16 and up.
inline std::uint8_t testBit(std::uint16_t value, std::uint8_t bit) {
    if (bit >= 16) return 0;
    return static_cast<std::uint8_t>((value >> bit) & 1U);
}
// `value` with bit `bit` set or cleared; unchanged for bit 16 and up.
std::uint16_t setBit(std::uint16_t value, std::uint8_t bit, bool on);

// ---------------------------------------------------------------- records
//
// Every record the game makes holds all its fields, so a record's bounds are
// tested once, when it is taken, and its fields are then read and written in
// place. A record that is missing or too short for its fields goes byte by
// byte through peekByte, peekWord, pokeByte and pokeWord, with their rule for
// the bytes beyond a block's end: the same outcome, field by field, as the
// plain rule. The position's and the picture's operations are inline, since
// player control reads and sets all 100 positions each time the view moves.

// The bytes of record `sprite` when its block holds every field, else
// nullptr.
inline std::uint8_t* spriteRecordFields(std::uint8_t sprite) {
    Block record = SpriteTable[sprite];
    return record != nullptr && record->size >= SPRITE_RECORD_FIELDS ? record->bytes : nullptr;
}

inline std::uint16_t spriteFieldWord(const std::uint8_t* fields, std::uint16_t offset) {
    return static_cast<std::uint16_t>(fields[offset] | fields[offset + 1] << 8);
}

inline void setSpriteFieldWord(std::uint8_t* fields, std::uint16_t offset, std::uint16_t value) {
    fields[offset] = static_cast<std::uint8_t>(value & 0xFF);
    fields[offset + 1] = static_cast<std::uint8_t>(value >> 8);
}

inline void setSpritePosition(std::uint8_t sprite, std::int16_t x, std::int16_t y) {
    if (std::uint8_t* fields = spriteRecordFields(sprite)) {
        setSpriteFieldWord(fields, SPRITE_X, static_cast<std::uint16_t>(x));
        setSpriteFieldWord(fields, SPRITE_Y, static_cast<std::uint16_t>(y));
        return;
    }
    pokeWord(SpriteTable[sprite], SPRITE_X, static_cast<std::uint16_t>(x));
    pokeWord(SpriteTable[sprite], SPRITE_Y, static_cast<std::uint16_t>(y));
}

inline std::uint16_t spriteWord(std::uint8_t sprite, std::uint16_t offset) {
    if (const std::uint8_t* fields = spriteRecordFields(sprite))
        return spriteFieldWord(fields, offset);
    return peekWord(SpriteTable[sprite], offset);
}

inline std::int16_t spriteX(std::uint8_t sprite) {
    return static_cast<std::int16_t>(spriteWord(sprite, SPRITE_X));
}
inline std::int16_t spriteY(std::uint8_t sprite) {
    return static_cast<std::int16_t>(spriteWord(sprite, SPRITE_Y));
}
inline std::uint16_t spriteImage(std::uint8_t sprite) { return spriteWord(sprite, SPRITE_IMAGE); }

inline bool isSpriteVisible(std::uint8_t sprite) {
    const std::uint8_t* fields = spriteRecordFields(sprite);
    const std::uint8_t flags =
        fields != nullptr ? fields[SPRITE_FLAGS] : peekByte(SpriteTable[sprite], SPRITE_FLAGS);
    return testBit(flags, SPRITE_VISIBLE) == 1;
}
