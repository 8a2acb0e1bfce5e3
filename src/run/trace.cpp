#include "run/trace.h"

#include <openssl/evp.h>

#include <array>
#include <cstdio>
#include <vector>

#include "core/game_state.h"
#include "gfx/sprites.h"
#include "input/input.h"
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

// The state as bytes in a fixed order, little-endian, independent of the
// compiler's struct layout.
std::size_t collectState() {
    std::size_t at = 0;
    auto put = [&](std::uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i)
            stateBytes[at++] = static_cast<std::uint8_t>(value >> (8 * i));
    };
    put(game.speed, 1);
    put(static_cast<std::uint32_t>(game.frameCounter), 4);
    put(static_cast<std::uint32_t>(game.cameraX), 4);
    put(static_cast<std::uint32_t>(game.cameraY), 4);
    put(game.backgroundImage, 1);
    for (int p = 1; p <= 2; ++p) {
        put(game.playerState[p], 1);
        put(game.playerKeys[p], 1);
        put(static_cast<std::uint32_t>(game.playerScore[p]), 4);
        put(static_cast<std::uint32_t>(game.playerVitality[p]), 4);
        put(game.playerColour[p], 1);
    }
    for (int n = 1; n <= SPRITE_COUNT; ++n) {
        for (std::uint16_t o = 0; o < SPRITE_RECORD_BYTES; ++o) put(peekByte(SpriteTable[n], o), 1);
    }
    for (std::uint8_t key : KeyTable) put(key, 1);
    put(machine.mouseButtons, 2);
    for (const auto& entry : machine.palette) {
        for (std::uint8_t component : entry) put(component, 1);
    }
    return at;
}

constexpr std::size_t STATE_BYTES =
    1 + 4 + 4 + 4 + 1 + 2 * 11 + SPRITE_COUNT * SPRITE_RECORD_BYTES + 128 + 2 + 768;

}  // namespace

bool openTrace(const std::string& path) {
    traceFile = std::fopen(path.c_str(), "w");
    if (traceFile == nullptr) return false;
    digest = EVP_MD_CTX_new();
    stateBytes.assign(STATE_BYTES, 0);
    return digest != nullptr;
}

void traceFrame() {
    if (traceFile == nullptr) return;
    static const std::array<std::uint8_t, 64000> noMap{};
    Hex screen{};
    Hex map{};
    Hex state{};
    hexDigest(machine.display.data(), machine.display.size(), screen);
    if (game.levelMap != nullptr)
        hexDigest(game.levelMap->bytes, game.levelMap->size, map);
    else
        hexDigest(noMap.data(), noMap.size(), map);
    hexDigest(stateBytes.data(), collectState(), state);
    std::fprintf(traceFile, "%ld %s %s %s\n", static_cast<long>(game.frameCounter), screen.data(),
                 map.data(), state.data());
}

void closeTrace() {
    if (traceFile != nullptr) std::fclose(traceFile);
    traceFile = nullptr;
    EVP_MD_CTX_free(digest);
    digest = nullptr;
}
