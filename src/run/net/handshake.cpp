#include "run/net/handshake.h"

#include <sys/random.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>

#include "run/digest.h"
#include "run/net/packet.h"

namespace {

constexpr std::uint8_t HELLO_MAGIC[4] = {'D', 'V', 'N', 'H'};
constexpr std::size_t MAX_VERSION_TEXT = 32;
constexpr std::size_t HELLO_FIXED_BYTES =
    4 + 1 + 1 + 1 + 32 * DATA_FILE_COUNT + NONCE_BYTES + PROOF_BYTES + 1;

ByteSpan spanOf(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Each use of the code gets its own label, so that no proof is ever valid
// as another, nor as the token.
Sha256Sum keyed(const char* label, const std::string& code, const Nonce& joiner,
                const Nonce* host) {
    const std::string name(label);
    Sha256Sum sum;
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
    std::vector<std::uint8_t> out(HELLO_MAGIC, HELLO_MAGIC + 4);
    out.push_back(NET_PROTOCOL_VERSION);
    out.push_back(static_cast<std::uint8_t>(hello.role));
    const std::size_t length = std::min(hello.programVersion.size(), MAX_VERSION_TEXT);
    out.push_back(static_cast<std::uint8_t>(length));
    out.insert(out.end(), hello.programVersion.begin(),
               hello.programVersion.begin() + static_cast<std::ptrdiff_t>(length));
    for (const auto& digest : hello.dataDigests)
        out.insert(out.end(), digest.begin(), digest.end());
    out.insert(out.end(), hello.nonce.begin(), hello.nonce.end());
    out.insert(out.end(), hello.proof.begin(), hello.proof.end());
    out.push_back(hello.inputDelay);
    return out;
}

bool isHelloOfOtherProtocol(const std::uint8_t* bytes, std::size_t size) {
    return size >= 5 && std::memcmp(bytes, HELLO_MAGIC, 4) == 0 && bytes[4] != NET_PROTOCOL_VERSION;
}

bool decodeHello(const std::uint8_t* bytes, std::size_t size, Hello& out) {
    if (size < 7 || std::memcmp(bytes, HELLO_MAGIC, 4) != 0) return false;
    if (bytes[4] != NET_PROTOCOL_VERSION) return false;
    if (bytes[5] != static_cast<std::uint8_t>(HelloRole::Join) &&
        bytes[5] != static_cast<std::uint8_t>(HelloRole::Host))
        return false;
    const std::size_t length = bytes[6];
    if (length == 0 || length > MAX_VERSION_TEXT) return false;
    if (size != HELLO_FIXED_BYTES + length) return false;
    out.role = static_cast<HelloRole>(bytes[5]);
    const std::uint8_t* at = bytes + 7;
    out.programVersion.assign(reinterpret_cast<const char*>(at), length);
    for (char c : out.programVersion)
        if (c < 0x20 || c > 0x7E) return false;  // shown in messages: printable only
    at += length;
    for (auto& digest : out.dataDigests) {
        std::memcpy(digest.data(), at, 32);
        at += 32;
    }
    std::memcpy(out.nonce.data(), at, NONCE_BYTES);
    at += NONCE_BYTES;
    std::memcpy(out.proof.data(), at, PROOF_BYTES);
    at += PROOF_BYTES;
    out.inputDelay = *at;
    return out.inputDelay <= 3;
}

std::vector<std::string> helloMismatches(const Hello& mine, const Hello& theirs) {
    std::vector<std::string> lines;
    if (mine.programVersion != theirs.programVersion)
        lines.push_back("program version " + mine.programVersion + " here, " +
                        theirs.programVersion + " on the other side");
    for (std::size_t i = 0; i < DATA_FILE_COUNT; ++i)
        if (mine.dataDigests[i] != theirs.dataDigests[i])
            lines.push_back(std::string(DATA_FILE_NAMES[i]) + " differs between the two sides");
    return lines;
}

bool digestDataFiles(Hello& hello, std::string& unreadable) {
    for (std::size_t i = 0; i < DATA_FILE_COUNT; ++i) {
        std::ifstream in(DATA_FILE_NAMES[i], std::ios::binary);
        std::vector<char> bytes((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
        if (!in && !in.eof()) {
            unreadable = DATA_FILE_NAMES[i];
            return false;
        }
        sha256({ByteSpan(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size())},
               hello.dataDigests[i]);
    }
    return true;
}

bool systemRandom(std::uint8_t* out, std::size_t size) {
    std::size_t got = 0;
    while (got < size) {
        const ssize_t n = getrandom(out + got, size - got, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        got += static_cast<std::size_t>(n);
    }
    return true;
}

bool newNonce(Nonce& nonce, RandomSource random) {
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
    for (std::uint8_t byte : drawn) letters += JOIN_CODE_ALPHABET[byte % 32];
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
    token = 0;
    for (int i = 7; i >= 0; --i) token = (token << 8) | sum[static_cast<std::size_t>(i)];
    return token != 0;
}

bool sameProof(const Proof& a, const Proof& b) {
    std::uint8_t difference = 0;
    for (std::size_t i = 0; i < a.size(); ++i) difference |= static_cast<std::uint8_t>(a[i] ^ b[i]);
    return difference == 0;
}
