// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "sound/sound_events.h"

#include <cstring>
#include <iterator>

#include "gfx/sprites.h"
#include "players/pickups.h"
#include "players/players.h"

namespace {

constexpr int COLUMNS = 320;
constexpr int ROWS = 200;
constexpr int CELL = 16;
// The clearing points lie 10 pixels from the centre, so what a frame takes
// lies within one cell of where the player stood; two steps a frame at most
// add a pixel. Two cells each way leaves room to spare.
constexpr int REACH = 2;

struct Removed {
    bool code[256] = {};
};

// Cells round the centre that held something and are floor now.
void removedNear(const SoundFrame& before, const SoundFrame& after, const SoundPlayer& at,
                 Removed& out) {
    // Toward zero, as the game divides.
    const int column = at.centreX / CELL;
    const int row = at.centreY / CELL;
    for (int r = row - REACH; r <= row + REACH; ++r) {
        if (r < 0 || r >= ROWS) continue;
        for (int c = column - REACH; c <= column + REACH; ++c) {
            if (c < 0 || c >= COLUMNS) continue;
            const auto i = static_cast<std::size_t>(r * COLUMNS + c);
            if (after.map[i] == TILE_FLOOR && before.map[i] != TILE_FLOOR)
                out.code[before.map[i]] = true;
        }
    }
}

std::int32_t wrappedDifference(std::int32_t after, std::int32_t before) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(after) -
                                     static_cast<std::uint32_t>(before));
}

struct VitalItem {
    TileCode code;
    SoundKind kind;
    constexpr std::int32_t amount() const { return pickupEffect(code)->amount; }
};
// Largest first, for splitting a gain into items; the amounts are the rules'.
constexpr VitalItem VITAL_ITEMS[] = {
    {TILE_VITAL_HUGE, SoundKind::VitalHuge},
    {TILE_VITAL_LARGE, SoundKind::VitalLarge},
    {TILE_VITAL_MEDIUM, SoundKind::VitalMedium},
    {TILE_VITAL_SMALL, SoundKind::VitalSmall},
};
static_assert(
    [] {
        int vital = 0;
        for (const PickupEffect& effect : PICKUP_EFFECTS)
            vital += effect.counter == PickupCounter::Vitality ? 1 : 0;
        if (vital != static_cast<int>(std::size(VITAL_ITEMS))) return false;
        for (std::size_t k = 0; k < std::size(VITAL_ITEMS); ++k) {
            const PickupEffect* effect = pickupEffect(VITAL_ITEMS[k].code);
            if (effect == nullptr || effect->counter != PickupCounter::Vitality) return false;
            if (k > 0 && VITAL_ITEMS[k - 1].amount() <= VITAL_ITEMS[k].amount()) return false;
        }
        return true;
    }(),
    "each vitality item of the rules has a sound, largest first");
constexpr int MOST_A_FRAME = 8;  // more than four steps a frame can take

int walkPhaseOf(std::uint16_t image, std::uint8_t player) {
    const int base = (player - 1) * PLAYER_2_IMAGE_OFFSET + 1;
    const int offset = image - base;
    return offset >= 0 ? offset % 3 : -1;
}

