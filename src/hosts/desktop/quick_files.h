// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

// What the window's keys write and read between frames: F5's quick save,
// F9's load of it, F12's screenshots. Each says on stderr what it did, and
// returns the short line the window shows for it.
#pragma once

#include <filesystem>
#include <string>

// Only while the game goes on (not in its final wait), and never in network
// play, where the session refuses both: then the line says so.
std::string quickSave();
struct QuickLoad {
    bool loaded = false;
    std::string said;
};
QuickLoad quickLoad();

// The player's pictures folder for dovu: $XDG_PICTURES_DIR/dovu, else
// ~/Pictures/dovu; empty when neither variable is set.
std::filesystem::path screenshotFolder();

// Into screenshotFolder() (made when missing), named by the date and the
// game's frame.
std::string takeScreenshot();
