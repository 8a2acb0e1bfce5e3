// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

// The owner of the game's memory: everything the game holds after power-on,
// listed once. Tests, the fuzz targets, the benchmark, traces, dumps, saved
// games and network play go through here instead of naming the globals
// themselves, so a new global is added in one place.
//
// What the game holds:
//   the stand-in PC        machine (display memory, palette, keyboard vector,
//                          port 60h, BIOS data area, mouse word)
//   keyboard               KeyTable, savedKeyboardVector, keyboardTakenOver
//   the state record       game (its fields; game.levelMap is a block)
//   blocks                 backBuffer, workBuffer, game.levelMap,
//                          SpriteTable[1..100], ImageTable[1..1000]
// screenBuffer is the display memory itself, so it is captured with the
// machine. Scratch space that no frame carries over (the fill list) is not
// state and is not listed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/game_state.h"
#include "game/game_fields.h"
#include "gfx/display.h"
#include "gfx/sprites.h"

// Interrupt 9 handlers are code, not data: a snapshot names them, by one
// byte, the same in every form of snapshot.
enum VectorCode : std::uint8_t { VECTOR_NONE, VECTOR_SYSTEM, VECTOR_GAME, VECTOR_OTHER };
std::uint8_t vectorCode(KeyboardVector vector);
// False for a code that names no handler the game has (VECTOR_OTHER too).
bool vectorFromCode(std::uint8_t code, KeyboardVector& vector);

// The machine and the game as the program finds them when it starts: the
// machine reset, no host hooks, every game variable, table and key zero, no
// blocks. Blocks held from an earlier run are given back first.
void powerOnGame();

// Gives back every block the game holds, which the program itself never
// does, so leak checkers see only real leaks and a test can power on again.
void releaseGameMemory();

// One block of the game's memory, in the fixed order of the list above.
struct GameBlockRef {
    const char* name;  // "backBuffer", "levelMap", "sprite", "image", ...
    int number;        // 1-based for sprites and images, else 0
    Block* block;
};

// Calls `visit` for every block slot of the game, empty ones included, in
// the fixed order: backBuffer, workBuffer, levelMap, sprites 1..100, images
// 1..1000. The visitor may read or replace the block.
template <typename Visitor>
void forEachGameBlock(Visitor&& visit);

// The state record, the sprite records, KeyTable, the mouse word and the
// palette as bytes in a fixed order, little-endian, independent of the
// compiler's struct layout: what a trace's state digest is taken of.
// Writes STATE_RECORD_BYTES bytes into `out`, allocating nothing.
void writeStateRecord(std::uint8_t* out);

// A copy of everything that decides the next frames and the screen. Made
// once with captureGame, which sizes it; later captures into the same
// snapshot allocate nothing while the game's blocks keep their sizes.
//
// Layout of `bytes` (all numbers little-endian):
//   "DOVS"  4 bytes, then u16 layout version
//   machine, keyboard and state record (fixed sizes, see game_memory.cpp)
//   every block slot of forEachGameBlock, in its order: u16 size, then
//   `size` bytes (0 for an empty slot)
struct GameSnapshot {
    std::vector<std::uint8_t> bytes;
};

void captureGame(GameSnapshot& snapshot);

// Puts the game back as it was captured, into a game that has set up its
// graphics (startUp, or initGraphics in a test). Blocks whose size differs from the
// snapshot's are made anew (only then does it allocate). False, with nothing
// changed, when the bytes are not a whole snapshot of this layout.
bool restoreGame(const GameSnapshot& snapshot);

// Checks that `snapshot` holds a state the rules can reach in this game, on
// this data, touching nothing: for a snapshot from outside (a saved game),
// before restoreGame. The game at hand must be one start-up made on the
// data in use (its palette and pictures are the data's, which play never
// changes); `dataLevelMap` is that data's level as loadLevel lays it,
// MAP_COLUMNS x MAP_ROWS codes. False, with `why` saying what is wrong in
// words for the player, when any field lies outside what the rules make;
// docs/saved-games.md lists each check and why it holds.
bool checkSnapshot(const GameSnapshot& snapshot, const std::uint8_t* dataLevelMap,
                   std::string& why);

// ---------------------------------------------------------------- inline

template <typename Visitor>
void forEachGameBlock(Visitor&& visit) {
    visit(GameBlockRef{"backBuffer", 0, &backBuffer});
    visit(GameBlockRef{"workBuffer", 0, &workBuffer});
    visit(GameBlockRef{"levelMap", 0, &game.levelMap});
    for (int n = 1; n <= SPRITE_COUNT; ++n) visit(GameBlockRef{"sprite", n, &SpriteTable[n]});
    for (int n = 1; n <= IMAGE_COUNT; ++n) visit(GameBlockRef{"image", n, &ImageTable[n]});
}

constexpr std::size_t STATE_RECORD_BYTES =
    GAME_FIELD_BYTES + SPRITE_COUNT * SPRITE_RECORD_BYTES + 128 + 2 + 768;
