// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "hosts/desktop/quick_files.h"

#include <filesystem>
#include <string>
#include <system_error>

#include "hosts/desktop/screenshot.h"
#include "machine/platform.h"
#include "run/saved_game.h"
#include "run/session.h"

namespace {

constexpr const char* QUICK_SAVE_FILE = "quicksave.dovusave";

// Screenshots go where the player started dovu, not into --data's
// directory, which main() has made current by the time a key is pressed.
// Taken before main runs.
std::filesystem::path currentDirectory() {
    std::error_code error;
    std::filesystem::path here = std::filesystem::current_path(error);
    return error ? std::filesystem::path(".") : here;
}
const std::filesystem::path launchDirectory = currentDirectory();

}  // namespace

void quickSave() {
    if (!sessionGameGoing()) return;
    const std::string path = stateFilePath(QUICK_SAVE_FILE);
    if (path.empty()) {
        platformWriteNote("dovu: no place for saves (set XDG_STATE_HOME or HOME)");
        sessionOutputFailed();
    } else {
        sessionSaveGame(path);
    }
}

bool quickLoad() {
    if (!sessionGameGoing()) return false;
    const std::string path = stateFilePath(QUICK_SAVE_FILE);
    return !path.empty() && sessionLoadGame(path);
}

void takeScreenshot() {
    const std::filesystem::path saved = saveScreenshot(launchDirectory);
    std::string line;
    if (saved.empty()) {
        line = "dovu: cannot write a screenshot into " + launchDirectory.string();
        sessionOutputFailed();
    } else
        line = "dovu: screenshot " + saved.string() + " (and " + saved.stem().string() +
               "-4x3.png at 1600x1200)";
    platformWriteNote(line.c_str());
}
