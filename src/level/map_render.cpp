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
// maze. The view's pixels are kept from frame to frame in a picture of
// 64,000 bytes that holds map pixel (X, Y) at byte (320 Y + X) mod 64,000.
// A view's 64,000 pixels then lie in 64,000 bytes one after the other
// (from the view's first pixel on, round to the start once): a frame copies
// the view out with two copies of the whole, at the speed of a plain copy
// of memory, where copying its 200 rows out of a picture laid out row by
// row took some 40 % longer. When the camera moves, each pixel that enters the view
// takes the byte of the pixel that left it there (the column entering on
// the right takes the place of the one leaving on the left, one row
// down), so a frame lays only the pixels that entered the view and the
// cells that changed.
//
// Each cell of the view has a tag: its code and the version of that code's
// laid picture it was laid from. A frame makes each code in view's laid
// picture from the pictures as they stand and compares it with the one the
// code's cells were laid from: any difference (a picture rewritten in
// place, another block, another background) is a new version. A cell that
// was in the last frame's view with another tag is laid again. What the
// kept picture holds is thus read only where it holds what laying the cell
// now would give.
constexpr int VIEW_COLUMNS = 21;  // cells a view row can touch: (15 + 319) / 16 + 1
constexpr int VIEW_ROWS = 14;     // (15 + 199) / 16 + 1

// Tag layout, 64 bits: code (bits 0-7), version (32-63). 0 is no tag:
// versions start at 1.
constexpr std::uint64_t cellTag(TileCode code, std::uint32_t version) {
    return static_cast<std::uint64_t>(code) | static_cast<std::uint64_t>(version) << 32;
}

using ViewCodes = std::array<std::array<TileCode, VIEW_COLUMNS>, VIEW_ROWS>;
using ViewTags = std::array<std::array<std::uint64_t, VIEW_COLUMNS>, VIEW_ROWS>;

struct ViewCache {
    std::array<std::uint8_t, DISPLAY_BYTES> pixels;
    std::array<LaidCell, 256> laid;          // each code's laid picture of its current version
    std::array<std::uint32_t, 256> version;  // 0 until the code is first laid
    // The last frame's view: the camera (and so its first cell), its cells'
    // codes and tags, and the codes in it (one bit a code).
    bool lastValid;
    std::int32_t lastX;
    std::int32_t lastY;
    ViewCodes lastCodes;
    ViewTags lastTags;
    std::array<std::uint64_t, 4> seen;
};

ViewCache cache{};
bool useCache = true;

// The view as a frame lays it into the kept picture: the camera's first
// cell and fine offsets, the codes of its cells, and where view pixel (0, 0)
// lies in the kept picture.
struct View {
    std::int32_t cellX;
    std::int32_t cellY;
    int fineX;
    int fineY;
    int base;
    const ViewCodes* codes;
};

// Byte `at` of the kept picture and the `count` after it, round to the
// start once past the end.
void keep(int at, const std::uint8_t* source, int count) {
    const int room = DISPLAY_BYTES - at;
    if (count <= room) {
        std::memcpy(cache.pixels.data() + at, source, static_cast<std::size_t>(count));
    } else {
        std::memcpy(cache.pixels.data() + at, source, static_cast<std::size_t>(room));
        std::memcpy(cache.pixels.data(), source + room, static_cast<std::size_t>(count - room));
    }
}

int keptAt(const View& view, int x, int y) {
    const int at = view.base + DISPLAY_WIDTH * y + x;
    return at < DISPLAY_BYTES ? at : at - DISPLAY_BYTES;
}

// View pixels x0 to x1 - 1 of view row y, each from its cell's laid picture.
void keepRowPart(const View& view, int y, int x0, int x1) {
    const int i = (view.fineY + y) / CELL_SIZE;
    const int r = (view.fineY + y) % CELL_SIZE;
    int at = keptAt(view, x0, y);
    for (int x = x0; x < x1;) {
        const int j = (view.fineX + x) / CELL_SIZE;
        const int c = (view.fineX + x) % CELL_SIZE;
        const int count = std::min(CELL_SIZE - c, x1 - x);
        keep(at, cache.laid[(*view.codes)[i][j]].data() + CELL_SIZE * r + c, count);
        at += count;
        if (at >= DISPLAY_BYTES) at -= DISPLAY_BYTES;
        x += count;
    }
}

