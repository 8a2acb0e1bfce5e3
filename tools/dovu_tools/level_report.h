// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

// The level report: what a player meets who walks the main route, measured
// with the game's own numbers, so that pacing can be checked, not guessed.
//
// The walker starts on the start cell and opens the doors in the checker's
// order. For each door it fetches the nearest key it does not hold yet,
// then walks to the door; after the last door it walks to the middle of
// the room that door opened, the vault. Walks are shortest paths between
// cell centres over edge-neighbours (one cell is 16 frames at one pixel a
// frame), preferring cells with hearts or gems among paths of equal
// length. Every item whose cell the walk enters is taken, its whole group
// at once, as the game's pick-up clears it. A door costs one frame more:
// the step that opens it is refused.
#pragma once

#include <string>
#include <vector>

#include "dovu_tools/level_check.h"
#include "dovu_tools/level_files.h"
#include "run/options.h"

constexpr int FRAMES_PER_CELL = 16;
constexpr int START_VITALITY = 400000;
// How far player 2 walks behind in the two-player route script: four
// cells, close enough that both stay well inside one view.
constexpr int PARTNER_DELAY = 4 * FRAMES_PER_CELL;

struct RouteLeg {
    std::string what;  // "start -> key 1", "key 1 -> door 1", "door 12 -> vault"
    int from = -1;     // cell indices
    int to = -1;
    int cells = 0;
};

struct DeadEnd {
    int entrance = -1;  // the one cell through which it is entered
    int cells = 0;
    bool reward = false;
};

struct LevelReport {
    bool complete = false;  // false when the route could not be walked
    std::string problem;    // why not
    std::vector<RouteLeg> legs;
    std::vector<int> route;              // every cell the walker enters, the start first
    std::vector<int> doorCells;          // one cell of each door opened on the route, in order
    std::vector<std::size_t> doorSteps;  // where in `route` each was opened
    std::vector<int> vault;              // the cells the last door opens onto
    int frames = 0;                      // from the first step to the vault
    int pickUps = 0;
    int score = 0;
    int longestBare = 0;  // most cells walked in a row without a pick-up
    int longestBareFrom = -1;
    int lowestVitality = START_VITALITY;
    int lowestVitalityAt = -1;
    int finalVitality = START_VITALITY;
    std::vector<DeadEnd> deadEnds;
    int rewardedDeadEnds() const;
};

LevelReport reportLevel(const Level& level, const CheckReport& check);

// Readable lines, one figure a line, each starting with `name`.
std::string formatLevelReport(const LevelReport& report, const std::string& name);

// An input script (see docs/input-scripts.md) that walks the route:
// player 1 joins in frame 1 and walks from frame 2. With `partnerDelay` > 0
// player 2 joins with player 1 and walks the same way that many frames
// behind, through doors player 1 has opened already. `header` lines become
// comments at the top.
std::string routeScript(const LevelReport& report, int partnerDelay,
                        const std::vector<std::string>& header);

// The frame after the script's last event, by when the walk is over.
int routeScriptFrames(const LevelReport& report, int partnerDelay);
