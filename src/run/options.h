// The command line of dovu: host options only. The game's rules, keys,
// files and constants are built in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "core/exit_codes.h"

struct Options {
    std::string dataDir;
    bool headless = false;
    std::string playFile;
    std::string recordFile;
    std::optional<std::int64_t> frames;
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
    // The window.
    std::string aspect = "4:3";
    bool integerScale = false;
    bool fullscreen = false;
    // The window's sound.
    int volume = 80;
    bool mute = false;
};

// The largest input script --play reads.
constexpr std::size_t MAX_SCRIPT_BYTES = 16 * 1024 * 1024;

// Parses the command line into `options`. Prints help or version and
// returns 0 when asked to; returns EXIT_USAGE after naming a problem;
// returns -1 when the program should go on. File names are made absolute,
// so --data does not move them.
int parseOptions(int argc, char** argv, Options& options);