// View columns x0 to x1 - 1 of every row, a column at a time: the few
// columns a camera step brings into view.
void keepColumns(const View& view, int x0, int x1) {
    for (int x = x0; x < x1; ++x) {
        const int j = (view.fineX + x) / CELL_SIZE;
        const int c = (view.fineX + x) % CELL_SIZE;
        int at = keptAt(view, x, 0);
        int y = 0;
        for (int i = 0; i < VIEW_ROWS && y < DISPLAY_HEIGHT; ++i) {
            const std::uint8_t* column = cache.laid[(*view.codes)[i][j]].data() + c;
            const int r0 = i == 0 ? view.fineY : 0;
            const int r1 = std::min(CELL_SIZE, r0 + DISPLAY_HEIGHT - y);
            for (int r = r0; r < r1; ++r, ++y) {
                cache.pixels[static_cast<std::size_t>(at)] = column[CELL_SIZE * r];
                at += DISPLAY_WIDTH;
                if (at >= DISPLAY_BYTES) at -= DISPLAY_BYTES;
            }
        }
    }
}

// The part of view cell (i, j) that the view shows.
void keepCell(const View& view, int i, int j) {
    const int x0 = std::max(0, CELL_SIZE * j - view.fineX);
    const int x1 = std::min(DISPLAY_WIDTH, CELL_SIZE * (j + 1) - view.fineX);
    const int y0 = std::max(0, CELL_SIZE * i - view.fineY);
    const int y1 = std::min(DISPLAY_HEIGHT, CELL_SIZE * (i + 1) - view.fineY);
    for (int y = y0; y < y1; ++y) keepRowPart(view, y, x0, x1);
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

// Whether `laid` holds the 16 x 16 `overlay` laid over `background`: the
// test of layCell's result against it, without laying it.
bool laidFrom(const std::uint8_t* laid, const std::uint8_t* overlay,
              const std::uint8_t* background) {
    using namespace groups;
    Group16 same = same16(load16(laid), over16(load16(overlay), load16(background)));
    for (int r = 1; r < CELL_SIZE; ++r)
        same = and16(
            same, same16(load16(laid + CELL_SIZE * r), over16(load16(overlay + CELL_SIZE * r),
                                                              load16(background + CELL_SIZE * r))));
    return all16(same);
}

// Brings the kept picture from the last frame's view to `view`: every
// pixel when there was none or the camera moved a whole view away; else
// the rows and columns that entered the view, and the cells that were in
// the last view with another tag.
void keepView(const View& view, const ViewTags& tags, bool cellsChanged) {
    const std::int32_t dx = game.cameraX - cache.lastX;
    const std::int32_t dy = game.cameraY - cache.lastY;
    if (!cache.lastValid || dx <= -DISPLAY_WIDTH || dx >= DISPLAY_WIDTH || dy <= -DISPLAY_HEIGHT ||
        dy >= DISPLAY_HEIGHT) {
        for (int y = 0; y < DISPLAY_HEIGHT; ++y) keepRowPart(view, y, 0, DISPLAY_WIDTH);
        return;
    }
    // Rows that entered whole, then the columns that entered in the rest.
    const int rows0 = dy > 0 ? DISPLAY_HEIGHT - dy : 0;
    const int rows1 = dy > 0 ? DISPLAY_HEIGHT : -dy;
    for (int y = rows0; y < rows1; ++y) keepRowPart(view, y, 0, DISPLAY_WIDTH);
    if (dx > 0) keepColumns(view, DISPLAY_WIDTH - dx, DISPLAY_WIDTH);
    if (dx < 0) keepColumns(view, 0, -dx);
    if (!cellsChanged) return;
    const std::int32_t lastCellX = cache.lastX / CELL_SIZE;
    const std::int32_t lastCellY = cache.lastY / CELL_SIZE;
    for (int i = 0; i < VIEW_ROWS; ++i) {
        const std::int32_t li = view.cellY + i - lastCellY;
        if (li < 0 || li >= VIEW_ROWS) continue;
        for (int j = 0; j < VIEW_COLUMNS; ++j) {
            const std::int32_t lj = view.cellX + j - lastCellX;
            if (lj < 0 || lj >= VIEW_COLUMNS) continue;
            if (cache.lastTags[li][lj] != tags[i][j]) keepCell(view, i, j);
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
    // frames (the camera moves within a cell), show the same codes.
    const bool sameCells = cache.lastValid && cellX == cache.lastX / CELL_SIZE &&
                           cellY == cache.lastY / CELL_SIZE && codes == cache.lastCodes;
    if (!sameCells) {
        cache.seen = {};
        for (const auto& row : codes)
            for (const TileCode code : row)
                cache.seen[code >> 6] |= std::uint64_t{1} << (code & 63);
    }
    bool newVersion = false;
    for (int word = 0; word < 4; ++word) {
        for (std::uint64_t bits = cache.seen[word]; bits != 0; bits &= bits - 1) {
            const int code = 64 * word + __builtin_ctzll(bits);
            if (cache.version[code] != 0 && smallOverlays[code] == 0 &&
                laidFrom(cache.laid[code].data(), overlays[code], background))
                continue;
            LaidCell now;
            layCodeCell(overlays[code], smallOverlays[code], background, now.data());
            if (cache.version[code] != 0 && now == cache.laid[code]) continue;
            cache.laid[code] = now;
            newVersion = true;
            if (++cache.version[code] == 0) {
                // A version number comes round again: no tag may still
                // match it, so the whole view is laid afresh.
                for (std::uint32_t& v : cache.version)
                    if (v == 0) v = 1;
                cache.lastValid = false;
            }
        }
    }
    const View view{cellX,
                    cellY,
                    game.cameraX % CELL_SIZE,
                    game.cameraY % CELL_SIZE,
                    (game.cameraY * DISPLAY_WIDTH + game.cameraX) % DISPLAY_BYTES,
                    &codes};
    const bool cellsChanged = !sameCells || newVersion;
    if (cellsChanged || !cache.lastValid) {
        ViewTags tags;
        for (int i = 0; i < VIEW_ROWS; ++i)
            for (int j = 0; j < VIEW_COLUMNS; ++j)
                tags[i][j] = cellTag(codes[i][j], cache.version[codes[i][j]]);
        keepView(view, tags, cellsChanged);
        cache.lastTags = tags;
    } else {
        keepView(view, cache.lastTags, false);
    }
    cache.lastValid = true;
    cache.lastX = game.cameraX;
    cache.lastY = game.cameraY;
    cache.lastCodes = codes;
    // The view's bytes from its first pixel to the end of the kept
    // picture, then the rest from its start.
    const auto head = static_cast<std::size_t>(DISPLAY_BYTES - view.base);
    std::memcpy(backBuffer->bytes, cache.pixels.data() + view.base, head);
    std::memcpy(backBuffer->bytes + head, cache.pixels.data(), DISPLAY_BYTES - head);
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

namespace {

// Each code's 16 x 16 picture and its smaller one, as drawMap finds them.
// Every code has its entry, so that a cell's code indexes them as it is;
// those above TILE_BLOCK keep what they start with, no picture: they show
// the background alone.
std::array<const std::uint8_t*, 256> codeOverlays = [] {
    std::array<const std::uint8_t*, 256> none;
    none.fill(NO_PICTURE.data());
    return none;
}();
std::array<ImageNumber, 256> codeSmallOverlays{};

}  // namespace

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
    for (int code = 0; code <= TILE_BLOCK; ++code) {
        codeOverlays[code] = NO_PICTURE.data();
        codeSmallOverlays[code] = 0;
    }
    bool cellsOnly = background.pixels != nullptr;
    bool anySmallPicture = false;
    for (int code = 0; code <= TILE_BLOCK && cellsOnly; ++code) {
        const ImageNumber image = tileOverlayImage(static_cast<TileCode>(code));
        if (image == 0) continue;
        const CellPicture picture = cellPicture(image);
        if (picture.pixels != nullptr) {
            codeOverlays[code] = picture.pixels;
        } else if (picture.inside) {
            codeSmallOverlays[code] = image;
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
        drawMapFromCache(codeOverlays.data(), codeSmallOverlays.data(), background.pixels);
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
            toLay[code] = codeOverlays[code] != NO_PICTURE.data();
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
        for (int j = 0; j <= 20; ++j) cells[j] = codeOverlays[codes[j]];
        for (int j = 0; j <= 20; ++j) {
            const TileCode code = codes[j];
            if (toLay[code]) {
                layCell(codeOverlays[code], background.pixels, laidCells[code].data());
                laid[code] = laidCells[code].data();
                toLay[code] = false;
            }
            laidRow[j] = laid[code];
        }
        bool anySmall = false;
        if (anySmallPicture)
            for (int j = 0; j <= 20; ++j) anySmall = anySmall || codeSmallOverlays[codes[j]] != 0;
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
            const ImageNumber image = codeSmallOverlays[codes[j]];
            if (image != 0)
                drawImage(backBuffer, image, static_cast<std::int16_t>(CELL_SIZE * j - fineX),
                          static_cast<std::int16_t>(py));
        }
    }
}
