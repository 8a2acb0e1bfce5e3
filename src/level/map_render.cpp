// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "level/map_render.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "core/game_state.h"
#include "core/stops.h"
#include "gfx/pixel_groups.h"
#include "gfx/sprites.h"
#include "level/level.h"

#if defined(DOVU_PIXELS_SSE2) && defined(__x86_64__) && defined(__GNUC__)
#define DOVU_MAP_AVX2 1
#include <immintrin.h>
#endif

namespace {

void checkCamera() {
    if (game.cameraX < CAMERA_MIN || game.cameraY < CAMERA_MIN || game.cameraX > CAMERA_MAX_X ||
        game.cameraY > CAMERA_MAX_Y)
        stopProgram(EXIT_CAMERA_RANGE);
}

// A picture as drawMap's fast path sees it.
struct CellPicture {
    bool drawn;                  // drawImage would draw something of it somewhere
    bool inside;                 // drawn, and never beyond its own cell
    const std::uint8_t* pixels;  // set when it is 16 x 16 with its hotspot at (0, 0)
};

CellPicture cellPicture(ImageNumber image) {
    if (image < 1 || image > IMAGE_COUNT) return {false, false, nullptr};
    Block picture = ImageTable[image];
    if (picture == nullptr || picture->size < IMAGE_HEADER_BYTES) return {false, false, nullptr};
    const std::uint8_t* b = picture->bytes;
    if (picture->size < IMAGE_HEADER_BYTES + b[4] * b[5]) return {false, false, nullptr};
    if (b[4] == 0 || b[5] == 0) return {false, false, nullptr};
    // The hotspot only ever moves a picture up and to the left.
    const bool inside = b[0] == 0 && b[1] == 0 && b[4] <= CELL_SIZE && b[5] <= CELL_SIZE;
    const bool cell = inside && b[4] == CELL_SIZE && b[5] == CELL_SIZE;
    return {true, inside, cell ? b + IMAGE_HEADER_BYTES : nullptr};
}

bool solidCell(const std::uint8_t* pixels) {
    bool solid = true;
    for (int row = 0; row < CELL_SIZE; ++row)
        solid = solid && groups::solid16(groups::load16(pixels + 16 * row));
    return solid;
}

// One row of view columns 1 to 19, whole at every fineX, over a solid
// background: `whole` is the frame position of column 1's row, `cells` the
// columns' pictures already laid over the background, `row` the offset of
// the picture row. A loop of fixed count, unrolled, so that a cell costs its
// own group alone; and out of line, so that each cell's place stays a
// constant step from `whole` (inlined, the compiler keeps the 19 steps from
// the band's start in registers and spills them).
[[gnu::noinline]] void layWholeCells(std::uint8_t* whole, const std::uint8_t* const* cells,
                                     int row) {
    using namespace groups;
#pragma GCC unroll 19
    for (int j = 1; j <= 19; ++j) store16(whole + CELL_SIZE * (j - 1), load16(cells[j] + row));
}

#if defined(DOVU_MAP_AVX2)
// layWholeCells with two cells' rows a 32-byte group (AVX2): the band's rows
// are written with half the stores, and storing is what the map's pass
// waits on. Columns 1 to 18 go in pairs, 19 alone.
[[gnu::noinline, gnu::target("avx2")]] void layWholeCellsWide(std::uint8_t* whole,
                                                              const std::uint8_t* const* cells,
                                                              int row) {
#pragma GCC unroll 9
    for (int j = 1; j <= 17; j += 2) {
        const __m256i pair =
            _mm256_inserti128_si256(_mm256_castsi128_si256(groups::load16(cells[j] + row)),
                                    groups::load16(cells[j + 1] + row), 1);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(whole + CELL_SIZE * (j - 1)), pair);
    }
    groups::store16(whole + CELL_SIZE * 18, groups::load16(cells[19] + row));
}

const bool CAN_LAY_WIDE = (__builtin_cpu_init(), __builtin_cpu_supports("avx2"));
bool layWide = CAN_LAY_WIDE;
#endif

// A picture with no pixel to draw: what the fast path lays over a cell that
// shows the background alone.
constexpr std::array<std::uint8_t, CELL_SIZE * CELL_SIZE> NO_PICTURE{};

