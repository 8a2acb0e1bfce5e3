// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later
// Watching a recording, whatever host shows it: the seeker, the marks, the
// pace and the keys, and the timeline drawn into a host's own 32-bit
// picture. The desktop window (desktop/viewer.h) and the page
// (web/host_web.cpp) each bring their own events, pacing and text.
//
// The recording is played through once when it opens, fast and unseen, to
// make its keyframes (run/seek.h) and to find its marks: where a player
// joins, takes a key or opens a door, read off the same state differences
// the sound reads (sound/sound_events.h). From then on any frame is a
// keyframe and a few dozen frames away.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "run/script.h"
#include "run/seek.h"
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

// What the viewer's keys do: Space, `,` `.`, Left Right, Down Up (Page Down
// Page Up), Home End, `[` `]`.
enum class WatchKey {
    Pause,
    StepBack,
    StepOn,
    Back1s,
    On1s,
    Back10s,
    On10s,
    ToStart,
    ToEnd,
    Slower,
    Faster,
};

// Speeds in quarters of the game's pace: 1/4x, 1/2x, 1x, 2x, 4x, 8x.
constexpr int WATCH_SPEEDS[] = {1, 2, 4, 8, 16, 32};
constexpr int WATCH_NORMAL_SPEED = 2;

struct Watch {
    std::optional<ReplaySeeker> seeker;
    std::vector<TimelineMark> marks;
    std::uint64_t length = 1;
    bool paused = false;
    int speed = WATCH_NORMAL_SPEED;  // an index of WATCH_SPEEDS
    int owed = 0;                    // quarters of a frame played ahead of the pace
    bool dragging = false;

    // The game must be at its beginning (beginGameRun, no frame played).
    // Plays the recording through for its keyframes, length and marks,
    // then stands at frame 1.
    void open(std::vector<ScriptEvent> events);
    std::uint64_t frame() const { return seeker->frame(); }
    // Clamped to 1 .. length.
    void seekTo(std::int64_t frame);
    void key(WatchKey key);
    // One frame time of the pace: the frames the speed owes, unless paused
    // or dragging. At the end, pauses.
    void tick();
    // "paused  0:01.2 / 0:30.0  frame 85/2100  1x".
    std::string line() const;
};

// 0xRRGGBB each.
struct TimelineColours {
    std::uint32_t track = 0x303030U;
    std::uint32_t played = 0xFFFFFFU;
    std::uint32_t cursor = 0xFFFFFFU;
    std::uint32_t marks[3] = {0x40E040U, 0xF0D020U, 0xC06030U};  // join, key, door
};

// The track's place in a picture: columns left..right, rows top..bottom.
// The marks stand above it, up to 6 * scale rows, and the cursor 7 * scale
// above and scale below.
struct TimelineTrack {
    int left, right, top, bottom;
};

// Fills a rectangle of `pixels` (pitch in pixels), clipped to the picture;
// the top byte of each pixel is left as it was.
void fillPixels(std::uint32_t* pixels, int width, int height, int pitch, int x0, int y0, int x1,
                int y1, std::uint32_t colour);

// The track, what has been played of it, the marks and the cursor. Colours
// are written as given: a host whose pixels hold blue in the low byte passes
// them swapped.
void drawTimeline(std::uint32_t* pixels, int width, int height, int pitch, int scale,
                  const TimelineTrack& track, const Watch& watch,
                  const TimelineColours& colours = {});
