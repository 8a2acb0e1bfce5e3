// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "run/net/checkpoints.h"

CheckResult Checkpoints::compare(const Checkpoint& mine, const Checkpoint& theirs) {
    if (mine.frame == 0 || mine.frame != theirs.frame) return CheckResult::Pending;
    return mine.digest == theirs.digest ? CheckResult::Same : CheckResult::Differ;
}

CheckResult Checkpoints::confirmed(std::uint32_t frame) {
    if (!due(frame)) return CheckResult::Pending;
    const Checkpoint mine{frame, digests_[frame % FRAME_RING]};
    local_[slotOf(frame)] = mine;
    latest_ = mine;
    haveLatest_ = true;
    return compare(mine, remote_[slotOf(frame)]);
}

CheckResult Checkpoints::received(const Checkpoint& theirs) {
    if (!due(theirs.frame) || theirs.frame == 0) return CheckResult::Pending;
    Checkpoint& slot = remote_[slotOf(theirs.frame)];
    if (slot.frame == theirs.frame) return CheckResult::Pending;
    slot = theirs;
    return compare(local_[slotOf(theirs.frame)], theirs);
}

bool Checkpoints::attach(Checkpoint& out) {
    out = latest_;
    return haveLatest_ && packets_++ % 4 == 0;
}
