// The command line of dovu: host options only. The game's rules, keys,
// files and constants are built in.
#pragma once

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
    std::string traceFile;  // per-frame hashes, see run/trace.h
    // The player's settings file (run/config.h); empty: the usual place.
    std::string configFile;
    bool writeConfig = false;
    bool checkConfig = false;
    // The window. An empty aspect is 4:3 unless the settings say otherwise.
    std::string aspect;
    bool integerScale = false;
    bool fullscreen = false;
    // The window's sound.
    int volume = 80;
    bool mute = false;
    // Who makes the window's picture: cpu (the host's own scaler), gpu (the
    // renderer's textures) or auto (gpu only on a hardware renderer).
    std::string renderer = "auto";
};

// Parses the command line into `options`. Prints help or version and
// returns 0 when asked to; returns EXIT_USAGE after naming a problem;
// returns -1 when the program should go on. File names are made absolute,
// so --data does not move them.
int parseOptions(int argc, char** argv, Options& options);
