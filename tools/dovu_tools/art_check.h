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

// Status text (colour 5) must read over every picture the map shows, which
// is taken as this contrast ratio against each of their colours.
constexpr double STATUS_TEXT_CONTRAST = 2.5;
// The players' colours 3 and 1 must differ by this much, red + green + blue
// differences on the 0..63 scale.
constexpr int PLAYER_COLOURS_APART = 60;

std::vector<ArtFinding> checkArt(const std::vector<Picture>& pictures, const Palette& palette);