// Over a solid background, each code's 16 x 16 picture laid over the
// background, made afresh by every drawMap before it is read: a whole cell's
// row is then a copy of 16 bytes, each the byte the picture's pixel over the
// background's gives.
using LaidCell = std::array<std::uint8_t, CELL_SIZE * CELL_SIZE>;
std::array<LaidCell, TILE_BLOCK + 1> laidCells{};

void layCell(const std::uint8_t* picture, const std::uint8_t* background, std::uint8_t* out) {
    using namespace groups;
    for (int r = 0; r < CELL_SIZE; ++r)
        store16(out + CELL_SIZE * r,
                over16(load16(picture + CELL_SIZE * r), load16(background + CELL_SIZE * r)));
}

// getPixel on levelMap, inlined: 0 outside the map.
TileCode mapCell(std::int32_t column, std::int32_t row) {
    const auto x = static_cast<std::uint16_t>(column);
    const auto y = static_cast<std::uint16_t>(row);
    return x < MAP_COLUMNS && y < MAP_ROWS ? game.levelMap->bytes[y * MAP_COLUMNS + x]
                                           : TileCode{0};
}

// ---------------------------------------------------------------- view cache
//
// Over a solid background, every pixel the map shows is its cell's picture
// laid over the background, whatever the frame held before: the view is a
// 320 x 200 window at (cameraX, cameraY) into one picture of the whole
// maze. The cells the view has shown are kept laid in a picture of 21 x 14
// cells, as many as a view can touch, that wraps both ways (map cell (x, y)
// in slot (x mod 21, y mod 14), and so map pixel (X, Y) at (X mod 336,
// Y mod 224)), so that a frame copies the window's 200 rows out of it and
// lays afresh only the cells that entered the view or changed. Its rows lie
// close together, 336 bytes apart, and are read nearly in the order they
// lie: a picture whose rows lay further apart (a wider one) was read at
// half the speed.
//
// Each slot has a tag: the map cell it holds, its code, and the version of
// that code's laid picture it was laid from. A frame makes each code in
// view's laid picture from the pictures as they stand and compares it with
// the one the code's slots were laid from: any difference (a picture
// rewritten in place, another block, another background) is a new version,
// and the slots of the old one no longer match. What the cache keeps is
// thus read only where it holds what laying the cell now would give.
constexpr int VIEW_COLUMNS = 21;  // cells a view row can touch: (15 + 319) / 16 + 1
constexpr int VIEW_ROWS = 14;     // (15 + 199) / 16 + 1
constexpr int CACHE_WIDTH = VIEW_COLUMNS * CELL_SIZE;
constexpr int CACHE_HEIGHT = VIEW_ROWS * CELL_SIZE;
// Each cache row is followed by a copy of its first 32 columns (slots 0 and
// 1), for the group that runs past its right edge (see copyWindow).
constexpr int CACHE_STRIDE = CACHE_WIDTH + 32;
constexpr int PADDED_SLOTS = 2;

// Tag layout, 64 bits: map column (bits 0-11), map row (12-23), code
// (24-31), version (32-63). 0 is no tag: versions start at 1.
constexpr std::uint64_t cellTag(std::int32_t column, std::int32_t row, TileCode code,
                                std::uint32_t version) {
    return static_cast<std::uint64_t>(column & 0xFFF) |
           static_cast<std::uint64_t>(row & 0xFFF) << 12 | static_cast<std::uint64_t>(code) << 24 |
           static_cast<std::uint64_t>(version) << 32;
}

using ViewCodes = std::array<std::array<TileCode, VIEW_COLUMNS>, VIEW_ROWS>;

struct ViewCache {
    std::array<std::uint8_t, CACHE_STRIDE * CACHE_HEIGHT> pixels;
    std::array<std::uint64_t, VIEW_COLUMNS * VIEW_ROWS> tags;
    std::array<LaidCell, 256> laid;          // each code's laid picture of its current version
    std::array<std::uint32_t, 256> version;  // 0 until the code is first laid
    // The last frame's view: its first cell, its codes, and the codes in it
    // (one bit a code).
    bool lastValid;
    std::int32_t lastCellX;
    std::int32_t lastCellY;
    ViewCodes lastCodes;
    std::array<std::uint64_t, 4> seen;
};

