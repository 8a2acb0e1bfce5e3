// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

// SHA-256 digests: what traces, state dumps, saved games and network checks
// compare. A native build computes them with OpenSSL; the browser build, which
// has no OpenSSL, with sha256_portable.h. Both give the same bytes (the tests
// hold the portable code against OpenSSL).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>

using Sha256Sum = std::array<std::uint8_t, 32>;
using ByteSpan = std::span<const std::uint8_t>;

// The digest of the parts joined, in order. Allocates nothing after its first
// call, so a traced frame stays allocation-free.
void sha256(std::span<const ByteSpan> parts, Sha256Sum& out);
void sha256(std::initializer_list<ByteSpan> parts, Sha256Sum& out);

// 64 hex digits and a NUL.
using HexDigest = std::array<char, 65>;

void sha256Hex(const std::uint8_t* bytes, std::size_t size, HexDigest& out);

std::string sha256Hex(const std::uint8_t* bytes, std::size_t size);
