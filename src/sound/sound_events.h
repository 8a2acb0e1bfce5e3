// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

// What the players would hear: the game's events, named by comparing what a
// host can read after a frame with what it read after the frame before. The
// rules have no sound; nothing here reaches back into them.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "core/game_state.h"

enum class SoundKind : std::uint8_t {
    Join,
    Key,
    Door,
    VitalSmall,
    VitalMedium,
    VitalLarge,
    VitalHuge,
    Score,
    Step,
};
constexpr int SOUND_KIND_COUNT = 9;

// "join", "key", "door", "vital-small", ..., "score", "step".
const char* soundKindName(SoundKind kind);

struct SoundEvent {
    SoundKind kind;
    std::uint8_t player;  // 1 or 2
    bool operator==(const SoundEvent&) const = default;
};

// A frame's events, in a fixed order: player 1's, then player 2's; for each,
// join, keys, doors, vitality items from the smallest, score items, step.
// Fixed capacity, so that naming them allocates nothing; what does not fit
// is dropped (far more than one frame can make).
struct SoundEvents {
    static constexpr int CAPACITY = 32;
    std::array<SoundEvent, CAPACITY> items{};
    int count = 0;
    void add(SoundKind kind, std::uint8_t player) {
        if (count < CAPACITY) items[static_cast<std::size_t>(count++)] = {kind, player};
    }
    const SoundEvent* begin() const { return items.data(); }
    const SoundEvent* end() const { return items.data() + count; }
};

constexpr int SOUND_MAP_BYTES = 320 * 200;

// What the detector reads of one moment of the game.
struct SoundPlayer {
    std::uint8_t state;
    std::uint8_t keys;
    std::int32_t score;
    std::int32_t vitality;
    std::int32_t centreX;  // world pixel of the sprite's centre
    std::int32_t centreY;
    std::uint16_t image;
};

struct SoundFrame {
    std::uint8_t speed;
    std::array<SoundPlayer, 3> players;  // 1 and 2; 0 unused, as in GameState
    std::array<std::uint8_t, SOUND_MAP_BYTES> map;
};

// Reads the game as it stands into `frame`; no allocation. A map not yet
// loaded reads as all 0.
void captureSoundFrame(SoundFrame& frame);

// The events between two moments, a frame apart. Pure: the same two frames
// always give the same list.
//
// Joining is the state going from 0 to 1. Keys, doors, items and score come
// from each player's counters, which say what the player got; the cells
// round the player that turned to floor say which items they were where the
// counters alone cannot (a key taken and a door opened in one frame leave
// the key count as it was; 20000 of vitality is one large item or two
// medium ones). A step is the walking picture's phase changing while the
// player moved.
void detectSoundEvents(const SoundFrame& before, const SoundFrame& after, SoundEvents& out);

// "12 p1 key" lines, one an event, for golden lists and the tuning of sounds.
std::string formatSoundEvents(std::int64_t frame, const SoundEvents& events);

// Keeps the frame before, so a host asks once a frame what happened.
class SoundWatch {
   public:
    // The events of the frame just shown; the first call only remembers.
    const SoundEvents& frameShown();

   private:
    SoundFrame frames_[2]{};
    int current_ = 0;
    bool primed_ = false;
    SoundEvents events_;
};
