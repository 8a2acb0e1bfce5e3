#include "game/game_memory.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <vector>

#include "core/game_state.h"
#include "game/game.h"
#include "gfx/display.h"
#include "input/input.h"
#include "machine/machine.h"
#include "support/fixtures.h"

namespace {

// What a trace compares each frame: the screen, the map and the state record.
struct FrameDigest {
    std::uint64_t screen, map, state;
    bool operator==(const FrameDigest&) const = default;
};

std::uint64_t fnv1a(const std::uint8_t* bytes, std::size_t size) {
    std::uint64_t hash = 14695981039346656037ULL;
    for (std::size_t i = 0; i < size; ++i) hash = (hash ^ bytes[i]) * 1099511628211ULL;
    return hash;
}

FrameDigest digest() {
    std::vector<std::uint8_t> state(STATE_RECORD_BYTES);
    writeStateRecord(state.data());
    return {fnv1a(machine.display.data(), machine.display.size()),
            fnv1a(game.levelMap->bytes, game.levelMap->size), fnv1a(state.data(), state.size())};
}

// A level with something to take on every side of the start, so that the
// frames after a restore change the map, the counters and the camera.
fixtures::Level busyLevel() {
    fixtures::Level level = fixtures::openLevel(160, 100);
    for (int c = 140; c < 180; c += 3) {
        level.set(c, 96, TILE_KEY);
        level.set(c, 104, TILE_SCORE);
    }
    for (int r = 90; r < 110; ++r) level.set(150, r, TILE_DOOR);
    for (int r = 90; r < 110; r += 4) level.set(170, r, TILE_VITAL_SMALL);
    return level;
}

// The keys held in `frame`, the same on every run: both players join, then
// walk where a seeded draw sends them.
void deliverInputFor(std::int32_t frame) {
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
    std::mt19937 random(static_cast<std::uint32_t>(frame / 20));
    for (std::uint8_t key : WALK_KEYS) {
        const bool held = random() % 3 == 0;
        deliverKeyboardByte(static_cast<std::uint8_t>(held ? key : key | 0x80));
    }
}

// One frame as the loop plays it, its input delivered first.
FrameDigest playOne() {
    deliverInputFor(game.frameCounter + 1);
    EXPECT_TRUE(playFrame());
    return digest();
}

class GameMemoryTest : public ::testing::Test {
   protected:
    void SetUp() override {
        previous_ = std::filesystem::current_path();
        const auto dir = fixtures::freshDirectory("game-memory");
        fixtures::writeGameData(dir, busyLevel());
        std::filesystem::current_path(dir);
        startFresh();
    }
    void TearDown() override {
        if (keyboardTakenOver) restoreKeyboard();
        releaseGameMemory();
        std::filesystem::current_path(previous_);
    }
    static void startFresh() {
        powerOnGame();
        startUp();
        beginGameRun();
    }

   private:
    std::filesystem::path previous_;
};

constexpr int BEFORE = 90;
constexpr int AFTER = 300;

TEST_F(GameMemoryTest, RestoreReplaysTheSameFrames) {
    for (int f = 0; f < BEFORE; ++f) playOne();
    GameSnapshot snapshot;
    captureGame(snapshot);
    std::vector<FrameDigest> first;
    for (int f = 0; f < AFTER; ++f) first.push_back(playOne());
    ASSERT_NE(first.front(), first.back());  // the frames did change something

    ASSERT_TRUE(restoreGame(snapshot));
    EXPECT_EQ(game.frameCounter, BEFORE);
    for (int f = 0; f < AFTER; ++f) ASSERT_EQ(playOne(), first[f]) << "frame " << BEFORE + 1 + f;
}

TEST_F(GameMemoryTest, RestoreIntoAFreshlyPoweredOnGame) {
    for (int f = 0; f < BEFORE; ++f) playOne();
    GameSnapshot snapshot;
    captureGame(snapshot);
    std::vector<FrameDigest> first;
    for (int f = 0; f < AFTER; ++f) first.push_back(playOne());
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
    for (int f = 0; f < AFTER; ++f) ASSERT_EQ(playOne(), first[f]) << "frame " << BEFORE + 1 + f;

    GameSnapshot again;
    captureGame(again);
    restoreGame(snapshot);
    for (int f = 0; f < AFTER; ++f) playOne();
    GameSnapshot third;
    captureGame(third);
    EXPECT_EQ(again.bytes, third.bytes);  // the whole memory, not only the digests
}

TEST_F(GameMemoryTest, DamagedSnapshotsAreRefusedAndChangeNothing) {
    for (int f = 0; f < BEFORE; ++f) playOne();
    GameSnapshot good;
    captureGame(good);
    for (int f = 0; f < 30; ++f) playOne();
    GameSnapshot now;
    captureGame(now);

    struct Case {
        const char* what;
        void (*damage)(std::vector<std::uint8_t>&);
    };
    const Case cases[] = {
        {"empty", [](std::vector<std::uint8_t>& b) { b.clear(); }},
        {"cut by one byte", [](std::vector<std::uint8_t>& b) { b.pop_back(); }},
        {"cut inside the fixed part", [](std::vector<std::uint8_t>& b) { b.resize(1000); }},
        {"a byte too many", [](std::vector<std::uint8_t>& b) { b.push_back(0); }},
        {"another magic", [](std::vector<std::uint8_t>& b) { b[0] = 'X'; }},
        {"another layout", [](std::vector<std::uint8_t>& b) { b[4] = 99; }},
        {"an unknown keyboard vector",
         [](std::vector<std::uint8_t>& b) { b[6 + 64000 + 769] = 7; }},
        // The fixed part is 65,206 bytes; backBuffer's size word follows it.
        {"a block size past the end", [](std::vector<std::uint8_t>& b) { b[65206 + 1] = 0xFF; }},
        {"a block of another size", [](std::vector<std::uint8_t>& b) { b[65206] = 0x01; }},
    };
    for (const Case& c : cases) {
        GameSnapshot damaged = good;
        c.damage(damaged.bytes);
        EXPECT_FALSE(restoreGame(damaged)) << c.what;
        GameSnapshot after;
        captureGame(after);
        EXPECT_EQ(after.bytes, now.bytes) << c.what;
    }
    EXPECT_TRUE(restoreGame(good));
}

TEST_F(GameMemoryTest, PowerOnForgetsEverything) {
    for (int f = 0; f < BEFORE; ++f) playOne();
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
