// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

// Runs the game, or a piece of it, in a child process, so that the program's
// own stops (which end the process) can be watched from a test.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace reliability {

struct ChildResult {
    int exitCode;  // -1 when the child died of a signal
    int signal;    // the signal, or 0
    std::string out;
    std::string err;
};

// Exit code of a child whose body returned instead of ending the process.
constexpr int BODY_RETURNED = 250;

// Forks; the child runs `body` with its standard output and error sent to
// files, and ends with BODY_RETURNED should the body return.
ChildResult runInChild(const std::function<void()>& body);

// What a game run in a child saw at its end (written by the child's
// beforeExit hook as one "report:" line on standard error).
struct GameEnd {
    ChildResult child;
    bool reported = false;
    int exitCode = -1;
    bool keyboardGivenBack = false;
    int typeAhead = -1;
    int frame = -1;
    int playerState[3] = {};
    int playerKeys[3] = {};
    int floorCells = -1;
    int sprite1X = 0;
    int sprite1Y = 0;
    bool sprite1Visible = false;
    // Block sizes of image slots 1..38 and 901..912, in that order; 0 empty.
    std::vector<int> slotSizes;
};

struct Play {
    // Keys typed at the DOS prompt before the game starts: they wait in the
    // BIOS type-ahead buffer, and restoreKeyboard must throw them away.
    int keysTypedBefore = 3;
    // Keyboard bytes delivered before frame `first` begins.
    std::vector<std::pair<int, std::uint8_t>> bytes;
    // The frame before which the left button alone goes down.
    int mouseFrame = 3;
};

// Both players join before frame 1 and player 1 walks right from frame 2.
Play joinAndWalk(int mouseFrame);

// Runs the whole program (gameMain) in a child, in `dir`.
GameEnd playGame(const std::filesystem::path& dir, const Play& play);

}  // namespace reliability
