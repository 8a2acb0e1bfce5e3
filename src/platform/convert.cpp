/*
 * Turns palette indices into 32-bit pixels by table lookup, one output per index.
 */
#include "platform/convert.h"

void convertIndexedToArgb(const std::uint8_t* indices,
                          const std::array<std::uint32_t, 256>& palette, std::uint32_t* out,
                          int count) {
    // A byte index cannot leave the 256 entries; a count of zero or less writes nothing.
    for (int i = 0; i < count; ++i) out[i] = palette[indices[i]];
}

void convertIndexedToArgbReference(const std::uint8_t* indices,
                                   const std::array<std::uint32_t, 256>& palette,
                                   std::uint32_t* out, int count) {
    for (int i = 0; i < count; ++i) out[i] = palette[indices[i]];
}
