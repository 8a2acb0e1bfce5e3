// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

// Turning the 8-bit display into 32-bit pixels for a window or a canvas.
#pragma once

#include <array>
#include <cstdint>

// out[i] = palette[indices[i]] for `count` pixels.
void convertIndexedToArgb(const std::uint8_t* indices,
                          const std::array<std::uint32_t, 256>& palette, std::uint32_t* out,
                          int count);

// The same, one pixel at a time: the plain rule the fast one is tested against.
void convertIndexedToArgbReference(const std::uint8_t* indices,
                                   const std::array<std::uint32_t, 256>& palette,
                                   std::uint32_t* out, int count);
