// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "gfx/sprites.h"

#include <cstring>

#include "gfx/pixel_groups.h"
#include "machine/platform.h"

std::array<Block, IMAGE_COUNT + 1> ImageTable{};
std::array<Block, SPRITE_COUNT + 1> SpriteTable{};

namespace {

// The part of a picture that falls on the frame, worked out once a call.
struct Clip {
    int firstRow;     // picture row drawn first
    int firstColumn;  // picture column drawn first in every row
    int frameX;       // frame position of that pixel
    int frameY;
    int rows;
    int columns;
};

// One axis of the clip rule: `start` is the picture's first frame position
// after the hotspot, `size` its extent, `limit` the frame's.
bool clipAxis(int start, int size, int limit, int& skip, int& at, int& count) {
    if (start >= limit) return false;
    if (start >= 0) {
        skip = 0;
        at = start;
        count = size < limit - start ? size : limit - start;
    } else {
        if (start + size <= 0) return false;
        skip = -start;
        at = 0;
        count = start + size < limit ? start + size : limit;
    }
    return count > 0;
}

// The picture block of `image` when it can be drawn, else nullptr.
Block drawableImage(std::uint16_t image) {
    if (image < 1 || image > IMAGE_COUNT) return nullptr;
    Block picture = ImageTable[image];
    if (picture == nullptr || picture->size < IMAGE_HEADER_BYTES) return nullptr;
    const int need =
        IMAGE_HEADER_BYTES + picture->bytes[IMAGE_WIDTH] * picture->bytes[IMAGE_HEIGHT];
    return picture->size >= need ? picture : nullptr;
}

bool clipImage(Block picture, std::int16_t x, std::int16_t y, Clip& clip) {
    // The hotspot is taken off in 16 bits and the result read as signed.
    const auto left =
        static_cast<std::int16_t>(static_cast<std::uint16_t>(x) - picture->bytes[IMAGE_HOTSPOT_X]);
    const auto top =
        static_cast<std::int16_t>(static_cast<std::uint16_t>(y) - picture->bytes[IMAGE_HOTSPOT_Y]);
    const int width = picture->bytes[IMAGE_WIDTH];
    const int height = picture->bytes[IMAGE_HEIGHT];
    if (left >= 0 && top >= 0 && left + width <= DISPLAY_WIDTH && top + height <= DISPLAY_HEIGHT) {
        // Wholly inside, as nearly every picture is: nothing to cut.
        clip = Clip{0, 0, left, top, height, width};
        return width > 0 && height > 0;
    }
    return clipAxis(top, picture->bytes[IMAGE_HEIGHT], DISPLAY_HEIGHT, clip.firstRow, clip.frameY,
                    clip.rows) &&
           clipAxis(left, picture->bytes[IMAGE_WIDTH], DISPLAY_WIDTH, clip.firstColumn, clip.frameX,
                    clip.columns);
}

// The sixteen rows of a 16 x 16 picture laid over the frame, one group a
// row, unrolled: the loop's own counting would cost as much as the rows.
inline void drawWholeCell(const std::uint8_t* source, std::uint8_t* target) {
#pragma GCC unroll 16
    for (int r = 0; r < 16; ++r)
        groups::store16(target + DISPLAY_WIDTH * r,
                        groups::merge16(source + 16 * r, target + DISPLAY_WIDTH * r));
}

// Every picture but the whole 16 x 16 one inside the frame, and every
// picture that cannot be drawn.
[[gnu::noinline]] void drawAnyImage(Block frame, std::uint16_t image, std::int16_t x,
                                    std::int16_t y) {
    Block picture = drawableImage(image);
    if (picture == nullptr) return;
    Clip clip{};
    if (!clipImage(picture, x, y, clip)) return;
    const int width = picture->bytes[IMAGE_WIDTH];
    const std::uint8_t* source =
        picture->bytes + IMAGE_HEADER_BYTES + clip.firstRow * width + clip.firstColumn;
    std::uint8_t* target = frame->bytes + clip.frameY * DISPLAY_WIDTH + clip.frameX;
    // One loop for each width class, so that the test of the class is made
    // once a call and not once a row.
    using namespace groups;
    const int columns = clip.columns;
    const std::uint8_t* const end = source + clip.rows * width;
    if (columns == 16) {
        // A map cell: one group a row.
        for (; source != end; source += width, target += DISPLAY_WIDTH)
            store16(target, merge16(source, target));
    } else if (columns > 16) {
        for (; source != end; source += width, target += DISPLAY_WIDTH)
            mergeRow(source, target, columns);
    } else if (columns >= 8) {
        const int last = columns - 8;
        for (; source != end; source += width, target += DISPLAY_WIDTH) {
            const Group8 head = merge8(source, target);
            const Group8 tail = merge8(source + last, target + last);
            store8(target, head);
            store8(target + last, tail);
        }
    } else if (columns >= 4) {
        const int last = columns - 4;
        for (; source != end; source += width, target += DISPLAY_WIDTH) {
            const std::uint32_t head = merge4(source, target);
            const std::uint32_t tail = merge4(source + last, target + last);
            store4(target, head);
            store4(target + last, tail);
        }
    } else {
        for (; source != end; source += width, target += DISPLAY_WIDTH) {
            for (int i = 0; i < columns; ++i) {
                if (source[i] != 0) target[i] = source[i];
            }
        }
    }
}

}  // namespace

