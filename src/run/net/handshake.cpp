#include "run/net/handshake.h"

#include <sys/random.h>

#include <algorithm>
#include <cstring>

#include "core/bytes.h"
#include "run/net/packet.h"
#include "run/net/rollback.h"
#include "run/options.h"

namespace {

constexpr std::uint8_t HELLO_MAGIC[4] = {'D', 'V', 'N', 'H'};
constexpr std::size_t MAX_VERSION_TEXT = 32;

}  // namespace

std::vector<std::uint8_t> encodeHello(const Hello& hello) {
    std::vector<std::uint8_t> out;
    ByteWriter writer(out);
    writer.bytes(HELLO_MAGIC, sizeof HELLO_MAGIC);
    writer.u8(NET_PROTOCOL_VERSION);
    const std::size_t length = std::min(hello.programVersion.size(), MAX_VERSION_TEXT);
    writer.u8(static_cast<std::uint8_t>(length));
    writer.bytes(hello.programVersion.data(), length);
    writer.bytes(hello.dataDigest.data(), hello.dataDigest.size());
    writer.u64(hello.token);
    writer.u8(hello.inputDelay);
    return out;
}

bool decodeHello(const std::uint8_t* bytes, std::size_t size, Hello& out) {
    ByteReader reader(bytes, size);
    std::uint8_t magic[sizeof HELLO_MAGIC] = {};
    reader.bytes(magic, sizeof magic);
    const std::uint8_t protocol = reader.u8();
    const std::size_t length = reader.u8();
    if (reader.failed() || std::memcmp(magic, HELLO_MAGIC, sizeof magic) != 0) return false;
    if (protocol != NET_PROTOCOL_VERSION) return false;
    if (length == 0 || length > MAX_VERSION_TEXT) return false;
    if (reader.remaining() != length + out.dataDigest.size() + 8 + 1) return false;
    out.programVersion.resize(length);
    reader.bytes(out.programVersion.data(), length);
    for (char c : out.programVersion)
        if (c < 0x20 || c > 0x7E) return false;  // shown in messages: printable only
    reader.bytes(out.dataDigest.data(), out.dataDigest.size());
    out.token = reader.u64();
    out.inputDelay = reader.u8();
    return !reader.failed() && out.inputDelay <= 3;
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
