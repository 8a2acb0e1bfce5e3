// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

// A saved game's checksum is a plain SHA-256 that anyone can recompute, so
// what keeps a stranger's save harmless is the check of its contents: each
// field of a real save changed to what no game reaches, the checksum made
// right again, is refused with its own message and leaves the game as it
// was; and every save that real play writes, at any frame, is taken.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "core/bytes.h"
#include "core/game_state.h"
#include "game/game.h"
#include "game/game_memory.h"
#include "gfx/sprites.h"
#include "input/input.h"
#include "machine/machine.h"
#include "run/data_files.h"
#include "run/saved_game.h"
#include "support/fixtures.h"
#include "support/game_play.h"

namespace {

namespace fs = std::filesystem;

const fs::path TESTS = DOVU_TESTS_DIR;
const fs::path DATA = TESTS / "golden" / "data-fixture";
const fs::path RELEASED_SAVE = TESTS / "run" / "fixtures" / "fixture-join-and-walk-600.dovusave";

// Where the fields lie in a snapshot (game/game_memory.cpp lays them out).
constexpr std::size_t DISPLAY_AT = 6;
constexpr std::size_t PALETTE_AT = DISPLAY_AT + 64000;
constexpr std::size_t GRAPHICS_MODE_AT = PALETTE_AT + 768;
constexpr std::size_t VECTOR_AT = GRAPHICS_MODE_AT + 1;
constexpr std::size_t BIOS_AT = VECTOR_AT + 1 + 1 + 4;
constexpr std::size_t MOUSE_RESET_AT = BIOS_AT + 256 + 2;
constexpr std::size_t KEY_TABLE_AT = MOUSE_RESET_AT + 1;
constexpr std::size_t SAVED_VECTOR_AT = KEY_TABLE_AT + 128;
constexpr std::size_t TAKEN_OVER_AT = SAVED_VECTOR_AT + 1;
constexpr std::size_t SPEED_AT = TAKEN_OVER_AT + 1;
constexpr std::size_t CAMERA_X_AT = SPEED_AT + 1 + 4;
constexpr std::size_t CAMERA_Y_AT = CAMERA_X_AT + 4;
constexpr std::size_t BACKGROUND_AT = CAMERA_Y_AT + 4;
constexpr std::size_t PLAYER_AT[3] = {0, BACKGROUND_AT + 1, BACKGROUND_AT + 1 + 11};
constexpr std::size_t SLOTS_AT = BACKGROUND_AT + 1 + 22;
// A player's record: state 1, keys 1, score 4, vitality 4, colour 1.
constexpr std::size_t STATE = 0, VITALITY = 6, COLOUR = 10;

// The slots' sizes and the offsets of their bytes.
struct Slot {
    std::size_t at;  // of the size word
    std::uint16_t size;
};

std::vector<Slot> slotsOf(const std::vector<std::uint8_t>& snapshot) {
    std::vector<Slot> slots;
    for (std::size_t at = SLOTS_AT; at < snapshot.size();) {
        const auto size = static_cast<std::uint16_t>(snapshot[at] | snapshot[at + 1] << 8);
        slots.push_back({at, size});
        at += 2 + size;
    }
    return slots;
}

constexpr std::size_t BACK_BUFFER = 0, WORK_BUFFER = 1, LEVEL_MAP = 2;
std::size_t spriteSlot(int n) { return 2 + static_cast<std::size_t>(n); }
std::size_t imageSlot(int n) { return 2 + SPRITE_COUNT + static_cast<std::size_t>(n); }

std::size_t bytesOf(const std::vector<std::uint8_t>& snapshot, std::size_t slot) {
    return slotsOf(snapshot).at(slot).at + 2;
}

void putU32(std::vector<std::uint8_t>& s, std::size_t at, std::uint32_t value) {
    ByteWriter(s.data() + at, 4).u32(value);
}

void putU16(std::vector<std::uint8_t>& s, std::size_t at, std::uint16_t value) {
    ByteWriter(s.data() + at, 2).u16(value);
}

// The snapshot with slot `slot` made `size` bytes (cut, or grown by zeros).
void resizeSlot(std::vector<std::uint8_t>& s, std::size_t slot, std::uint16_t size) {
    const Slot old = slotsOf(s).at(slot);
    std::vector<std::uint8_t> bytes(s.begin() + static_cast<std::ptrdiff_t>(old.at + 2),
                                    s.begin() + static_cast<std::ptrdiff_t>(old.at + 2 + old.size));
    bytes.resize(size, 0);
    std::vector<std::uint8_t> out(s.begin(), s.begin() + static_cast<std::ptrdiff_t>(old.at));
    out.push_back(static_cast<std::uint8_t>(size));
    out.push_back(static_cast<std::uint8_t>(size >> 8));
    out.insert(out.end(), bytes.begin(), bytes.end());
    out.insert(out.end(), s.begin() + static_cast<std::ptrdiff_t>(old.at + 2 + old.size), s.end());
    s = std::move(out);
}

// A game made by start-up on the fixture data, as a resumed run has it, in
// the data's folder (where the level is read again to check a maze).
class SaveCheckTest : public ::testing::Test {
   protected:
    void SetUp() override {
        folder_.enter(DATA);
        data_ = currentDataDigest();
        startFresh();
    }
    static void startFresh() {
        powerOnGame();
        startUp();
    }
    // The snapshot inside a save file.
    GameSnapshot snapshotOf(const std::vector<std::uint8_t>& file) {
        GameSnapshot snapshot;
        std::string why;
        EXPECT_TRUE(decodeSave(file, data_, snapshot, why)) << why;
        return snapshot;
    }
    // `snapshot` as a save file, its checksum right, read back and loaded as
    // --resume, F9 and the page load it. True when taken; `why` says why not.
    bool load(const GameSnapshot& snapshot, std::string& why) {
        const std::vector<std::uint8_t> file = encodeSave(snapshot, data_);
        GameSnapshot decoded;
        return decodeSave(file, data_, decoded, why) && loadSnapshot(decoded, why);
    }
    DataDigest data_{};

