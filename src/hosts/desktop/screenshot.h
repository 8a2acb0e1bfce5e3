// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

// Screenshots taken with F12 in the window.
#pragma once

#include <filesystem>

// Writes the display, through the current palette, into `dir` as two PNGs:
// dovu-NNNN.png, the 320 x 200 picture with its 5:6 pixel shape recorded,
// and dovu-NNNN-4x3.png, a 1600 x 1200 copy with each pixel a 5 x 6 block,
// for viewers that ignore the recorded shape. NNNN is the lowest number from
// 0001 up for which neither file exists, so nothing already there is
// overwritten. Returns the first file's path, or an empty path when the
// files cannot be written.
std::filesystem::path saveScreenshot(const std::filesystem::path& dir);