void drawImage(Block frame, std::uint16_t image, std::int16_t x, std::int16_t y) {
    // A whole 16 x 16 picture inside the frame, as nearly every picture drawn
    // is, goes first and with the fewest tests: a block of at least 262
    // bytes holds the header and the pixels of any 16 x 16 picture, so its
    // size and header alone tell it. Every other case, and every picture
    // that cannot be drawn, goes to drawAnyImage with the whole tests.
    if (image >= 1 && image <= IMAGE_COUNT) {
        Block picture = ImageTable[image];
        if (picture != nullptr && picture->size >= IMAGE_HEADER_BYTES + 16 * 16) {
            const std::uint8_t* bytes = picture->bytes;
            // Width and height in one compare: 16 in both bytes reads the
            // same in either byte order.
            std::uint16_t extent = 0;
            std::memcpy(&extent, bytes + IMAGE_WIDTH, 2);
            // The hotspot is taken off in 16 bits and the result read as
            // signed; as unsigned, one compare tests both ends.
            const auto left =
                static_cast<std::uint16_t>(static_cast<std::uint16_t>(x) - bytes[IMAGE_HOTSPOT_X]);
            const auto top =
                static_cast<std::uint16_t>(static_cast<std::uint16_t>(y) - bytes[IMAGE_HOTSPOT_Y]);
            if (extent == 0x1010 && left <= DISPLAY_WIDTH - 16 && top <= DISPLAY_HEIGHT - 16) {
                drawWholeCell(bytes + IMAGE_HEADER_BYTES,
                              frame->bytes + top * DISPLAY_WIDTH + left);
                return;
            }
        }
    }
    drawAnyImage(frame, image, x, y);
}

void drawImageReference(Block frame, std::uint16_t image, std::int16_t x, std::int16_t y) {
    Block picture = drawableImage(image);
    if (picture == nullptr) return;
    const int width = picture->bytes[IMAGE_WIDTH];
    const int height = picture->bytes[IMAGE_HEIGHT];
    const int left =
        static_cast<std::int16_t>(static_cast<std::uint16_t>(x) - picture->bytes[IMAGE_HOTSPOT_X]);
    const int top =
        static_cast<std::int16_t>(static_cast<std::uint16_t>(y) - picture->bytes[IMAGE_HOTSPOT_Y]);
    for (int row = 0; row < height; ++row) {
        for (int column = 0; column < width; ++column) {
            const int fx = left + column;
            const int fy = top + row;
            if (fx < 0 || fx >= DISPLAY_WIDTH || fy < 0 || fy >= DISPLAY_HEIGHT) continue;
            const std::uint8_t pixel = picture->bytes[IMAGE_HEADER_BYTES + row * width + column];
            if (pixel != 0) frame->bytes[fy * DISPLAY_WIDTH + fx] = pixel;
        }
    }
}