   private:
    fixtures::GameFolder folder_;
};

TEST_F(SaveCheckTest, EachFieldBeyondWhatTheRulesMakeIsRefusedWithItsOwnMessage) {
    const GameSnapshot real = snapshotOf(fixtures::readFile(RELEASED_SAVE));
    using Snapshot = std::vector<std::uint8_t>;
    const struct Case {
        const char* what;
        std::function<void(Snapshot&)> craft;
        const char* message;
    } cases[] = {
        {"the keyboard-buffer tail at FFFEh",
         [](Snapshot& s) { putU16(s, BIOS_AT + BIOS_KEYBOARD_TAIL, 0xFFFE); },
         "BIOS keyboard buffer tail (FFFEh) is not a word of the type-ahead ring 1Eh..3Ch"},
        {"the tail just past the ring",
         [](Snapshot& s) { putU16(s, BIOS_AT + BIOS_KEYBOARD_TAIL, 0x3E); }, "tail (3Eh)"},
        {"the head on an odd offset",
         [](Snapshot& s) { putU16(s, BIOS_AT + BIOS_KEYBOARD_HEAD, 0x21); }, "head (21h)"},
        {"a BIOS byte nothing writes", [](Snapshot& s) { s[BIOS_AT + 0x17] = 0x20; },
         "BIOS data area holds a byte at 17h"},
        {"the camera near INT32_MAX", [](Snapshot& s) { putU32(s, CAMERA_X_AT, 0x7FFFFFF0); },
         "camera (2147483632, "},
        {"the camera one below the range", [](Snapshot& s) { putU32(s, CAMERA_Y_AT, 15); },
         "is outside the view's range 16..5104, 16..3184"},
        {"the camera one past the range", [](Snapshot& s) { putU32(s, CAMERA_X_AT, 5105); },
         "camera (5105, "},
        {"speed 255", [](Snapshot& s) { s[SPEED_AT] = 255; }, "speed is 255; the game's is 1"},
        {"speed 0", [](Snapshot& s) { s[SPEED_AT] = 0; }, "speed is 0"},
        {"player 1 in state 2", [](Snapshot& s) { s[PLAYER_AT[1] + STATE] = 2; },
         "player 1 is in state 2"},
        {"player 2 in state 255", [](Snapshot& s) { s[PLAYER_AT[2] + STATE] = 255; },
         "player 2 is in state 255"},
        {"a waiting player with vitality", [](Snapshot& s) { s[PLAYER_AT[2] + STATE] = 0; },
         "player 2 waits to join but holds keys, score or vitality"},
        {"a player's colour", [](Snapshot& s) { s[PLAYER_AT[1] + COLOUR] = 1; },
         "player 1's colour is 1; the game's is 3"},
        {"keyboard handler code 0 (none)", [](Snapshot& s) { s[VECTOR_AT] = 0; },
         "keyboard handler (code 0) is not the game's own"},
        {"keyboard handler code 1 (the system's)", [](Snapshot& s) { s[VECTOR_AT] = 1; },
         "keyboard handler (code 1) is not the game's own"},
        {"the taken-over flag 0", [](Snapshot& s) { s[TAKEN_OVER_AT] = 0; },
         "has not taken the keyboard over (flag 0)"},
        {"the handler to give back is the game's", [](Snapshot& s) { s[SAVED_VECTOR_AT] = 2; },
         "would give back (code 2) is not the system's"},
        {"text mode", [](Snapshot& s) { s[GRAPHICS_MODE_AT] = 0; }, "not in the graphics mode"},
        {"a mouse never reset", [](Snapshot& s) { s[MOUSE_RESET_AT] = 0; },
         "mouse was never reset"},
        {"a key table entry of 2", [](Snapshot& s) { s[KEY_TABLE_AT + 0x48] = 2; },
         "key table entry 48h holds 2"},
        {"another palette", [](Snapshot& s) { s[PALETTE_AT + 3 * 40 + 1] ^= 1; },
         "palette is not the one dovu.fmp makes (colour 40)"},
        {"another picture's pixel",
         [](Snapshot& s) { s[bytesOf(s, imageSlot(5)) + 6 + 17] ^= 0x55; },
         "picture 5 is not the one dovu.fms makes"},
        {"a picture where the library has none",
         [](Snapshot& s) { resizeSlot(s, imageSlot(500), 262); },
         "picture 500 is not the one dovu.fms makes"},
        {"another maze: a wall made floor",
         [](Snapshot& s) { s[bytesOf(s, LEVEL_MAP)] = TILE_FLOOR; },
         "maze is not the one levels.bmp makes: cell (0, 0) holds 2 where the level has 1"},
        {"another maze: a key where the level has floor",
         [](Snapshot& s) {
             const std::size_t map = bytesOf(s, LEVEL_MAP);
             std::size_t i = 320;
             while (s[map + i] != TILE_FLOOR) ++i;
             s[map + i] = TILE_KEY;
         },
         "holds 3 where the level has 2"},
        {"another background picture", [](Snapshot& s) { s[BACKGROUND_AT] = 30; },
         "background picture 30 is not the one levels.bmp's start gives (29)"},
        {"a player's sprite hidden",
         [](Snapshot& s) { s[bytesOf(s, spriteSlot(1)) + SPRITE_FLAGS] = 0; },
         "sprite 1 is hidden though its player plays"},
        {"a player's sprite with the other's picture",
         [](Snapshot& s) { putU16(s, bytesOf(s, spriteSlot(1)) + SPRITE_IMAGE, 905); },
         "sprite 1 shows picture 905, not one of its player's"},
        {"a sprite moving on its own",
         [](Snapshot& s) { s[bytesOf(s, spriteSlot(2)) + SPRITE_VX] = 1; },
         "sprite 2 moves on its own"},
        {"a sprite off the scroll",
         [](Snapshot& s) { s[bytesOf(s, spriteSlot(50)) + SPRITE_X] ^= 1; },
         "sprite 50 is not where the rules leave it"},
        {"a sprite's unused byte", [](Snapshot& s) { s[bytesOf(s, spriteSlot(7)) + 20] = 9; },
         "sprite 7 holds bytes nothing writes"},
        {"a screen that is not the last frame", [](Snapshot& s) { s[DISPLAY_AT + 123] ^= 1; },
         "screen is not its last frame"},
        {"a level map of 63,999 bytes", [](Snapshot& s) { resizeSlot(s, LEVEL_MAP, 63999); },
         "frame buffers or level map are not the game's"},
        {"a frame buffer of 64,001 bytes", [](Snapshot& s) { resizeSlot(s, BACK_BUFFER, 64001); },
         "frame buffers or level map are not the game's"},
        {"a sprite record of 29 bytes", [](Snapshot& s) { resizeSlot(s, spriteSlot(3), 29); },
         "sprite record 3 is not 30 bytes"},
        {"a snapshot cut in its last slot", [](Snapshot& s) { s.pop_back(); },
         "contents are not a game of this version"},
    };
    std::string why;
    // The real save itself is taken, so each refusal below is its field's.
    ASSERT_TRUE(load(real, why)) << why;
    startFresh();
    GameSnapshot before;
    captureGame(before);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GameSnapshot crafted = real;
        c.craft(crafted.bytes);
        ASSERT_NE(crafted.bytes, real.bytes);
        why.clear();
        EXPECT_FALSE(load(crafted, why));
        EXPECT_NE(why.find(c.message), std::string::npos) << why;
        GameSnapshot after;
        captureGame(after);
        EXPECT_TRUE(after.bytes == before.bytes) << "a refused save changed the game";
    }
}

