#include "gfx/sprites.h"

#include <cstring>

#include "platform/platform.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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
    const int need = IMAGE_HEADER_BYTES + picture->bytes[4] * picture->bytes[5];
    return picture->size >= need ? picture : nullptr;
}

bool clipImage(Block picture, std::int16_t x, std::int16_t y, Clip& clip) {
    // The hotspot is taken off in 16 bits and the result read as signed.
    const auto left = static_cast<std::int16_t>(static_cast<std::uint16_t>(x) - picture->bytes[0]);
    const auto top = static_cast<std::int16_t>(static_cast<std::uint16_t>(y) - picture->bytes[1]);
    return clipAxis(top, picture->bytes[5], FRAME_HEIGHT, clip.firstRow, clip.frameY, clip.rows) &&
           clipAxis(left, picture->bytes[4], FRAME_WIDTH, clip.firstColumn, clip.frameX,
                    clip.columns);
}

// The transparent copy of one picture row, many pixels at a time: each group
// of bytes becomes source | (target & hole), where hole is FFh in the bytes
// whose source pixel is 0. Exactly the rule's result: a 0 pixel leaves its
// byte as it was, any other pixel replaces it. A row that is not a whole
// number of groups ends with a group that overlaps the one before; merging a
// byte twice gives what merging it once does, so the overlap changes nothing.
// Only the row's own bytes of the frame are read and written.

// FFh in every byte of `v` that is 0, 00h in the others, with no carry
// between bytes: t gets bit 7 set in a byte when its low 7 bits are not all
// 0, and the or with v adds those whose bit 7 is set.
constexpr std::uint64_t holes64(std::uint64_t v) {
    constexpr std::uint64_t LOW7 = 0x7F7F7F7F7F7F7F7FULL;
    const std::uint64_t t = ~(((v & LOW7) + LOW7) | v | LOW7);
    return (t >> 7) * 0xFF;
}

constexpr std::uint32_t holes32(std::uint32_t v) {
    constexpr std::uint32_t LOW7 = 0x7F7F7F7FU;
    const std::uint32_t t = ~(((v & LOW7) + LOW7) | v | LOW7);
    return (t >> 7) * 0xFF;
}

// A group is read (merge) and written (store) as two steps, so that a row's
// last, overlapping group can be read before the groups beside it are
// written: reading bytes that a store has only just written in part would
// wait for that store.
#if defined(__SSE2__)
using Group16 = __m128i;
using Group8 = __m128i;

inline Group16 merge16(const std::uint8_t* source, const std::uint8_t* target) {
    const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source));
    const __m128i t = _mm_loadu_si128(reinterpret_cast<const __m128i*>(target));
    return _mm_or_si128(s, _mm_and_si128(t, _mm_cmpeq_epi8(s, _mm_setzero_si128())));
}
inline void store16(std::uint8_t* target, Group16 g) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(target), g);
}

inline Group8 merge8(const std::uint8_t* source, const std::uint8_t* target) {
    const __m128i s = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(source));
    const __m128i t = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(target));
    return _mm_or_si128(s, _mm_and_si128(t, _mm_cmpeq_epi8(s, _mm_setzero_si128())));
}
inline void store8(std::uint8_t* target, Group8 g) {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(target), g);
}
#else
struct Group16 {
    std::uint64_t low;
    std::uint64_t high;
};
using Group8 = std::uint64_t;

inline Group8 merge8(const std::uint8_t* source, const std::uint8_t* target) {
    std::uint64_t s = 0;
    std::uint64_t t = 0;
    std::memcpy(&s, source, 8);
    std::memcpy(&t, target, 8);
    return s | (t & holes64(s));
}
inline void store8(std::uint8_t* target, Group8 g) { std::memcpy(target, &g, 8); }