// Sprite records: whole records' fields in place, others byte by byte, as
// told in sprites.h.

namespace {

std::uint8_t fieldByte(std::uint8_t sprite, std::uint16_t offset) {
    if (const std::uint8_t* fields = spriteRecordFields(sprite)) return fields[offset];
    return peekByte(SpriteTable[sprite], offset);
}

void setFieldByte(std::uint8_t sprite, std::uint16_t offset, std::uint8_t value) {
    if (std::uint8_t* fields = spriteRecordFields(sprite))
        fields[offset] = value;
    else
        pokeByte(SpriteTable[sprite], offset, value);
}

void setFieldWord(std::uint8_t sprite, std::uint16_t offset, std::uint16_t value) {
    if (std::uint8_t* fields = spriteRecordFields(sprite))
        setSpriteFieldWord(fields, offset, value);
    else
        pokeWord(SpriteTable[sprite], offset, value);
}

// One sprite by the plain rule, one peekByte or pokeByte a byte.
void moveSpriteReference(std::uint8_t sprite) {
    Block record = SpriteTable[sprite];
    const auto vx = static_cast<std::int8_t>(peekByte(record, SPRITE_VX));
    pokeWord(record, SPRITE_X, static_cast<std::uint16_t>(peekWord(record, SPRITE_X) + vx));
    const auto vy = static_cast<std::int8_t>(peekByte(record, SPRITE_VY));
    pokeWord(record, SPRITE_Y, static_cast<std::uint16_t>(peekWord(record, SPRITE_Y) + vy));
}

void drawSpriteReference(Block frame, std::uint8_t sprite) {
    Block record = SpriteTable[sprite];
    if (testBit(peekByte(record, SPRITE_FLAGS), SPRITE_VISIBLE) == 1)
        drawImage(frame, peekWord(record, SPRITE_IMAGE),
                  static_cast<std::int16_t>(peekWord(record, SPRITE_X)),
                  static_cast<std::int16_t>(peekWord(record, SPRITE_Y)));
}

}  // namespace

void initSprite(std::uint8_t sprite, std::int16_t x, std::int16_t y, std::uint16_t image) {
    setFieldWord(sprite, SPRITE_X, static_cast<std::uint16_t>(x));
    setFieldWord(sprite, SPRITE_Y, static_cast<std::uint16_t>(y));
    setFieldWord(sprite, SPRITE_IMAGE, image);
    setSpriteVelocity(sprite, 0, 0);
    showSprite(sprite);
}

void setSpriteVelocity(std::uint8_t sprite, std::int8_t vx, std::int8_t vy) {
    setFieldByte(sprite, SPRITE_VX, static_cast<std::uint8_t>(vx));
    setFieldByte(sprite, SPRITE_VY, static_cast<std::uint8_t>(vy));
}

void showSprite(std::uint8_t sprite) {
    const std::uint16_t flags = fieldByte(sprite, SPRITE_FLAGS);
    setFieldByte(sprite, SPRITE_FLAGS,
                 static_cast<std::uint8_t>(setBit(flags, SPRITE_VISIBLE, true)));
}

void setSpriteImage(std::uint8_t sprite, std::uint16_t image) {
    setFieldWord(sprite, SPRITE_IMAGE, image);
}

std::int8_t spriteVelocityX(std::uint8_t sprite) {
    return static_cast<std::int8_t>(fieldByte(sprite, SPRITE_VX));
}
std::int8_t spriteVelocityY(std::uint8_t sprite) {
    return static_cast<std::int8_t>(fieldByte(sprite, SPRITE_VY));
}