// The keys of the two players, their start keys, a prefix byte and a key
// neither has: what seeded random play presses and releases.
constexpr std::uint8_t PLAY_KEYS[] = {0x11, 0x1F, 0x1E, 0x20, 0x19, 0x48,
                                      0x50, 0x4B, 0x4D, 0x53, 0xE0, 0x39};

void deliverRandomInput(std::mt19937& random) {
    for (int n = static_cast<int>(random() % 4); n > 0; --n) {
        const std::uint8_t key = PLAY_KEYS[random() % sizeof PLAY_KEYS];
        deliverKeyboardByte(static_cast<std::uint8_t>(random() % 3 == 0 ? key | 0x80 : key));
    }
    // Buttons other than the left alone, which would end the game.
    if (random() % 200 == 0) deliverInputEvent(true, static_cast<std::uint16_t>(random() % 2 * 2));
}

// Random two-player play on the fixture data: the game after every frame of
// a long run passes the check, and a save at every 97th frame, resumed into a
// game fresh from start-up, is taken and gives back the very game saved.
TEST_F(SaveCheckTest, EverySaveOfRandomTwoPlayerPlayIsTaken) {
    constexpr int FRAMES = 3000;
    constexpr int SAVE_EVERY = 97;
    std::vector<std::uint8_t> dataMap;
    std::string why;
    ASSERT_TRUE(readDataLevelMap(dataMap, why)) << why;
    int checked = 0;
    int resumed = 0;
    for (const std::uint32_t seed : {1U, 2U, 3U}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        startFresh();
        beginGameRun();
        std::mt19937 random(seed);
        std::vector<std::vector<std::uint8_t>> saves;
        GameSnapshot snapshot;
        captureGame(snapshot);
        ASSERT_TRUE(checkSnapshot(snapshot, dataMap.data(), why)) << "frame 0: " << why;
        for (int frame = 1; frame <= FRAMES; ++frame) {
            deliverRandomInput(random);
            ASSERT_TRUE(playFrame());
            captureGame(snapshot);
            ASSERT_TRUE(checkSnapshot(snapshot, dataMap.data(), why))
                << "frame " << frame << ": " << why;
            ++checked;
            if (frame % SAVE_EVERY == 0) saves.push_back(encodeSave(snapshot, data_));
        }
        // The play reached what the checks are about: both players in, the
        // view moved, something taken.
        EXPECT_EQ(game.playerState[1] + game.playerState[2], 2);
        for (const std::vector<std::uint8_t>& file : saves) {
            startFresh();
            GameSnapshot decoded;
            ASSERT_TRUE(decodeSave(file, data_, decoded, why)) << why;
            ASSERT_TRUE(loadSnapshot(decoded, why)) << why;
            GameSnapshot loaded;
            captureGame(loaded);
            EXPECT_TRUE(loaded.bytes == decoded.bytes);
            deliverRandomInput(random);
            EXPECT_TRUE(playFrame());
            ++resumed;
        }
    }
    EXPECT_EQ(checked, 3 * FRAMES);
    EXPECT_EQ(resumed, 3 * (FRAMES / SAVE_EVERY));
}

