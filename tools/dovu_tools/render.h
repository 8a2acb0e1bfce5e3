// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

// Pictures of the game's data for people: a contact sheet of the image
// library and views of the world drawn with the game's own pictures.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "dovu_tools/level_files.h"
#include "dovu_tools/palette_source.h"

struct RgbImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb;  // 3 bytes a pixel, rows top to bottom
};

// Loads "dovu.fmp" and "dovu.fms" from `dataDir` with the game's own loaders
// and recolours the player pictures as the game does at start-up.
void loadGameData(const std::filesystem::path& dataDir);

// Every library entry, `scale` times enlarged on a checkerboard that shows
// its transparent pixels, with its number under it.
RgbImage contactSheet(const std::vector<unsigned char>& library, const Palette& palette, int scale);

// The cells columns [c0, c0 + columns) by rows [r0, r0 + rows) as the map
// renderer draws them, after the start marker has been replaced as at the
// start of a game; with `withPlayer`, player 1 stands on the start. Needs
// loadGameData first.
RgbImage renderWorld(const Level& level, int c0, int r0, int columns, int rows, bool withPlayer);

// Each `factor` x `factor` block of pixels becomes their average.
RgbImage shrink(const RgbImage& image, int factor);
// Each pixel becomes a `factor` x `factor` block.
RgbImage enlarge(const RgbImage& image, int factor);

void writePng(const std::filesystem::path& path, const RgbImage& image);
