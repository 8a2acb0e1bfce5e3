// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "run/net/live_game.h"

#include <algorithm>

#include "game/compact_snapshot.h"
#include "game/game.h"
#include "machine/host_hooks.h"
#include "machine/machine.h"
#include "run/net/checkpoints.h"
#include "run/net/desync_report.h"
#include "run/script.h"
#include "run/session.h"
#include "run/trace.h"

namespace {

constexpr std::size_t TRACE_RING = 128;
constexpr std::size_t SLOT_RESERVE_BYTES = 16 * 1024;

// The left mouse button alone, as the mouse driver reports it.
constexpr std::uint16_t LEFT_BUTTON_ALONE = 1;

}  // namespace

// The hook takes no argument, so the game being played is named here for
// the length of its play.
LiveGame* LiveGame::playing_ = nullptr;

LiveGame::LiveGame() : slots_(SNAPSHOT_SLOTS), traceLines_(TRACE_RING) {
    // The match's snapshots are the compact ones, differences from the game
    // as the match finds it: a rollback takes one every frame. Each slot
    // has room for far more map differences than a match makes, so that a
    // capture never needs the heap.
    takeCompactBase();
    for (CompactSnapshot& slot : slots_) {
        slot.bytes.reserve(SLOT_RESERVE_BYTES);
        captureCompact(slot);
    }
    for (auto& line : traceLines_) line.assign(TRACE_LINE_BYTES, '\0');
    // The hand-over: the match starts, and from now on its frames take
    // their input from here and show nothing; the host presents.
    hostHooks.frameStart = deliverFrameInput;
    hostHooks.showFrame = nullptr;
}

void LiveGame::deliverFrameInput() {
    LiveGame* live = playing_;
    if (live == nullptr) return;
    for (std::size_t i = 0; i < live->count_; ++i) deliverInputEvent(false, live->bytes_[i]);
    if (live->leftButton_) deliverInputEvent(true, LEFT_BUTTON_ALONE);
    live->count_ = 0;
    live->leftButton_ = false;
}

void LiveGame::save(std::size_t slot) { captureCompact(slots_[slot]); }

void LiveGame::load(std::size_t slot) { restoreCompact(slots_[slot]); }

bool LiveGame::play(std::uint32_t frame, const std::uint8_t* bytes, std::size_t count,
                    bool leftButton) {
    bytes_ = bytes;
    count_ = count;
    leftButton_ = leftButton;
    playing_ = this;
    const bool goesOn = playFrame();
    playing_ = nullptr;
    if (faultFrame_ != 0 && frame == faultFrame_) plantTestDesync();
    return goesOn;
}

void LiveGame::digest(std::array<std::uint8_t, 8>& out) { digest_.take(out); }

void LiveGame::played(std::uint32_t frame) {
    if (traceOpen()) formatTraceLine(traceLines_[frame % TRACE_RING].data(), frame);
    if (parts_ != nullptr && Checkpoints::due(frame)) parts_->take(frame);
}

void LiveGame::confirmed(std::uint32_t frame, const std::uint8_t* bytes, std::size_t count,
                         bool leftButton) {
    for (std::size_t i = 0; i < count; ++i) sessionRecordEvent(ScriptEvent{frame, false, bytes[i]});
    if (leftButton) sessionRecordEvent(ScriptEvent{frame, true, 1});
    if (traceOpen()) writeTraceLine(traceLines_[frame % TRACE_RING].data());
    if (archive_ != nullptr) archive_->confirmed(frame, bytes, count, leftButton);
    if (watchLog_ != nullptr) watchLog_->confirmed(frame, bytes, count, leftButton);
}