// After 2^31 frames the frame counter wraps below 0 and the walking phase
// with it (to -2 .. 0), so the players show pictures just below their own
// twelve: a real save's game, put 40 frames before the wrap and walked on
// past it, passes the check at every frame.
TEST_F(SaveCheckTest, GamesPastTheFrameCountersWrapPassTheCheck) {
    std::vector<std::uint8_t> dataMap;
    std::string why;
    ASSERT_TRUE(readDataLevelMap(dataMap, why)) << why;
    ASSERT_TRUE(load(snapshotOf(fixtures::readFile(RELEASED_SAVE)), why)) << why;
    game.frameCounter = INT32_MAX - 40;
    std::mt19937 random(7);
    bool belowOwnPictures = false;
    for (int frame = 0; frame < 400; ++frame) {
        deliverRandomInput(random);
        ASSERT_TRUE(playFrame());
        GameSnapshot snapshot;
        captureGame(snapshot);
        ASSERT_TRUE(checkSnapshot(snapshot, dataMap.data(), why))
            << "frame counter " << game.frameCounter << ": " << why;
        belowOwnPictures |= spriteImage(1) == 0xFFFF || spriteImage(2) == 899;
    }
    EXPECT_LT(game.frameCounter, 0);
    EXPECT_TRUE(belowOwnPictures) << "the play never showed a picture below a player's own";
}

