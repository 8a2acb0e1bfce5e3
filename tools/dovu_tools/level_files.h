// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

// The level in its two forms: "levels.bmp", which the game reads, and the
// text form that people edit (assets/maze.txt).
//
// Text form:
//   # comments, and legend lines naming one character each:
//   legend C CODE [name]
//   rows
//   ... then exactly 200 lines of exactly 320 characters, row 0 first
// With no legend lines the standard legend (standardLegend) applies.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "dovu_tools/source_text.h"

constexpr int LEVEL_COLUMNS = 320;
constexpr int LEVEL_ROWS = 200;
constexpr int LEVEL_CELLS = LEVEL_COLUMNS * LEVEL_ROWS;

// 320 x 200 tile codes, row 0 (the top) first; solid wall to begin with.
struct Level {
    std::vector<std::uint8_t> cells = std::vector<std::uint8_t>(LEVEL_CELLS, 1);
    std::uint8_t at(int column, int row) const { return cells[row * LEVEL_COLUMNS + column]; }
    void set(int column, int row, std::uint8_t code) { cells[row * LEVEL_COLUMNS + column] = code; }
};

struct LegendEntry {
    char character;
    std::uint8_t code;
    std::string name;
};

// The characters the tools write for the game's own codes.
const std::vector<LegendEntry>& standardLegend();

// The name of a tile code, "unknown code N" for codes the game gives no
// meaning.
std::string tileName(std::uint8_t code);

Level parseLevelText(const SourceText& source);

// The text form. Codes outside the standard legend get characters of their
// own, named in legend lines; `comment` lines go at the top, after "# ".
std::string levelText(const Level& level, const std::vector<std::string>& comment = {});

// A well-formed 8-bit BMP that paint programs open: 320 x 200, bottom-up,
// pixel data at offset 1078, and a colour table showing each tile code in
// a colour of its own (levelColour).
std::vector<unsigned char> levelBitmap(const Level& level);

// Reads a level bitmap, refusing files the game would misread: anything but
// an uncompressed, bottom-up, 8-bit 320 x 200 BMP with pixels at 1078.
Level parseLevelBitmap(const std::vector<unsigned char>& bytes, const std::string& name);

// Reads either form, by the file's first bytes.
Level readLevel(const std::string& path);

// The colour a tile code has in the level bitmap's colour table, 8-bit RGB.
std::array<std::uint8_t, 3> levelColour(std::uint8_t code);
