// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "game/game_memory.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "core/game_state.h"
#include "game/game.h"
#include "gfx/display.h"
#include "input/input.h"
#include "machine/machine.h"
#include "support/fixtures.h"
#include "support/game_play.h"

namespace {

using fixtures::FrameDigest;
using fixtures::playSeededFrame;

class GameMemoryTest : public ::testing::Test {
   protected:
    void SetUp() override {
        const auto dir = fixtures::freshDirectory("game-memory");
        fixtures::writeGameData(dir, fixtures::busyLevel());
        folder_.enter(dir);
        fixtures::startGame();
    }

   private:
    fixtures::GameFolder folder_;
};

constexpr int BEFORE = 90;
constexpr int AFTER = 300;

TEST_F(GameMemoryTest, RestoreReplaysTheSameFrames) {
    for (int f = 0; f < BEFORE; ++f) playSeededFrame();
    GameSnapshot snapshot;
    captureGame(snapshot);
    std::vector<FrameDigest> first;
    for (int f = 0; f < AFTER; ++f) first.push_back(playSeededFrame());
    ASSERT_NE(first.front(), first.back());  // the frames did change something

    ASSERT_TRUE(restoreGame(snapshot));
    EXPECT_EQ(game.frameCounter, BEFORE);
    for (int f = 0; f < AFTER; ++f)
        ASSERT_EQ(playSeededFrame(), first[f]) << "frame " << BEFORE + 1 + f;
}

TEST_F(GameMemoryTest, RestoreIntoAFreshlyPoweredOnGame) {
    for (int f = 0; f < BEFORE; ++f) playSeededFrame();
    GameSnapshot snapshot;
    captureGame(snapshot);
    std::vector<FrameDigest> first;
    for (int f = 0; f < AFTER; ++f) first.push_back(playSeededFrame());
    ASSERT_GT(game.playerKeys[1] + game.playerKeys[2] + game.playerScore[1] + game.playerScore[2],
              0);

    // Nothing loaded at all: every block the snapshot holds is made anew.
    restoreKeyboard();
    powerOnGame();
    initGraphics();
    ASSERT_EQ(ImageTable[1], nullptr);
    ASSERT_TRUE(restoreGame(snapshot));
    EXPECT_TRUE(keyboardTakenOver);
    EXPECT_FALSE(systemHasKeyboard());
    for (int f = 0; f < AFTER; ++f)
        ASSERT_EQ(playSeededFrame(), first[f]) << "frame " << BEFORE + 1 + f;

    GameSnapshot again;
    captureGame(again);
    restoreGame(snapshot);
    for (int f = 0; f < AFTER; ++f) playSeededFrame();
    GameSnapshot third;
    captureGame(third);
    EXPECT_EQ(again.bytes, third.bytes);  // the whole memory, not only the digests
}

TEST_F(GameMemoryTest, DamagedSnapshotsAreRefusedAndChangeNothing) {
    for (int f = 0; f < BEFORE; ++f) playSeededFrame();
    GameSnapshot good;
    captureGame(good);
    for (int f = 0; f < 30; ++f) playSeededFrame();
    fixtures::expectDamageRefused(
        good, restoreGame,
        {{"cut inside the fixed part", [](std::vector<std::uint8_t>& b) { b.resize(1000); }},
         {"an unknown keyboard vector",
          [](std::vector<std::uint8_t>& b) { b[6 + 64000 + 769] = 7; }},
         // The fixed part is 65,206 bytes; backBuffer's size word follows it.
         {"a block size past the end", [](std::vector<std::uint8_t>& b) { b[65206 + 1] = 0xFF; }},
         {"a block of another size", [](std::vector<std::uint8_t>& b) { b[65206] = 0x01; }}});
    EXPECT_TRUE(restoreGame(good));
}

// Everything a snapshot holds, set from one pattern: every byte of the
// machine, KeyTable and the state record's fields, and every block slot,
// each slot's size included. Patterns 1 and 2 differ in every byte, every
// flag and every vector, so a field that capture or restore leaves out
// keeps pattern 2's value where pattern 1's belongs. The structured
// bindings name every member: a new field in Machine or GameState stops
// this from compiling until it is added here.
class Pattern {
   public:
    explicit Pattern(int which) : which_(which) {}
    std::uint8_t byte() { return static_cast<std::uint8_t>(next_++ * 31 + which_ * 101); }
    template <typename T>
    T number() {
        std::uint64_t value = 0;
        for (std::size_t i = 0; i < sizeof(T); ++i) value |= std::uint64_t{byte()} << (8 * i);
        return static_cast<T>(value);
    }
    bool flag() const { return which_ == 1; }
    // Every vector a snapshot can name; the two patterns never pick the same.
    KeyboardVector vector(int offset) const {
        const KeyboardVector all[] = {keyboardInterrupt, systemKeyboardHandler, nullptr};
        return all[(which_ + offset) % 3];
    }

