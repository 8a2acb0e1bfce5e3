// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "dovu_tools/render.h"

#include <algorithm>

#include "core/game_state.h"
#include "dovu_tools/picture_source.h"
#include "game/game.h"
#include "game/game_memory.h"
#include "gfx/display.h"
#include "gfx/font.h"
#include "gfx/resources.h"
#include "gfx/sprites.h"
#include "level/map_render.h"
#include "machine/machine.h"
#include "run/dumps.h"

namespace {

// Loads the game's palette and images and draws them into RGB pictures: a numbered sheet of
// library entries, or a part of a level. loadGameData tests both files for existence and size
// before it touches the game's state, and renderWorld depends on that state, because it draws with
// the game's own routines into the shared back buffer and then copies the pixels out. contactSheet
// needs none of it and works from the bytes and palette it is given. shrink and enlarge return new
// images, and writePng saves one. Failures are reported as ToolError.
void requireFile(const std::filesystem::path& path, std::uintmax_t least) {
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    if (error) throw ToolError(path.string() + ": cannot be read (" + error.message() + ")");
    if (size < least)
        throw ToolError(path.string() + ": " + std::to_string(size) + " bytes; it needs at least " +
                        std::to_string(least));
}

// The game's 3 x 5 glyphs, `scale` times enlarged.
void drawLabel(RgbImage& image, int x, int y, const std::string& text, int scale,
               std::array<std::uint8_t, 3> colour) {
    for (char ch : text) {
        // The glyph table starts at the space, 0x20, so '1' is glyph 17. A character outside the
        // table draws nothing but still takes up its width.
        const int index = static_cast<unsigned char>(ch) - 0x20;
        if (index >= 0 && index < static_cast<int>(Font3x5.size())) {
            const std::uint16_t pattern = Font3x5[index];
            for (int r = 0; r < 5; ++r)
                for (int k = 0; k < 3; ++k) {
                    // Bits run left to right and then down from the lowest: row 2, column 1 is bit
                    // 7.
                    if (((pattern >> (3 * r + k)) & 1) == 0) continue;
                    for (int dy = 0; dy < scale; ++dy)
                        for (int dx = 0; dx < scale; ++dx) {
                            const int px = x + k * scale + dx, py = y + r * scale + dy;
                            // Clipped pixel by pixel, so a label may hang over any edge of the
                            // image.
                            if (px < 0 || py < 0 || px >= image.width || py >= image.height)
                                continue;
                            std::copy(colour.begin(), colour.end(),
                                      image.rgb.begin() + 3 * (py * image.width + px));
                        }
                }
        }
        // Three columns of glyph and one of space, which is 8 pixels at scale 2.
        x += 4 * scale;
    }
}

}  // namespace

void loadGameData(const std::filesystem::path& dataDir) {
    // Kept as named strings because the loaders below take plain character pointers into them.
    const std::string palette = (dataDir / GAME_PALETTE_FILE).string();
    const std::string library = (dataDir / GAME_LIBRARY_FILE).string();
    requireFile(palette, PALETTE_FILE_BYTES);
    // Four bytes are one entry header, the least that a library walk can read.
    requireFile(library, 4);
    powerOnGame();
    initGraphics();
    loadPaletteFile(palette.c_str());
    loadGameImages(library.c_str());
    game.playerColour[1] = PLAYER_1_COLOUR;
    game.playerColour[2] = PLAYER_2_COLOUR;
    recolourPlayerImages();
}

