#include "run/trace.h"

#include <openssl/evp.h>

#include <array>
#include <cstdio>
#include <vector>

#include "core/game_state.h"
#include "game/game_memory.h"
#include "machine/machine.h"

namespace {

std::FILE* traceFile = nullptr;
EVP_MD_CTX* digest = nullptr;
// Built once at open, so a traced frame allocates nothing of its own.
std::vector<std::uint8_t> stateBytes;

using Hex = std::array<char, 65>;

void hexDigest(const std::uint8_t* bytes, std::size_t size, Hex& out) {
    unsigned char sum[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestInit_ex(digest, EVP_sha256(), nullptr);
    EVP_DigestUpdate(digest, bytes, size);
    EVP_DigestFinal_ex(digest, sum, &length);
    static constexpr char DIGITS[] = "0123456789abcdef";
    for (unsigned int i = 0; i < 32 && i < length; ++i) {
        out[2 * i] = DIGITS[sum[i] >> 4];
        out[2 * i + 1] = DIGITS[sum[i] & 0x0F];
    }
    out[64] = '\0';
}

}  // namespace

bool openTrace(const std::string& path) {
    traceFile = std::fopen(path.c_str(), "w");
    if (traceFile == nullptr) return false;
    digest = EVP_MD_CTX_new();
    stateBytes.assign(STATE_RECORD_BYTES, 0);
    return digest != nullptr;
}

bool traceOpen() { return traceFile != nullptr; }

void formatTraceLine(char* out) {
    static const std::array<std::uint8_t, 64000> noMap{};
    Hex screen{};
    Hex map{};
    Hex state{};
    hexDigest(machine.display.data(), machine.display.size(), screen);
    if (game.levelMap != nullptr)
        hexDigest(game.levelMap->bytes, game.levelMap->size, map);
    else
        hexDigest(noMap.data(), noMap.size(), map);
    writeStateRecord(stateBytes.data());
    hexDigest(stateBytes.data(), stateBytes.size(), state);
    std::snprintf(out, TRACE_LINE_BYTES, "%ld %s %s %s\n", static_cast<long>(game.frameCounter),
                  screen.data(), map.data(), state.data());
}

void writeTraceLine(const char* line) {
    if (traceFile != nullptr) std::fputs(line, traceFile);
}

void traceFrame() {
    if (traceFile == nullptr) return;
    char line[TRACE_LINE_BYTES];
    formatTraceLine(line);
    writeTraceLine(line);
}

void closeTrace() {
    if (traceFile != nullptr) std::fclose(traceFile);
    traceFile = nullptr;
    EVP_MD_CTX_free(digest);
    digest = nullptr;
}
