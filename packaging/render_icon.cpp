// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

// Renders the desktop icon from the game's own data: player 1's first
// picture, in player 1's colour, enlarged to a square PNG. It goes through
// the game's loaders and recolouring, so the icon is the figure the player
// walks the maze with.
//
// Usage: dovu_render_icon DATA_DIR OUT.png SIZE
#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "game/game.h"
#include "core/game_state.h"
#include "gfx/display.h"
#include "gfx/resources.h"
#include "gfx/sprites.h"
#include "run/dumps.h"
#include "machine/machine.h"

namespace {

constexpr std::uint16_t PLAYER_1_PICTURE = 1;

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::cerr << "usage: dovu_render_icon DATA_DIR OUT.png SIZE\n";
        return 64;
    }
    const std::filesystem::path out = std::filesystem::absolute(argv[2]);
    const int size = std::atoi(argv[3]);
    if (size < 1 || size > 1024) {
        std::cerr << "dovu_render_icon: SIZE must be 1..1024\n";
        return 64;
    }
    std::error_code error;
    std::filesystem::current_path(argv[1], error);
    if (error) {
        std::cerr << "dovu_render_icon: cannot change to " << argv[1] << '\n';
        return 64;
    }

    resetMachine();
    initGraphics();
    loadPaletteFile("dovu.fmp");
    loadLibraryImage(PLAYER_1_PICTURE, PLAYER_1_PICTURE, "dovu.fms");
    game.playerColour[1] = 3;
    game.playerColour[2] = 1;
    recolourPlayerImages();

    const Block picture = ImageTable[PLAYER_1_PICTURE];
    if (picture == nullptr) {
        std::cerr << "dovu_render_icon: dovu.fms has no player picture\n";
        return 65;
    }
    const int width = peekByte(picture, 4);
    const int height = peekByte(picture, 5);
    const int side = std::max({width, height, 1});
    // Drawn with its top-left corner at (0, 0), so that colour 0 stays clear.
    clearFrame(workBuffer);
    drawImage(workBuffer, PLAYER_1_PICTURE, peekByte(picture, 0), peekByte(picture, 1));

    std::array<std::uint32_t, 256> palette{};
    paletteToArgb(palette);
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(size) * size * 3, 0);
    const int left = (side - width) / 2;
    const int top = (side - height) / 2;
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            const int px = x * side / size - left;
            const int py = y * side / size - top;
            if (px < 0 || py < 0 || px >= width || py >= height) continue;
            const std::uint8_t index = getPixel(workBuffer, static_cast<std::uint16_t>(px),
                                                static_cast<std::uint16_t>(py));
            if (index == 0) continue;  // transparent: the icon's black ground
            const std::uint32_t colour = palette[index];
            std::uint8_t* pixel = &rgb[(static_cast<std::size_t>(y) * size + x) * 3];
            pixel[0] = static_cast<std::uint8_t>(colour >> 16);
            pixel[1] = static_cast<std::uint8_t>(colour >> 8);
            pixel[2] = static_cast<std::uint8_t>(colour);
        }
    }
    if (!writeRgbPng(out.string(), size, size, rgb.data())) {
        std::cerr << "dovu_render_icon: cannot write " << out << '\n';
        return 73;
    }
    return 0;
}
