// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <system_error>
#include <vector>

#include "machine/machine.h"
#include "run/data_files.h"
#include "run/hosts.h"
#include "run/session.h"
#include "settings/config_run.h"

namespace {

// The game reads its three files from the current directory, as the original
// did. An installed copy started elsewhere finds its own data instead. The
// order, first match wins (dovu --help and dovu(6) say the same):
//   1. --data DIR;
//   2. the current directory, when it holds any of the three files: one
//      missing there then stops the game with its run-time error, as in the
//      original;
//   3. DOVU_DATADIR_FROM_BINDIR beside the binary (../share/dovu), or
//      DOVU_GAMES_DATADIR_FROM_BINDIR (../share/games/dovu, Debian's place
//      for a game's data when the binary is in /usr/games), wherever
//      the installed tree was put;
//   4. DOVU_INSTALL_DATADIR, where the build was configured to install it;
//   5. the current directory after all, and run-time error 2.
// `looked` gets the folders of 2 to 4, in that order.
std::filesystem::path findDataDirectory(std::vector<std::filesystem::path>& looked) {
    if (!options.dataDir.empty()) return options.dataDir;
    std::error_code error;
    const auto holdsGameFile = [&error, &looked](const std::filesystem::path& dir) {
        looked.push_back(dir);
        for (const char* name : DATA_FILE_NAMES) {
            if (std::filesystem::exists(dir / name, error)) return true;
        }
        return false;
    };
    if (holdsGameFile(std::filesystem::current_path(error))) return {};
#if defined(DOVU_DATADIR_FROM_BINDIR) && defined(DOVU_GAMES_DATADIR_FROM_BINDIR) && \
    defined(DOVU_INSTALL_DATADIR)
    const std::filesystem::path binary = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error) {
        for (const char* relative : {DOVU_DATADIR_FROM_BINDIR, DOVU_GAMES_DATADIR_FROM_BINDIR}) {
            const std::filesystem::path beside =
                (binary.parent_path() / relative).lexically_normal();
            if (holdsGameFile(beside)) return beside;
        }
    }
    if (holdsGameFile(DOVU_INSTALL_DATADIR)) return DOVU_INSTALL_DATADIR;
#endif
    return {};
}

// "A, B and C".
std::string folderList(const std::vector<std::filesystem::path>& folders) {
    std::string list;
    for (std::size_t i = 0; i < folders.size(); ++i) {
        if (i > 0) list += i + 1 == folders.size() ? " and " : ", ";
        list += folders[i].string();
    }
    return list;
}

}  // namespace

int main(int argc, char** argv) {
    installStopSignals();
    const int parsed = parseOptions(argc, argv, options);
    if (parsed >= 0) return parsed;
    // A headless run is the same on every machine: no player's settings.
    if (!options.headless || options.writeConfig || options.checkConfig) {
        const int configured = loadConfig(options);
        if (configured >= 0) return configured;
    }
    std::vector<std::filesystem::path> looked;
    options.dataDir = findDataDirectory(looked).string();
    // Nothing found anywhere: the game itself stops at its first file, as
    // the original did, but a saved game cannot even be checked.
    if (options.dataDir.empty() && !options.resumeFile.empty()) {
        std::error_code error;
        bool any = false;
        for (const char* name : DATA_FILE_NAMES) any = any || std::filesystem::exists(name, error);
        if (!any) {
            std::cerr << "dovu: cannot resume " << options.resumeFile << ": no data files ("
                      << dataFileList() << ") were found; dovu looked in " << folderList(looked)
                      << " (--data DIR names their folder); the game does not start\n";
            return EXIT_SAVE_REFUSED;
        }
    }
    if (!options.dataDir.empty()) {
        std::error_code error;
        std::filesystem::current_path(options.dataDir, error);
        if (error) {
            std::cerr << "dovu: cannot change to " << options.dataDir << ": " << error.message()
                      << '\n';
            return EXIT_USAGE;
        }
    }
    if (const int refused = openSession(); refused != 0) return refused;
    resetMachine();
    if ((options.netHost || !options.netJoin.empty() || options.online ||
         !options.netSpectate.empty()) &&
        options.headless)
        runNetHost(nullptr);
    if (options.headless) runHeadlessHost();
    runDesktopHost();
}
