// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "hosts/convert.h"

#include <cstring>

// Eight pixels a step: one 8-byte read of indices, eight table reads, and
// the results written as they come. The indices are taken from the word by
// shifts, lowest address first on a little-endian machine; a big-endian one
// takes the plain loop so the order stays right.
void convertIndexedToArgb(const std::uint8_t* indices,
                          const std::array<std::uint32_t, 256>& palette, std::uint32_t* out,
                          int count) {
    int i = 0;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    const std::uint32_t* table = palette.data();
    for (; i + 8 <= count; i += 8) {
        std::uint64_t eight = 0;
        std::memcpy(&eight, indices + i, 8);
        out[i + 0] = table[eight & 0xFF];
        out[i + 1] = table[(eight >> 8) & 0xFF];
        out[i + 2] = table[(eight >> 16) & 0xFF];
        out[i + 3] = table[(eight >> 24) & 0xFF];
        out[i + 4] = table[(eight >> 32) & 0xFF];
        out[i + 5] = table[(eight >> 40) & 0xFF];
        out[i + 6] = table[(eight >> 48) & 0xFF];
        out[i + 7] = table[eight >> 56];
    }
#endif
    for (; i < count; ++i) out[i] = palette[indices[i]];
}

void convertIndexedToArgbReference(const std::uint8_t* indices,
                                   const std::array<std::uint32_t, 256>& palette,
                                   std::uint32_t* out, int count) {
    for (int i = 0; i < count; ++i) out[i] = palette[indices[i]];
}
