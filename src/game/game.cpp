// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "game/game.h"

#include "core/game_state.h"
#include "core/stops.h"
#include "gfx/display.h"
#include "gfx/resources.h"
#include "gfx/sprites.h"
#include "input/input.h"
#include "level/level.h"
#include "level/map_render.h"
#include "machine/platform.h"
#include "players/players.h"
#include "players/status.h"

namespace {

// Kept as the original has it: only the first 257 bytes after the picture
// header are recoloured, so a picture of more than 257 pixels keeps colour
// 254 beyond them.
constexpr std::uint16_t RECOLOUR_FIRST = 6;
constexpr std::uint16_t RECOLOUR_LAST = 262;

void recolour(int image, std::uint8_t colour) {
    Block picture = ImageTable[image];
    if (picture == nullptr) return;
    // Both bounds are needed: RECOLOUR_LAST is inclusive, and a picture whose block is shorter
    // ends the loop at its own size.
    for (std::uint16_t o = RECOLOUR_FIRST; o <= RECOLOUR_LAST && o < picture->size; ++o) {
        if (peekByte(picture, o) == PLAYER_COLOUR_PLACEHOLDER) pokeByte(picture, o, colour);
    }
}

}  // namespace

void loadGameImages(const char* library) {
    for (int k = 1; k <= GAME_PICTURE_ENTRIES; ++k)
        loadLibraryImage(static_cast<std::uint16_t>(k), static_cast<std::uint16_t>(k), library);
    // Entries 1..12 are loaded a second time because recolour writes into the picture itself, so
    // each player needs a separate copy.
    for (int k = 1; k <= PLAYER_PICTURE_ENTRIES; ++k)
        loadLibraryImage(static_cast<std::uint16_t>(PLAYER_2_IMAGE_OFFSET + k),
                         static_cast<std::uint16_t>(k), library);
}

void recolourPlayerImages() {
    for (int k = 1; k <= PLAYER_PICTURE_ENTRIES; ++k) recolour(k, game.playerColour[1]);
    for (int k = 1; k <= PLAYER_PICTURE_ENTRIES; ++k)
        recolour(PLAYER_2_IMAGE_OFFSET + k, game.playerColour[2]);
}

void startUp() {
    initGraphics();
    installKeyboard();
    setUpGameData();
}

void setUpGameData() {
    game.speed = 1;
    game.playerState[1] = 0;
    game.playerState[2] = 0;
    game.levelMap = allocateBlock(DISPLAY_BYTES);
    loadPaletteFile(GAME_PALETTE_FILE);
    loadGameImages(GAME_LIBRARY_FILE);
    game.playerColour[1] = PLAYER_1_COLOUR;
    game.playerColour[2] = PLAYER_2_COLOUR;
    // Comes after the pictures and both colours are set. Recolouring uses up the 254 placeholders
    // in its range, so a later change of playerColour needs the pictures loaded again first.
    recolourPlayerImages();
}

void beginGameRun() {
    loadLevel();
    findStart(1);
    // playFrame counts before it updates, so the players' first update sees 1.
    game.frameCounter = 0;
}

bool playFrame() {
    platformFrameStart();
    // Wraps in 32 bits after 2^31 frames rather than overflow.
    game.frameCounter =
        static_cast<std::int32_t>(static_cast<std::uint32_t>(game.frameCounter) + 1U);
    updatePlayers();
    drawMap();
    drawStatus();
    // Comes last because it copies backBuffer, with the map and status line already in it, on to
    // workBuffer and then the display.
    presentFrame();
    // Tested after presenting, so the frame that ends the run is still shown.
    return !mouseButtonsAre(1);
}

void runGame() {
    beginGameRun();
    while (playFrame()) {
    }
}

// A button still held from the frame that ended runGame satisfies this wait at once.
void finishGame() {
    while (!mouseButtonsAre(1)) platformIdle();
    // Must precede platformExit, which does not return.
    restoreKeyboard();
    platformExit(EXIT_NORMAL);
}

void gameMain() {
    startUp();
    runGame();
    finishGame();
}
