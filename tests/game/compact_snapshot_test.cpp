// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later
#include "game/compact_snapshot.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "core/game_state.h"
#include "game/game.h"
#include "game/game_memory.h"
#include "gfx/display.h"
#include "gfx/sprites.h"
#include "input/input.h"
#include "machine/machine.h"
#include "support/fixtures.h"
#include "support/game_play.h"

namespace {

using fixtures::FrameDigest;
using fixtures::frameDigest;
using fixtures::playSeededFrame;

// Every byte of the game a compact snapshot may leave out or must give
// back, set at random: the machine but its palette, the keyboard, the state
// record, the three buffers, the map and every byte of every sprite record.
// The palette and the pictures are the data's, which play never writes.
void scrambleAllButTheData(std::mt19937& random) {
    // The generator is captured by reference, so each call moves it on, and the cast keeps the low
    // eight bits of a draw.
    const auto byte = [&random] { return static_cast<std::uint8_t>(random()); };
    for (auto& b : machine.display) b = byte();
    // Flags and the vector are flipped, not drawn at random: a draw would often repeat the value
    // already held, and a field the restore forgets could then pass unnoticed.
    machine.graphicsMode = !machine.graphicsMode;
    machine.keyboardVector =
        machine.keyboardVector == keyboardInterrupt ? systemKeyboardHandler : keyboardInterrupt;
    machine.keyboardData = byte();
    machine.keyboardAcks = static_cast<std::uint32_t>(random());
    for (auto& b : machine.bios) b = byte();
    machine.mouseButtons = static_cast<std::uint16_t>(random());
    machine.mouseReset = !machine.mouseReset;
    for (auto& key : KeyTable) key = byte();
    savedKeyboardVector = nullptr;
    keyboardTakenOver = !keyboardTakenOver;
    game.speed = byte();
    game.frameCounter = static_cast<std::int32_t>(random());
    game.cameraX = static_cast<std::int32_t>(random());
    game.cameraY = static_cast<std::int32_t>(random());
    game.backgroundImage = byte();
    for (int p = 1; p <= 2; ++p) {
        game.playerState[p] = byte();
        game.playerKeys[p] = byte();
        game.playerScore[p] = static_cast<std::int32_t>(random());
        game.playerVitality[p] = static_cast<std::int32_t>(random());
    }
    // Only the contents change here; the blocks stay allocated at their sizes.
    for (Block block : {backBuffer, workBuffer, game.levelMap})
        for (std::uint16_t i = 0; i < block->size; ++i) block->bytes[i] = byte();
    for (int n = 1; n <= SPRITE_COUNT; ++n)
        for (std::uint16_t i = 0; i < SPRITE_RECORD_BYTES; ++i) SpriteTable[n]->bytes[i] = byte();
}

enum class Background { Solid, WithHoles };

class CompactSnapshotTest : public ::testing::TestWithParam<Background> {
   protected:
    // The steps depend on one another: the data files have to exist before the game starts from
    // them, and the base has to be taken before a test captures, because a snapshot is refused
    // once the base is another one.
    void SetUp() override {
        const auto dir = fixtures::freshDirectory("compact-snapshot");
        std::vector<fixtures::Picture> pictures = fixtures::gamePictures();
        // Picture 29 is the floor's background: with holes, the pixels under
        // them carry over in backBuffer from frame to frame.
        if (GetParam() == Background::WithHoles)
            for (std::size_t i = 0; i < pictures[28].pixels.size(); i += 7)
                pictures[28].pixels[i] = 0;
        fixtures::writeFile(dir / GAME_PALETTE_FILE, fixtures::palette());
        fixtures::writeFile(dir / GAME_LIBRARY_FILE, fixtures::library(pictures));
        fixtures::writeFile(dir / "levels.bmp", fixtures::bitmap(fixtures::busyLevel()));
        folder_.enter(dir);
        fixtures::startGame();
        takeCompactBase();
    }

