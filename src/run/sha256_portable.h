// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

// SHA-256 in plain C++ (FIPS 180-4), for the browser build, which has no
// OpenSSL to link. Native builds use OpenSSL; the tests hold this code
// against it, so a trace or a saved game made in the page is the same bytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

class PortableSha256 {
   public:
    void add(const std::uint8_t* bytes, std::size_t size);
    // Writes the 32-byte digest of everything added; the object is spent.
    void finish(std::uint8_t* out);

   private:
    void compress(const std::uint8_t* block);

    std::array<std::uint32_t, 8> state_ = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                           0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    std::array<std::uint8_t, 64> pending_{};
    std::size_t pendingBytes_ = 0;
    std::uint64_t totalBytes_ = 0;
};
