// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

// Transparent copying many pixels at a time, for the drawing routines.
//
// A group of bytes of a picture is laid over the same bytes of a frame as
// top | (under & hole), where hole is FFh in the bytes whose top pixel is 0:
// exactly the drawing rule, a 0 pixel leaving its byte as it was and any
// other replacing it. With SSE2 (always there on x86-64) a group is a 16-byte
// register; so it is in the browser build, which Emscripten gives SSE2's
// intrinsics laid onto WebAssembly's 128-bit SIMD (-msimd128 -msse2), each
// of those used here one or two SIMD instructions. Elsewhere (or with
// DOVU_PORTABLE_PIXELS defined, as one test does) the same sums run on 64-bit
// words, which in WebAssembly took more than twice as long a frame. Each way has its own inline
// namespace, so the two can sit in one program without clashing.
//
// A group is read and merged in one step and written in another, so that a
// row's last group, which overlaps the one before when the row is not a
// whole number of groups, can be read before the groups beside it are
// written: reading bytes that a store has only just written in part would
// wait for that store. Merging a byte twice gives what merging it once does,
// so the overlap changes nothing.
#pragma once

#include <cstdint>
#include <cstring>

#if defined(__SSE2__) && !defined(DOVU_PORTABLE_PIXELS)
#define DOVU_PIXELS_SSE2 1
#include <emmintrin.h>
#endif

namespace groups {
#if defined(DOVU_PIXELS_SSE2)
inline namespace sse2 {
#else
inline namespace portable {
#endif

// FFh in every byte of `v` that is 0, 00h in the others, with no carry
// between bytes: t gets bit 7 set in a byte when its low 7 bits are not all
// 0, the or with v adds those whose bit 7 is set, and the complement leaves
// bit 7 in the zero bytes alone.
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

inline std::uint64_t load64(const std::uint8_t* p) {
    std::uint64_t v = 0;
    std::memcpy(&v, p, 8);
    return v;
}

#if defined(DOVU_PIXELS_SSE2)
using Group16 = __m128i;
using Group8 = __m128i;

inline Group16 load16(const std::uint8_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
inline void store16(std::uint8_t* p, Group16 g) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), g);
}
inline Group16 over16(Group16 top, Group16 under) {
    return _mm_or_si128(top, _mm_and_si128(under, _mm_cmpeq_epi8(top, _mm_setzero_si128())));
}
// True when no byte of the group is 0.
inline bool solid16(Group16 g) {
    return _mm_movemask_epi8(_mm_cmpeq_epi8(g, _mm_setzero_si128())) == 0;
}
// `colour` where `mask` is FFh, `under` where it is 0; `colour` is 0 outside
// the mask.
inline Group16 masked16(Group16 under, Group16 mask, Group16 colour) {
    return _mm_or_si128(_mm_andnot_si128(mask, under), colour);
}
// FFh in each byte where the two groups agree, 0 elsewhere.
inline Group16 same16(Group16 a, Group16 b) { return _mm_cmpeq_epi8(a, b); }
inline Group16 and16(Group16 a, Group16 b) { return _mm_and_si128(a, b); }
inline bool none16(Group16 g) { return _mm_movemask_epi8(g) == 0; }
// True when every byte of the group is FFh, as same16 of equal groups gives.
inline bool all16(Group16 g) { return _mm_movemask_epi8(g) == 0xFFFF; }

inline Group8 load8(const std::uint8_t* p) {
    return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
}
inline void store8(std::uint8_t* p, Group8 g) {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p), g);
}
inline Group8 over8(Group8 top, Group8 under) { return over16(top, under); }

// A picture's group taken into a register and kept there: the empty asm
// emits nothing and changes no bit, it only hides where the value came from.
// Left to itself, GCC reads the group from memory a second time for the or
// after the test for 0, and in the unrolled rows of drawImage and drawMap
// those second reads cost more than the register copies they save.
inline Group16 held(Group16 g) {
#if defined(__x86_64__) || defined(__i386__)
    asm("" : "+x"(g));
#endif
    return g;
}
#else
struct Group16 {
    std::uint64_t low;
    std::uint64_t high;
};
using Group8 = std::uint64_t;

