// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

// The saved-game loader, and what lies behind the checksum. The first byte
// modulo 3 picks what the rest is:
//   0  a save file as read from disk. It is taken apart or refused with a
//      reason; it is taken only when whole and for the scratch data.
//   1  the snapshot inside a save, wrapped as dovu writes it, so the
//      checksum cannot keep the fuzzer out; the wrapper must come apart to
//      the same bytes.
//   2  edits to a snapshot of real play: the next byte picks one of the
//      games captured at set-up from seeded two-player play on the scratch
//      data, and every 4 bytes after it set one byte of it (a region, an
//      offset in it, a value). With no edit it must be taken.
// A snapshot is put into a game made by start-up on the scratch data, or
// refused with the game left exactly as it was. A game it was put into is
// the snapshot, passes the check again, and plays three frames, which may
// end only in one of the game's own stops.
#include <array>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/game_state.h"
#include "game/game.h"
#include "game/game_memory.h"
#include "harness.h"
#include "input/input.h"
#include "machine/machine.h"
#include "run/saved_game.h"

namespace {

DataDigest scratchData{};
std::vector<std::uint8_t> scratchMap;
// Captures of real play, made once, and where their fixed part and their
// first slots lie (the same in every one: their blocks have the same sizes).
std::vector<GameSnapshot> realPlay;
constexpr std::size_t FIXED_PART = 65206;  // up to the first slot's size word
constexpr std::size_t SLOT_BYTES = 2 + 64000;
constexpr std::size_t SPRITES_AT = FIXED_PART + 3 * SLOT_BYTES;
constexpr std::size_t SPRITE_BYTES = 100 * (2 + 30);

void setUp() { setUpGameData(); }

void playSome() {
    for (int frame = 0; frame < 3; ++frame) {
        if (!playFrame()) return;
    }
}

// Seeded play of both players: joins, walks, takes what it meets, and the
// keys of neither. The games after the frames of `at` are kept.
void captureRealPlay() {
    static constexpr std::uint8_t KEYS[] = {0x11, 0x1F, 0x1E, 0x20, 0x19, 0x48,
                                            0x50, 0x4B, 0x4D, 0x53, 0xE0, 0x39};
    static constexpr int AT[] = {0, 1, 30, 200, 600, 1200, 2000, 3000};
    const fuzz::FreshGame fresh;
    setUpGameData();
    std::mt19937 random(25);
    const int code = fuzz::untilStop([&] {
        beginGameRun();
        int frame = 0;
        for (const int at : AT) {
            for (; frame < at; ++frame) {
                for (int n = static_cast<int>(random() % 4); n > 0; --n) {
                    const std::uint8_t key = KEYS[random() % sizeof KEYS];
                    deliverKeyboardByte(static_cast<std::uint8_t>(random() % 3 ? key : key | 0x80));
                }
                if (!playFrame()) fuzz::finding("the play for the seeds ended");
            }
            realPlay.emplace_back();
            captureGame(realPlay.back());
        }
    });
    if (code != -1) fuzz::finding("the play for the seeds stopped");
}

// The edits of mode 2 on a copy of a real game.
std::vector<std::uint8_t> edited(const std::uint8_t* data, std::size_t size) {
    std::vector<std::uint8_t> bytes = realPlay[data[0] % realPlay.size()].bytes;
    for (std::size_t i = 1; i + 4 <= size; i += 4) {
        const std::uint32_t pick = data[i + 1] | data[i + 2] << 8 | (data[i] >> 2) << 16;
        std::size_t at = 0;
        switch (data[i] & 3) {
            case 0: at = pick % FIXED_PART; break;                 // the fields, the screen
            case 1: at = SPRITES_AT + pick % SPRITE_BYTES; break;  // the sprite records
            case 2: at = FIXED_PART + 2 * SLOT_BYTES + pick % SLOT_BYTES; break;  // the maze
            default: at = pick % bytes.size(); break;                             // anywhere
        }
        bytes[at] = data[i + 3];
    }
    return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzz::enterScratchDirectory(argc, argv);
    scratchData = currentDataDigest();
    std::string why;
    if (!readDataLevelMap(scratchMap, why)) fuzz::finding("the scratch level cannot be read");
    captureRealPlay();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const int mode = data[0] % 3;
    if (mode == 2 && size < 2) return 0;
    GameSnapshot snapshot;
    std::string why;
    if (mode == 0) {
        const std::vector<std::uint8_t> file(data + 1, data + size);
        if (!decodeSave(file, scratchData, snapshot, why)) {
            if (why.empty()) fuzz::finding("a save was refused without a reason");
            return 0;
        }
    } else {
        const std::vector<std::uint8_t> inner =
            mode == 1 ? std::vector<std::uint8_t>(data + 1, data + size)
                      : edited(data + 1, size - 1);
        // The frame in the header is the game's at the save; any will do.
        const std::vector<std::uint8_t> file = encodeSave(GameSnapshot{inner}, scratchData);
        if (!decodeSave(file, scratchData, snapshot, why) || snapshot.bytes != inner)
            fuzz::finding("a save as dovu writes it does not come apart to its snapshot");
    }
    const fuzz::ReusedGame reused(setUp, size);
    GameSnapshot before;
    captureGame(before);
    if (!loadSnapshot(snapshot, why)) {
        GameSnapshot after;
        captureGame(after);
        if (why.empty()) fuzz::finding("a snapshot was refused without a reason");
        if (after.bytes != before.bytes) fuzz::finding("a refused snapshot changed the game");
        if (mode == 2 && size < 6) fuzz::finding("a snapshot of real play is refused");
        return 0;
    }
    GameSnapshot taken;
    captureGame(taken);
    if (taken.bytes != snapshot.bytes) fuzz::finding("a loaded game is not its snapshot");
    if (!checkSnapshot(taken, scratchMap.data(), why))
        fuzz::finding("a loaded game fails the check it passed");
    const int code = fuzz::untilExpectedStop(playSome);
    if (code != -1 && code != 0 && code != 1 && code != 65 && code != 100 && code != 203)
        fuzz::finding("a loaded game stopped in a way the rules do not have");
    return 0;
}