RgbImage contactSheet(const std::vector<unsigned char>& library, const Palette& palette,
                      int scale) {
    const std::vector<std::vector<unsigned char>> entries = libraryEntries(library);
    if (entries.empty()) throw ToolError("the library holds no pictures");
    // Starting at 1 keeps the cells a usable size even if no block has a full header.
    int tallest = 1, widest = 1;
    for (const auto& block : entries) {
        if (block.size() < 6) continue;
        widest = std::max<int>(widest, block[4]);
        tallest = std::max<int>(tallest, block[5]);
    }
    const int columns = 8;
    // The height adds a 12-pixel margin, 10 for a label of five rows at scale 2, and 4 between
    // picture and label. With a tallest picture of 16 at scale 4 that is 64 + 12 + 10 + 4 = 90.
    const int cellW = widest * scale + 12, cellH = tallest * scale + 12 + 5 * 2 + 4;
    // Rounds up, so 9 entries take (9 + 7) / 8 = 2 rows.
    const int rows = (static_cast<int>(entries.size()) + columns - 1) / columns;
    RgbImage sheet{columns * cellW + 8, rows * cellH + 8, {}};
    sheet.rgb.assign(static_cast<std::size_t>(sheet.width) * sheet.height * 3, 36);
    for (std::size_t n = 0; n < entries.size(); ++n) {
        const auto& block = entries[n];
        const int x0 = 8 + static_cast<int>(n % columns) * cellW;
        const int y0 = 8 + static_cast<int>(n / columns) * cellH;
        // An entry without a full header gets an empty cell with its number, so the numbering
        // stays in step with the library.
        const int w = block.size() >= 6 ? block[4] : 0, h = block.size() >= 6 ? block[5] : 0;
        for (int y = 0; y < h * scale; ++y)
            for (int x = 0; x < w * scale; ++x) {
                // Skips the six header bytes. Dividing by scale repeats each source pixel over a
                // square of that size.
                const std::size_t offset = 6 + static_cast<std::size_t>(y / scale) * w + x / scale;
                // Pixels missing from a block that is too short are shown as transparent.
                const std::uint8_t index = offset < block.size() ? block[offset] : 0;
                std::array<std::uint8_t, 3> rgb;
                if (index == 0) {
                    // The checks that stand for transparency are 4 output pixels wide at any
                    // scale.
                    const bool dark = ((x / 4) + (y / 4)) % 2 == 0;
                    rgb = dark ? std::array<std::uint8_t, 3>{70, 70, 76}
                               : std::array<std::uint8_t, 3>{96, 96, 104};
                } else {
                    rgb = toRgb8(palette[index]);
                }
                std::copy(rgb.begin(), rgb.end(),
                          sheet.rgb.begin() + 3 * ((y0 + y) * sheet.width + x0 + x));
            }
        // Placed below the tallest picture's height, so the labels in a row line up.
        drawLabel(sheet, x0, y0 + tallest * scale + 4, std::to_string(n + 1), 2, {230, 230, 220});
    }
    return sheet;
}

