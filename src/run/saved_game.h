// Saved games: a game snapshot (game/game_memory.h) in a file that says
// which data it belongs to and whether it arrived whole. The layout is
// docs/saved-games.md; all numbers little-endian:
//   "DOVUSAVE"   8 bytes
//   version      u16, SAVE_FORMAT_VERSION
//   data digest  32 bytes: currentDataDigest (run/data_files.h)
//   frame        u32, frameCounter at the save (for people and messages)
//   length       u32, the snapshot's length
//   snapshot     `length` bytes, as captureGame made them
//   checksum     32 bytes: SHA-256 of everything before it
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/exit_codes.h"
#include "game/game_memory.h"
#include "run/data_files.h"

constexpr std::uint16_t SAVE_FORMAT_VERSION = 1;

// The largest saved game read (a real one is about 300 KB).
constexpr std::size_t MAX_SAVE_BYTES = 16 * 1024 * 1024;

// A save file's bytes for `snapshot`.
std::vector<std::uint8_t> encodeSave(const GameSnapshot& snapshot, const DataDigest& data);

// Takes a save file apart. False, with `why` saying what is wrong in words
// for the player, when it is cut, damaged, of another version or for other
// data; `snapshot` is only changed on success.
bool decodeSave(const std::vector<std::uint8_t>& bytes, const DataDigest& data,
                GameSnapshot& snapshot, std::string& why);

// Puts a decoded snapshot into the running game (set up by startUp). The
// game is checked afterwards to have the shape start-up gives it (its
// frame buffers and level map at their sizes); when it has not, or the
// snapshot is refused, the game is put back as it was and `why` says so.
bool loadSnapshot(const GameSnapshot& snapshot, std::string& why);

// Where the window keeps its automatic save and its F5 save:
// $XDG_STATE_HOME/dovu/, else ~/.local/state/dovu/; NAME is
// autosave.dovusave or quicksave.dovusave. Empty when neither variable is set.
std::string stateFilePath(const char* name);
