// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later
#include "run/seek.h"

#include <utility>

#include "game/game.h"
#include "machine/host_hooks.h"
#include "machine/machine.h"

// The frameStart hook takes no argument, so this is how it finds its seeker; step() sets it only
// around playFrame().
ReplaySeeker* ReplaySeeker::playing_ = nullptr;

ReplaySeeker::ReplaySeeker(std::vector<ScriptEvent> events, std::uint64_t interval,
                           std::size_t budget)
    : events_(std::move(events)), interval_(interval == 0 ? 1 : interval), budget_(budget) {
    takeCompactBase();
    // The keyframe of frame 0 means keyframes_ is never empty, which step() and the search in
    // seek() rely on.
    keep();
}

void ReplaySeeker::frameStart() {
    ReplaySeeker* s = playing_;
    if (s == nullptr) return;
    const std::uint64_t frame = s->frame_ + 1;
    while (s->nextEvent_ < s->events_.size() && s->events_[s->nextEvent_].frame <= frame) {
        const ScriptEvent& event = s->events_[s->nextEvent_++];
        deliverInputEvent(event.mouse, event.value);
    }
}

bool ReplaySeeker::step() {
    if (endFrame_ != 0 && frame_ >= endFrame_) return false;
    const HostHooks host = hostHooks;
    hostHooks.frameStart = frameStart;
    hostHooks.showFrame = nullptr;
    playing_ = this;
    const bool goesOn = playFrame();
    playing_ = nullptr;
    hostHooks = host;
    ++frame_;
    if (!goesOn) endFrame_ = frame_;
    // Frames replayed after a seek back already have their keyframes; the second test keeps the
    // list ascending and free of duplicates.
    if (frame_ % interval_ == 0 && frame_ > keyframes_.back().frame) keep();
    return true;
}

void ReplaySeeker::keep() {
    Keyframe& kept = keyframes_.emplace_back(Keyframe{frame_, nextEvent_, {}});
    captureCompact(kept.snapshot);
    kept.snapshot.bytes.shrink_to_fit();
    keyframeBytes_ += kept.snapshot.bytes.size();
    if (keyframeBytes_ > budget_) thin();
}

// With interval 35 and keyframes 0, 35, 70 and 105, the interval becomes 70, and 0 and 70 move up
// into slots 0 and 1.
void ReplaySeeker::thin() {
    // Keyframes stand at the multiples of the interval; those of the doubled
    // one stay, the first (the game's beginning) always among them.
    interval_ *= 2;
    std::size_t kept = 0;
    keyframeBytes_ = 0;
    for (std::size_t i = 0; i < keyframes_.size(); ++i) {
        if (keyframes_[i].frame % interval_ != 0) continue;
        keyframeBytes_ += keyframes_[i].snapshot.bytes.size();
        if (kept != i) keyframes_[kept] = std::move(keyframes_[i]);
        ++kept;
    }
    keyframes_.resize(kept);
}

void ReplaySeeker::playTo(std::uint64_t target) {
    while (frame_ < target && step()) {
    }
}

std::uint64_t ReplaySeeker::seek(std::uint64_t target) {
    if (target == 0) target = 1;
    if (endFrame_ != 0 && target > endFrame_) target = endFrame_;
    if (target == frame_) return frame_;
    // The last keyframe at or before the target; played on from the frame
    // the game stands at instead when that is nearer.
    std::size_t low = 0;
    std::size_t high = keyframes_.size();
    // Keyframe low is at or before the target, and high is past it or the list's end. For target
    // 80 among 0, 35, 70 and 105, low ends at 2, frame 70.
    while (high - low > 1) {
        const std::size_t mid = (low + high) / 2;
        if (keyframes_[mid].frame <= target)
            low = mid;
        else
            high = mid;
    }
    const Keyframe& from = keyframes_[low];
    // At frame 50 with target 60 and a keyframe at 35, nothing is restored and 10 frames are
    // played instead of 25.
    if (target < frame_ || from.frame > frame_) {
        restoreCompact(from.snapshot);
        frame_ = from.frame;
        nextEvent_ = from.nextEvent;
        // No frame is played on an exact hit, so the picture has to be redrawn here.
        if (frame_ == target) {
            redrawGameScreen();
            return frame_;
        }
    }
    playTo(target);
    return frame_;
}
