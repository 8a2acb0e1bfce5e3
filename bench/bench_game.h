// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

// The whole game brought up inside the benchmark, as the program does it, on
// the shipped data when it has been built or on a maze of the benchmark's own.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/game_state.h"

namespace bench {

// Picks the data: `requested` when not empty, else the shipped data when all
// three files are there, else a maze written into a temporary directory.
// Returns a line saying which.
std::string prepareData(const std::string& requested);

// A fresh machine, game state and tables; then startUp and beginGameRun in
// the data directory: everything before the first frame.
void startGame();

// Gives every block back and the keyboard too, so the next startGame begins
// as a new process would.
void stopGame();

// One frame with both start keys held, then none held.
void joinBothPlayers();

// The keys of frame `frame` of a 256-frame walk: player 1 goes right, down,
// left and up for 64 frames each, player 2 left, up, right and down.
void holdWalkKeys(std::uint32_t frame);

// The frame as the loop runs it, without the host's hooks.
void runFrame();

}  // namespace bench
