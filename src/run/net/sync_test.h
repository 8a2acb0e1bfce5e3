// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

// The sync test: rollback checked on one machine, with no peer. Every frame
// is played once as it comes; then the game is put back `distance` frames
// (fewer at the start) and those frames are played again with the input
// their first play had, and each replayed frame must leave the digest its
// first play left. A frame that does not names something the play of it
// depends on that a snapshot does not keep or the input does not carry:
// what would part two sides of a match after a rollback, found without
// them. GGPO and ggrs test a game the same way.
//
// After the replays the game is put back as the first play of the latest
// frame left it, so that the run goes on, and writes its trace and dumps,
// from the frames as first played.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "run/net/snapshot_ring.h"
#include "run/options.h"

// One input event a frame's first play was given: a keyboard byte or a mouse
// word, at the frame's start or, for the --frames bound's button, once the
// frame had been shown.
struct PlayedEvent {
    bool mouse = false;
    std::uint16_t value = 0;
    bool afterShow = false;
    bool operator==(const PlayedEvent&) const = default;
};

// The game under the sync test: the real one (sync_test_run.h) or a model in
// a test. It has one slot more than the ring, SYNC_TEST_SLOTS in all.
class SyncTestGame : public SnapshotGame {
   public:
    // Plays `frame` again from the game as it is, given `events` where its
    // first play had them; shows nothing and writes nothing.
    virtual void replay(std::uint32_t frame, const std::vector<PlayedEvent>& events) = 0;
};

constexpr std::size_t SYNC_TEST_SLOTS = SNAPSHOT_SLOTS + 1;
static_assert(MAX_SYNC_TEST == ROLLBACK_WINDOW, "--sync-test goes back as far as a rollback may");

class SyncTest {
   public:
    // `distance`, 1..ROLLBACK_WINDOW, is how many frames each check goes
    // back; a value outside is brought inside.
    SyncTest(SyncTestGame& game, std::uint32_t distance);

    // Before the first play of `frame`; frames come one after another.
    void beginFrame(std::uint32_t frame);
    // An input event the first play of that frame is given, in order.
    void noteEvent(const PlayedEvent& event);
    // After the first play: goes back, plays again, compares, and puts the
    // game back as the first play left it. False when a replayed frame's
    // digest differs; differingFrame() names the first such frame.
    bool endFrame();

    std::uint32_t distance() const { return distance_; }
    std::uint32_t differingFrame() const { return differing_; }
    std::uint64_t framesChecked() const { return framesChecked_; }
    std::uint64_t framesReplayed() const { return framesReplayed_; }

   private:
    // The game as the first play of the latest frame left it.
    static constexpr std::size_t FIRST_PLAY_SLOT = SNAPSHOT_SLOTS;
    static std::size_t slotOf(std::uint32_t frame) { return frame % SNAPSHOT_SLOTS; }

    SyncTestGame& game_;
    SnapshotRing snapshots_;
    std::uint32_t distance_;
    std::uint32_t first_ = 0;    // the first frame begun
    std::uint32_t current_ = 0;  // the frame being played or just played
    std::uint32_t differing_ = 0;
    std::uint64_t framesChecked_ = 0;
    std::uint64_t framesReplayed_ = 0;
    std::array<std::vector<PlayedEvent>, SNAPSHOT_SLOTS> events_{};
    std::array<std::array<std::uint8_t, 8>, SNAPSHOT_SLOTS> digests_{};
};