RgbImage renderWorld(const Level& source, int c0, int r0, int columns, int rows, bool withPlayer) {
    // A copy, because the start tile is replaced below and the caller's level must stay as it is.
    Level level = source;
    std::uint8_t background = FLOOR_BACKGROUND_IMAGE;
    int start = -1;
    for (int i = 0; i < LEVEL_CELLS && start < 0; ++i)
        if (level.cells[i] == TILE_START) start = i;
    if (start >= 0) {
        const int c = start % LEVEL_COLUMNS, r = start / LEVEL_COLUMNS;
        // The start cell takes on the tile beneath it, or 0 in the bottom row. That tile also
        // decides the background drawn behind the whole picture.
        const std::uint8_t below = r + 1 < LEVEL_ROWS ? level.at(c, r + 1) : 0;
        level.set(c, r, below);
        background = below == TILE_FLOOR ? FLOOR_BACKGROUND_IMAGE : below;
    }
    auto code = [&](int c, int r) -> std::uint8_t {
        // The margin and the requested area may reach beyond the level; cells out there count as
        // code 0.
        if (c < 0 || r < 0 || c >= LEVEL_COLUMNS || r >= LEVEL_ROWS) return 0;
        return level.at(c, r);
    };
    std::array<std::uint32_t, 256> argb{};
    // Reads the palette now in force, so loadGameData has to run first.
    paletteToArgb(argb);
    RgbImage image{columns * 16, rows * 16, {}};
    image.rgb.assign(static_cast<std::size_t>(image.width) * image.height * 3, 0);
    // Drawn through drawImage in windows of 18 x 10 cells with a cell of
    // margin all round, so pictures that reach past their cell still show.
    constexpr int WINDOW_COLUMNS = 18, WINDOW_ROWS = 10;
    for (int wr = r0; wr < r0 + rows; wr += WINDOW_ROWS)
        for (int wc = c0; wc < c0 + columns; wc += WINDOW_COLUMNS) {
            // The same buffer serves each window, so what the previous one left must go.
            clearFrame(backBuffer);
            for (int r = wr - 1; r <= wr + WINDOW_ROWS; ++r)
                for (int c = wc - 1; c <= wc + WINDOW_COLUMNS; ++c) {
                    // The added 1 leaves room for the margin: cell wc starts at pixel 16 and the
                    // margin cell before it at 0.
                    const auto px = static_cast<std::int16_t>(16 * (c - wc + 1));
                    const auto py = static_cast<std::int16_t>(16 * (r - wr + 1));
                    const std::uint8_t tile = code(c, r);
                    drawImage(backBuffer, background, px, py);
                    drawImage(backBuffer, tileOverlayImage(tile), px, py);
                }
            // Drawn after the tiles so that the player lies on top. The index in start is still
            // valid although its tile was replaced.
            if (withPlayer && start >= 0) {
                const int sc = start % LEVEL_COLUMNS, sr = start / LEVEL_COLUMNS;
                drawImage(backBuffer, 1, static_cast<std::int16_t>(16 * (sc - wc + 1)),
                          static_cast<std::int16_t>(16 * (sr - wr + 1)));
            }
            for (int y = 0; y < WINDOW_ROWS * 16; ++y)
                for (int x = 0; x < WINDOW_COLUMNS * 16; ++x) {
                    const int ix = (wc - c0) * 16 + x, iy = (wr - r0) * 16 + y;
                    // The last windows can hang over the image. With 20 columns the second window
                    // covers columns 18 to 35, and its pixels from x = 320 on are dropped.
                    if (ix >= image.width || iy >= image.height) continue;
                    const std::uint32_t colour =
                        argb[backBuffer->bytes[(y + 16) * DISPLAY_WIDTH + x + 16]];
                    std::uint8_t* out =
                        &image.rgb[3 * (static_cast<std::size_t>(iy) * image.width + ix)];
                    out[0] = static_cast<std::uint8_t>(colour >> 16);
                    out[1] = static_cast<std::uint8_t>(colour >> 8);
                    out[2] = static_cast<std::uint8_t>(colour);
                }
        }
    return image;
}

RgbImage shrink(const RgbImage& image, int factor) {
    // Rounds down, so pixels left over at the right and bottom are dropped: 100 wide by factor 3
    // gives 33, and the last column is not used. The factor must be at least 1.
    RgbImage out{image.width / factor, image.height / factor, {}};
    out.rgb.resize(static_cast<std::size_t>(out.width) * out.height * 3);
    for (int y = 0; y < out.height; ++y)
        for (int x = 0; x < out.width; ++x)
            for (int k = 0; k < 3; ++k) {
                // Averages a square of factor x factor source pixels for each channel, rounding
                // down: 10, 10, 11 and 12 sum to 43 and give 10.
                int sum = 0;
                for (int dy = 0; dy < factor; ++dy)
                    for (int dx = 0; dx < factor; ++dx)
                        sum += image.rgb[3 * ((static_cast<std::size_t>(y) * factor + dy) *
                                                  image.width +
                                              x * factor + dx) +
                                         k];
                out.rgb[3 * (static_cast<std::size_t>(y) * out.width + x) + k] =
                    static_cast<std::uint8_t>(sum / (factor * factor));
            }
    return out;
}

RgbImage enlarge(const RgbImage& image, int factor) {
    RgbImage out{image.width * factor, image.height * factor, {}};
    out.rgb.resize(static_cast<std::size_t>(out.width) * out.height * 3);
    // Each source pixel becomes a square of equal pixels; with factor 3, output columns 0 to 2 all
    // read source column 0.
    for (int y = 0; y < out.height; ++y)
        for (int x = 0; x < out.width; ++x)
            for (int k = 0; k < 3; ++k)
                out.rgb[3 * (static_cast<std::size_t>(y) * out.width + x) + k] =
                    image
                        .rgb[3 * (static_cast<std::size_t>(y / factor) * image.width + x / factor) +
                             k];
    return out;
}

void writePng(const std::filesystem::path& path, const RgbImage& image) {
    // The writer gets a bare pointer, so rgb must hold width x height x 3 bytes.
    if (!writeRgbPng(path.string(), image.width, image.height, image.rgb.data()))
        throw ToolError(path.string() + ": the PNG could not be written");
}
