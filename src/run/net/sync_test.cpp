// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "run/net/sync_test.h"

#include <algorithm>

// Each frame passes through beginFrame, which snapshots the state before its first play,
// noteEvent, which collects its input, and endFrame, which rolls back, replays and compares
// digests. The calls must keep that order, since current_ picks the slot for events and digest.
SyncTest::SyncTest(SyncTestGame& game, std::uint32_t distance)
    : game_(game),
      snapshots_(game),
      distance_(std::clamp<std::uint32_t>(distance, 1, ROLLBACK_WINDOW)) {}

void SyncTest::beginFrame(std::uint32_t frame) {
    if (first_ == 0) first_ = frame;
    current_ = frame;
    snapshots_.save(frame);
    events_[slotOf(frame)].clear();
}

void SyncTest::noteEvent(const PlayedEvent& event) { events_[slotOf(current_)].push_back(event); }

bool SyncTest::endFrame() {
    game_.digest(digests_[slotOf(current_)]);
    ++framesChecked_;
    game_.save(FIRST_PLAY_SLOT);
    // Limits the rollback to frames already begun: with first_ 1, current_ 2 and distance_ 3, back
    // is 2 and from is 1.
    const std::uint32_t back = std::min(distance_, current_ - first_ + 1);
    const std::uint32_t from = current_ - back + 1;
    snapshots_.load(from);
    bool same = true;
    for (std::uint32_t frame = from; frame <= current_; ++frame) {
        game_.replay(frame, events_[slotOf(frame)]);
        ++framesReplayed_;
        std::array<std::uint8_t, 8> again{};
        game_.digest(again);
        if (again != digests_[slotOf(frame)]) {
            differing_ = frame;
            same = false;
            break;
        }
    }
    game_.load(FIRST_PLAY_SLOT);
    return same;
}