inline Group16 merge16(const std::uint8_t* source, const std::uint8_t* target) {
    return {merge8(source, target), merge8(source + 8, target + 8)};
}
inline void store16(std::uint8_t* target, Group16 g) {
    store8(target, g.low);
    store8(target + 8, g.high);
}
#endif

inline std::uint32_t merge4(const std::uint8_t* source, const std::uint8_t* target) {
    std::uint32_t s = 0;
    std::uint32_t t = 0;
    std::memcpy(&s, source, 4);
    std::memcpy(&t, target, 4);
    return s | (t & holes32(s));
}
inline void store4(std::uint8_t* target, std::uint32_t g) { std::memcpy(target, &g, 4); }

inline void mergeRow(const std::uint8_t* source, std::uint8_t* target, int count) {
    if (count >= 16) {
        const int last = count - 16;
        const Group16 tail = merge16(source + last, target + last);
        for (int i = 0; i + 16 <= count; i += 16)
            store16(target + i, merge16(source + i, target + i));
        store16(target + last, tail);
    } else if (count >= 8) {
        const Group8 head = merge8(source, target);
        const Group8 tail = merge8(source + count - 8, target + count - 8);
        store8(target, head);
        store8(target + count - 8, tail);
    } else if (count >= 4) {
        const std::uint32_t head = merge4(source, target);
        const std::uint32_t tail = merge4(source + count - 4, target + count - 4);
        store4(target, head);
        store4(target + count - 4, tail);
    } else {
        for (int i = 0; i < count; ++i) target[i] = source[i] != 0 ? source[i] : target[i];
    }
}

std::uint16_t recordWord(std::uint8_t sprite, std::uint16_t offset) {
    return peekWord(SpriteTable[sprite], offset);
}

}  // namespace

void drawImage(Block frame, std::uint16_t image, std::int16_t x, std::int16_t y) {
    Block picture = drawableImage(image);
    Clip clip{};
    if (picture == nullptr || !clipImage(picture, x, y, clip)) return;
    const int width = picture->bytes[4];
    const std::uint8_t* source =
        picture->bytes + IMAGE_HEADER_BYTES + clip.firstRow * width + clip.firstColumn;
    std::uint8_t* target = frame->bytes + clip.frameY * FRAME_WIDTH + clip.frameX;
    if (clip.columns == 16) {
        // A map cell: one group a row.
        for (int row = 0; row < clip.rows; ++row) {
            store16(target, merge16(source, target));
            source += width;
            target += FRAME_WIDTH;
        }
        return;
    }
    for (int row = 0; row < clip.rows; ++row) {
        mergeRow(source, target, clip.columns);
        source += width;
        target += FRAME_WIDTH;
    }
}

void drawImageReference(Block frame, std::uint16_t image, std::int16_t x, std::int16_t y) {
    Block picture = drawableImage(image);
    if (picture == nullptr) return;
    const int width = picture->bytes[4];
    const int height = picture->bytes[5];
    const int left = static_cast<std::int16_t>(static_cast<std::uint16_t>(x) - picture->bytes[0]);
    const int top = static_cast<std::int16_t>(static_cast<std::uint16_t>(y) - picture->bytes[1]);
    for (int row = 0; row < height; ++row) {
        for (int column = 0; column < width; ++column) {
            const int fx = left + column;
            const int fy = top + row;
            if (fx < 0 || fx >= FRAME_WIDTH || fy < 0 || fy >= FRAME_HEIGHT) continue;
            const std::uint8_t pixel = picture->bytes[IMAGE_HEADER_BYTES + row * width + column];
            if (pixel != 0) frame->bytes[fy * FRAME_WIDTH + fx] = pixel;
        }
    }
}

void initSprite(std::uint8_t sprite, std::int16_t x, std::int16_t y, std::uint16_t image) {
    pokeWord(SpriteTable[sprite], 2, static_cast<std::uint16_t>(x));
    pokeWord(SpriteTable[sprite], 4, static_cast<std::uint16_t>(y));
    pokeWord(SpriteTable[sprite], 0, image);
    setSpriteVelocity(sprite, 0, 0);
    showSprite(sprite);
}

