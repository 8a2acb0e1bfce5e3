// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

// The palette conversion against the plain per-pixel rule, on seeded random
// palettes and pictures, at every length and start a host might pass.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "hosts/convert.h"

namespace {

TEST(ConvertFast, MatchesThePlainRuleAndWritesNothingPastCount) {
    std::mt19937 random(4711);
    std::array<std::uint32_t, 256> palette{};
    for (std::uint32_t& entry : palette) entry = static_cast<std::uint32_t>(random());
    std::vector<std::uint8_t> indices(64000 + 16);
    for (std::uint8_t& index : indices) index = static_cast<std::uint8_t>(random());
    constexpr std::uint32_t GUARD = 0xDEADBEEF;
    // Lengths around the 8-pixel step, odd starts, and a whole frame.
    std::vector<std::pair<int, int>> cases;
    for (int count = 0; count <= 40; ++count)
        cases.emplace_back(static_cast<int>(random() % 9), count);
    cases.emplace_back(0, 64000);
    cases.emplace_back(3, 63997);
    for (const auto& [start, count] : cases) {
        std::vector<std::uint32_t> fast(count + 4, GUARD);
        std::vector<std::uint32_t> plain(count + 4, GUARD);
        convertIndexedToArgb(indices.data() + start, palette, fast.data(), count);
        convertIndexedToArgbReference(indices.data() + start, palette, plain.data(), count);
        ASSERT_EQ(fast, plain) << "start " << start << ", count " << count;
        for (int i = count; i < count + 4; ++i) ASSERT_EQ(fast[i], GUARD);
        if (count > 0) {
            ASSERT_EQ(fast[0], palette[indices[start]]);
            ASSERT_EQ(fast[count - 1], palette[indices[start + count - 1]]);
        }
    }
}

}  // namespace
