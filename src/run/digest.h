// SHA-256 digests in lower-case hex: what traces, state dumps, saved games
// and network checks compare.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

// 64 hex digits and a NUL.
using HexDigest = std::array<char, 65>;

// Allocates nothing after its first call, so a traced frame stays
// allocation-free.
void sha256Hex(const std::uint8_t* bytes, std::size_t size, HexDigest& out);

std::string sha256Hex(const std::uint8_t* bytes, std::size_t size);
