// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

// One run of the program as the hosts share it: the options, the input
// script being played, the recording being written, the frame bound, the
// saved game resumed or written, the stop signals and the dumps at the end.
// Every host delivers input through here, so what is recorded is exactly
// what the game was given.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "run/options.h"
#include "run/script.h"

extern Options options;

// SIGINT, SIGTERM and SIGHUP ask the run to end at the next frame boundary,
// as closing the window does; SIGPIPE is ignored, so a closed standard
// output cannot hide a run-time error. The handler only sets a flag.
void installStopSignals();

// The exit code of a run ended by a stop signal: 128 + its number.
constexpr int exitCodeForSignal(int signal) { return 128 + signal; }

// In the data directory, before start-up: reads --play and --resume,
// checks every output path and opens --record and --trace. Returns 0, or
// the exit code to end with after naming the problem.
int openSession();

// Start-up, then the game from its beginning or from the --resume save,
// frame after frame, to its end.
[[noreturn]] void sessionPlayGame();

// Who plays those frames, when not playFrame after playFrame: the sync test
// (run/net/sync_test_run.h). Set by the host before sessionPlayGame;
// `player` returns once the game has ended, or ends the run itself.
void sessionSetFramePlayer(void (*player)());

// The frame about to begin: 1 before the first frame.
std::uint64_t sessionFrame();

// Called at each frame start: ends the run if a stop signal came, else
// counts the frame and delivers the script's events for it.
void sessionFrameStart();

// Called when a frame has been shown: applies the --frames bound.
void sessionFrameShown();

// True when the script holds no more events.
bool sessionScriptDone();

// Input from a live device: delivered to the game and recorded.
void sessionKeyboardByte(std::uint8_t byte);
void sessionMouseButtons(std::uint16_t buttons);

// Network play: the script's events and the --frames bound go to `sink`
// instead of the game (they are this side's player's input, which the match
// merges with the peer's), and what is recorded is what the match gives the
// game, through sessionRecordEvent.
void sessionSetInputSink(void (*sink)(const ScriptEvent& event));
void sessionRecordEvent(const ScriptEvent& event);

// The sync test: `watcher` sees every event delivered to the game, after it
// is delivered and recorded, so that the frame can be played again with it.
void sessionSetInputWatcher(void (*watcher)(const ScriptEvent& event));

// True while frames are being played (not yet in the final wait).
bool sessionGameGoing();

// Ends the run between frames, as closing the window does: the game as it
// stands is kept for --save (and the window's automatic save), the keyboard
// is given back and every output is written.
[[noreturn]] void sessionEndNow(int exitCode);

// Ends the run when a stop signal has come; for the hosts' idle waits.
void sessionCheckStop();

// Between frames, while the game goes on: saves it to `path` / loads the
// saved game at `path` into it (the window's F5 and F9). False after saying
// why; a refused load leaves the game as it was. Both are refused in
// network play. `said`, when given, gets the outcome as a short line for
// the screen: "Saved at frame 812", "Cannot load: why".
bool sessionSaveGame(const std::string& path, std::string* said = nullptr);
bool sessionLoadGame(const std::string& path, std::string* said = nullptr);

// An output written during the run (a screenshot, a save) failed, and has
// said so: the run ends with EXIT_OUTPUT_FAILED where it would end with 0.
void sessionOutputFailed();

// Writes the dumps, the recording, the trace and the saved games the options
// ask for. Returns the exit code the process ends with: `exitCode`, or
// EXIT_OUTPUT_FAILED when that was 0 and an output could not be written.
// The automatic save is written here too: the game as it stood at the end
// between frames, or, for a game the rules ended (the left button alone),
// as it stood before its ending frame.
int sessionFinish(int exitCode);

// The frame of the automatic save sessionFinish wrote; nothing before it,
// or when it wrote none.
std::optional<std::uint64_t> sessionAutosaveKept();

// A stop signal has come and not yet ended the run.
bool sessionStopAsked();

// The game's frame as the run numbers it (what a save names).
std::uint64_t sessionGameFrame();
