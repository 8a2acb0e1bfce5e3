// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

// What the tests that play whole games share: the digest a trace compares,
// the data sets and recorded scripts in the source tree, a game started in
// a folder and put away after, and a seeded two-player walk over a level
// with something to take on every side.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#include "game/game_memory.h"
#include "run/script.h"
#include "support/fixtures.h"

namespace fixtures {

// FNV-1a, 64 bits, over `size` bytes, carrying on from `hash`.
constexpr std::uint64_t FNV_OFFSET = 14695981039346656037ULL;
std::uint64_t fnv1a(const std::uint8_t* bytes, std::size_t size, std::uint64_t hash = FNV_OFFSET);

// What a trace compares each frame: the screen, the map and the state record.
struct FrameDigest {
    std::uint64_t screen, map, state;
    bool operator==(const FrameDigest&) const = default;
};

// The game's as it stands; the game must be started (its map made).
FrameDigest frameDigest();

// The golden data set `name` ("data-maze1", "data-fixture") and the
// recorded script `name` ("join-and-walk"), in the source tree.
std::filesystem::path goldenData(const std::string& name);
std::filesystem::path recordedScript(const std::string& name);

// The events of the script at `path`; the test fails where it does not parse.
std::vector<ScriptEvent> readScript(const std::filesystem::path& path);

// Powers the game on and starts it in the working folder, before frame 1.
void startGame();

// A test's game in a folder: enter() goes there. When the test ends the
// keyboard is given back, every block released and the working folder put
// back as it was.
class GameFolder {
   public:
    GameFolder();
    ~GameFolder();
    GameFolder(const GameFolder&) = delete;
    GameFolder& operator=(const GameFolder&) = delete;

    void enter(const std::filesystem::path& folder);

   private:
    std::filesystem::path previous_;
};

// A level with something to take on every side of the start (keys, a door,
// points, vitality), so that a walk changes the map, the counters and the
// camera.
Level busyLevel();

// The keys held in `frame`, the same on every run: both players join, then
// walk where a seeded draw sends them.
void deliverSeededInput(std::int32_t frame);

// One frame as the loop plays it, its seeded input delivered first.
FrameDigest playSeededFrame();

// A named way to damage the bytes of a snapshot.
struct SnapshotDamage {
    const char* what;
    void (*damage)(std::vector<std::uint8_t>&);
};

// Every form of snapshot starts with four bytes of magic and a u16 layout:
// `restore` must refuse `good` emptied, cut by a byte, a byte longer, with
// another magic or another layout, and damaged in each of the form's `own`
// ways, and leave the game as it is now (its whole snapshot the same).
template <typename Snapshot>
void expectDamageRefused(const Snapshot& good, bool (*restore)(const Snapshot&),
                         std::initializer_list<SnapshotDamage> own) {
    GameSnapshot now;
    captureGame(now);
    const SnapshotDamage common[] = {
        {"empty", [](std::vector<std::uint8_t>& b) { b.clear(); }},
        {"cut by one byte", [](std::vector<std::uint8_t>& b) { b.pop_back(); }},
        {"a byte too many", [](std::vector<std::uint8_t>& b) { b.push_back(0); }},
        {"another magic", [](std::vector<std::uint8_t>& b) { b[0] = 'X'; }},
        {"another layout", [](std::vector<std::uint8_t>& b) { b[4] = 99; }},
    };
    std::vector<SnapshotDamage> all(std::begin(common), std::end(common));
    all.insert(all.end(), own);
    for (const SnapshotDamage& d : all) {
        Snapshot damaged = good;
        d.damage(damaged.bytes);
        EXPECT_FALSE(restore(damaged)) << d.what;
        GameSnapshot after;
        captureGame(after);
        EXPECT_EQ(after.bytes, now.bytes) << d.what;
    }
}

}  // namespace fixtures
