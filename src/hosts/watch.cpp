// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later
#include "hosts/watch.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <utility>

#include "machine/machine.h"
#include "run/options.h"

namespace {

// Turns a recording into a viewer that can seek: open() plays it through once to learn its length
// and marks, and after that key() and seekTo() move about in it while tick() plays it on. They
// share the seeker's position, the pause flag and the owed quarters, and open() has to come first
// because frame() reads through the seeker. The timeline functions turn columns into frames and
// back, so a pointer and the drawn cursor agree to within rounding.
constexpr std::uint64_t SECOND = FRAMES_PER_SECOND;

// Counts in whole tenths, rounded down: at 70 frames a second, frame 4550 is 650 tenths, shown as
// 1:05.0.
std::string clock(std::uint64_t frame) {
    const std::uint64_t tenths = frame * 10 / SECOND;
    char text[32];
    std::snprintf(text, sizeof text, "%llu:%02llu.%llu",
                  static_cast<unsigned long long>(tenths / 600),
                  static_cast<unsigned long long>(tenths / 10 % 60),
                  static_cast<unsigned long long>(tenths % 10));
    return text;
}

// Exact only for divisors and multiples of 4, as WATCH_SPEEDS holds: 1 gives 1/4x, 32 gives 8x.
// Zero would divide by zero.
std::string speedName(int quarters) {
    if (quarters < 4) return "1/" + std::to_string(4 / quarters) + "x";
    return std::to_string(quarters / 4) + "x";
}

}  // namespace

std::uint64_t timelineFrameAt(int x, int left, int right, std::uint64_t length) {
    // These cases also keep the division below from a zero divisor and length - 1 from wrapping.
    if (length <= 1 || right <= left || x <= left) return 1;
    if (x >= right) return length;
    // Multiplies before dividing to keep the precision: with left 8, right 631 and length 2100,
    // column 319 gives 1 + 311 * 2099 / 623 = 1048.
    return 1 + static_cast<std::uint64_t>(x - left) * (length - 1) /
                   static_cast<std::uint64_t>(right - left);
}

void Watch::open(std::vector<ScriptEvent> events) {
    marks.clear();
    paused = false;
    speed = WATCH_NORMAL_SPEED;
    owed = 0;
    dragging = false;
    seeker.emplace(std::move(events));
    ReplaySeeker& s = *seeker;
    const std::uint64_t last = std::max<std::uint64_t>(s.lastEventFrame(), 1);
    SoundWatch sound;
    // The events of this first call are dropped, so marks come only from the frames stepped below.
    sound.frameShown();
    while (s.frame() < last && s.step()) {
        for (const SoundEvent& event : sound.frameShown()) {
            if (event.kind == SoundKind::Join || event.kind == SoundKind::Key ||
                event.kind == SoundKind::Door)
                marks.push_back({s.frame(), event.kind});
        }
    }
    // Taken from the frame reached, since step() may stop before the last event. At least 1, or
    // the clamp in seekTo() would have its bounds reversed.
    length = std::max<std::uint64_t>(s.frame(), 1);
    s.seek(1);
}

// Signed, so that a jump back past the start goes negative instead of wrapping: 85 - 700 is -615,
// which clamps to 1.
void Watch::seekTo(std::int64_t frame) {
    const auto last = static_cast<std::int64_t>(length);
    seeker->seek(static_cast<std::uint64_t>(std::clamp<std::int64_t>(frame, 1, last)));
    owed = 0;
}

