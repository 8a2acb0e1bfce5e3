// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

// What every fuzz target shares: a scratch directory that stands for the
// game's current directory, a way for the program's stops to come back to
// the target, and a fresh game for each input, or one game set up once and
// put back after each input.
//
// The loaders read their files by name through the platform's file calls,
// so an input is written to the file the loader will open and the real
// loader is called. A stop (run-time error, exit code 1 or 65) ends in
// platformExit; here its beforeExit hook throws Stopped instead, which
// unwinds the game's frames back to the target. Only fuzz executables set
// that hook: the game itself never recovers from a stop.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

namespace fuzz {

// Makes a fresh scratch directory the current directory (once a process) and
// writes our fixture palette, picture library and level into it. Called from
// LLVMFuzzerInitialize: the corpus folders and artifact paths on the command
// line are made absolute first (libFuzzer reads its flags after this call),
// and crash inputs still land in the directory the fuzzer was started from.
void enterScratchDirectory(int* argc, char*** argv);

// Replaces the file `name` in the scratch directory.
void writeScratchFile(const char* name, const std::uint8_t* data, std::size_t size);

// The game for one input: made by resetting the machine, the game state and
// the tables and running initGraphics and installKeyboard, as start-up does;
// given back when the input is done (every block, and any file a stop left
// open), so that each input frees what it took and the leak checker can
// tell a real leak.
struct FreshGame {
    FreshGame();
    ~FreshGame();
    FreshGame(const FreshGame&) = delete;
    FreshGame& operator=(const FreshGame&) = delete;
};

// The game for one input of a target whose set-up is the same for every
// input: the first input makes the game as FreshGame does, runs `setUp` and
// captures the result (captureGame); every input after starts from that
// capture. When an input is done, the files a stop left open are closed and
// the capture is put back (restoreGame), which copies the machine, the state
// and the blocks instead of allocating, loading and parsing them again, and
// gives back any block the input made beyond the capture's, so that an
// input's allocations and frees still match and the leak checker can tell a
// real leak.
//
// libFuzzer calls the target once with an empty input before the seeds and
// counts nothing of that call; an empty input before the capture is
// therefore served by a game made and given back for it alone, so that the
// set-up runs, and is counted, in the first input whose coverage counts.
class ReusedGame {
   public:
    ReusedGame(void (*setUp)(), std::size_t inputSize);
    ~ReusedGame();
    ReusedGame(const ReusedGame&) = delete;
    ReusedGame& operator=(const ReusedGame&) = delete;

   private:
    bool alone_;
};

// Fills image slots 1..38 and 901..912 from the fixture library, as
// loadGameImages does; the first call loads them, later ones copy.
void loadFixtureImages();

// Runs `body`. Returns -1 when it returned, else the exit code it stopped with.
int untilStop(const std::function<void()>& body);

// Runs `body` when a stop is expected on a path that leaves a loader's
// temporary block behind (the process would end there, so the original
// never gives it back); the leak checker is told to look away.
int untilExpectedStop(const std::function<void()>& body);

// Aborts with `what` on standard error: a finding.
[[noreturn]] void finding(const char* what);

}  // namespace fuzz