void setSpriteVelocity(std::uint8_t sprite, std::int8_t vx, std::int8_t vy) {
    pokeByte(SpriteTable[sprite], 6, static_cast<std::uint8_t>(vx));
    pokeByte(SpriteTable[sprite], 7, static_cast<std::uint8_t>(vy));
}

void showSprite(std::uint8_t sprite) {
    const std::uint16_t flags = peekByte(SpriteTable[sprite], 8);
    pokeByte(SpriteTable[sprite], 8,
             static_cast<std::uint8_t>(setBit(flags, SPRITE_VISIBLE, true)));
}

void setSpriteImage(std::uint8_t sprite, std::uint16_t image) {
    pokeWord(SpriteTable[sprite], 0, image);
}

void setSpritePosition(std::uint8_t sprite, std::int16_t x, std::int16_t y) {
    pokeWord(SpriteTable[sprite], 2, static_cast<std::uint16_t>(x));
    pokeWord(SpriteTable[sprite], 4, static_cast<std::uint16_t>(y));
}

bool isSpriteVisible(std::uint8_t sprite) {
    return testBit(peekByte(SpriteTable[sprite], 8), SPRITE_VISIBLE) == 1;
}

std::int16_t spriteX(std::uint8_t sprite) {
    return static_cast<std::int16_t>(recordWord(sprite, 2));
}
std::int16_t spriteY(std::uint8_t sprite) {
    return static_cast<std::int16_t>(recordWord(sprite, 4));
}
std::uint16_t spriteImage(std::uint8_t sprite) { return recordWord(sprite, 0); }
std::int8_t spriteVelocityX(std::uint8_t sprite) {
    return static_cast<std::int8_t>(peekByte(SpriteTable[sprite], 6));
}
std::int8_t spriteVelocityY(std::uint8_t sprite) {
    return static_cast<std::int8_t>(peekByte(SpriteTable[sprite], 7));
}

void moveSprites() {
    for (int n = 1; n <= SPRITE_COUNT; ++n) {
        const auto sprite = static_cast<std::uint8_t>(n);
        const auto x = static_cast<std::uint16_t>(recordWord(sprite, 2) + spriteVelocityX(sprite));
        pokeWord(SpriteTable[sprite], 2, x);
        const auto y = static_cast<std::uint16_t>(recordWord(sprite, 4) + spriteVelocityY(sprite));
        pokeWord(SpriteTable[sprite], 4, y);
    }
}

void drawSprites(Block frame) {
    for (int n = SPRITE_COUNT; n >= 1; --n) {
        const auto sprite = static_cast<std::uint8_t>(n);
        if (isSpriteVisible(sprite))
            drawImage(frame, spriteImage(sprite), spriteX(sprite), spriteY(sprite));
    }
}

void presentFrame() {
    moveSprites();
    copyFrame(backBuffer, workBuffer);
    drawSprites(workBuffer);
    copyFrame(workBuffer, screenBuffer);
    platformShowFrame();
}

std::uint16_t power(std::uint8_t base, std::uint8_t exponent) {
    std::uint16_t result = 1;
    for (int i = 0; i < exponent; ++i) result = static_cast<std::uint16_t>(result * base);
    return result;
}

std::uint8_t testBit(std::uint16_t value, std::uint8_t bit) {
    if (bit >= 16) return 0;
    return static_cast<std::uint8_t>((value >> bit) & 1U);
}

std::uint16_t setBit(std::uint16_t value, std::uint8_t bit, bool on) {
    if (bit >= 16) return value;
    const bool set = testBit(value, bit) == 1;
    if (set && !on) return static_cast<std::uint16_t>(value - power(2, bit));
    if (!set && on) return static_cast<std::uint16_t>(value + power(2, bit));
    return value;
}