void Watch::key(WatchKey key) {
    const auto at = static_cast<std::int64_t>(frame());
    const auto second = static_cast<std::int64_t>(SECOND);
    switch (key) {
        case WatchKey::Pause: paused = !paused; break;
        case WatchKey::StepBack:
            paused = true;
            seekTo(at - 1);
            break;
        case WatchKey::StepOn:
            paused = true;
            seekTo(at + 1);
            break;
        case WatchKey::Back1s: seekTo(at - second); break;
        case WatchKey::On1s: seekTo(at + second); break;
        case WatchKey::Back10s: seekTo(at - 10 * second); break;
        case WatchKey::On10s: seekTo(at + 10 * second); break;
        case WatchKey::ToStart: seekTo(1); break;
        case WatchKey::ToEnd: seekTo(static_cast<std::int64_t>(length)); break;
        case WatchKey::Slower: speed = std::max(speed - 1, 0); break;
        case WatchKey::Faster:
            speed = std::min(speed + 1, static_cast<int>(std::size(WATCH_SPEEDS)) - 1);
            break;
    }
}

void Watch::tick() {
    if (paused || dragging) return;
    // At 1/4x each tick adds 1 and every fourth plays a frame; at 8x each adds 32 and plays 8.
    // Less than 4 is carried over to the next tick.
    owed += WATCH_SPEEDS[speed];
    while (owed >= 4) {
        owed -= 4;
        if (frame() >= length || !seeker->step()) {
            paused = true;
            owed = 0;
            return;
        }
    }
}

std::string Watch::line() const {
    const std::uint64_t at = frame();
    return std::string(paused ? "paused  " : "") + clock(at) + " / " + clock(length) + "  frame " +
           std::to_string(at) + "/" + std::to_string(length) + "  " +
           speedName(WATCH_SPEEDS[speed]);
}

void fillPixels(std::uint32_t* pixels, int width, int height, int pitch, int x0, int y0, int x1,
                int y1, std::uint32_t colour) {
    x0 = std::max(x0, 0);
    y0 = std::max(y0, 0);
    x1 = std::min(x1, width - 1);
    y1 = std::min(y1, height - 1);
    for (int y = y0; y <= y1; ++y) {
        std::uint32_t* row = pixels + static_cast<std::ptrdiff_t>(y) * pitch;
        // The old colour is cleared but the top byte kept, so `colour` must have a zero top byte
        // or its bits would be mixed in.
        for (int x = x0; x <= x1; ++x) row[x] = (row[x] & 0xFF000000U) | colour;
    }
}

void drawTimeline(std::uint32_t* pixels, int width, int height, int pitch, int scale,
                  const TimelineTrack& t, const Watch& watch, const TimelineColours& colours) {
    // Frames count from 1, and a frame of 0 would wrap. Rounding down here as well can land one
    // column left of the pointer: frame 1048 in the example above gives column 318, not 319.
    const auto columnOf = [&t, &watch](std::uint64_t frame) {
        const std::uint64_t span = watch.length > 1 ? watch.length - 1 : 1;
        return t.left +
               static_cast<int>((frame - 1) * static_cast<std::uint64_t>(t.right - t.left) / span);
    };
    fillPixels(pixels, width, height, pitch, t.left, t.top, t.right, t.bottom, colours.track);
    const int at = columnOf(watch.frame());
    // Inset by `scale` rows above and below, which leaves the track showing as a border.
    fillPixels(pixels, width, height, pitch, t.left, t.top + scale, at, t.bottom - scale,
               colours.played);
    // Marks stand over the track, doors lowest and joins highest, so that
    // each kind keeps its own row where they crowd.
    for (const TimelineMark& mark : watch.marks) {
        const int kind = mark.kind == SoundKind::Join ? 0 : mark.kind == SoundKind::Key ? 1 : 2;
        const int x = columnOf(mark.frame);
        const int top = t.top - (3 - kind) * 2 * scale;
        fillPixels(pixels, width, height, pitch, x, top, x + scale - 1, top + 2 * scale - 1,
                   colours.marks[kind]);
    }
    // Drawn last, so that it covers the marks and the track where they meet.
    fillPixels(pixels, width, height, pitch, at - scale, t.top - 7 * scale, at + scale,
               t.bottom + scale, colours.cursor);
}
