// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

// The command line of dovu: host options only. The game's rules, keys,
// files and constants are built in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/exit_codes.h"

// The largest --input-delay: run/net's MAX_INPUT_DELAY, which this folder
// does not see (run/net/handshake.cpp holds the two equal).
constexpr int MAX_INPUT_DELAY_OPTION = 15;

struct Options {
    std::string dataDir;
    bool headless = false;
    std::string playFile;
    std::string recordFile;
    std::optional<std::uint64_t> frames;  // 1..MAX_FRAMES
    std::optional<int> fps;
    std::string dumpState;
    std::string dumpScreen;
    std::string dumpMap;
    std::string dumpPalette;
    std::string screenshot;
    std::string traceFile;   // per-frame hashes, see run/trace.h
    std::string saveFile;    // the game as the run ends, see run/saved_game.h
    std::string resumeFile;  // the saved game to start from
    // Written when the window is closed or a stop signal ends the run; set
    // by the window host, empty for a headless run.
    std::string autosaveFile;
    // The player's settings file (settings/config.h); empty: the usual place.
    std::string configFile;
    bool writeConfig = false;
    bool checkConfig = false;
    // Network play (docs/netplay.md): --host [PORT] [--code CODE], or
    // --join HOST[:PORT]/CODE (or --join HOST[:PORT] --code CODE).
    bool netHost = false;
    std::string netJoin;           // the host's name or address
    std::string netCode;           // the join code as shown; the host draws one when empty
    std::uint16_t netPort = 7698;  // DEFAULT_NET_PORT
    // --spectate HOST[:PORT]/CODE: watch the match hosted there; netCode is
    // then the watch code the host shows. With `online` (--online --spectate
    // CODE): the code as typed, the match watched through the meeting server.
    std::string netSpectate;
    // 0..MAX_INPUT_DELAY_OPTION; chosen from the round trip when absent
    // ("auto").
    std::optional<int> inputDelay;
    bool inputDelayGiven = false;  // on the command line, "auto" too
    // --net-stats FILE: the network figures, a JSON line a second.
    std::string netStatsFile;
    // Every match's replay goes to the state folder (run/net/match_archive.h)
    // unless --no-match-replay.
    bool keepMatchReplay = true;
    bool matchReplayGiven = false;  // --no-match-replay, which the settings cannot undo
    // Online play (docs/online.md): --online makes a room at the meeting
    // server and plays player 1 (netHost is set too); --online ROOM joins
    // one and plays player 2.
    bool online = false;
    std::string onlineRoom;  // as typed; the meeting server normalises it
    std::string meetUrl;     // --meet, else the settings' [online] meet
    bool relayOnly = false;  // --relay-only: ICE offers the relay's candidates alone
    // Headless: after every frame, go back this many frames (1..8) and play
    // them again, comparing digests (run/net/sync_test.h).
    std::optional<int> syncTest;
    // Headless: go to each of these frames of the --play recording in turn,
    // backwards or forwards, through its keyframes (run/seek.h); the run
    // then ends at the last as --frames would end it there.
    std::vector<std::uint64_t> seek;
    // The window: play the recording FILE with a timeline (--watch FILE).
    std::string watchFile;
    // The window. An empty aspect is 4:3 unless the settings say otherwise.
    std::string aspect;
    bool integerScale = false;
    bool fullscreen = false;
    // The window's sound.
    int volume = 80;
    bool volumeGiven = false;  // --volume was on the command line
    bool mute = false;
    // Who makes the window's picture: cpu (the host's own scaler), gpu (the
    // renderer's textures) or auto (gpu only on a hardware renderer). Empty
    // when not given here: loadConfig puts the settings' renderer there, else
    // auto, and says which in rendererFromSettings (for the window's title).
    std::string renderer;
    bool rendererFromSettings = false;
    // More lines on standard error (the renderer chosen, and why).
    bool verbose = false;
};

// The largest input script --play reads.
constexpr std::size_t MAX_SCRIPT_BYTES = 16 * 1024 * 1024;

constexpr std::uint16_t DEFAULT_NET_PORT = 7698;

// The farthest --sync-test goes back: the rollback window of network play
// (run/net/sync_test.h holds the two together).
constexpr int MAX_SYNC_TEST = 8;

// The game's pace: frames a second in a window, in the page and in network
// play, unless --fps says otherwise. The rules count frames and never time.
constexpr int FRAMES_PER_SECOND = 70;

// The largest --frames: 2^40 frames, about 500 years at 70 frames a second.
constexpr std::uint64_t MAX_FRAMES = std::uint64_t{1} << 40;

// A network match and the sync test number their frames in 32 bits (on the
// wire, in the rollback session): they end by this frame, as the left
// button would, with room below 2^32 for the input delay and the rollback
// window. 2^32 - 256 frames are 710 days at 70 a second.
constexpr std::uint64_t MAX_MATCH_FRAMES = (std::uint64_t{1} << 32) - 256;

// "0.1.0": what --version shows and the network handshake compares.
const char* programVersion();

// Parses the command line into `options`. Prints help or version and
// returns 0 when asked to; returns EXIT_USAGE after naming a problem;
// returns -1 when the program should go on. File names are made absolute,
// so --data does not move them.
int parseOptions(int argc, char** argv, Options& options);
