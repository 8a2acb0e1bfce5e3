// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later
#include "run/rewind.h"

#include <algorithm>

RewindRing::RewindRing(std::uint64_t frame, std::size_t frames)
    : slots_(std::max<std::size_t>(frames, 2)) {
    restart(frame);
}

void RewindRing::restart(std::uint64_t frame) {
    takeCompactBase();
    oldest_ = frame;
    at_ = frame;
    captureCompact(slots_[frame % slots_.size()]);
}

void RewindRing::kept(std::uint64_t frame) {
    // Play goes on from the frame stepped back to: the frames after it are
    // no longer this game's.
    at_ = frame;
    CompactSnapshot& slot = slots_[frame % slots_.size()];
    captureCompact(slot);
    if (!sized_) {
        // The first snapshot tells their size: a ring of them must stay in
        // the budget.
        sized_ = true;
        const std::size_t fit = REWIND_BUDGET_BYTES / std::max<std::size_t>(slot.bytes.size(), 1);
        if (fit < slots_.size()) {
            CompactSnapshot first = std::move(slot);
            slots_.assign(std::max<std::size_t>(fit, 2), CompactSnapshot{});
            slots_[frame % slots_.size()] = std::move(first);
            oldest_ = frame;
        }
    }
    if (frame >= oldest_ + slots_.size()) oldest_ = frame - slots_.size() + 1;
}

// Never back to frame 0: the game before its first frame has no picture.
bool RewindRing::stepBack() {
    if (at_ <= oldest_ || at_ <= 1) return false;
    if (!restoreCompact(slots_[(at_ - 1) % slots_.size()])) return false;
    --at_;
    redrawGameScreen();
    return true;
}

void RewindRing::reload() {
    if (restoreCompact(slots_[at_ % slots_.size()]) && at_ > 0) redrawGameScreen();
}

std::size_t RewindRing::bytes() const {
    std::size_t total = 0;
    for (const CompactSnapshot& slot : slots_) total += slot.bytes.capacity();
    return total;
}