   private:
    fixtures::GameFolder folder_;
};

constexpr int BEFORE = 90;
// Has to be long enough for an item to be taken from the map, or the first test stops at its map
// check.
constexpr int AFTER = 300;

// Both snapshots are taken after frame 90, and the 300 frames played on from there are the
// reference. Each trial plays past that point, scrambles the memory and restores the compact
// snapshot, which then has to give the same 300 digests.
TEST_P(CompactSnapshotTest, RestoredOverAScrambledGamePlaysTheFramesOfTheWholeSnapshot) {
    for (int f = 0; f < BEFORE; ++f) playSeededFrame();
    CompactSnapshot compact;
    ASSERT_TRUE(captureCompact(compact));
    GameSnapshot whole;
    captureGame(whole);
    std::vector<FrameDigest> expected;
    for (int f = 0; f < AFTER; ++f) expected.push_back(playSeededFrame());
    ASSERT_NE(expected.front().map, expected.back().map);  // items were taken meanwhile

    // The holed background is the one case where backBuffer decides a frame.
    const bool keepsBack = GetParam() == Background::WithHoles;
    // The size tells whether backBuffer went into the snapshot: with holes it exceeds one screen's
    // bytes, with a solid background it does not.
    EXPECT_EQ(compact.bytes.size() > std::size_t{DISPLAY_BYTES}, keepsBack) << compact.bytes.size();

    // A fixed seed repeats the same scrambling on every run, while the three trials still differ
    // because they share one generator.
    std::mt19937 random(27);
    for (int trial = 0; trial < 3; ++trial) {
        SCOPED_TRACE("trial " + std::to_string(trial));
        ASSERT_TRUE(restoreGame(whole));
        for (int f = 0; f < AFTER; ++f) playSeededFrame();
        scrambleAllButTheData(random);
        ASSERT_TRUE(restoreCompact(compact));
        CompactSnapshot again;
        // Comparing the bytes catches a lost field even if none of the following frames depends on
        // it.
        ASSERT_TRUE(captureCompact(again));
        EXPECT_EQ(again.bytes, compact.bytes) << "a field is not given back";
        for (int f = 0; f < AFTER; ++f)
            ASSERT_EQ(playSeededFrame(), expected[f]) << "frame " << BEFORE + 1 + f;
    }

    // The check can fail: scrambling backBuffer after the restore shows in
    // the frames exactly when the snapshot has to keep it.
    ASSERT_TRUE(restoreCompact(compact));
    // workBuffer is scrambled too, so the solid case also shows that neither buffer's old contents
    // reach a frame.
    for (Block block : {backBuffer, workBuffer})
        for (std::uint16_t i = 0; i < block->size; ++i)
            block->bytes[i] = static_cast<std::uint8_t>(random());
    bool differs = false;
    // The frame is played on the left of the ||, so it runs even once differs is set; the other
    // way round, short-circuiting would skip frames.
    for (int f = 0; f < 5; ++f) differs = (playSeededFrame() != expected[f]) || differs;
    EXPECT_EQ(differs, keepsBack);
}

TEST_P(CompactSnapshotTest, RedrawGivesTheScreenTheFrameLeft) {
    for (int f = 0; f < BEFORE; ++f) playSeededFrame();
    CompactSnapshot compact;
    ASSERT_TRUE(captureCompact(compact));
    const FrameDigest shown = frameDigest();
    // Copies, not pointers, because the 40 frames played below draw over both buffers.
    const auto back =
        std::vector<std::uint8_t>(backBuffer->bytes, backBuffer->bytes + DISPLAY_BYTES);
    const auto work =
        std::vector<std::uint8_t>(workBuffer->bytes, workBuffer->bytes + DISPLAY_BYTES);
    for (int f = 0; f < 40; ++f) playSeededFrame();
    ASSERT_TRUE(restoreCompact(compact));
    ASSERT_NE(frameDigest(), shown);  // the screen is another frame's
    redrawGameScreen();
    EXPECT_EQ(frameDigest(), shown);
    // The buffers have to match as well as the screen: under a holed background the next frame
    // builds on backBuffer.
    EXPECT_EQ(std::vector<std::uint8_t>(backBuffer->bytes, backBuffer->bytes + DISPLAY_BYTES),
              back);
    EXPECT_EQ(std::vector<std::uint8_t>(workBuffer->bytes, workBuffer->bytes + DISPLAY_BYTES),
              work);
}

TEST_P(CompactSnapshotTest, DamagedOrForeignSnapshotsAreRefusedAndChangeNothing) {
    for (int f = 0; f < BEFORE + 200; ++f) playSeededFrame();
    CompactSnapshot good;
    ASSERT_TRUE(captureCompact(good));
    // Moves the live game away from the snapshot, so a restore that went through would change it.
    for (int f = 0; f < 30; ++f) playSeededFrame();
    // Each edit changes one byte at a fixed offset, so a change to the snapshot's layout means new
    // offsets here. The base byte is XORed with 1 because that alters it whatever it holds.
    fixtures::expectDamageRefused(
        good, restoreCompact,
        {{"another base", [](std::vector<std::uint8_t>& b) { b[6] ^= 1; }},
         {"an unknown keyboard vector", [](std::vector<std::uint8_t>& b) { b[11] = 7; }},
         {"an unknown key table form", [](std::vector<std::uint8_t>& b) { b[22] = 2; }}});
    EXPECT_TRUE(restoreCompact(good));
    // A new base makes every earlier snapshot foreign.
    takeCompactBase();
    EXPECT_FALSE(restoreCompact(good));
}

// Googletest puts this after the test's name, as in RedrawGivesTheScreenTheFrameLeft/Solid; names
// have to be unique and made of letters, digits or underscores.
std::string backgroundName(const ::testing::TestParamInfo<Background>& param) {
    return param.param == Background::Solid ? "Solid" : "WithHoles";
}

INSTANTIATE_TEST_SUITE_P(Backgrounds, CompactSnapshotTest,
                         ::testing::Values(Background::Solid, Background::WithHoles),
                         backgroundName);

}  // namespace
