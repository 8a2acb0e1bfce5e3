// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

// Checks of the pictures and the palette that the game's rules call for.
#pragma once

#include <string>
#include <vector>

#include "dovu_tools/palette_source.h"
#include "dovu_tools/picture_source.h"

struct ArtFinding {
    bool error;
    int entry;  // 0 when about the palette
    std::string message;
};

// The status line's text must read over every picture the map shows: each
// of its colours (the pale 5, and the players' 3 and 1 for their greetings)
// at this contrast ratio or more against every pixel of them, with no
// exceptions.
constexpr double STATUS_TEXT_CONTRAST = 3.0;
// The players' colours 3 and 1 must differ by this much, red + green + blue
// differences on the 0..63 scale.
constexpr int PLAYER_COLOURS_APART = 60;

// How one status text colour reads over all the map pictures together.
struct StatusContrast {
    int colour;        // palette index
    const char* name;  // what the status line writes in it
    double worst;      // the lowest ratio against any opaque pixel
    int below;         // pixels under STATUS_TEXT_CONTRAST
    int pixels;        // opaque pixels of the map pictures
};
std::vector<StatusContrast> statusContrast(const std::vector<Picture>& pictures,
                                           const Palette& palette);

std::vector<ArtFinding> checkArt(const std::vector<Picture>& pictures, const Palette& palette);
