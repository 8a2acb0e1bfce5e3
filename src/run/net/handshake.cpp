// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "run/net/handshake.h"

#include <sys/random.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "core/bytes.h"
#include "run/digest.h"
#include "run/net/packet.h"
#include "run/net/rollback.h"
#include "run/options.h"

namespace {

// Builds and checks the first messages of a match, and derives the values that prove knowledge of
// the join code. encodeHello and decodeHello mirror each other field by field, so a change of
// layout must touch both, along with HELLO_FIXED_BYTES. newNonce and newJoinCode draw from a
// RandomSource; code and nonces then go through keyed(), whose sum is cut down to a proof or to
// the token. helloMismatches relies on the digests that digestDataFiles puts into the local hello.
constexpr std::uint8_t HELLO_MAGIC[4] = {'D', 'V', 'N', 'H'};
constexpr std::size_t MAX_VERSION_TEXT = 32;
// Everything but the version text: 89 bytes plus 32 for each data file. With the version "0.1.0" a
// hello is 94 bytes plus the file digests.
constexpr std::size_t HELLO_FIXED_BYTES = 4 + 1 + 1 + 1 + sizeof(DataDigest) + NONCE_BYTES +
                                          PROOF_BYTES + 1 + 1 + PROOF_BYTES +
                                          DATA_FILE_COUNT * sizeof(DataDigest);

ByteSpan spanOf(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Each use of the code gets its own label, so that no proof is ever valid
// as another, nor as the token.
Sha256Sum keyed(const char* label, const std::string& code, const Nonce& joiner,
                const Nonce* host) {
    const std::string name(label);
    Sha256Sum sum;
    // The joiner proves itself before it has seen a host nonce, so that part is left out of its
    // sum altogether.
    if (host != nullptr)
        sha256({spanOf(name), spanOf(code), ByteSpan(joiner), ByteSpan(*host)}, sum);
    else
        sha256({spanOf(name), spanOf(code), ByteSpan(joiner)}, sum);
    return sum;
}

Proof firstBytes(const Sha256Sum& sum) {
    Proof proof;
    std::copy_n(sum.begin(), proof.size(), proof.begin());
    return proof;
}

}  // namespace

std::vector<std::uint8_t> encodeHello(const Hello& hello) {
    std::vector<std::uint8_t> out;
    ByteWriter writer(out);
    writer.bytes(HELLO_MAGIC, sizeof HELLO_MAGIC);
    writer.u8(NET_PROTOCOL_VERSION);
    writer.u8(static_cast<std::uint8_t>(hello.role));
    // A longer version is cut to what decodeHello accepts. An empty one goes out with length 0,
    // which decodeHello refuses, so the version must be set before encoding.
    const std::size_t length = std::min(hello.programVersion.size(), MAX_VERSION_TEXT);
    writer.u8(static_cast<std::uint8_t>(length));
    writer.bytes(hello.programVersion.data(), length);
    writer.bytes(hello.dataDigest.data(), hello.dataDigest.size());
    writer.bytes(hello.nonce.data(), hello.nonce.size());
    writer.bytes(hello.proof.data(), hello.proof.size());
    writer.u8(hello.inputDelay);
    // One byte carries both flags and hostBack wins: a hello with both set is decoded with
    // hostBack true and comeback false.
    writer.u8(hello.hostBack ? 2 : hello.comeback ? 1 : 0);
    writer.bytes(hello.resume.data(), hello.resume.size());
    for (const DataDigest& file : hello.fileDigests) writer.bytes(file.data(), file.size());
    return out;
}

// decodeHello refuses a delay above MAX_INPUT_DELAY, so a wider option would let a player choose a
// value that makes the peer drop the whole hello.
static_assert(MAX_INPUT_DELAY_OPTION == static_cast<int>(MAX_INPUT_DELAY),
              "--input-delay goes as far as the session's delay");

namespace {
constexpr std::uint8_t BUSY_MAGIC[4] = {'D', 'V', 'N', 'B'};
}  // namespace

std::vector<std::uint8_t> encodeBusy() {
    std::vector<std::uint8_t> out(BUSY_MAGIC, BUSY_MAGIC + sizeof BUSY_MAGIC);
    out.push_back(NET_PROTOCOL_VERSION);
    return out;
}

bool isBusyNotice(const std::uint8_t* bytes, std::size_t size) {
    return size >= sizeof BUSY_MAGIC && std::memcmp(bytes, BUSY_MAGIC, sizeof BUSY_MAGIC) == 0;
}

bool isHelloOfOtherProtocol(const std::uint8_t* bytes, std::size_t size) {
    return size >= 5 && std::memcmp(bytes, HELLO_MAGIC, 4) == 0 && bytes[4] != NET_PROTOCOL_VERSION;
}

// `out` is filled while the checks still run, so after a false return it may hold part of a
// message and must not be used.
bool decodeHello(const std::uint8_t* bytes, std::size_t size, Hello& out) {
    ByteReader reader(bytes, size);
    std::uint8_t magic[sizeof HELLO_MAGIC] = {};
    reader.bytes(magic, sizeof magic);
    const std::uint8_t protocol = reader.u8();
    const std::uint8_t role = reader.u8();
    const std::size_t length = reader.u8();
    if (reader.failed() || std::memcmp(magic, HELLO_MAGIC, sizeof magic) != 0) return false;
    if (protocol != NET_PROTOCOL_VERSION) return false;
    if (role != static_cast<std::uint8_t>(HelloRole::Join) &&
        role != static_cast<std::uint8_t>(HelloRole::Host) &&
        role != static_cast<std::uint8_t>(HelloRole::Watch))
        return false;
    if (length == 0 || length > MAX_VERSION_TEXT) return false;
    // The exact size refuses both cut-off messages and trailing bytes, and makes sure the reads
    // below stay inside the message.
    if (size != HELLO_FIXED_BYTES + length) return false;
    out.role = static_cast<HelloRole>(role);
    out.programVersion.resize(length);
    reader.bytes(out.programVersion.data(), length);
    for (char c : out.programVersion)
        if (c < 0x20 || c > 0x7E) return false;  // shown in messages: printable only
    reader.bytes(out.dataDigest.data(), out.dataDigest.size());
    reader.bytes(out.nonce.data(), out.nonce.size());
    reader.bytes(out.proof.data(), out.proof.size());
    out.inputDelay = reader.u8();
    const std::uint8_t comeback = reader.u8();
    reader.bytes(out.resume.data(), out.resume.size());
    for (DataDigest& file : out.fileDigests) reader.bytes(file.data(), file.size());
    out.comeback = comeback == 1;
    out.hostBack = comeback == 2;
    return !reader.failed() && out.inputDelay <= MAX_INPUT_DELAY && comeback <= 2;
}

std::vector<std::string> helloMismatches(const Hello& mine, const Hello& theirs) {
    std::vector<std::string> lines;
    if (mine.programVersion != theirs.programVersion)
        lines.push_back("program version " + mine.programVersion + " here, " +
                        theirs.programVersion + " on the other side");
    if (mine.dataDigest != theirs.dataDigest) {
        std::vector<std::string> files;
        // The single digests are looked at only once the combined ones differ; they serve to name
        // the file, not to decide whether there is a mismatch.
        for (std::size_t i = 0; i < DATA_FILE_COUNT; ++i)
            if (mine.fileDigests[i] != theirs.fileDigests[i]) files.push_back(DATA_FILE_NAMES[i]);
        if (files.size() == 1) {
            lines.push_back("the data file " + files[0] + " differs between the two sides");
        } else if (files.empty()) {
            // Only a side that could not read a file gets here.
            lines.push_back("the data files (" + dataFileList() + ") differ between the two sides");
        } else {
            std::string named = files[0];
            // Three names come out as "a, b and c": i = 1 adds ", b", and i = 2, the last, adds "
            // and c".
            for (std::size_t i = 1; i < files.size(); ++i)
                named += (i + 1 == files.size() ? " and " : ", ") + files[i];
            lines.push_back("the data files " + named + " differ between the two sides");
        }
    }
    return lines;
}

bool digestDataFiles(Hello& hello, std::string& unreadable) {
    unreadable.clear();
    hello.dataDigest = currentDataDigest(&unreadable);
    hello.fileDigests = dataFileDigests();
    return unreadable.empty();
}

bool systemRandom(std::uint8_t* out, std::size_t size) {
    std::size_t got = 0;
    while (got < size) {
        // getrandom may give fewer bytes than asked, or be interrupted by a signal before giving
        // any, so the loop goes on from what it has.
        const ssize_t n = getrandom(out + got, size - got, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        got += static_cast<std::size_t>(n);
    }
    return true;
}

bool newNonce(Nonce& nonce, RandomSource random) {
    // Drawn into a local first, so that a source failing halfway leaves none of its bytes in
    // `nonce`.
    Nonce drawn{};
    const bool ok = random(drawn.data(), drawn.size()) &&
                    std::any_of(drawn.begin(), drawn.end(), [](std::uint8_t b) { return b != 0; });
    nonce = ok ? drawn : Nonce{};
    return ok;
}

bool newJoinCode(std::string& code, RandomSource random) {
    code.clear();
    std::array<std::uint8_t, JOIN_CODE_LETTERS> drawn{};
    if (!random(drawn.data(), drawn.size())) return false;
    std::string letters;
    // 256 is a multiple of 32, so the remainder favours no letter; a byte of 200 picks index 8.
    for (std::uint8_t byte : drawn) letters += JOIN_CODE_ALPHABET[byte % 32];
    // The proofs hash the code's text as it stands, so both sides must use this same normal form.
    return normalJoinCode(letters, code);
}

Proof joinProof(const std::string& code, const Nonce& joiner) {
    return firstBytes(keyed("dovu join proof", code, joiner, nullptr));
}

Proof hostProof(const std::string& code, const Nonce& joiner, const Nonce& host) {
    return firstBytes(keyed("dovu host proof", code, joiner, &host));
}

bool sessionToken(const std::string& code, const Nonce& joiner, const Nonce& host,
                  std::uint64_t& token) {
    const Sha256Sum sum = keyed("dovu session token", code, joiner, &host);
    // The token is the first 8 bytes of the sum; both sides reach the same number only from the
    // same code and the nonces in the same order.
    token = ByteReader(sum.data(), sum.size()).u64();
    return token != 0;
}

bool sameProof(const Proof& a, const Proof& b) {
    std::uint8_t difference = 0;
    // A differing bit, once set, stays set through the OR, so the loop needs no early exit.
    for (std::size_t i = 0; i < a.size(); ++i) difference |= static_cast<std::uint8_t>(a[i] ^ b[i]);
    return difference == 0;
}

std::uint32_t inputDelayFor(std::uint32_t roundTripMs, int fps) {
    const std::uint64_t rate = static_cast<std::uint64_t>(fps > 0 ? fps : FRAMES_PER_SECOND);
    // Adding 500 before dividing by 1000 rounds to the nearest frame: 50 ms at 60 fps gives 1500,
    // then 2000, so 2 frames before the cap. The 64-bit rate keeps the product from overflowing.
    const std::uint64_t frames = (roundTripMs * rate / 2 + 500) / 1000;
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(MAX_INPUT_DELAY, frames));
}
