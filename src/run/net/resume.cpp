// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "run/net/resume.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>

#include "core/bytes.h"
#include "game/compact_snapshot.h"
#include "run/digest.h"
#include "run/net/packet.h"

namespace {

// Lets a side that lost its match come back to it. A secret is drawn once, sealed with the join
// code and both nonces, and kept in a private file; on return, each side shows it knows the secret
// through a hash over nonces, and the refusal functions compare those hashes, giving nullptr for
// yes or the reason for no. encodeResume and decodeResume carry the match itself as a frame, a
// state hash and the inputs up to that frame. hashGameState computes such a hash from the running
// game.
constexpr std::uint8_t RESUME_MAGIC[4] = {'D', 'V', 'N', 'R'};
// In the order encodeResume writes them: magic, protocol version, frame, input delay, state hash
// and event count, 46 bytes together. Each event adds 7: its frame, its kind and its value. Both
// sums must change with the encoder, since decodeResume checks the length against EVENT_BYTES.
constexpr std::size_t RESUME_FIXED_BYTES = 4 + 1 + 4 + 1 + 32 + 4;
constexpr std::size_t EVENT_BYTES = 4 + 1 + 2;
// The compact snapshot's header ("DOVC", layout, base generation): the
// generation counts the bases one process took, so two processes' differ.
constexpr std::size_t COMPACT_HEADER_BYTES = 4 + 2 + 4;
// The longest join code the host's kept file holds.
constexpr std::size_t MAX_KEPT_CODE = 64;

// The span only borrows the text, so the string must outlive it; that is why the labels below are
// named locals.
ByteSpan spanOf(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace

// The variable can only shorten the wait. Text that is not a number reads as 0 and, like a value
// above the normal wait, falls back to the default.
std::uint32_t rejoinWaitSeconds() {
    const char* text = std::getenv("DOVU_TEST_REJOIN_WAIT_SECONDS");
    if (text == nullptr) return REJOIN_WAIT_SECONDS;
    const long seconds = std::strtol(text, nullptr, 10);
    if (seconds < 1 || seconds > static_cast<long>(REJOIN_WAIT_SECONDS)) return REJOIN_WAIT_SECONDS;
    return static_cast<std::uint32_t>(seconds);
}

// `secret` is overwritten even on failure, with a cleared value, so the result must be checked
// before using it.
bool newResumeSecret(ResumeSecret& secret, RandomSource random) {
    ResumeSecret drawn{};
    const bool ok = random(drawn.data(), drawn.size()) &&
                    std::any_of(drawn.begin(), drawn.end(), [](std::uint8_t b) { return b != 0; });
    secret = ok ? drawn : ResumeSecret{};
    return ok;
}

// XORs the secret with the start of a hash over the code and both nonces. Whoever holds those
// three can rebuild the key, and XOR with it again gives the secret back. The order of the hashed
// parts is part of the protocol: both sides must use the same.
Proof sealResumeSecret(const ResumeSecret& secret, const std::string& code, const Nonce& joiner,
                       const Nonce& host) {
    const std::string label = "dovu resume seal";
    Sha256Sum key;
    sha256({spanOf(label), spanOf(code), ByteSpan(joiner), ByteSpan(host)}, key);
    Proof sealed;
    for (std::size_t i = 0; i < sealed.size(); ++i)
        sealed[i] = static_cast<std::uint8_t>(secret[i] ^ key[i]);
    return sealed;
}

// The secret goes into the hash and is not itself sent. The label differs from the other hashes'
// here, so a proof made for one purpose does not match another.
Proof resumeProof(const ResumeSecret& secret, const Nonce& joiner) {
    const std::string label = "dovu resume proof";
    Sha256Sum sum;
    sha256({spanOf(label), ByteSpan(secret), ByteSpan(joiner)}, sum);
    Proof proof;
    std::copy_n(sum.begin(), proof.size(), proof.begin());
    return proof;
}

const char* comebackRefusal(const Hello& hello, const ResumeSecret& secret) {
    if (!hello.comeback) return "not the match's player (no resume secret)";
    if (!sameProof(hello.resume, resumeProof(secret, hello.nonce)))
        return "a wrong resume secret (not the match's player)";
    return nullptr;
}

// Covers both nonces, unlike resumeProof, so the answer belongs to this one exchange of hellos.
Proof hostResumeProof(const ResumeSecret& secret, const Nonce& joiner, const Nonce& host) {
    const std::string label = "dovu resume host proof";
    Sha256Sum sum;
    sha256({spanOf(label), ByteSpan(secret), ByteSpan(joiner), ByteSpan(host)}, sum);
    Proof proof;
    std::copy_n(sum.begin(), proof.size(), proof.begin());
    return proof;
}

// Expects the same proof as comebackRefusal; only the flag differs, telling a player who kept the
// match from one who is rejoining.
const char* keeperRefusal(const Hello& hello, const ResumeSecret& secret) {
    if (!hello.hostBack) return "not the player who kept this match (the host came back to it)";
    if (!sameProof(hello.resume, resumeProof(secret, hello.nonce)))
        return "a wrong resume secret (not the match's player)";
    return nullptr;
}

// The first failing test supplies the message, so the order matters: the join code is settled
// before the resume claims, and version or data differences are named only for a host that has
// proved it is the right one.
const char* hostBackRefusal(const Hello& mine, const Hello& host, const std::string& code,
                            const ResumeSecret& secret) {
    if (host.role != HelloRole::Host) return "it is not hosting a game";
    if (!sameProof(host.proof, hostProof(code, mine.nonce, host.nonce)))
        return "it does not know the join code";
    if (!host.hostBack) return "it is a new match, not this one's host come back";
    if (!sameProof(host.resume, hostResumeProof(secret, mine.nonce, host.nonce)))
        return "a wrong resume proof (not this match's host)";
    if (!helloMismatches(mine, host).empty()) return "another version or other data files";
    return nullptr;
}

namespace {
constexpr std::uint8_t KEPT_MAGIC[4] = {'D', 'V', 'N', 'K'};
}  // namespace

std::vector<std::uint8_t> encodeKeptNotice() {
    std::vector<std::uint8_t> out(KEPT_MAGIC, KEPT_MAGIC + sizeof KEPT_MAGIC);
    out.push_back(NET_PROTOCOL_VERSION);
    return out;
}

// The version byte is not compared and extra bytes are allowed, so a notice from another protocol
// version is still recognised.
bool isKeptNotice(const std::uint8_t* bytes, std::size_t size) {
    return size >= sizeof KEPT_MAGIC && std::memcmp(bytes, KEPT_MAGIC, sizeof KEPT_MAGIC) == 0;
}

// Nothing is checked here: the events must already be in frame order, from 1 up to state.frame, or
// decodeResume refuses the result.
std::vector<std::uint8_t> encodeResume(const ResumeState& state) {
    std::vector<std::uint8_t> out;
    out.reserve(RESUME_FIXED_BYTES + state.events.size() * EVENT_BYTES);
    ByteWriter writer(out);
    writer.bytes(RESUME_MAGIC, sizeof RESUME_MAGIC);
    writer.u8(NET_PROTOCOL_VERSION);
    writer.u32(state.frame);
    writer.u8(state.inputDelay);
    writer.bytes(state.stateHash.data(), state.stateHash.size());
    writer.u32(static_cast<std::uint32_t>(state.events.size()));
    for (const ResumeEvent& event : state.events) {
        writer.u32(event.frame);
        writer.u8(event.mouse ? 1 : 0);
        writer.u16(event.value);
    }
    return out;
}

// Reads into a local state and moves it to `out` at the very end, so a refused message leaves
// `out` as it was.
bool decodeResume(const std::uint8_t* bytes, std::size_t size, ResumeState& out) {
    ByteReader reader(bytes, size);
    std::uint8_t magic[sizeof RESUME_MAGIC] = {};
    reader.bytes(magic, sizeof magic);
    const std::uint8_t protocol = reader.u8();
    ResumeState state;
    state.frame = reader.u32();
    state.inputDelay = reader.u8();
    reader.bytes(state.stateHash.data(), state.stateHash.size());
    const std::uint32_t count = reader.u32();
    if (reader.failed() || std::memcmp(magic, RESUME_MAGIC, sizeof magic) != 0 ||
        protocol != NET_PROTOCOL_VERSION || state.inputDelay > MAX_INPUT_DELAY)
        return false;
    // Done before the resize, so a false count cannot ask for more memory than the bytes received
    // justify. The product is 64 bits wide and cannot wrap; a count of 2 needs exactly 14 bytes
    // left, which also rules out trailing data.
    if (reader.remaining() != static_cast<std::uint64_t>(count) * EVENT_BYTES) return false;
    state.events.resize(count);
    // Starting at 1 refuses frame 0. Equal frames are allowed, as one frame can bring several
    // inputs: with state.frame 9, frames 3, 3, 9 pass, while 3, 2 or a 10 fail.
    std::uint32_t previous = 1;
    for (ResumeEvent& event : state.events) {
        event.frame = reader.u32();
        const std::uint8_t kind = reader.u8();
        event.value = reader.u16();
        if (kind > 1 || event.frame < previous || event.frame > state.frame) return false;
        event.mouse = kind == 1;
        previous = event.frame;
    }
    if (reader.failed()) return false;
    out = std::move(state);
    return true;
}

bool hashGameState(StateHash& out) {
    CompactSnapshot snapshot;
    // The size test also keeps the subspan below within the snapshot.
    if (!captureCompact(snapshot) || snapshot.bytes.size() < COMPACT_HEADER_BYTES) return false;
    sha256({ByteSpan(snapshot.bytes).subspan(COMPACT_HEADER_BYTES)}, out);
    return true;
}

std::string resumeSecretPath(const std::string& host, std::uint16_t port, const std::string& code) {
    return resumeSecretPathFor(host + ":" + std::to_string(port) + "/" + code);
}

// The file name is the first 32 hex digits of the invitation's hash, so it holds no readable join
// code and no character a path could trip over. A relative XDG_STATE_HOME is passed over for HOME;
// with neither usable the path is empty, which the read and forget functions accept.
std::string resumeSecretPathFor(const std::string& invitation) {
    std::string folder;
    const char* state = std::getenv("XDG_STATE_HOME");
    const char* home = std::getenv("HOME");
    if (state != nullptr && state[0] == '/')
        folder = std::string(state) + "/dovu/rejoin";
    else if (home != nullptr && home[0] != '\0')
        folder = std::string(home) + "/.local/state/dovu/rejoin";
    else
        return {};
    return folder + "/" +
           sha256Hex(reinterpret_cast<const std::uint8_t*>(invitation.data()), invitation.size())
               .substr(0, 32);
}

namespace {

bool keepFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    namespace fs = std::filesystem;
    std::error_code error;
    // The error is not looked at: if the folder is missing, the open below fails and reports it.
    fs::create_directories(fs::path(path).parent_path(), error);
    // Written beside, then renamed: a reader finds the old file or the new
    // one, never half of one. Made 0600 from the start: no moment in which
    // another user could read it.
    const std::string partial = path + ".partial";
    const int fd = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    // open applies its mode only to a file it creates, so fchmod is needed for a .partial left
    // from an earlier run. fsync comes before the rename, so the final name is not given to data
    // still waiting to reach the disk.
    bool ok = fd >= 0 && ::fchmod(fd, 0600) == 0 &&
              ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()) &&
              ::fsync(fd) == 0;
    // close stands first so that it runs even after an earlier step failed.
    if (fd >= 0) ok = ::close(fd) == 0 && ok;
    ok = ok && std::rename(partial.c_str(), path.c_str()) == 0;
    if (!ok) {
        std::cerr << "dovu: cannot keep this match's resume secret in " << path << " ("
                  << std::strerror(errno) << "); this side cannot come back if it is lost\n";
        ::unlink(partial.c_str());
    }
    return ok;
}

}  // namespace

