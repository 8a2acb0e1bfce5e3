/*
 * Saves and loads snapshots in reused slots, noting each slot's latest frame.
 */
#include "run/net/snapshot_ring.h"

void SnapshotRing::save(std::uint32_t frame) {
    game_.save(slotOf(frame));
    frames_[slotOf(frame)] = frame;
}

void SnapshotRing::load(std::uint32_t frame) { game_.load(slotOf(frame)); }

bool SnapshotRing::holds(std::uint32_t frame) const {
    // Once frame 13 reuses slot 3, frame 3 fails here.
    return frame != 0 && frames_[slotOf(frame)] == frame;
}
