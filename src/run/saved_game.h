// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

// Saved games: a game snapshot (game/game_memory.h) in a file that says
// which data it belongs to and whether it arrived whole. The layout is
// docs/saved-games.md; all numbers little-endian:
//   "DOVUSAVE"   8 bytes, SAVE_MAGIC
//   version      u16, SAVE_FORMAT_VERSION
//   data digest  32 bytes: currentDataDigest (run/data_files.h)
//   frame        u64, the run's number of the last frame played (version
//                1: u32, the game's frameCounter)
//   length       u32, the snapshot's length
//   snapshot     `length` bytes, as captureGame made them
//   checksum     32 bytes: SHA-256 of everything before it
// The header is every field before the snapshot; readSaveHeader and
// encodeSave are the only code that knows where each lies.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/exit_codes.h"
#include "game/game_memory.h"
#include "run/data_files.h"

// Version 2 widened the frame to 64 bits, so that a run resumed after 2^32
// frames goes on counting from where it was; version 1 saves still load.
constexpr std::uint16_t SAVE_FORMAT_VERSION = 2;
constexpr std::uint16_t SAVE_OLDEST_VERSION = 1;
constexpr char SAVE_MAGIC[8] = {'D', 'O', 'V', 'U', 'S', 'A', 'V', 'E'};
constexpr std::size_t SAVE_HEADER_BYTES = sizeof SAVE_MAGIC + 2 + 32 + 8 + 4;
constexpr std::size_t SAVE_HEADER_BYTES_V1 = sizeof SAVE_MAGIC + 2 + 32 + 4 + 4;
constexpr std::size_t SAVE_CHECKSUM_BYTES = 32;

struct SaveHeader {
    std::uint16_t version = 0;
    DataDigest data{};
    std::uint64_t frame = 0;
    std::uint32_t length = 0;  // the snapshot's
    std::size_t size = 0;      // the header's own, where the snapshot starts
};

// The header at the start of a save's bytes, taken as it stands: false only
// when the bytes do not start with SAVE_MAGIC or are shorter than a header
// (of version 1's layout for a version 1 save, else of this version's).
// decodeSave checks the rest.
bool readSaveHeader(const std::vector<std::uint8_t>& bytes, SaveHeader& out);

// The largest saved game read (a real one is about 300 KB).
constexpr std::size_t MAX_SAVE_BYTES = 16 * 1024 * 1024;

// A save file's bytes for `snapshot`, the run's frame `frame` in its header.
std::vector<std::uint8_t> encodeSave(const GameSnapshot& snapshot, const DataDigest& data,
                                     std::uint64_t frame);
// The same, for a host that keeps no count of its own: the game's
// frameCounter as unsigned, the run's number for its first 2^32 frames.
std::vector<std::uint8_t> encodeSave(const GameSnapshot& snapshot, const DataDigest& data);

// Takes a save file apart. False, with `why` saying what is wrong in words
// for the player, when it is cut, damaged, of another version or for other
// data; `snapshot` is only changed on success.
bool decodeSave(const std::vector<std::uint8_t>& bytes, const DataDigest& data,
                GameSnapshot& snapshot, std::string& why);

// Puts a decoded snapshot into the running game (set up by startUp on the
// data in use) once checkSnapshot (game/game_memory.h) has found it a state
// the rules reach on that data, the level read anew from LEVEL_FILE. When it
// is not, nothing of the game is touched and `why` says what is wrong.
bool loadSnapshot(const GameSnapshot& snapshot, std::string& why);

// Where the window keeps its automatic save and its F5 save:
// $XDG_STATE_HOME/dovu/, else ~/.local/state/dovu/; NAME is
// autosave.dovusave or quicksave.dovusave. Empty when neither variable is set.
std::string stateFilePath(const char* name);