ViewCache cache{};
bool useCache = true;

// The view's 200 rows of 320 bytes out of the cache: from column `left` of
// its row `top` on, each row wrapping at the cache's right edge into its
// left, and the rows at its bottom into its top. A row goes in whole groups
// of G bytes, each from its own place in the cache row, the same for every
// row: a group that starts before the right edge and runs past it reads the
// copy of the row's first columns kept there. The groups' places are worked
// out once a frame, and a row's copy is unrolled.
template <int G>
void groupPlaces(int left, std::array<int, DISPLAY_WIDTH / G>& at) {
    for (int g = 0; g < DISPLAY_WIDTH / G; ++g) {
        const int place = left + G * g;
        at[g] = place < CACHE_WIDTH ? place : place - CACHE_WIDTH;
    }
}

void copyWindowNarrow(std::uint8_t* frame, const std::uint8_t* cachePixels, int left, int top) {
    using namespace groups;
    // Groups 0 to wrap - 1 start before the right edge, the rest after it.
    const int wrap = std::min(DISPLAY_WIDTH / 16, (CACHE_WIDTH - left + 15) / 16);
    int rowAt = top;
    for (int y = 0; y < DISPLAY_HEIGHT; ++y, frame += DISPLAY_WIDTH) {
        const std::uint8_t* row = cachePixels + rowAt * CACHE_STRIDE;
        if (++rowAt == CACHE_HEIGHT) rowAt = 0;
        const int before = left;
        const int after = left - CACHE_WIDTH;
#pragma GCC unroll 20
        for (int g = 0; g < DISPLAY_WIDTH / 16; ++g)
            store16(frame + 16 * g, load16(row + (16 * g + (g < wrap ? before : after))));
    }
}

#if defined(DOVU_MAP_AVX2)
// The same, 32 bytes a group (AVX2).
[[gnu::target("avx2")]] void copyWindowWide(std::uint8_t* frame, const std::uint8_t* cachePixels,
                                            int left, int top) {
    std::array<int, DISPLAY_WIDTH / 32> at;
    groupPlaces<32>(left, at);
    int rowAt = top;
    for (int y = 0; y < DISPLAY_HEIGHT; ++y, frame += DISPLAY_WIDTH) {
        const std::uint8_t* row = cachePixels + rowAt * CACHE_STRIDE;
        if (++rowAt == CACHE_HEIGHT) rowAt = 0;
#pragma GCC unroll 10
        for (int g = 0; g < DISPLAY_WIDTH / 32; ++g)
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(frame + 32 * g),
                                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + at[g])));
    }
}
#endif

void copyWindow(std::uint8_t* frame, const std::uint8_t* cachePixels, int left, int top) {
#if defined(DOVU_MAP_AVX2)
    if (layWide) {
        copyWindowWide(frame, cachePixels, left, top);
        return;
    }
#endif
    copyWindowNarrow(frame, cachePixels, left, top);
}

// Code `code`'s cell over a solid background: its 16 x 16 picture over the
// background, its smaller one drawn at the cell's top-left, or the
// background alone.
void layCodeCell(const std::uint8_t* overlay, ImageNumber small, const std::uint8_t* background,
                 std::uint8_t* out) {
    layCell(overlay, background, out);
    if (small == 0) return;
    const std::uint8_t* picture = ImageTable[small]->bytes;
    const int width = picture[IMAGE_WIDTH];
    const int height = picture[IMAGE_HEIGHT];
    const std::uint8_t* pixels = picture + IMAGE_HEADER_BYTES;
    for (int r = 0; r < height; ++r)
        for (int c = 0; c < width; ++c)
            if (pixels[r * width + c] != 0) out[CELL_SIZE * r + c] = pixels[r * width + c];
}

