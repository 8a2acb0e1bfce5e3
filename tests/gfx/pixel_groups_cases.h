// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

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

// The layer operations on groups of random bytes, with some bytes equal
// between the two groups compared.
inline void checkLayerGroups() {
    std::mt19937 random(7331);
    for (int round = 0; round < 2000; ++round) {
        std::array<std::uint8_t, 16> a{};
        std::array<std::uint8_t, 16> b{};
        std::array<std::uint8_t, 16> under{};
        for (int i = 0; i < 16; ++i) {
            a[i] = static_cast<std::uint8_t>(random());
            b[i] = random() % 3 == 0 ? a[i] : static_cast<std::uint8_t>(random());
            under[i] = static_cast<std::uint8_t>(random());
        }
        if (round % 7 == 0) b = a;
        const groups::Group16 mask =
            groups::same16(groups::load16(a.data()), groups::load16(b.data()));
        const groups::Group16 colour = groups::and16(groups::load16(a.data()), mask);
        std::array<std::uint8_t, 16> laidOver{};
        groups::store16(laidOver.data(),
                        groups::masked16(groups::load16(under.data()), mask, colour));
        std::array<std::uint8_t, 16> maskBytes{};
        groups::store16(maskBytes.data(), mask);
        bool any = false;
        for (int i = 0; i < 16; ++i) {
            ASSERT_EQ(maskBytes[i], a[i] == b[i] ? 0xFF : 0x00) << "same16, byte " << i;
            ASSERT_EQ(laidOver[i], a[i] == b[i] ? a[i] : under[i]) << "masked16, byte " << i;
            any = any || a[i] == b[i];
        }
        ASSERT_EQ(groups::none16(mask), !any) << "none16, round " << round;
    }
}

}  // namespace
