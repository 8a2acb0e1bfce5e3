// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "run/dumps.h"

#include <cstdio>
#include <iostream>
#include <nlohmann/json.hpp>
#include <vector>

#include "core/game_state.h"
#include "gfx/sprites.h"
#include "input/input.h"
#include "machine/machine.h"
#include "run/digest.h"
#include "run/output_file.h"

bool writeStateJson(const std::string& path, int exitCode, std::uint64_t frame) {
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
        {"frame", frame},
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
    return writeOutputFile("the state dump", path, state.dump(2) + '\n');
}

bool writeBytes(const std::string& what, const std::string& path, const std::uint8_t* bytes,
                std::size_t size) {
    return writeOutputFile(what, path, bytes, size);
}

bool writeRgbPng(const std::string& path, int width, int height, const std::uint8_t* rgb,
                 std::uint32_t aspectX, std::uint32_t aspectY) {
    std::vector<std::uint8_t> bytes;
    if (!encodeRgbPng(bytes, width, height, rgb, aspectX, aspectY)) {
        std::cerr << "dovu: cannot write the picture " << path << ": the PNG encoder failed\n";
        return false;
    }
    return writeOutputFile("the picture", path, bytes.data(), bytes.size());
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
