// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

// What the network tests share: each player's own seeded input, one side's
// game kept apart from the other's in one process, a plain replay of the
// merged input, and the digest both sides are compared by.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "core/game_state.h"
#include "game/game.h"
#include "game/game_memory.h"
#include "machine/host_hooks.h"
#include "machine/machine.h"
#include "support/game_play.h"

namespace netplay {

// The keyboard bytes a player's host gives at each of its frames (index 0
// is its first frame): the start key down and up, then the four walk keys
// going down and up at moments drawn from `seed`.
inline std::vector<std::vector<std::uint8_t>> playerInput(int player, std::uint32_t seed,
                                                          std::size_t frames) {
    struct Key {
        std::uint8_t make;
        bool extended;
    };
    const std::array<Key, 5> keys =
        player == 1 ? std::array<Key, 5>{{{0x19, false},
                                          {0x11, false},
                                          {0x1F, false},
                                          {0x1E, false},
                                          {0x20, false}}}
                    : std::array<Key, 5>{
                          {{0x53, true}, {0x48, true}, {0x50, true}, {0x4B, true}, {0x4D, true}}};
    std::vector<std::vector<std::uint8_t>> out(frames);
    auto send = [&](std::size_t frame, Key key, bool down) {
        if (frame >= frames) return;
        if (key.extended) out[frame].push_back(0xE0);
        out[frame].push_back(down ? key.make : static_cast<std::uint8_t>(key.make | 0x80));
    };
    send(0, keys[0], true);
    send(1, keys[0], false);
    // First right along the corridor of keys and doors (see corridorLevel),
    // then wherever the draw sends the player.
    send(3, keys[4], true);
    send(160, keys[4], false);
    std::mt19937 random(seed);
    bool held[5] = {};
    for (std::size_t frame = 170; frame < frames; frame += 1 + random() % 25) {
        const std::size_t k = 1 + random() % 4;
        held[k] = !held[k];
        send(frame, keys[k], held[k]);
    }
    return out;
}

// A level to the right of the start: keys, then a door two cells high, then
// more keys and a second door, amid the scattered items of the fenced level.
template <typename Level>
Level corridorLevel(Level level) {
    for (int column = 101; column <= 112; ++column)
        for (int row = 98; row <= 102; ++row) level.set(column, row, TILE_FLOOR);
    level.set(102, 100, TILE_KEY);
    level.set(102, 101, TILE_WALL);
    level.set(103, 101, TILE_KEY);
    for (int row = 98; row <= 102; ++row) level.set(105, row, TILE_DOOR);
    level.set(107, 100, TILE_SCORE);
    for (int row = 98; row <= 102; ++row) level.set(109, row, TILE_DOOR);
    return level;
}

// The digest of what a trace compares: screen, map and state record.
struct Digest {
    std::array<std::uint8_t, 8> bytes{};
    bool operator==(const Digest&) const = default;
};

inline std::uint64_t gameDigest() {
    std::vector<std::uint8_t> state(STATE_RECORD_BYTES);
    writeStateRecord(state.data());
    std::uint64_t hash = fixtures::fnv1a(machine.display.data(), machine.display.size());
    hash = fixtures::fnv1a(game.levelMap->bytes, game.levelMap->size, hash);
    return fixtures::fnv1a(state.data(), state.size(), hash);
}

// One frame's merged input as the game got it.
struct MergedFrame {
    std::uint32_t frame;
    std::vector<std::uint8_t> bytes;
    bool leftButton;
    bool operator==(const MergedFrame&) const = default;
};

// The game powered on and started in the current directory, before frame 1.
using fixtures::startGame;

// Plays `frames` as one machine would, from a fresh start; the digest after
// the last.
inline std::uint64_t plainReplay(const std::vector<MergedFrame>& frames) {
    startGame();
    for (const MergedFrame& merged : frames) {
        for (std::uint8_t byte : merged.bytes) deliverKeyboardByte(byte);
        if (merged.leftButton) machine.mouseButtons = 1;
        hostHooks = {};
        playFrame();
    }
    return gameDigest();
}

inline int countTiles(std::uint8_t code) {
    int count = 0;
    for (std::uint16_t i = 0; i < game.levelMap->size; ++i)
        count += game.levelMap->bytes[i] == code;
    return count;
}

// In a child just forked: runs args[0] with `args`, its stdout and stderr
// into `err`; never returns.
[[noreturn]] inline void execWithOutputTo(const std::vector<std::string>& args,
                                          const std::filesystem::path& err) {
    const int fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(fd, 2);
    dup2(fd, 1);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
}

}  // namespace netplay
