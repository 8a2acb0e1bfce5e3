// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

// Coming back to a match: what the host gives its joiner at the start so
// that the same player, and nobody else, can take its place again after its
// process was lost, and what the host sends the player who comes back.
//
// The resume secret is 16 random bytes the host draws at the start of each
// match. Its hello carries it sealed for this joiner: XOR-ed with a key made
// of the join code and both nonces, so only a side that knows the code and
// took part in that handshake can read it. The joiner keeps it in its state
// folder, one file per invitation (host as typed, port and code), mode 0600,
// and removes it when the match is over. A joiner that comes back sends a
// hello with `comeback` set and, in place of the secret, a proof made of the
// secret and its new nonce; the host compares that proof in constant time.
//
// The RESUME message, on the reliable channel right after the host's hello
// to a player who came back (numbers little-endian):
//   "DVNR"  4 bytes, then u8 NET_PROTOCOL_VERSION
//   u32     frame F: the last confirmed frame, where the match goes on
//   u8      the host's input delay, the one the joiner starts with
//   32      SHA-256 of the host's compact snapshot of frame F (its bytes
//           after the 10-byte header, whose generation is per process)
//   u32     event count N, then N events of the recording up to F, in
//           order: u32 frame, u8 kind (0 keyboard byte, 1 mouse), u16 value
// The joiner plays the recording from the start at full speed (its trace,
// recording and replay then cover the whole match), checks that its own
// compact snapshot of F hashes the same, and both sides go on from F.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "run/net/handshake.h"

using ResumeSecret = Proof;
using StateHash = std::array<std::uint8_t, 32>;

// How long a side keeps a match whose other side went silent, waiting for it
// to come back, before it gives up as when a match is lost.
constexpr std::uint32_t REJOIN_WAIT_SECONDS = 120;
// The wait in force: REJOIN_WAIT_SECONDS, or for tests the seconds in
// DOVU_TEST_REJOIN_WAIT_SECONDS (1..REJOIN_WAIT_SECONDS).
std::uint32_t rejoinWaitSeconds();

// A fresh secret; false when the random source failed or gave only zeros.
bool newResumeSecret(ResumeSecret& secret, RandomSource random = systemRandom);
// Seals the secret for the joiner of one handshake; the same call unseals.
Proof sealResumeSecret(const ResumeSecret& secret, const std::string& code, const Nonce& joiner,
                       const Nonce& host);
// What a joiner coming back shows instead of the secret.
Proof resumeProof(const ResumeSecret& secret, const Nonce& joiner);

// Null when `hello` is the match's own player coming back; else why not.
const char* comebackRefusal(const Hello& hello, const ResumeSecret& secret);

// A host that came back in a new process to the match its joiner kept: the
// joiner's hello says so (hostBack) with resumeProof of its nonce; the
// host's answer carries hostResumeProof of both nonces, which a host
// without the secret cannot make. Each side compares in constant time.
Proof hostResumeProof(const ResumeSecret& secret, const Nonce& joiner, const Nonce& host);
// Host that came back: null when `hello` is the joiner that kept the match.
const char* keeperRefusal(const Hello& hello, const ResumeSecret& secret);
// Joiner that kept the match: null when `host` answered `mine` as the
// match's own host; else why not.
const char* hostBackRefusal(const Hello& mine, const Hello& host, const std::string& code,
                            const ResumeSecret& secret);

// What a host keeping its match for the player who left tells any other
// connection that knows the code: "DVNK" and the protocol version.
std::vector<std::uint8_t> encodeKeptNotice();
bool isKeptNotice(const std::uint8_t* bytes, std::size_t size);

struct ResumeEvent {
    std::uint32_t frame = 0;
    std::uint16_t value = 0;
    bool mouse = false;
    bool operator==(const ResumeEvent&) const = default;
};

struct ResumeState {
    std::uint32_t frame = 0;
    std::uint8_t inputDelay = 0;
    StateHash stateHash{};
    std::vector<ResumeEvent> events;
};

std::vector<std::uint8_t> encodeResume(const ResumeState& state);
// False for anything but one whole RESUME message whose events are in frame
// order and none past its frame.
bool decodeResume(const std::uint8_t* bytes, std::size_t size, ResumeState& out);

// The hash of the game as it stands now, for the RESUME message; false when
// no compact snapshot can be taken.
bool hashGameState(StateHash& out);

// Where the joiner keeps the secret for an invitation:
// $XDG_STATE_HOME/dovu/rejoin/<the first 32 hex digits of the SHA-256 of
// "HOST:PORT/CODE">; empty when there is no state folder.
std::string resumeSecretPath(const std::string& host, std::uint16_t port, const std::string& code);
// The same for an invitation of any kind, as text (online: the meeting
// server's URL, "/", the room's code).
std::string resumeSecretPathFor(const std::string& invitation);
// Writes the file (mode 0600, whole or not at all); false after saying why.
bool keepResumeSecret(const std::string& path, const ResumeSecret& secret);
// The secret kept for an invitation, if there is one that reads whole.
std::optional<ResumeSecret> readResumeSecret(const std::string& path);
void forgetResumeSecret(const std::string& path);

// The host's own kept file, keyed by its command line: the port and the
// join code as given (empty when it drew one). It holds the secret (16
// bytes) and then the join code the match uses, so that the same command
// line started again finds both. Same folder and rules as the joiner's.
std::string hostKeptPath(std::uint16_t port, const std::string& codeGiven);
bool keepHostMatch(const std::string& path, const ResumeSecret& secret, const std::string& code);
struct HostKept {
    ResumeSecret secret{};
    std::string code;
};
// What the file holds, if it reads whole and its code is letters, digits
// and dashes.
std::optional<HostKept> readHostMatch(const std::string& path);