bool keepResumeSecret(const std::string& path, const ResumeSecret& secret) {
    return keepFile(path, std::vector<std::uint8_t>(secret.begin(), secret.end()));
}

std::optional<ResumeSecret> readResumeSecret(const std::string& path) {
    if (path.empty()) return std::nullopt;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    ResumeSecret secret{};
    std::uint8_t extra = 0;
    // The second read must find the end of the file, so one that is too long is refused just like
    // one too short.
    const bool whole =
        ::read(fd, secret.data(), secret.size()) == static_cast<ssize_t>(secret.size()) &&
        ::read(fd, &extra, 1) == 0;
    ::close(fd);
    if (!whole) return std::nullopt;
    return secret;
}

void forgetResumeSecret(const std::string& path) {
    if (!path.empty()) ::unlink(path.c_str());
}

std::string hostKeptPath(std::uint16_t port, const std::string& codeGiven) {
    // Not an address a joiner can type: never the name of a joiner's file.
    return resumeSecretPathFor("host " + std::to_string(port) + "/" + codeGiven);
}

// The code follows the secret with no length of its own and runs to the end of the file. For
// readHostMatch to take it back it must be 1 to 64 letters, digits or dashes.
bool keepHostMatch(const std::string& path, const ResumeSecret& secret, const std::string& code) {
    std::vector<std::uint8_t> bytes(secret.begin(), secret.end());
    bytes.insert(bytes.end(), code.begin(), code.end());
    return keepFile(path, bytes);
}

std::optional<HostKept> readHostMatch(const std::string& path) {
    if (path.empty()) return std::nullopt;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    // A code as long as any --code takes, and one byte more to see the end.
    std::uint8_t bytes[PROOF_BYTES + MAX_KEPT_CODE + 1] = {};
    const ssize_t got = ::read(fd, bytes, sizeof bytes);
    ::close(fd);
    // A failed read gives -1 and lands in the first test, as does a file with no code. The spare
    // byte in the buffer makes a 65-character code show up as too long instead of being cut to 64.
    if (got <= static_cast<ssize_t>(PROOF_BYTES) ||
        got > static_cast<ssize_t>(PROOF_BYTES + MAX_KEPT_CODE))
        return std::nullopt;
    HostKept kept;
    std::copy_n(bytes, PROOF_BYTES, kept.secret.begin());
    kept.code.assign(reinterpret_cast<const char*>(bytes) + PROOF_BYTES,
                     static_cast<std::size_t>(got) - PROOF_BYTES);
    // As the code is shown: letters and digits, and the dash in its middle.
    for (char c : kept.code)
        if (std::isalnum(static_cast<unsigned char>(c)) == 0 && c != '-') return std::nullopt;
    return kept;
}
