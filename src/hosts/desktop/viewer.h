// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later
// dovu --watch FILE: a recording played in the window with a timeline.
//
// The recording is played through once when it opens, fast and unseen, to
// make its keyframes (run/seek.h) and to find its marks: where a player
// joins, takes a key or opens a door, read off the same state differences
// the sound reads (sound/sound_events.h). From then on any frame is a
// keyframe and a few dozen frames away.
//
// The timeline and the line under it are drawn by the host into its own
// copy of the picture, as the overlay is, never into display memory: a
// screenshot, --dump-screen or a trace of the game never holds them.
//
// Keys: Space pauses and plays on; , and . step one frame back and on
// (and pause); Left and Right go 1 s, Down and Up (or Page Down and Page
// Up) 10 s; Home and End go to the start and the end; [ and ] halve and
// double the speed, 1/4x to 8x. The left button on the timeline seeks, and
// dragging along it goes on seeking. Closing the window ends.
#pragma once

#include <cstdint>
#include <vector>

#include "sound/sound_events.h"

// One mark of the timeline.
struct TimelineMark {
    std::uint64_t frame;
    SoundKind kind;  // Join, Key or Door
};

// The frame of the timeline under picture column `x` of a timeline drawn
// from `left` to `right` (inclusive), for a recording of `length` frames:
// 1 at the left end, `length` at the right.
std::uint64_t timelineFrameAt(int x, int left, int right, std::uint64_t length);

// Plays options.watchFile in the window; never returns.
[[noreturn]] void runViewer();
