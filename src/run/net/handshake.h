// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

// The first messages of a match, and the invitation they check.
//
// The host invites with a join code, ten letters and digits it shows its
// player, who passes them on with the address ("dovu --join HOST:PORT/CODE").
// Whoever reaches the host's port must show it knows the code before the
// host says anything: the joiner speaks first, with a proof made of the code
// and a fresh nonce; the host answers only a joiner whose proof is right,
// with its own nonce and a proof of its own. The session token every later
// packet carries is derived from the code and both nonces on each side, and
// never sent.
//
// A hello (numbers little-endian):
//   "DVNH"  4 bytes, then u8 NET_PROTOCOL_VERSION
//   u8      role: 1 from the joiner, 2 from the host, 3 from a watcher
//   u8      length of the program version text (1..32), then the text
//   32      the data digest, as saved games carry it (run/data_files.h)
//   16      the sender's nonce
//   16      the sender's proof (joinProof from the joiner, hostProof from
//           the host)
//   u8      input delay the sender was told to use (0..MAX_INPUT_DELAY), 0
//           when it chooses from the round trip; shown to the other side
//   u8      comeback: from the joiner, 1 when it is the match's player coming
//           back (resume.h); from the host, 1 when the match's state follows
//           on the reliable channel (a RESUME message); 2 from either side
//           when the host came back and the joiner kept the match (the
//           joiner's RESUME message follows the host's hello); else 0
//   16      resume: from the joiner coming back or keeping the match, its
//           proof of the resume secret; from the host, the resume secret
//           sealed for this joiner, or when it came back its own proof
//           (hostResumeProof); else zeros
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "run/data_files.h"
#include "run/join_code.h"

constexpr std::size_t NONCE_BYTES = 16;
constexpr std::size_t PROOF_BYTES = 16;
using Nonce = std::array<std::uint8_t, NONCE_BYTES>;
using Proof = std::array<std::uint8_t, PROOF_BYTES>;

// Watch: a watcher of the match (watch_stream.h), proved with the watch code.
enum class HelloRole : std::uint8_t { Join = 1, Host = 2, Watch = 3 };

struct Hello {
    HelloRole role = HelloRole::Join;
    std::string programVersion;
    DataDigest dataDigest{};
    Nonce nonce{};
    Proof proof{};
    std::uint8_t inputDelay = 0;
    bool comeback = false;
    // The host came back to a match the joiner kept (comeback byte 2).
    bool hostBack = false;
    Proof resume{};
    // Each data file's own digest, in the order of DATA_FILE_NAMES: what
    // names the file two sides differ in.
    std::array<DataDigest, DATA_FILE_COUNT> fileDigests{};
};

std::vector<std::uint8_t> encodeHello(const Hello& hello);
// False for anything but one whole, well-formed hello of this protocol.
bool decodeHello(const std::uint8_t* bytes, std::size_t size, Hello& out);
// True when `bytes` start as a hello but of another protocol version: the
// message the host logs when it drops such a connection.
bool isHelloOfOtherProtocol(const std::uint8_t* bytes, std::size_t size);

// The host's answer to a joiner that knows the code while a match is being
// played: "DVNB" and the protocol version. Known by its magic alone, so that
// any version can tell its player the host is busy.
std::vector<std::uint8_t> encodeBusy();
bool isBusyNotice(const std::uint8_t* bytes, std::size_t size);

// What differs between the two sides, one line each ("program version 0.1.0
// here, 0.2.0 on the other side", "the data file levels.bmp differs between
// the two sides"); empty when nothing.
// empty when nothing.
std::vector<std::string> helloMismatches(const Hello& mine, const Hello& theirs);

// The data digest of the files in the current directory; false naming the
// first file that cannot be read (the digest then matches no real data).
bool digestDataFiles(Hello& hello, std::string& unreadable);

// The input delay a side chooses from the round trip it measured: half the round trip in frames at
// `fps` frames a second, rounded, at most MAX_INPUT_DELAY. An unpaced run (fps 0) has no frame time
// of its own and counts at FRAMES_PER_SECOND.
std::uint32_t inputDelayFor(std::uint32_t roundTripMs, int fps);

// Fills `size` bytes from a random source; false, with nothing usable
// written, when it cannot. The system's is getrandom; tests put in others.
using RandomSource = bool (*)(std::uint8_t* out, std::size_t size);
bool systemRandom(std::uint8_t* out, std::size_t size);

// A fresh nonce; false (and the nonce all zero) when `random` failed or
// gave nothing but zeros.
bool newNonce(Nonce& nonce, RandomSource random = systemRandom);

// A fresh join code (join_code.h), as shown; false (and the code empty)
// when `random` failed.
bool newJoinCode(std::string& code, RandomSource random = systemRandom);

// The proofs and the token, from the code as shown and both nonces.
Proof joinProof(const std::string& code, const Nonce& joiner);
Proof hostProof(const std::string& code, const Nonce& joiner, const Nonce& host);
// False (and the match is not to start) in the one case in 2^64 that the
// token would be 0, the value no session has.
bool sessionToken(const std::string& code, const Nonce& joiner, const Nonce& host,
                  std::uint64_t& token);
// Compares in a time that does not depend on where they differ.
bool sameProof(const Proof& a, const Proof& b);
