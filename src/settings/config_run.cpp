// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

// What main does with the settings file before the game starts.
#include "settings/config_run.h"

#include <fstream>
#include <iostream>
#include <system_error>

#include "settings/config.h"

namespace {

// Settles what the settings file means for one run, with loadConfig as the way in. It picks the
// path, then either writes a file of defaults and stops, or reads the file and prints each problem
// to standard error. A check run ends there with an exit code. Otherwise the result goes into the
// global config, and then fills the options the command line left open.
std::filesystem::path configPath(const Options& options) {
    return options.configFile.empty() ? defaultConfigPath()
                                      : std::filesystem::path(options.configFile);
}

int writeDefaultConfig(const std::filesystem::path& path) {
    std::error_code error;
    if (std::filesystem::exists(path, error)) {
        std::cerr << "dovu: " << path.string()
                  << " already exists and is left as it is; remove it first for a fresh one\n";
        return EXIT_BAD_CONFIG;
    }
    std::filesystem::create_directories(path.parent_path(), error);
    std::ofstream out(path, std::ios::binary);
    out << defaultConfigText();
    out.close();
    // Tested only after close, because buffered text may not reach the disk until then and a full
    // disk would otherwise go unnoticed.
    if (!out) {
        std::cerr << "dovu: cannot write " << path.string() << '\n';
        return EXIT_BAD_CONFIG;
    }
    std::cout << "dovu: wrote " << path.string() << '\n';
    return 0;
}

}  // namespace

int loadConfig(Options& options) {
    const std::filesystem::path path = configPath(options);
    if (options.writeConfig) return writeDefaultConfig(path);
    // A missing file counts as a problem only when the player named it; the default path may well
    // be empty.
    const ConfigRead read = readConfigFile(path, !options.configFile.empty());
    for (const std::string& line : read.problems) std::cerr << "dovu: " << line << '\n';
    if (options.checkConfig) {
        std::error_code error;
        if (read.problems.empty())
            std::cout << "dovu: " << path.string()
                      << (std::filesystem::exists(path, error)
                              ? ": no problems\n"
                              : " is not there: every setting has its default\n");
        return read.problems.empty() ? 0 : EXIT_BAD_CONFIG;
    }
    // Reached with problems too: the bad entries already hold their defaults.
    config = read.config;
    // The command line wins; a flag given there cannot be turned off here.
    if (options.aspect.empty()) options.aspect = config.aspect.value_or("4:3");
    options.integerScale = options.integerScale || config.integerScale.value_or(false);
    if (!options.inputDelayGiven) options.inputDelay = config.inputDelay;
    if (!options.matchReplayGiven) options.keepMatchReplay = config.matchReplay;
    if (!options.volumeGiven && config.volume) options.volume = *config.volume;
    options.mute = options.mute || config.mute.value_or(false);
    if (options.meetUrl.empty()) options.meetUrl = config.meet.value_or("");
    if (options.renderer.empty()) {
        // Noted before the next line fills in "auto", after which a chosen "auto" and a default
        // one look alike.
        options.rendererFromSettings = config.renderer.has_value();
        options.renderer = config.renderer.value_or("auto");
    }
    return -1;
}