// Through the program: crafted saves that once wrote past the BIOS area or
// ran the spawn search for billions of steps end --resume with exit 74 and
// the check's own words, before any frame.
TEST(SaveCheckResume, CraftedSavesEndResumeWithItsExitCode) {
    const fs::path dir = fixtures::freshDirectory("save-check-resume");
    const fs::path previous = fs::current_path();
    fs::current_path(DATA);
    const DataDigest data = currentDataDigest();
    fs::current_path(previous);
    const struct Case {
        std::size_t at;
        std::uint32_t value;
        int bytes;
        const char* message;
    } cases[] = {
        {BIOS_AT + BIOS_KEYBOARD_TAIL, 0xFFFE, 2, "BIOS keyboard buffer tail (FFFEh)"},
        {CAMERA_X_AT, 0x7FFFFF00, 4, "camera (2147483392, "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        GameSnapshot snapshot;
        std::string why;
        ASSERT_TRUE(decodeSave(fixtures::readFile(RELEASED_SAVE), data, snapshot, why)) << why;
        for (int b = 0; b < c.bytes; ++b)
            snapshot.bytes[c.at + static_cast<std::size_t>(b)] =
                static_cast<std::uint8_t>(c.value >> (8 * b));
        const fs::path file = dir / "crafted.dovusave";
        fixtures::writeFile(file, encodeSave(snapshot, data));
        const fixtures::DovuRun run = fixtures::runDovu(
            "--headless --data " + DATA.string() + " --resume " + file.string() + " --frames 700",
            20);
        EXPECT_EQ(run.exitCode, EXIT_SAVE_REFUSED) << run.err;
        EXPECT_NE(run.err.find(std::string("cannot resume ") + file.string() + ": "),
                  std::string::npos)
            << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    }
}

}  // namespace
