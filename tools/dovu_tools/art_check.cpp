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
constexpr int PLAYER_ENTRIES = 12;
constexpr int RECOLOUR_LAST_OFFSET = 262;  // offsets 6..262 of an image block
constexpr int PLACEHOLDER = 254;

}  // namespace

std::vector<ArtFinding> checkArt(const std::vector<Picture>& pictures, const Palette& palette) {
    std::vector<ArtFinding> findings;
    auto add = [&](bool error, int entry, const std::string& message) {
        findings.push_back({error, entry, message});
    };
    if (pictures.size() < GAME_ENTRIES)
        add(true, 0,
            "the library has " + std::to_string(pictures.size()) +
                " pictures; the game loads entries 1..38");
    if (palette[0] != Rgb6{0, 0, 0})
        add(false, 0, "index 0 is the colour of the empty screen; black is expected");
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
                break;
            }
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
            if (picture.width < 16 || picture.height < 16 || picture.hotspotX != 0 ||
                picture.hotspotY != 0)
                add(true, n, "the floor picture must cover its whole 16 x 16 cell");
        }
        if (MAP_PICTURES.count(n) != 0) {
            // A highlight here and there may be as light as the text; more
            // than an eighth of the picture may not.
            int opaque = 0, weak = 0;
            double worst = 21.0;
            for (std::uint8_t p : picture.pixels) {
                if (p == 0) continue;
                ++opaque;
                const double ratio = contrastRatio(palette[p], palette[5]);
                worst = std::min(worst, ratio);
                if (ratio < STATUS_TEXT_CONTRAST) ++weak;
            }
            if (weak * 8 > opaque) {
                char ratio[16];
                std::snprintf(ratio, sizeof ratio, "%.2f", worst);
                add(false, n,
                    std::to_string(weak) + " of its " + std::to_string(opaque) +
                        " pixels are too near the status text colour 5 to read it over them "
                        "(contrast down to " +
                        ratio + ")");
            }
        }
    }
    return findings;
}