void detectPlayer(const SoundFrame& before, const SoundFrame& after, std::uint8_t p,
                  SoundEvents& out) {
    const SoundPlayer& was = before.players[p];
    const SoundPlayer& is = after.players[p];
    if (was.state == 0) {
        if (is.state != 0) out.add(SoundKind::Join, p);
        return;
    }
    if (is.state == 0) return;

    Removed removed;
    removedNear(before, after, was, removed);

    // A door takes a key; a key taken in the same frame hides both from the
    // count, and then only the map tells.
    const int keyChange = static_cast<std::int8_t>(static_cast<std::uint8_t>(is.keys - was.keys));
    int doors = keyChange < 0 ? -keyChange : 0;
    if (doors == 0 && removed.code[TILE_DOOR] && removed.code[TILE_KEY]) doors = 1;
    const int keys = keyChange + doors;
    for (int i = 0; i < keys && i < MOST_A_FRAME; ++i) out.add(SoundKind::Key, p);
    for (int i = 0; i < doors && i < MOST_A_FRAME; ++i) out.add(SoundKind::Door, p);

    // Vitality falls by `speed` each frame of a player in the game.
    std::int32_t gain =
        static_cast<std::int32_t>(static_cast<std::uint32_t>(is.vitality) -
                                  static_cast<std::uint32_t>(was.vitality) + after.speed);
    int taken[4] = {};
    int found = 0;
    // Items seen gone from the map are counted first, then whatever is left.
    for (bool seenOnly : {true, false}) {
        for (int k = 0; k < 4; ++k) {
            const VitalItem& item = VITAL_ITEMS[k];
            if (seenOnly && !removed.code[item.code]) continue;
            while (gain >= item.amount() && found < MOST_A_FRAME) {
                gain -= item.amount();
                ++taken[k];
                ++found;
            }
        }
    }
    for (int k = 3; k >= 0; --k)
        for (int i = 0; i < taken[k]; ++i) out.add(VITAL_ITEMS[k].kind, p);

    const std::int32_t scored = wrappedDifference(is.score, was.score);
    const std::int32_t perItem = pickupEffect(TILE_SCORE)->amount;
    for (int i = 0; i < scored / perItem && i < MOST_A_FRAME; ++i) out.add(SoundKind::Score, p);

    const bool moved = is.centreX != was.centreX || is.centreY != was.centreY;
    if (moved && walkPhaseOf(is.image, p) != walkPhaseOf(was.image, p)) out.add(SoundKind::Step, p);
}

}  // namespace

const char* soundKindName(SoundKind kind) {
    switch (kind) {
        case SoundKind::Join: return "join";
        case SoundKind::Key: return "key";
        case SoundKind::Door: return "door";
        case SoundKind::VitalSmall: return "vital-small";
        case SoundKind::VitalMedium: return "vital-medium";
        case SoundKind::VitalLarge: return "vital-large";
        case SoundKind::VitalHuge: return "vital-huge";
        case SoundKind::Score: return "score";
        case SoundKind::Step: return "step";
    }
    return "?";
}

void captureSoundFrame(SoundFrame& frame) {
    frame.speed = game.speed;
    for (std::uint8_t p = 1; p <= 2; ++p) {
        SoundPlayer& player = frame.players[p];
        player.state = game.playerState[p];
        player.keys = game.playerKeys[p];
        player.score = game.playerScore[p];
        player.vitality = game.playerVitality[p];
        player.centreX = game.cameraX + spriteX(p) + 8;
        player.centreY = game.cameraY + spriteY(p) + 8;
        player.image = spriteImage(p);
    }
    const Block map = game.levelMap;
    if (map != nullptr && map->size >= SOUND_MAP_BYTES)
        std::memcpy(frame.map.data(), map->bytes, SOUND_MAP_BYTES);
    else
        frame.map.fill(0);
}

void detectSoundEvents(const SoundFrame& before, const SoundFrame& after, SoundEvents& out) {
    out.count = 0;
    detectPlayer(before, after, 1, out);
    detectPlayer(before, after, 2, out);
}

std::string formatSoundEvents(std::int64_t frame, const SoundEvents& events) {
    std::string text;
    for (const SoundEvent& e : events) {
        text += std::to_string(frame) + " p" + std::to_string(e.player) + " " +
                soundKindName(e.kind) + "\n";
    }
    return text;
}

const SoundEvents& SoundWatch::frameShown() {
    const int next = 1 - current_;
    captureSoundFrame(frames_[next]);
    if (primed_)
        detectSoundEvents(frames_[current_], frames_[next], events_);
    else
        events_.count = 0;
    primed_ = true;
    current_ = next;
    return events_;
}
