// The first message each side sends once connected: which program it is,
// which data it plays on, and (from the host) the token every later packet
// of the match carries. Both sides compare what they got with their own,
// and start only when nothing differs.
//
// Layout (numbers little-endian):
//   "DVNH"  4 bytes, then u8 NET_PROTOCOL_VERSION
//   u8      length of the program version text (1..32), then the text
//   32      the data digest, as saved games carry it (run/data_files.h)
//   u64     session token (0 from the joiner, which has none yet)
//   u8      input delay the sender chose (0..3), shown to the other side
// The hello once carried a digest of each file (3 x 32 bytes); such a hello
// is at least 112 bytes and this one at most 79, so the exact size check
// refuses it as another protocol without a new NET_PROTOCOL_VERSION.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "run/data_files.h"

struct Hello {
    std::string programVersion;
    DataDigest dataDigest{};
    std::uint64_t token = 0;
    std::uint8_t inputDelay = 0;
};

std::vector<std::uint8_t> encodeHello(const Hello& hello);
// False for anything but one whole, well-formed hello.
bool decodeHello(const std::uint8_t* bytes, std::size_t size, Hello& out);

// What differs between the two sides, one line each ("program version 0.1.0
// here, 0.2.0 on the other side", "the data files (dovu.fmp, ...) differ");
// empty when nothing.
std::vector<std::string> helloMismatches(const Hello& mine, const Hello& theirs);

// The data digest of the files in the current directory; false naming the
// first file that cannot be read (the digest then matches no real data).
bool digestDataFiles(Hello& hello, std::string& unreadable);

// A token from the operating system's random source; false when it has none.
bool randomToken(std::uint64_t& token);

// The input delay a side chooses from the round trip measured at the
// handshake: half the round trip in frames at `fps` frames a second,
// rounded, at most MAX_INPUT_DELAY. An unpaced run (fps 0) has no frame
// time of its own and counts at FRAMES_PER_SECOND.
std::uint32_t inputDelayFor(std::uint32_t roundTripMs, int fps);
