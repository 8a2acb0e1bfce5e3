// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

// Screenshots taken with F12 in the window.
#pragma once

#include <filesystem>
#include <string>

// Writes the display, through the current palette, into `dir` as two PNGs:
// STEM.png, the 320 x 200 picture with its 5:6 pixel shape recorded, and
// STEM-4x3.png, a 1600 x 1200 copy with each pixel a 5 x 6 block, for
// viewers that ignore the recorded shape. When either name is taken, STEM-2,
// STEM-3, ... are tried, so nothing already there is overwritten. Returns
// the first file's path, or an empty path when the files cannot be written.
std::filesystem::path saveScreenshot(const std::filesystem::path& dir, const std::string& stem);