   private:
    int which_;
    int next_ = 0;
};

void fillEverything(int which, const std::vector<std::uint16_t>& baseSizes) {
    Pattern p(which);
    auto& [display, palette, graphicsMode, keyboardVector, keyboardData, keyboardAcks, bios,
           mouseButtons, mouseReset] = machine;
    for (auto& b : display) b = p.byte();
    for (auto& entry : palette)
        for (auto& b : entry) b = p.byte();
    graphicsMode = p.flag();
    keyboardVector = p.vector(0);
    keyboardData = p.byte();
    keyboardAcks = p.number<std::uint32_t>();
    for (auto& b : bios) b = p.byte();
    mouseButtons = p.number<std::uint16_t>();
    mouseReset = p.flag();
    for (auto& key : KeyTable) key = p.byte();
    savedKeyboardVector = p.vector(1);
    keyboardTakenOver = !p.flag();
    auto& [speed, frameCounter, cameraX, cameraY, backgroundImage, playerState, playerKeys,
           playerScore, playerVitality, playerColour, levelMap] = game;
    speed = p.byte();
    frameCounter = p.number<std::int32_t>();
    cameraX = p.number<std::int32_t>();
    cameraY = p.number<std::int32_t>();
    backgroundImage = p.byte();
    for (int q = 1; q <= 2; ++q) {
        playerState[q] = p.byte();
        playerKeys[q] = p.byte();
        playerScore[q] = p.number<std::int32_t>();
        playerVitality[q] = p.number<std::int32_t>();
        playerColour[q] = p.byte();
    }
    (void)levelMap;  // a block, filled with the others
    // Pattern 1 keeps the played game's sizes; pattern 2 gives every slot
    // another size, an empty one a block and a held one a byte less.
    std::size_t slot = 0;
    forEachGameBlock([&](const GameBlockRef& ref) {
        const std::uint16_t base = baseSizes[slot++];
        const std::uint16_t size =
            which == 1 ? base : static_cast<std::uint16_t>(base == 0 ? 3 : base - 1);
        Block& block = *ref.block;
        if ((block == nullptr ? 0 : block->size) != size) {
            releaseBlock(block);
            block = allocateBlock(size);
        }
        for (std::uint16_t i = 0; i < size; ++i) block->bytes[i] = p.byte();
    });
}

// What the live globals hold, field by field, for messages that name the
// field a snapshot lost.
std::vector<std::pair<std::string, std::vector<std::uint8_t>>> everythingHeld() {
    std::vector<std::pair<std::string, std::vector<std::uint8_t>>> fields;
    const auto add = [&fields](const std::string& name, const void* bytes, std::size_t size) {
        const auto* at = static_cast<const std::uint8_t*>(bytes);
        fields.emplace_back(name, std::vector<std::uint8_t>(at, at + size));
    };
    const auto addVector = [&add](const std::string& name, KeyboardVector vector) {
        const int code = vector == nullptr                 ? 0
                         : vector == systemKeyboardHandler ? 1
                         : vector == keyboardInterrupt     ? 2
                                                           : 3;
        add(name, &code, sizeof code);
    };
    const auto& [display, palette, graphicsMode, keyboardVector, keyboardData, keyboardAcks, bios,
                 mouseButtons, mouseReset] = machine;
    add("machine.display", display.data(), display.size());
    add("machine.palette", palette.data(), sizeof palette);
    add("machine.graphicsMode", &graphicsMode, 1);
    addVector("machine.keyboardVector", keyboardVector);
    add("machine.keyboardData", &keyboardData, 1);
    add("machine.keyboardAcks", &keyboardAcks, 4);
    add("machine.bios", bios.data(), bios.size());
    add("machine.mouseButtons", &mouseButtons, 2);
    add("machine.mouseReset", &mouseReset, 1);
    add("KeyTable", KeyTable.data(), KeyTable.size());
    addVector("savedKeyboardVector", savedKeyboardVector);
    add("keyboardTakenOver", &keyboardTakenOver, 1);
    const auto& [speed, frameCounter, cameraX, cameraY, backgroundImage, playerState, playerKeys,
                 playerScore, playerVitality, playerColour, levelMap] = game;
    add("game.speed", &speed, 1);
    add("game.frameCounter", &frameCounter, 4);
    add("game.cameraX", &cameraX, 4);
    add("game.cameraY", &cameraY, 4);
    add("game.backgroundImage", &backgroundImage, 1);
    for (int q = 1; q <= 2; ++q) {
        const std::string who = "[" + std::to_string(q) + "]";
        add("game.playerState" + who, &playerState[q], 1);
        add("game.playerKeys" + who, &playerKeys[q], 1);
        add("game.playerScore" + who, &playerScore[q], 4);
        add("game.playerVitality" + who, &playerVitality[q], 4);
        add("game.playerColour" + who, &playerColour[q], 1);
    }
    (void)levelMap;
    forEachGameBlock([&add](const GameBlockRef& ref) {
        const Block block = *ref.block;
        const std::string name = std::string(ref.name) + " " + std::to_string(ref.number);
        const std::uint16_t size = block == nullptr ? 0 : block->size;
        add(name + " size", &size, 2);
        add(name, size > 0 ? block->bytes : nullptr, size);
    });
    return fields;
}

TEST_F(GameMemoryTest, RestoreIntoAGameThatDiffersInEveryByteGivesBackEveryField) {
    for (int f = 0; f < BEFORE; ++f) playSeededFrame();
    std::vector<std::uint16_t> baseSizes;
    forEachGameBlock([&baseSizes](const GameBlockRef& ref) {
        baseSizes.push_back(*ref.block == nullptr ? 0 : (*ref.block)->size);
    });
    // Each way round, so a flag or vector that capture writes as a constant
    // is caught whichever value the constant is.
    for (const auto& [captured, scrambled] : {std::pair{1, 2}, std::pair{2, 1}}) {
        SCOPED_TRACE("pattern " + std::to_string(captured) + " restored over pattern " +
                     std::to_string(scrambled));
        fillEverything(captured, baseSizes);
        const auto expected = everythingHeld();
        GameSnapshot first;
        captureGame(first);

        fillEverything(scrambled, baseSizes);
        const auto before = everythingHeld();
        ASSERT_EQ(before.size(), expected.size());
        for (std::size_t i = 0; i < before.size(); ++i) {
            // Every field and every byte of every block starts out different.
            const auto& a = expected[i].second;
            const auto& b = before[i].second;
            bool differs = a.size() != b.size();
            for (std::size_t k = 0; !differs && k < a.size(); ++k) differs = a[k] != b[k];
            ASSERT_TRUE(differs || a.empty()) << expected[i].first;
        }

        ASSERT_TRUE(restoreGame(first));
        const auto restored = everythingHeld();
        ASSERT_EQ(restored.size(), expected.size());
        for (std::size_t i = 0; i < restored.size(); ++i)
            EXPECT_TRUE(restored[i].second == expected[i].second)
                << expected[i].first << " is not given back";
        GameSnapshot again;
        captureGame(again);
        EXPECT_TRUE(again.bytes == first.bytes) << "the second capture differs";
    }
}

TEST_F(GameMemoryTest, PowerOnForgetsEverything) {
    for (int f = 0; f < BEFORE; ++f) playSeededFrame();
    restoreKeyboard();
    powerOnGame();
    int held = 0;
    forEachGameBlock([&held](const GameBlockRef& ref) { held += *ref.block != nullptr; });
    EXPECT_EQ(held, 0);
    EXPECT_EQ(game.frameCounter, 0);
    EXPECT_EQ(game.playerState[1], 0);
    EXPECT_TRUE(systemHasKeyboard());
    for (std::uint8_t key : KeyTable) ASSERT_EQ(key, 0);
}

}  // namespace
