// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

// The level bitmap, then the start search and a stretch of play on it.
//
// Input: the level file. Bytes after the 65,078 the loader reads are
// ignored by the game; here they drive the players, one byte a frame (bits
// 0..3 player 1's down, up, left, right; bits 4..7 player 2's), both having
// joined before the first frame. The outcome must be one the rules allow:
// error 100 for a short file, exit 65 for a level without a start marker,
// exit 1 when the camera leaves its range (at the very frame it leaves),
// or play that goes on.
#include <algorithm>
#include <cstring>

#include "core/game_state.h"
#include "gfx/display.h"
#include "gfx/resources.h"
#include "gfx/sprites.h"
#include "harness.h"
#include "level/level.h"
#include "level/map_render.h"
#include "machine/machine.h"
#include "players/players.h"
#include "players/status.h"

namespace {

constexpr std::size_t MAX_FRAMES = 256;

struct Key {
    std::uint8_t make;
    bool extended;
};
constexpr Key KEYS[8] = {{0x1F, false}, {0x11, false}, {0x1E, false}, {0x20, false},
                         {0x50, true},  {0x48, true},  {0x4B, true},  {0x4D, true}};

void press(const Key& key, bool down) {
    if (key.extended) deliverKeyboardByte(0xE0);
    deliverKeyboardByte(static_cast<std::uint8_t>(down ? key.make : key.make | 0x80));
}

bool hasStartMarker() {
    return std::memchr(game.levelMap->bytes, TILE_START, DISPLAY_BYTES) != nullptr;
}

void drawFrame() {
    drawMap();
    drawStatus();
    presentFrame();
}

// What every input starts from: the fixture palette and pictures loaded,
// an empty level map, speed 1.
void setUp() {
    game.speed = 1;
    game.levelMap = allocateBlock(DISPLAY_BYTES);
    if (fuzz::untilStop([] { loadPaletteFile("dovu.fmp"); }) != -1) fuzz::finding("fixture");
    fuzz::loadFixtureImages();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzz::enterScratchDirectory(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fuzz::ReusedGame reused(setUp, size);
    fuzz::writeScratchFile("levels.bmp", data, size);
    if (size < BITMAP_BYTES) {
        if (fuzz::untilExpectedStop([] { loadLevel(); }) != 100)
            fuzz::finding("a short level did not stop with error 100");
        return 0;
    }
    if (fuzz::untilStop([] { loadLevel(); }) != -1) fuzz::finding("a whole level stopped");
    for (int row = 0; row < DISPLAY_HEIGHT; ++row) {
        const std::uint8_t* stored = data + BITMAP_PIXELS_OFFSET + (199 - row) * DISPLAY_WIDTH;
        if (std::memcmp(game.levelMap->bytes + row * DISPLAY_WIDTH, stored, DISPLAY_WIDTH) != 0)
            fuzz::finding("a level row is not the stored row from the bottom");
    }
    const bool marker = hasStartMarker();
    const int start = fuzz::untilStop([] { findStart(1); });
    if (!marker) {
        if (start != 65) fuzz::finding("a level without a start marker did not stop with 65");
        return 0;
    }
    if (start != -1) fuzz::finding("findStart stopped on a level with a start marker");

    deliverKeyboardByte(0x19);  // P
    press({0x53, true}, true);  // Del
    const std::uint8_t* moves = data + BITMAP_BYTES;
    const std::size_t frames = std::min<std::size_t>(size - BITMAP_BYTES, MAX_FRAMES);
    std::uint8_t held = 0;
    const int end = fuzz::untilStop([&] {
        for (std::size_t f = 0; f <= frames; ++f) {
            const std::uint8_t want = f == 0 ? 0 : moves[f - 1];
            for (int k = 0; k < 8; ++k) {
                if (((want ^ held) >> k & 1) != 0) press(KEYS[k], (want >> k & 1) != 0);
            }
            held = want;
            ++game.frameCounter;
            updatePlayers();
            // The game draws every frame, and drawing stops it once the
            // camera is out of range; the full drawing is costly, so it is
            // done now and then and whenever the camera has left its range,
            // which must end play here, as it would end the game.
            const bool outOfRange = game.cameraX < CAMERA_MIN || game.cameraY < CAMERA_MIN ||
                                    game.cameraX > CAMERA_MAX_X || game.cameraY > CAMERA_MAX_Y;
            if (outOfRange || f % 128 == 0 || f == frames) drawFrame();
            if (outOfRange) fuzz::finding("drawing went on with the camera out of range");
        }
    });
    if (end != -1 && end != 1) fuzz::finding("play stopped other than with exit code 1");
    if (end == 1 && game.cameraX >= CAMERA_MIN && game.cameraY >= CAMERA_MIN &&
        game.cameraX <= CAMERA_MAX_X && game.cameraY <= CAMERA_MAX_Y)
        fuzz::finding("exit code 1 with the camera in range");
    return 0;
}