inline Group8 load8(const std::uint8_t* p) { return load64(p); }
inline void store8(std::uint8_t* p, Group8 g) { std::memcpy(p, &g, 8); }
inline Group8 over8(Group8 top, Group8 under) { return top | (under & holes64(top)); }

inline Group16 load16(const std::uint8_t* p) { return {load8(p), load8(p + 8)}; }
inline void store16(std::uint8_t* p, Group16 g) {
    store8(p, g.low);
    store8(p + 8, g.high);
}
inline Group16 over16(Group16 top, Group16 under) {
    return {over8(top.low, under.low), over8(top.high, under.high)};
}
inline bool solid16(Group16 g) { return (holes64(g.low) | holes64(g.high)) == 0; }
inline Group16 masked16(Group16 under, Group16 mask, Group16 colour) {
    return {colour.low | (under.low & ~mask.low), colour.high | (under.high & ~mask.high)};
}
inline Group16 same16(Group16 a, Group16 b) {
    return {holes64(a.low ^ b.low), holes64(a.high ^ b.high)};
}
inline Group16 and16(Group16 a, Group16 b) { return {a.low & b.low, a.high & b.high}; }
inline bool none16(Group16 g) { return (g.low | g.high) == 0; }
inline bool all16(Group16 g) { return (g.low & g.high) == ~std::uint64_t{0}; }

inline Group16 held(Group16 g) { return g; }
inline Group8 held(Group8 g) { return g; }
#endif

inline Group16 merge16(const std::uint8_t* source, const std::uint8_t* target) {
    return over16(held(load16(source)), load16(target));
}
inline Group8 merge8(const std::uint8_t* source, const std::uint8_t* target) {
    return over8(held(load8(source)), load8(target));
}

inline std::uint32_t merge4(const std::uint8_t* source, const std::uint8_t* target) {
    std::uint32_t s = 0;
    std::uint32_t t = 0;
    std::memcpy(&s, source, 4);
    std::memcpy(&t, target, 4);
    return s | (t & holes32(s));
}
inline void store4(std::uint8_t* p, std::uint32_t g) { std::memcpy(p, &g, 4); }

// Lays `count` source pixels over the target bytes, 0 transparent.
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

// Lays two pictures' rows over the target bytes, `under` first and then
// `top`, in one pass: for the 1 to 15 pixels of a map cell cut by the
// frame's left or right edge.
inline void layRowPair(const std::uint8_t* under, const std::uint8_t* top, std::uint8_t* target,
                       int count) {
    if (count >= 8) {
        const int last = count - 8;
        const Group8 head = over8(load8(top), merge8(under, target));
        const Group8 tail = over8(load8(top + last), merge8(under + last, target + last));
        store8(target, head);
        store8(target + last, tail);
    } else if (count >= 4) {
        const int last = count - 4;
        std::uint32_t t0 = 0;
        std::uint32_t t1 = 0;
        std::uint32_t u0 = 0;
        std::uint32_t u1 = 0;
        std::uint32_t p0 = 0;
        std::uint32_t p1 = 0;
        std::memcpy(&t0, target, 4);
        std::memcpy(&t1, target + last, 4);
        std::memcpy(&u0, under, 4);
        std::memcpy(&u1, under + last, 4);
        std::memcpy(&p0, top, 4);
        std::memcpy(&p1, top + last, 4);
        t0 = u0 | (t0 & holes32(u0));
        t1 = u1 | (t1 & holes32(u1));
        t0 = p0 | (t0 & holes32(p0));
        t1 = p1 | (t1 & holes32(p1));
        store4(target, t0);
        store4(target + last, t1);
    } else {
        for (int i = 0; i < count; ++i) {
            std::uint8_t t = under[i] != 0 ? under[i] : target[i];
            target[i] = top[i] != 0 ? top[i] : t;
        }
    }
}

}  // namespace sse2 or portable
}  // namespace groups
