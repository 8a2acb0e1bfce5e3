// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

// Frame numbers above the game. The run counts its frames in 64 bits, so
// that no trace, dump, save, recording or message goes negative or wraps
// within any bound --frames accepts; the game's own frameCounter stays the
// 32-bit signed value of its rules, which wraps after 2^32 frames.
#pragma once

#include <cstdint>

// The run's number for a frame whose game frameCounter is `counter`: of the
// numbers with the counter's low 32 bits, the one nearest `near`: the run's
// own count, or the frame a saved game's header names. Exact while `near`
// is within 2^31 frames of the true number; never below the counter's own
// unsigned value, however near 0 `near` is.
constexpr std::uint64_t widenFrameCounter(std::int32_t counter, std::uint64_t near) {
    constexpr std::uint64_t WRAP = std::uint64_t{1} << 32;
    constexpr std::uint64_t HALF = WRAP / 2;
    const std::uint64_t frame = (near & ~(WRAP - 1)) | static_cast<std::uint32_t>(counter);
    if (frame > near && frame - near > HALF && frame >= WRAP) return frame - WRAP;
    if (frame < near && near - frame > HALF) return frame + WRAP;
    return frame;
}
