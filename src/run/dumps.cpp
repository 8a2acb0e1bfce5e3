#include "run/dumps.h"

#include <png.h>

#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <vector>

#include "core/game_state.h"
#include "gfx/sprites.h"
#include "input/input.h"
#include "machine/machine.h"
#include "run/digest.h"

bool writeStateJson(const std::string& path, int exitCode) {
    using nlohmann::json;
    json players = json::array();
    for (int p = 1; p <= 2; ++p) {
        players.push_back({{"state", game.playerState[p]},
                           {"keys", game.playerKeys[p]},
                           {"score", game.playerScore[p]},
                           {"vitality", game.playerVitality[p]},
                           {"colour", game.playerColour[p]}});
    }
    json sprites = json::array();
    for (int n = 1; n <= SPRITE_COUNT; ++n) {
        const auto s = static_cast<std::uint8_t>(n);
        sprites.push_back({{"number", n},
                           {"image", spriteImage(s)},
                           {"x", spriteX(s)},
                           {"y", spriteY(s)},
                           {"vx", spriteVelocityX(s)},
                           {"vy", spriteVelocityY(s)},
                           {"visible", isSpriteVisible(s)}});
    }
    json keysHeld = json::array();
    for (int code = 0; code < 128; ++code) {
        if (KeyTable[code] == 1) keysHeld.push_back(code);
    }
    json state = {
        {"frame", game.frameCounter},
        {"exitCode", exitCode},
        {"cameraX", game.cameraX},
        {"cameraY", game.cameraY},
        {"speed", game.speed},
        {"backgroundImage", game.backgroundImage},
        {"players", players},
        {"sprites", sprites},
        {"keysHeld", keysHeld},
        {"mouseButtons", machine.mouseButtons},
        {"keyboardGivenBack", systemHasKeyboard()},
        {"typeAhead", typeAheadCount()},
        {"screenSha256", sha256Hex(machine.display.data(), machine.display.size())},
        {"levelMapSha256", game.levelMap != nullptr
                               ? json(sha256Hex(game.levelMap->bytes, game.levelMap->size))
                               : json(nullptr)},
    };
    std::ofstream out(path);
    out << state.dump(2) << '\n';
    return static_cast<bool>(out);
}

bool writeBytes(const std::string& path, const std::uint8_t* bytes, std::size_t size) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes), static_cast<std::streamsize>(size));
    return static_cast<bool>(out);
}

bool writeRgbPng(const std::string& path, int width, int height, const std::uint8_t* rgb,
                 std::uint32_t aspectX, std::uint32_t aspectY) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    volatile bool ok = png != nullptr && info != nullptr;
    if (ok && setjmp(png_jmpbuf(png)) != 0) ok = false;  // libpng reports errors this way
    if (ok) {
        png_init_io(png, file);
        png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height),
                     8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                     PNG_FILTER_TYPE_DEFAULT);
        // pHYs counts pixels per unit along each axis, so a pixel 5 wide and
        // 6 tall is 6 per unit across and 5 down.
        png_set_pHYs(png, info, aspectY, aspectX, PNG_RESOLUTION_UNKNOWN);
        png_write_info(png, info);
        for (int y = 0; y < height; ++y)
            png_write_row(png, rgb + static_cast<std::size_t>(y) * width * 3);
        png_write_end(png, nullptr);
    }
    png_destroy_write_struct(&png, &info);
    return std::fclose(file) == 0 && ok;
}

void screenToRgb(std::uint8_t* rgb) {
    std::array<std::uint32_t, 256> argb{};
    paletteToArgb(argb);
    for (int i = 0; i < DISPLAY_BYTES; ++i) {
        const std::uint32_t colour = argb[machine.display[i]];
        rgb[3 * i] = static_cast<std::uint8_t>(colour >> 16);
        rgb[3 * i + 1] = static_cast<std::uint8_t>(colour >> 8);
        rgb[3 * i + 2] = static_cast<std::uint8_t>(colour);
    }
}

bool writeScreenPng(const std::string& path) {
    std::vector<std::uint8_t> rgb(DISPLAY_BYTES * 3);
    screenToRgb(rgb.data());
    return writeRgbPng(path, DISPLAY_WIDTH, DISPLAY_HEIGHT, rgb.data());
}