// Lays afresh each cell of the view whose slot holds another cell, another
// code, or an older version of its code's picture.
void layViewCells(const ViewCodes& codes, std::int32_t cellX, std::int32_t cellY) {
    for (int i = 0; i < VIEW_ROWS; ++i) {
        const std::int32_t mapRow = cellY + i;
        const int slotY = mapRow % VIEW_ROWS;
        std::uint8_t* slotRow = cache.pixels.data() + slotY * CELL_SIZE * CACHE_STRIDE;
        std::uint64_t* tagRow = cache.tags.data() + slotY * VIEW_COLUMNS;
        int slot = cellX % VIEW_COLUMNS;
        for (int j = 0; j < VIEW_COLUMNS; ++j, slot = slot + 1 == VIEW_COLUMNS ? 0 : slot + 1) {
            const TileCode code = codes[i][j];
            const std::uint64_t tag = cellTag(cellX + j, mapRow, code, cache.version[code]);
            if (tagRow[slot] == tag) continue;
            tagRow[slot] = tag;
            const std::uint8_t* in = cache.laid[code].data();
            std::uint8_t* out = slotRow + slot * CELL_SIZE;
            for (int r = 0; r < CELL_SIZE; ++r)
                groups::store16(out + r * CACHE_STRIDE, groups::load16(in + r * CELL_SIZE));
            if (slot < PADDED_SLOTS) {
                out += CACHE_WIDTH;
                for (int r = 0; r < CELL_SIZE; ++r)
                    groups::store16(out + r * CACHE_STRIDE, groups::load16(in + r * CELL_SIZE));
            }
        }
    }
}

void drawMapFromCache(const std::uint8_t* const* overlays, const ImageNumber* smallOverlays,
                      const std::uint8_t* background) {
    const std::int32_t cellX = game.cameraX / CELL_SIZE;
    const std::int32_t cellY = game.cameraY / CELL_SIZE;
    ViewCodes codes;
    for (int i = 0; i < VIEW_ROWS; ++i) {
        const auto mapRow = static_cast<std::uint16_t>(cellY + i);
        if (mapRow < MAP_ROWS && cellX + VIEW_COLUMNS - 1 < MAP_COLUMNS) {
            std::memcpy(codes[i].data(), game.levelMap->bytes + mapRow * MAP_COLUMNS + cellX,
                        VIEW_COLUMNS);
        } else {
            for (int j = 0; j < VIEW_COLUMNS; ++j) codes[i][j] = mapCell(cellX + j, cellY + i);
        }
    }
    // The same cells with the same codes as the last frame, as in most
    // frames (the camera moves within a cell), show the same codes, and all
    // their slots still hold what they held then.
    const bool sameCells = cache.lastValid && cellX == cache.lastCellX &&
                           cellY == cache.lastCellY && codes == cache.lastCodes;
    if (!sameCells) {
        cache.seen = {};
        for (const auto& row : codes)
            for (const TileCode code : row)
                cache.seen[code >> 6] |= std::uint64_t{1} << (code & 63);
    }
    bool newVersion = false;
    bool wrapped = false;
    for (int word = 0; word < 4; ++word) {
        for (std::uint64_t bits = cache.seen[word]; bits != 0; bits &= bits - 1) {
            const int code = 64 * word + __builtin_ctzll(bits);
            LaidCell now;
            layCodeCell(overlays[code], smallOverlays[code], background, now.data());
            if (cache.version[code] != 0 && now == cache.laid[code]) continue;
            cache.laid[code] = now;
            newVersion = true;
            if (++cache.version[code] == 0) wrapped = true;
        }
    }
    if (wrapped) {
        // A version number comes round again: no tag may still match it.
        cache.tags.fill(0);
        for (std::uint32_t& v : cache.version)
            if (v == 0) v = 1;
    }
    if (!sameCells || newVersion) layViewCells(codes, cellX, cellY);
    cache.lastValid = true;
    cache.lastCellX = cellX;
    cache.lastCellY = cellY;
    cache.lastCodes = codes;
    copyWindow(backBuffer->bytes, cache.pixels.data(), game.cameraX % CACHE_WIDTH,
               game.cameraY % CACHE_HEIGHT);
}

}  // namespace

bool setMapViewCache(bool on) {
    useCache = on;
    return useCache;
}

bool setMapWideGroups(bool on) {
#if defined(DOVU_MAP_AVX2)
    layWide = on && CAN_LAY_WIDE;
    return layWide;
#else
    (void)on;
    return false;
#endif
}

