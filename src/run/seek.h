// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later
// Seeking in a recording: a compact snapshot every `interval` frames as
// play passes them (keyframes), and to reach a frame, the keyframe at or
// before it put back and the frames from there played again with the
// recording's input. The frames are the game's own, so every frame reached
// is the one a plain replay shows.
//
// Memory: the keyframes together stay within KEYFRAME_BUDGET_BYTES. When the
// next one would pass it, every other keyframe is let go and the interval
// doubles, so any recording fits, at the cost of longer re-simulation in a
// very long one. A compact snapshot of play is a few hundred bytes to a few
// kilobytes (64 KB more under a background with holes), so at the first
// interval of half a second the budget holds over 10 hours of play.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "game/compact_snapshot.h"
#include "run/script.h"

constexpr std::uint64_t KEYFRAME_INTERVAL = 35;  // half a second at 70 frames a second
constexpr std::size_t KEYFRAME_BUDGET_BYTES = 16 * 1024 * 1024;

class ReplaySeeker {
   public:
    // The game must be at its beginning (beginGameRun, no frame played).
    // Its hooks are the seeker's while it plays frames, and given back after.
    explicit ReplaySeeker(std::vector<ScriptEvent> events,
                          std::uint64_t interval = KEYFRAME_INTERVAL,
                          std::size_t budget = KEYFRAME_BUDGET_BYTES);

    // Frames played so far: the game stands as frame `frame()` left it.
    std::uint64_t frame() const { return frame_; }
    // The frame the game ends with (the left button alone), once play has
    // reached it; 0 while not known.
    std::uint64_t endFrame() const { return endFrame_; }
    // The last frame any event of the recording is for.
    std::uint64_t lastEventFrame() const { return events_.empty() ? 0 : events_.back().frame; }

    // Plays one frame on. False, with nothing played, at the end.
    bool step();
    // Puts the game as frame `target` (1 or more) left it, picture included;
    // a target past the end goes to the end. The frame reached.
    std::uint64_t seek(std::uint64_t target);
    // Plays on to `target` or the end, keeping keyframes: what a viewer does
    // once, so that later seeks only re-simulate.
    void playTo(std::uint64_t target);

    std::uint64_t interval() const { return interval_; }
    std::size_t keyframeCount() const { return keyframes_.size(); }
    std::size_t keyframeBytes() const { return keyframeBytes_; }
    // The recording's input of frame `frame`, in order; for marks and tests.
    const std::vector<ScriptEvent>& events() const { return events_; }

   private:
    struct Keyframe {
        std::uint64_t frame;
        std::size_t nextEvent;
        CompactSnapshot snapshot;
    };
    void keep();
    void thin();
    static void frameStart();

    std::vector<ScriptEvent> events_;
    std::vector<Keyframe> keyframes_;
    std::uint64_t interval_;
    std::size_t budget_;
    std::size_t keyframeBytes_ = 0;
    std::uint64_t frame_ = 0;
    std::size_t nextEvent_ = 0;
    std::uint64_t endFrame_ = 0;
    static ReplaySeeker* playing_;
};
