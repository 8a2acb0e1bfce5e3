// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "run/sha256_portable.h"

#include <algorithm>
#include <cstring>

namespace {

// Hashes a stream of bytes in 64-byte blocks. add cuts its input into blocks and hands each to
// compress, which folds it into the eight state words; input short of a block waits in pending_
// for the next call. finish sends its padding and length through add as well, so the last block
// takes the same path, then writes out the state. The padding changes the state, so the add calls
// come first and finish once.
constexpr std::array<std::uint32_t, 64> ROUND_CONSTANTS = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

// by must be 1..31: at 0 the left shift would be by 32, which is undefined. The calls here use
// 2..25.
constexpr std::uint32_t rotateRight(std::uint32_t value, int by) {
    return (value >> by) | (value << (32 - by));
}

}  // namespace

void PortableSha256::compress(const std::uint8_t* block) {
    std::array<std::uint32_t, 64> schedule;
    for (int i = 0; i < 16; ++i) {
        // Big-endian whatever the host: "abc" and then 0x80 give 0x61626380. The casts come before
        // the shifts because a byte promotes to signed int, where a high bit shifted by 24 would
        // reach the sign.
        schedule[i] = static_cast<std::uint32_t>(block[4 * i]) << 24 |
                      static_cast<std::uint32_t>(block[4 * i + 1]) << 16 |
                      static_cast<std::uint32_t>(block[4 * i + 2]) << 8 |
                      static_cast<std::uint32_t>(block[4 * i + 3]);
    }
    for (int i = 16; i < 64; ++i) {
        const std::uint32_t w15 = schedule[i - 15];
        const std::uint32_t w2 = schedule[i - 2];
        const std::uint32_t s0 = rotateRight(w15, 7) ^ rotateRight(w15, 18) ^ (w15 >> 3);
        const std::uint32_t s1 = rotateRight(w2, 17) ^ rotateRight(w2, 19) ^ (w2 >> 10);
        schedule[i] = schedule[i - 16] + s0 + schedule[i - 7] + s1;
    }
    std::uint32_t a = state_[0], b = state_[1], c = state_[2], d = state_[3];
    std::uint32_t e = state_[4], f = state_[5], g = state_[6], h = state_[7];
    for (int i = 0; i < 64; ++i) {
        const std::uint32_t s1 = rotateRight(e, 6) ^ rotateRight(e, 11) ^ rotateRight(e, 25);
        const std::uint32_t choice = (e & f) ^ (~e & g);
        const std::uint32_t t1 = h + s1 + choice + ROUND_CONSTANTS[i] + schedule[i];
        const std::uint32_t s0 = rotateRight(a, 2) ^ rotateRight(a, 13) ^ rotateRight(a, 22);
        const std::uint32_t majority = (a & b) ^ (a & c) ^ (b & c);
        const std::uint32_t t2 = s0 + majority;
        // The order matters: each variable takes its neighbour's old value, and e must use d
        // before d is overwritten.
        h = g;
        g = f;
        f = e;
        e = d + t1;
        d = c;
        c = b;
        b = a;
        a = t1 + t2;
    }
    state_[0] += a;
    state_[1] += b;
    state_[2] += c;
    state_[3] += d;
    state_[4] += e;
    state_[5] += f;
    state_[6] += g;
    state_[7] += h;
}

void PortableSha256::add(const std::uint8_t* bytes, std::size_t size) {
    totalBytes_ += size;
    while (size > 0) {
        // Whole blocks are compressed straight from the caller's memory, but only when nothing is
        // held back, or they would overtake earlier bytes. With 50 bytes pending and 100 added, 14
        // complete the held block, 64 go directly and 22 are kept.
        if (pendingBytes_ == 0 && size >= pending_.size()) {
            compress(bytes);
            bytes += pending_.size();
            size -= pending_.size();
            continue;
        }
        const std::size_t take = std::min(size, pending_.size() - pendingBytes_);
        std::memcpy(pending_.data() + pendingBytes_, bytes, take);
        pendingBytes_ += take;
        bytes += take;
        size -= take;
        if (pendingBytes_ == pending_.size()) {
            compress(pending_.data());
            pendingBytes_ = 0;
        }
    }
}

void PortableSha256::finish(std::uint8_t* out) {
    // Padding: a 1 bit, zeros to 56 bytes into a block, the length in bits
    // as a big-endian 64-bit number.
    const std::uint64_t bits = totalBytes_ * 8;
    const std::uint8_t one = 0x80;
    // The bit count was taken before this, as add counts the padding too.
    add(&one, 1);
    // After a 3-byte message and the marker, 52 zeros reach 56. After 60 bytes the marker makes
    // 61, so 3 zeros end that block and 56 more start the next.
    const std::uint8_t zero = 0;
    while (pendingBytes_ != 56) add(&zero, 1);
    std::uint8_t length[8];
    for (int i = 0; i < 8; ++i) length[i] = static_cast<std::uint8_t>(bits >> (56 - 8 * i));
    // These eight bytes fill the block exactly, so add compresses it and state_ is final.
    add(length, sizeof length);
    for (int i = 0; i < 8; ++i) {
        for (int j = 0; j < 4; ++j)
            out[4 * i + j] = static_cast<std::uint8_t>(state_[i] >> (24 - 8 * j));
    }
}
