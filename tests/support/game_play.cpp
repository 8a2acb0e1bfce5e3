// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "support/game_play.h"

#include <gtest/gtest.h>

#include <random>

#include "core/game_state.h"
#include "game/game.h"
#include "game/game_memory.h"
#include "input/input.h"
#include "machine/machine.h"

namespace fixtures {

namespace {

// Plays whole games for tests through the global game and machine objects. startGame() has to come
// first; after it, each playSeededFrame() delivers key bytes, plays one frame and hashes what that
// frame left behind. The input depends on the frame number alone, so two runs over the same level
// can be compared digest by digest.
const std::filesystem::path TESTS = DOVU_TESTS_DIR;

}  // namespace

// Each byte is xored in before the multiplication, which wraps modulo 2^64. A size of 0 returns
// `hash` unchanged, and passing one call's result to the next equals hashing both ranges in one
// go.
std::uint64_t fnv1a(const std::uint8_t* bytes, std::size_t size, std::uint64_t hash) {
    for (std::size_t i = 0; i < size; ++i) hash = (hash ^ bytes[i]) * 1099511628211ULL;
    return hash;
}

FrameDigest frameDigest() {
    std::vector<std::uint8_t> state(STATE_RECORD_BYTES);
    writeStateRecord(state.data());
    return {fnv1a(machine.display.data(), machine.display.size()),
            fnv1a(game.levelMap->bytes, game.levelMap->size), fnv1a(state.data(), state.size())};
}

std::filesystem::path goldenData(const std::string& name) { return TESTS / "golden" / name; }

std::filesystem::path recordedScript(const std::string& name) {
    return TESTS / "reliability" / "scripts" / (name + ".txt");
}

std::vector<ScriptEvent> readScript(const std::filesystem::path& path) {
    std::vector<ScriptEvent> events;
    ScriptError error;
    EXPECT_TRUE(parseScript(readText(path), events, error))
        << path << ":" << error.line << ": " << error.message;
    return events;
}

void startGame() {
    powerOnGame();
    startUp();
    beginGameRun();
}

GameFolder::GameFolder() : previous_(std::filesystem::current_path()) {}

GameFolder::~GameFolder() {
    if (keyboardTakenOver) restoreKeyboard();
    releaseGameMemory();
    std::filesystem::current_path(previous_);
}

void GameFolder::enter(const std::filesystem::path& folder) {
    std::filesystem::current_path(folder);
}

Level busyLevel() {
    Level level = openLevel(160, 100);
    for (int c = 140; c < 180; c += 3) {
        level.set(c, 96, TILE_KEY);
        level.set(c, 104, TILE_SCORE);
    }
    for (int r = 90; r < 110; ++r) level.set(150, r, TILE_DOOR);
    // Column 170 also lies in the key and score rows, 96 and 104, but these rows are 90, 94, 98,
    // 102 and 106, so nothing is overwritten.
    for (int r = 90; r < 110; r += 4) level.set(170, r, TILE_VITAL_SMALL);
    return level;
}

void deliverSeededInput(std::int32_t frame) {
    static constexpr std::uint8_t WALK_KEYS[] = {0x11, 0x1F, 0x1E, 0x20, 0x48, 0x50, 0x4B, 0x4D};
    if (frame == 1) {
        deliverKeyboardByte(0x19);
        deliverKeyboardByte(0x53);
        return;
    }
    if (frame == 2) {
        deliverKeyboardByte(0x99);
        deliverKeyboardByte(0xD3);
    }
    // The generator is rebuilt on each call with a seed that changes every 20 frames: frames 2 to
    // 19 draw from seed 0, 20 to 39 from seed 1, so keys stay held long enough to walk. Setting
    // bit 0x80 turns a key's press code into its release.
    std::mt19937 random(static_cast<std::uint32_t>(frame / 20));
    for (std::uint8_t key : WALK_KEYS) {
        const bool held = random() % 3 == 0;
        deliverKeyboardByte(static_cast<std::uint8_t>(held ? key : key | 0x80));
    }
}

FrameDigest playSeededFrame() {
    deliverSeededInput(game.frameCounter + 1);
    EXPECT_TRUE(playFrame());
    return frameDigest();
}

}  // namespace fixtures
