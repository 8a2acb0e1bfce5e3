// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

// The portable SHA-256 (the browser build's) against the one native builds
// use, so a trace or a saved game means the same in both.
#include "run/digest.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "run/sha256_portable.h"

namespace {

// Two lower-case digits a byte, the high four bits first, so 0xE3 gives "e3" and a sum compares
// directly with the published text.
std::string hex(const Sha256Sum& sum) {
    static constexpr char DIGITS[] = "0123456789abcdef";
    std::string out;
    for (const std::uint8_t byte : sum) {
        out += DIGITS[byte >> 4];
        out += DIGITS[byte & 0x0F];
    }
    return out;
}

// `cuts` are ascending offsets no greater than the size: each add takes the bytes from the last
// cut to this one, and an unsorted list would make `cut - from` wrap. With no cuts, the last add
// takes the whole input.
Sha256Sum portable(const std::vector<std::uint8_t>& bytes, const std::vector<std::size_t>& cuts) {
    PortableSha256 digest;
    std::size_t from = 0;
    for (const std::size_t cut : cuts) {
        digest.add(bytes.data() + from, cut - from);
        from = cut;
    }
    digest.add(bytes.data() + from, bytes.size() - from);
    Sha256Sum sum;
    digest.finish(sum.data());
    return sum;
}

TEST(Digest, KnownAnswers) {
    const std::string million(1000000, 'a');
    // The third text is 56 bytes: the 0x80 mark and the 8-byte length no longer fit its 64-byte
    // block, so padding spills into a second. The million bytes fill exactly 15625 blocks, leaving
    // the padding a block of its own.
    const struct {
        std::string text;
        const char* expected;
    } cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {million, "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const auto& c : cases) {
        const std::vector<std::uint8_t> bytes(c.text.begin(), c.text.end());
        Sha256Sum native;
        sha256({ByteSpan(bytes)}, native);
        EXPECT_EQ(hex(native), c.expected) << c.text.size() << " bytes, native";
        EXPECT_EQ(hex(portable(bytes, {})), c.expected) << c.text.size() << " bytes, portable";
        EXPECT_EQ(sha256Hex(bytes.data(), bytes.size()).data(), std::string(c.expected));
    }
}

// Every length around the padding's edges (55, 56, 63, 64 bytes into a
// block) and random ones, added in random pieces.
TEST(Digest, PortableMatchesNativeForEveryLengthAndSplit) {
    // A fixed seed, so a failing size fails again with the same bytes and cuts.
    std::mt19937 random(7);
    for (std::size_t size = 0; size < 300; ++size) {
        std::vector<std::uint8_t> bytes(size);
        for (auto& byte : bytes) byte = static_cast<std::uint8_t>(random());
        std::vector<std::size_t> cuts;
        if (size > 0) {
            // The remainder by `size + 1` lets a cut fall at either end, and cuts may repeat, so
            // empty pieces are tried too.
            for (int i = 0; i < 3; ++i) cuts.push_back(random() % (size + 1));
            // Both users of the cuts subtract neighbours: for size 10, cuts 7, 0, 7 become 0, 7, 7
            // and the pieces 0, 7, 0 and 3 bytes.
            std::sort(cuts.begin(), cuts.end());
        }
        std::vector<ByteSpan> parts;
        std::size_t from = 0;
        for (const std::size_t cut : cuts) {
            parts.emplace_back(bytes.data() + from, cut - from);
            from = cut;
        }
        parts.emplace_back(bytes.data() + from, size - from);
        Sha256Sum native;
        sha256(parts, native);
        Sha256Sum whole;
        sha256({ByteSpan(bytes)}, whole);
        // Checked first, so that a mismatch on the next line is not down to how the native sum was
        // split.
        ASSERT_EQ(native, whole) << size << " bytes";
        ASSERT_EQ(hex(portable(bytes, cuts)), hex(native)) << size << " bytes";
    }
}

}  // namespace
