// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "support/machine_fixture.h"

#include <cstring>

#include "core/game_state.h"
#include "gfx/display.h"
#include "gfx/sprites.h"
#include "input/input.h"
#include "machine/machine.h"
#include "game/game_memory.h"

// Starts the game afresh before each test and gives its memory back afterwards, and lets a test
// place pictures and a level directly in the game's tables.
void GameTest::SetUp() {
    powerOnGame();
    initGraphics();
}

void GameTest::setImage(int image, const fixtures::Picture& picture) {
    const std::vector<std::uint8_t> bytes = fixtures::imageBytes(picture);
    Block block = allocateBlock(static_cast<std::uint16_t>(bytes.size()));
    std::memcpy(block->bytes, bytes.data(), bytes.size());
    // This has to come before the slot is overwritten, or the old block could no longer be
    // reached.
    releaseBlock(ImageTable[image]);
    ImageTable[image] = block;
}

void GameTest::setLevel(const fixtures::Level& level) {
    // A later call overwrites the same block.
    if (game.levelMap == nullptr) game.levelMap = allocateBlock(64000);
    std::memcpy(game.levelMap->bytes, level.cells.data(), 64000);
}

void GameTest::TearDown() { releaseGameMemory(); }
