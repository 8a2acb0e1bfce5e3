// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "run/digest.h"

void sha256(std::initializer_list<ByteSpan> parts, Sha256Sum& out) {
    sha256(std::span<const ByteSpan>(parts.begin(), parts.size()), out);
}

void sha256Hex(const std::uint8_t* bytes, std::size_t size, HexDigest& out) {
    Sha256Sum sum;
    sha256({ByteSpan(bytes, size)}, sum);
    static constexpr char DIGITS[] = "0123456789abcdef";
    for (std::size_t i = 0; i < sum.size(); ++i) {
        out[2 * i] = DIGITS[sum[i] >> 4];
        out[2 * i + 1] = DIGITS[sum[i] & 0x0F];
    }
    out[64] = '\0';
}

std::string sha256Hex(const std::uint8_t* bytes, std::size_t size) {
    HexDigest hex{};
    sha256Hex(bytes, size, hex);
    return hex.data();
}
