// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "dovu_tools/art_check.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <set>

namespace {

// Pictures the map renderer draws, whose colours the status text lies over:
// the tile pictures, the block, the floor and what lies beyond the map.
const std::set<int> MAP_PICTURES = {17, 18, 19, 20, 21, 22, 23, 24, 25, 28, 29, 33, 34};
constexpr int GAME_ENTRIES = 38;
// Only in entries 1 to 12 is colour 254 replaced by a player's colour; in later ones it would be
// shown as it is.
constexpr int PLAYER_ENTRIES = 12;
// Pixels begin at offset 6, so the last one recoloured is pixel 262 - 6 = 256, counted from 0.
constexpr int RECOLOUR_LAST_OFFSET = 262;  // offsets 6..262 of an image block
constexpr int PLACEHOLDER = 254;

struct StatusColour {
    int index;
    const char* name;
};
// The colours the status line writes in, over whatever the map shows there.
constexpr StatusColour STATUS_COLOURS[] = {
    {5, "the pale text"}, {3, "player 1's greeting"}, {1, "player 2's greeting"}};

}  // namespace

// Gives one result for each status colour, in the table's order, over all map pictures together;
// checkArt does the same sum picture by picture. With no opaque map pixel, worst keeps its
// starting 21.0 and both counts stay 0.
std::vector<StatusContrast> statusContrast(const std::vector<Picture>& pictures,
                                           const Palette& palette) {
    std::vector<StatusContrast> out;
    for (const StatusColour& text : STATUS_COLOURS) {
        StatusContrast c{text.index, text.name, 21.0, 0, 0};
        for (const Picture& picture : pictures) {
            if (MAP_PICTURES.count(picture.entry) == 0) continue;
            for (std::uint8_t p : picture.pixels) {
                // Index 0 is transparent, so it puts no colour of its own behind the text.
                if (p == 0) continue;
                ++c.pixels;
                const double ratio = contrastRatio(palette[p], palette[text.index]);
                c.worst = std::min(c.worst, ratio);
                // A ratio of exactly 3.0 passes.
                if (ratio < STATUS_TEXT_CONTRAST) ++c.below;
            }
        }
        out.push_back(c);
    }
    return out;
}

// Collects all findings rather than stopping at the first: those on the library and palette come
// first, under entry 0, then those on each picture in list order.
std::vector<ArtFinding> checkArt(const std::vector<Picture>& pictures, const Palette& palette) {
    std::vector<ArtFinding> findings;
    auto add = [&](bool error, int entry, const std::string& message) {
        findings.push_back({error, entry, message});
    };
    // A short library is an error, yet the pictures that are there are still checked.
    if (pictures.size() < GAME_ENTRIES)
        add(true, 0,
            "the library has " + std::to_string(pictures.size()) +
                " pictures; the game loads entries 1..38");
    if (palette[0] != Rgb6{0, 0, 0})
        add(false, 0, "index 0 is the colour of the empty screen; black is expected");
    // The sum of the three differences: 63, 40, 40 against 30, 50, 63 gives 33 + 10 + 23 = 66,
    // which is enough.
    const int apart = std::abs(palette[1].red - palette[3].red) +
                      std::abs(palette[1].green - palette[3].green) +
                      std::abs(palette[1].blue - palette[3].blue);
    if (apart < PLAYER_COLOURS_APART)
        add(true, 0, "the players' colours, indices 3 and 1, are too alike to tell apart");
    for (const Picture& picture : pictures) {
        const int n = picture.entry;
        for (std::size_t i = 0; i < picture.pixels.size(); ++i) {
            if (picture.pixels[i] != PLACEHOLDER) continue;
            if (n > PLAYER_ENTRIES) {
                add(false, n,
                    "colour 254 is the player colour placeholder, but only entries 1..12 are "
                    "recoloured");
                // One finding speaks for the whole picture, however many such pixels it has.
                break;
            }
            // Pixel 256 lies at offset 262 and is still recoloured; pixel 257, at 263, is the
            // first that is not.
            if (6 + static_cast<int>(i) > RECOLOUR_LAST_OFFSET) {
                add(true, n, "colour 254 past the first 257 pixels is never recoloured");
                break;
            }
        }
        if (n == 29) {
            for (std::uint8_t p : picture.pixels)
                if (p == 0) {
                    add(true, n,
                        "the floor picture has transparent pixels: the last frame would show "
                        "through");
                    break;
                }
            // A smaller picture or a shifted hotspot would leave part of the cell undrawn.
            if (picture.width < 16 || picture.height < 16 || picture.hotspotX != 0 ||
                picture.hotspotY != 0)
                add(true, n, "the floor picture must cover its whole 16 x 16 cell");
        }
        if (MAP_PICTURES.count(n) != 0) {
            // Gathers the weak colours of one picture, so that it gets a single warning however
            // many of the three are hard to read.
            std::string weakColours;
            for (const StatusColour& text : STATUS_COLOURS) {
                int weak = 0;
                double worst = 21.0;
                for (std::uint8_t p : picture.pixels) {
                    if (p == 0) continue;
                    const double ratio = contrastRatio(palette[p], palette[text.index]);
                    worst = std::min(worst, ratio);
                    if (ratio < STATUS_TEXT_CONTRAST) ++weak;
                }
                // Colours that read well over every pixel stay out of the message.
                if (weak == 0) continue;
                char line[160];
                std::snprintf(line, sizeof line, "%s%d pixels against colour %d (%s, down to %.2f)",
                              weakColours.empty() ? "" : "; ", weak, text.index, text.name, worst);
                weakColours += line;
            }
            if (!weakColours.empty())
                add(false, n, "the status text would not read at 3:1 over it: " + weakColours);
        }
    }
    return findings;
}
