// The row merges of gfx/pixel_groups.h against the per-byte rule, for the
// two test files that build them each way (SSE2 and 64-bit words).
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>

#include "gfx/pixel_groups.h"

namespace {

// The rule: a 0 pixel leaves its byte, any other replaces it.
inline std::uint8_t laid(std::uint8_t top, std::uint8_t under) { return top != 0 ? top : under; }

// Rows of every length the drawing routines pass, with guard bytes around
// the target that no merge may touch.
inline void checkRowMerges() {
    std::mt19937 random(5150);
    auto byte = [&random](bool holes) {
        const auto r = static_cast<std::uint32_t>(random());
        return holes && r % 3 == 0 ? std::uint8_t{0} : static_cast<std::uint8_t>(r >> 8);
    };
    constexpr int GUARD = 16;
    for (int round = 0; round < 50; ++round) {
        for (int count = 0; count <= 300; ++count) {
            std::array<std::uint8_t, 300> under{};
            std::array<std::uint8_t, 300> top{};
            std::array<std::uint8_t, 300 + 2 * GUARD> target{};
            for (int i = 0; i < count; ++i) {
                under[i] = byte(true);
                top[i] = byte(true);
            }
            for (std::uint8_t& b : target) b = byte(false);
            std::array<std::uint8_t, 300 + 2 * GUARD> expected = target;
            for (int i = 0; i < count; ++i)
                expected[GUARD + i] = laid(under[i], expected[GUARD + i]);
            groups::mergeRow(under.data(), target.data() + GUARD, count);
            ASSERT_EQ(target, expected) << "mergeRow, " << count << " pixels";
            if (count >= 16) continue;
            for (int i = 0; i < count; ++i) expected[GUARD + i] = laid(top[i], expected[GUARD + i]);
            // layRowPair lays both over what mergeRow left: under again, then top.
            groups::layRowPair(under.data(), top.data(), target.data() + GUARD, count);
            ASSERT_EQ(target, expected) << "layRowPair, " << count << " pixels";
        }
    }
}

}  // namespace
