// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "hosts/desktop/quick_files.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <system_error>

#include "hosts/desktop/screenshot.h"
#include "machine/platform.h"
#include "run/saved_game.h"
#include "run/session.h"

namespace {

// Carries out the quick save, the quick load and the screenshot, and turns each outcome into one
// line of text for the window. Saving and loading both go through this file name in the state
// folder and leave the work to the session; slotFileName gives the same name for the quick slot,
// so the two must change together. A screenshot finds its folder, creates it and writes under a
// name built from the clock and the game's frame. Failures come back as text.
constexpr const char* QUICK_SAVE_FILE = "quicksave.dovusave";

// "dovu-2026-12-25-203512-frame-812": the wall clock is the host's, for the
// file's name alone; the game never sees it.
std::string screenshotStem() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // The date takes 17 characters and a terminator, well within the buffer.
    char date[32];
    std::strftime(date, sizeof date, "%Y-%m-%d-%H%M%S", &local);
    return std::string("dovu-") + date + "-frame-" + std::to_string(sessionGameFrame());
}

}  // namespace

std::string quickSave() {
    if (!sessionGameGoing()) return "The game has ended: nothing to save";
    const std::string path = stateFilePath(QUICK_SAVE_FILE);
    if (path.empty()) {
        platformWriteNote("dovu: no place for saves (set XDG_STATE_HOME or HOME)");
        sessionOutputFailed();
        return "Cannot save: no place for saves (set XDG_STATE_HOME or HOME)";
    }
    std::string said;
    // The result is not looked at, since the text the session puts into said is what the window
    // shows.
    sessionSaveGame(path, &said);
    return said;
}

// loaded stays false on the early returns, and said then holds the reason.
QuickLoad quickLoad() {
    QuickLoad load;
    if (!sessionGameGoing()) {
        load.said = "The game has ended: nothing to load into";
        return load;
    }
    const std::string path = stateFilePath(QUICK_SAVE_FILE);
    if (path.empty()) {
        load.said = "Cannot load: no place for saves (set XDG_STATE_HOME or HOME)";
        return load;
    }
    std::error_code error;
    // The error_code overload does not throw. It also answers false when the file's status cannot
    // be read, and that is reported as nothing saved.
    if (!std::filesystem::exists(path, error)) {
        platformWriteNote(("dovu: cannot load " + path + ": nothing is saved yet").c_str());
        load.said = "Cannot load: nothing is saved yet (F5 saves)";
        return load;
    }
    load.loaded = sessionLoadGame(path, &load.said);
    return load;
}

// A relative XDG_PICTURES_DIR is passed over in favour of HOME, as it would depend on the
// directory the program was started in.
std::filesystem::path screenshotFolder() {
    const char* pictures = std::getenv("XDG_PICTURES_DIR");
    if (pictures != nullptr && pictures[0] == '/') return std::filesystem::path(pictures) / "dovu";
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] != '\0')
        return std::filesystem::path(home) / "Pictures" / "dovu";
    return {};
}

std::string takeScreenshot() {
    const std::filesystem::path folder = screenshotFolder();
    if (folder.empty()) {
        platformWriteNote(
            "dovu: no pictures folder for screenshots (set XDG_PICTURES_DIR or HOME)");
        sessionOutputFailed();
        return "Cannot write a screenshot: set XDG_PICTURES_DIR or HOME";
    }
    std::error_code error;
    // The error_code keeps a failure here from throwing. It is not examined: the empty path tested
    // below is what reports that nothing was written.
    std::filesystem::create_directories(folder, error);
    const std::filesystem::path saved = saveScreenshot(folder, screenshotStem());
    if (saved.empty()) {
        platformWriteNote(("dovu: cannot write a screenshot into " + folder.string()).c_str());
        sessionOutputFailed();
        return "Cannot write a screenshot into " + folder.string();
    }
    // stem drops the extension, so a file shot.png is announced together with shot-4x3.png.
    platformWriteNote(("dovu: screenshot " + saved.string() + " (and " + saved.stem().string() +
                       "-4x3.png at 1600x1200)")
                          .c_str());
    return "Screenshot: " + saved.string();
}