namespace {

// One sprite's move: its velocity added to its position.
inline void moveSprite(std::uint8_t sprite) {
    std::uint8_t* record = spriteRecordFields(sprite);
    if (record == nullptr) {
        moveSpriteReference(sprite);
        return;
    }
    const auto vx = static_cast<std::int8_t>(record[SPRITE_VX]);
    const auto vy = static_cast<std::int8_t>(record[SPRITE_VY]);
    // A sprite standing still, as every sprite of the game does, would be
    // given the position it has.
    if ((vx | vy) == 0) return;
    setSpriteFieldWord(record, SPRITE_X,
                       static_cast<std::uint16_t>(spriteFieldWord(record, SPRITE_X) + vx));
    setSpriteFieldWord(record, SPRITE_Y,
                       static_cast<std::uint16_t>(spriteFieldWord(record, SPRITE_Y) + vy));
}

inline void drawSprite(Block frame, std::uint8_t sprite) {
    const std::uint8_t* record = spriteRecordFields(sprite);
    if (record == nullptr) {
        drawSpriteReference(frame, sprite);
        return;
    }
    if (testBit(record[SPRITE_FLAGS], SPRITE_VISIBLE) == 1)
        drawImage(frame, spriteFieldWord(record, SPRITE_IMAGE),
                  static_cast<std::int16_t>(spriteFieldWord(record, SPRITE_X)),
                  static_cast<std::int16_t>(spriteFieldWord(record, SPRITE_Y)));
}

}  // namespace

void moveSprites() {
    for (int n = 1; n <= SPRITE_COUNT; ++n) moveSprite(static_cast<std::uint8_t>(n));
}

void shiftSprites(std::uint16_t field, std::int32_t by) {
    if (static_cast<std::uint16_t>(by) == 0) return;  // every word would stay as it is
    for (int n = 1; n <= SPRITE_COUNT; ++n) {
        const auto sprite = static_cast<std::uint8_t>(n);
        Block record = SpriteTable[sprite];
        if (record != nullptr && record->size >= SPRITE_RECORD_FIELDS) {
            std::uint8_t* fields = record->bytes;
            setSpriteFieldWord(fields, field,
                               static_cast<std::uint16_t>(spriteFieldWord(fields, field) + by));
        } else {
            pokeWord(record, field, static_cast<std::uint16_t>(peekWord(record, field) + by));
        }
    }
}

void shiftSpritesReference(std::uint16_t field, std::int32_t by) {
    for (int n = 1; n <= SPRITE_COUNT; ++n) {
        Block record = SpriteTable[n];
        pokeWord(record, field, static_cast<std::uint16_t>(peekWord(record, field) + by));
    }
}

void drawSprites(Block frame) {
    for (int n = SPRITE_COUNT; n >= 1; --n) drawSprite(frame, static_cast<std::uint8_t>(n));
}

void moveSpritesReference() {
    for (int n = 1; n <= SPRITE_COUNT; ++n) moveSpriteReference(static_cast<std::uint8_t>(n));
}

void drawSpritesReference(Block frame) {
    for (int n = SPRITE_COUNT; n >= 1; --n)
        drawSpriteReference(frame, static_cast<std::uint8_t>(n));
}

void presentFrame() {
    // moveSprites, the copy, then drawSprites, in one walk of the records:
    // every slot holds a block of its own, so a sprite's move changes its
    // record alone and its drawing reads no other record, and the copy
    // reads none: each sprite moved just before it is drawn leaves the same
    // bytes everywhere as all moved before the copy.
    copyFrame(backBuffer, workBuffer);
    for (int n = SPRITE_COUNT; n >= 1; --n) {
        const auto sprite = static_cast<std::uint8_t>(n);
        moveSprite(sprite);
        drawSprite(workBuffer, sprite);
    }
    copyFrame(workBuffer, screenBuffer);
    platformShowFrame();
}

std::uint16_t power(std::uint8_t base, std::uint8_t exponent) {
    std::uint16_t result = 1;
    for (int i = 0; i < exponent; ++i) result = static_cast<std::uint16_t>(result * base);
    return result;
}

std::uint16_t setBit(std::uint16_t value, std::uint8_t bit, bool on) {
    if (bit >= 16) return value;
    const bool set = testBit(value, bit) == 1;
    if (set && !on) return static_cast<std::uint16_t>(value - power(2, bit));
    if (!set && on) return static_cast<std::uint16_t>(value + power(2, bit));
    return value;
}
