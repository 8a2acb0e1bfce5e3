// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

// Small data files written by tests, fuzz targets and benchmarks for
// themselves: pictures, image libraries, levels, palettes. No test framework.
#pragma once

#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace fixtures {

struct Picture {
    std::uint8_t hotspotX = 0;
    std::uint8_t hotspotY = 0;
    std::uint8_t width = 16;
    std::uint8_t height = 16;
    std::vector<std::uint8_t> pixels;  // width * height
};

// A width x height picture of one colour.
Picture solid(std::uint8_t colour, std::uint8_t width = 16, std::uint8_t height = 16);

// A width x height picture of random colours, each pixel 0 (transparent)
// with the chance `holeChance` in 256.
Picture randomPicture(std::mt19937& random, int width, int height, std::uint32_t holeChance);

// The bytes of a picture as an image block (6-byte header, then pixels).
std::vector<std::uint8_t> imageBytes(const Picture& picture);

// An image library whose entries hold `pictures` in order (headers w0 = 0).
std::vector<std::uint8_t> library(const std::vector<Picture>& pictures);

// The 38 pictures the game loads: entry k is solid colour 100 + k, except the
// player pictures 1..12, which are colour 254 with a border of colour 9.
std::vector<Picture> gamePictures();

// 320 x 200 tile codes, row 0 first.
struct Level {
    std::vector<std::uint8_t> cells = std::vector<std::uint8_t>(64000, 2);
    void set(int column, int row, std::uint8_t code) { cells[row * 320 + column] = code; }
    std::uint8_t at(int column, int row) const { return cells[row * 320 + column]; }
};

// A floor level with walls round the border and one start marker at
// (column, row).
Level openLevel(int column = 100, int row = 100);

// A level file: BMP headers, a colour table, the rows bottom-up.
std::vector<std::uint8_t> bitmap(const Level& level);

// A palette file where entry i is (i % 64, (i / 4) % 64, 63 - i % 64).
std::vector<std::uint8_t> palette();

void writeFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes);
std::vector<std::uint8_t> readFile(const std::filesystem::path& path);
std::string readText(const std::filesystem::path& path);

// Writes dovu.fmp, dovu.fms and levels.bmp into `dir`.
void writeGameData(const std::filesystem::path& dir, const Level& level);

}  // namespace fixtures
