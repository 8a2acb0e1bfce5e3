// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

// Which snapshot slot holds the game as it stood before which frame. A
// rollback puts the game back to the snapshot before the first frame to be
// played again, so the ring keeps one for each frame of the window, with
// two to spare.
// The game keeps the snapshots themselves (the real one through
// captureGame, a model in a test its own fields); the ring only says which
// slot is the frame's.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// Frames a side may run ahead of the last frame it has the peer's input for.
constexpr std::uint32_t ROLLBACK_WINDOW = 8;
constexpr std::size_t SNAPSHOT_SLOTS = ROLLBACK_WINDOW + 2;

// What a rollback needs of a game besides playing it: its snapshots and the
// digest by which two plays of a frame are compared.
class SnapshotGame {
   public:
    virtual ~SnapshotGame() = default;
    // Keeps the game as it is now in snapshot slot `slot` (< SNAPSHOT_SLOTS,
    // unless the game says it has more), or puts it back from there.
    virtual void save(std::size_t slot) = 0;
    virtual void load(std::size_t slot) = 0;
    // The digest of screen, map and state the peers compare.
    virtual void digest(std::array<std::uint8_t, 8>& out) = 0;
};

class SnapshotRing {
   public:
    explicit SnapshotRing(SnapshotGame& kept) : game_(kept) {}

    // Keeps the game as it is now, before `frame` (1 or more) is played.
    void save(std::uint32_t frame) { game_.save(slotOf(frame)); }
    // Puts back the game as it was before `frame`, which must be one of the
    // last SNAPSHOT_SLOTS saved, as the window guarantees.
    void load(std::uint32_t frame) { game_.load(slotOf(frame)); }

   private:
    static std::size_t slotOf(std::uint32_t frame) { return frame % SNAPSHOT_SLOTS; }

    SnapshotGame& game_;
};
