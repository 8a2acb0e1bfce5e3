// The first message each side sends once connected: which program it is,
// which data it plays on, and (from the host) the token every later packet
// of the match carries. Both sides compare what they got with their own,
// and start only when nothing differs.
//
// Layout (numbers little-endian):
//   "DVNH"  4 bytes, then u8 NET_PROTOCOL_VERSION
//   u8      length of the program version text (1..32), then the text
//   3 x 32  SHA-256 of dovu.fmp, dovu.fms and levels.bmp, in that order
//   u64     session token (0 from the joiner, which has none yet)
//   u8      input delay the sender chose (0..3), shown to the other side
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr std::size_t DATA_FILE_COUNT = 3;
constexpr const char* DATA_FILE_NAMES[DATA_FILE_COUNT] = {"dovu.fmp", "dovu.fms", "levels.bmp"};

struct Hello {
    std::string programVersion;
    std::array<std::array<std::uint8_t, 32>, DATA_FILE_COUNT> dataDigests{};
    std::uint64_t token = 0;
    std::uint8_t inputDelay = 0;
};

std::vector<std::uint8_t> encodeHello(const Hello& hello);
// False for anything but one whole, well-formed hello.
bool decodeHello(const std::uint8_t* bytes, std::size_t size, Hello& out);

// What differs between the two sides, one line each ("program version 0.1.0
// here, 0.2.0 on the other side", "levels.bmp differs"); empty when nothing.
std::vector<std::string> helloMismatches(const Hello& mine, const Hello& theirs);

// The SHA-256 of each data file in the current directory; false naming the
// file that cannot be read.
bool digestDataFiles(Hello& hello, std::string& unreadable);

// A token from the operating system's random source; false when it has none.
bool randomToken(std::uint64_t& token);
