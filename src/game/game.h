// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

// Start-up, the frame loop and shut-down.
//
// gameMain is the whole program: startUp, runGame, finishGame. A host that
// must return to its event loop after every frame (the browser) calls the
// pieces instead: startUp, beginGameRun, then playFrame once a callback
// until it answers false, then finishGame.
#pragma once

#include <cstdint>

constexpr std::uint8_t PLAYER_COLOUR_PLACEHOLDER = 254;
constexpr int GAME_PICTURE_ENTRIES = 38;
constexpr int PLAYER_PICTURE_ENTRIES = 12;
constexpr std::uint8_t PLAYER_1_COLOUR = 3;
constexpr std::uint8_t PLAYER_2_COLOUR = 1;
constexpr const char* GAME_PALETTE_FILE = "dovu.fmp";
constexpr const char* GAME_LIBRARY_FILE = "dovu.fms";

// Steps 1 to 9: graphics, keyboard, game state, palette and pictures.
void startUp();

// Steps 3 to 9 of startUp, once the graphics and the keyboard are set up:
// the game state, the level map's block, the palette and the pictures.
void setUpGameData();

// Loads the level, places the view and runs frames until the left button
// alone is held at the end of a frame.
void runGame();

// The level and the view, and frameCounter 0: everything before the first frame.
void beginGameRun();

// One pass of the frame loop. True while the game goes on.
bool playFrame();

// Waits for the left button alone, gives the keyboard back, ends with 0.
[[noreturn]] void finishGame();

// startUp, runGame, finishGame.
[[noreturn]] void gameMain();

// Entries 1..38 of the image library `library` into images 1..38, entries
// 1..12 again into 901..912. Start-up passes GAME_LIBRARY_FILE.
void loadGameImages(const char* library);

// Colour 254 at byte offsets 6..262 of the player pictures becomes the
// player's colour.
void recolourPlayerImages();
