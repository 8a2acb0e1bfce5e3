// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

// The three files the game plays on, and the one digest that says which
// data a saved game was made on and that two sides of a network match
// compare before they start.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr std::size_t DATA_FILE_COUNT = 3;
// GAME_PALETTE_FILE, GAME_LIBRARY_FILE (game/game.h) and LEVEL_FILE
// (level/level.h), in the order the digest takes them. Defined beside the
// digest, so that this header brings in none of the game's.
extern const std::array<const char*, DATA_FILE_COUNT> DATA_FILE_NAMES;

// "dovu.fmp, dovu.fms, levels.bmp", for messages.
std::string dataFileList();

using DataDigest = std::array<std::uint8_t, 32>;

// SHA-256 over the files of DATA_FILE_NAMES in the current directory, in
// that order, each as its size (u64, little-endian) then its bytes. A file
// that cannot be read counts as a size of all ones and no bytes, so no
// digest of data that is there matches it; `unreadable`, when given, then
// names the first such file (and is left alone when all were read).
DataDigest currentDataDigest(std::string* unreadable = nullptr);

// The same, one file at a time (each its size then its bytes), in the order
// of DATA_FILE_NAMES: what says which of the files two copies differ in.
std::array<DataDigest, DATA_FILE_COUNT> dataFileDigests();

// The level of LEVEL_FILE in the current directory as the game lays it in
// levelMap (DISPLAY_BYTES codes, top row first): what a saved game's maze is
// checked against. False, with `why`, when the file cannot be read or is
// shorter than a level.
bool readDataLevelMap(std::vector<std::uint8_t>& map, std::string& why);
