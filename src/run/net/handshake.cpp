#include "run/net/handshake.h"

#include <sys/random.h>

#include <algorithm>
#include <cstring>

#include "run/net/packet.h"
#include "run/net/rollback.h"
#include "run/options.h"

namespace {

constexpr std::uint8_t HELLO_MAGIC[4] = {'D', 'V', 'N', 'H'};
constexpr std::size_t MAX_VERSION_TEXT = 32;

}  // namespace

std::vector<std::uint8_t> encodeHello(const Hello& hello) {
    std::vector<std::uint8_t> out(HELLO_MAGIC, HELLO_MAGIC + 4);
    out.push_back(NET_PROTOCOL_VERSION);
    const std::size_t length = std::min(hello.programVersion.size(), MAX_VERSION_TEXT);
    out.push_back(static_cast<std::uint8_t>(length));
    out.insert(out.end(), hello.programVersion.begin(),
               hello.programVersion.begin() + static_cast<std::ptrdiff_t>(length));
    out.insert(out.end(), hello.dataDigest.begin(), hello.dataDigest.end());
    for (int shift = 0; shift < 64; shift += 8)
        out.push_back(static_cast<std::uint8_t>(hello.token >> shift));
    out.push_back(hello.inputDelay);
    return out;
}

bool decodeHello(const std::uint8_t* bytes, std::size_t size, Hello& out) {
    if (size < 6 || std::memcmp(bytes, HELLO_MAGIC, 4) != 0) return false;
    if (bytes[4] != NET_PROTOCOL_VERSION) return false;
    const std::size_t length = bytes[5];
    if (length == 0 || length > MAX_VERSION_TEXT) return false;
    if (size != 6 + length + out.dataDigest.size() + 8 + 1) return false;
    const std::uint8_t* at = bytes + 6;
    out.programVersion.assign(reinterpret_cast<const char*>(at), length);
    for (char c : out.programVersion)
        if (c < 0x20 || c > 0x7E) return false;  // shown in messages: printable only
    at += length;
    std::memcpy(out.dataDigest.data(), at, out.dataDigest.size());
    at += out.dataDigest.size();
    out.token = 0;
    for (int i = 7; i >= 0; --i) out.token = (out.token << 8) | at[i];
    at += 8;
    out.inputDelay = *at;
    return out.inputDelay <= 3;
}

std::vector<std::string> helloMismatches(const Hello& mine, const Hello& theirs) {
    std::vector<std::string> lines;
    if (mine.programVersion != theirs.programVersion)
        lines.push_back("program version " + mine.programVersion + " here, " +
                        theirs.programVersion + " on the other side");
    if (mine.dataDigest != theirs.dataDigest)
        lines.push_back("the data files (" + dataFileList() + ") differ between the two sides");
    return lines;
}

bool digestDataFiles(Hello& hello, std::string& unreadable) {
    unreadable.clear();
    hello.dataDigest = currentDataDigest(&unreadable);
    return unreadable.empty();
}

bool randomToken(std::uint64_t& token) {
    // A token of 0 means "none yet" in a hello, so it is drawn again.
    for (int attempt = 0; attempt < 4; ++attempt) {
        if (getrandom(&token, sizeof token, 0) != static_cast<ssize_t>(sizeof token)) return false;
        if (token != 0) return true;
    }
    return false;
}

std::uint32_t inputDelayFor(std::uint32_t roundTripMs, int fps) {
    const std::uint64_t rate = static_cast<std::uint64_t>(fps > 0 ? fps : FRAMES_PER_SECOND);
    const std::uint64_t frames = (roundTripMs * rate / 2 + 500) / 1000;
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(MAX_INPUT_DELAY, frames));
}