ImageNumber tileOverlayImage(TileCode code) {
    if (code != TILE_FLOOR && code < TileImageTable.size()) return TileImageTable[code];
    if (code == TILE_BLOCK) return BLOCK_IMAGE;
    return 0;
}

void drawMapReference() {
    checkCamera();
    const std::int32_t cellX = game.cameraX / CELL_SIZE;
    const std::int32_t cellY = game.cameraY / CELL_SIZE;
    const std::int32_t fineX = game.cameraX % CELL_SIZE;
    const std::int32_t fineY = game.cameraY % CELL_SIZE;
    for (int i = -1; i <= 15; ++i) {
        for (int j = -1; j <= 21; ++j) {
            const TileCode code = getPixel(game.levelMap, static_cast<std::uint16_t>(cellX + j),
                                           static_cast<std::uint16_t>(cellY + i));
            const auto px = static_cast<std::int16_t>(CELL_SIZE * j - fineX);
            const auto py = static_cast<std::int16_t>(CELL_SIZE * i - fineY);
            drawImage(backBuffer, game.backgroundImage, px, py);
            drawImage(backBuffer, tileOverlayImage(code), px, py);
        }
    }
}

// When the background is a plain 16 x 16 picture with its hotspot at its
// top-left and no tile picture reaches past its own cell, each cell can be
// drawn on its own: the background and a 16 x 16 tile picture are laid in
// one pass, a smaller tile picture is drawn over its cell's background once
// the band of cells is laid, and the cells wholly outside the frame are
// left out (drawImage would draw nothing of them). The frame is written one
// row at a time from left to right, in the order it lies in memory. Any
// other picture sends the whole frame through the plain loop.
void drawMap() {
    checkCamera();
    const CellPicture background = cellPicture(game.backgroundImage);
    // Every code has its entry, so that a cell's code indexes them as it is;
    // codes above TILE_BLOCK show the background alone.
    std::array<const std::uint8_t*, 256> overlays;
    overlays.fill(NO_PICTURE.data());
    std::array<ImageNumber, 256> smallOverlays{};
    bool cellsOnly = background.pixels != nullptr;
    bool anySmallPicture = false;
    for (int code = 0; code <= TILE_BLOCK && cellsOnly; ++code) {
        const ImageNumber image = tileOverlayImage(static_cast<TileCode>(code));
        if (image == 0) continue;
        const CellPicture picture = cellPicture(image);
        if (picture.pixels != nullptr) {
            overlays[code] = picture.pixels;
        } else if (picture.inside) {
            smallOverlays[code] = image;
            anySmallPicture = true;
        } else if (picture.drawn) {
            cellsOnly = false;
        }
    }
    if (!cellsOnly) {
        drawMapReference();
        return;
    }
    using namespace groups;
    const bool solid = solidCell(background.pixels);
    if (solid && useCache) {
        drawMapFromCache(overlays.data(), smallOverlays.data(), background.pixels);
        return;
    }
    // Over a solid background, the pictures each code's cell shows; a code
    // without a 16 x 16 picture shows the background alone. A code's picture
    // is laid over the background when a band first shows the code.
    std::array<const std::uint8_t*, 256> laid;
    laid.fill(background.pixels);
    std::array<bool, 256> toLay{};
    if (solid)
        for (int code = 0; code <= TILE_BLOCK; ++code)
            toLay[code] = overlays[code] != NO_PICTURE.data();
    const std::int32_t cellX = game.cameraX / CELL_SIZE;
    const std::int32_t cellY = game.cameraY / CELL_SIZE;
    const int fineX = game.cameraX % CELL_SIZE;
    const int fineY = game.cameraY % CELL_SIZE;
    // Column j of the view lies at px = 16 j - fineX. With fineX 0, columns 0
    // to 19 are whole and the others outside; otherwise column 0 shows its
    // right 16 - fineX pixels, 1 to 19 are whole and 20 shows its left fineX.
    const int firstWhole = fineX == 0 ? 0 : 1;
    for (int i = -1; i <= 15; ++i) {
        const int py = CELL_SIZE * i - fineY;
        const int firstRow = py < 0 ? -py : 0;
        const int endRow = py > DISPLAY_HEIGHT - CELL_SIZE ? DISPLAY_HEIGHT - py : CELL_SIZE;
        if (firstRow >= endRow) continue;
        std::array<TileCode, 21> codes;             // view columns 0 to 20
        std::array<const std::uint8_t*, 21> cells;  // their 16 x 16 pictures
        const auto mapRow = static_cast<std::uint16_t>(cellY + i);
        if (mapRow < MAP_ROWS && cellX + 20 < MAP_COLUMNS) {
            // The band lies inside the map, as it does but at its edges.
            const std::uint8_t* row = game.levelMap->bytes + mapRow * MAP_COLUMNS + cellX;
            for (int j = 0; j <= 20; ++j) codes[j] = row[j];
        } else {
            for (int j = 0; j <= 20; ++j) codes[j] = mapCell(cellX + j, cellY + i);
        }
        std::array<const std::uint8_t*, 21> laidRow;  // over the background, when solid
        for (int j = 0; j <= 20; ++j) cells[j] = overlays[codes[j]];
        for (int j = 0; j <= 20; ++j) {
            const TileCode code = codes[j];
            if (toLay[code]) {
                layCell(overlays[code], background.pixels, laidCells[code].data());
                laid[code] = laidCells[code].data();
                toLay[code] = false;
            }
            laidRow[j] = laid[code];
        }
        bool anySmall = false;
        if (anySmallPicture)
            for (int j = 0; j <= 20; ++j) anySmall = anySmall || smallOverlays[codes[j]] != 0;
        std::uint8_t* line = backBuffer->bytes + (py + firstRow) * DISPLAY_WIDTH;
        for (int r = firstRow; r < endRow; ++r, line += DISPLAY_WIDTH) {
            const std::uint8_t* under = background.pixels + CELL_SIZE * r;
            // The cells cut by the left and right edges. Over a solid
            // background each can be laid as one whole group, the left one
            // at frame column 0 and the right one at 304, taking its
            // pixels from the picture rows shifted by the cut: the bytes of
            // such a group that belong to the next cell inwards are written
            // again, whole, when that cell is laid after it. The shifted
            // reads stay inside the pictures' pixels for rows 1 to 14; other
            // rows, and backgrounds with holes, take the pieces as they are.
            const int cut = CELL_SIZE - fineX;
            const bool edgeGroups = fineX != 0 && solid && r > 0 && r < CELL_SIZE - 1;
            if (edgeGroups) {
                // A laid cell's byte at any offset is its picture's byte
                // over the background's at that offset, so the shifted
                // reads give what laying the shifted rows would.
                store16(line, load16(laidRow[0] + CELL_SIZE * r + fineX));
                store16(line + DISPLAY_WIDTH - CELL_SIZE,
                        load16(laidRow[20] + CELL_SIZE * r - cut));
            } else if (fineX != 0) {
                layRowPair(under + fineX, cells[0] + CELL_SIZE * r + fineX, line, cut);
            }
            if (solid) {
                if (firstWhole == 0) store16(line, load16(laidRow[0] + CELL_SIZE * r));
#if defined(DOVU_MAP_AVX2)
                if (layWide)
                    layWholeCellsWide(line + CELL_SIZE - fineX, laidRow.data(), CELL_SIZE * r);
                else
#endif
                    layWholeCells(line + CELL_SIZE - fineX, laidRow.data(), CELL_SIZE * r);
            } else {
                const Group16 back = load16(under);
                for (int j = firstWhole; j <= 19; ++j) {
                    std::uint8_t* target = line + CELL_SIZE * j - fineX;
                    store16(target,
                            over16(load16(cells[j] + CELL_SIZE * r), over16(back, load16(target))));
                }
            }
            if (fineX != 0 && !edgeGroups)
                layRowPair(under, cells[20] + CELL_SIZE * r, line + DISPLAY_WIDTH - fineX, fineX);
        }
        if (!anySmall) continue;
        for (int j = 0; j <= 20; ++j) {
            const ImageNumber image = smallOverlays[codes[j]];
            if (image != 0)
                drawImage(backBuffer, image, static_cast<std::int16_t>(CELL_SIZE * j - fineX),
                          static_cast<std::int16_t>(py));
        }
    }
}
