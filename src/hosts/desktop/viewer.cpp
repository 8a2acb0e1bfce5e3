// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later
#include "hosts/desktop/viewer.h"

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "game/game.h"
#include "hosts/desktop/host_sdl.h"
#include "hosts/desktop/overlay.h"
#include "hosts/desktop/pacing.h"
#include "hosts/desktop/scaling.h"
#include "hosts/desktop/window.h"
#include "machine/machine.h"
#include "run/options.h"
#include "run/seek.h"
#include "run/session.h"

namespace {

// Speeds in quarters of the game's pace: 1/4x, 1/2x, 1x, 2x, 4x, 8x.
constexpr int SPEEDS[] = {1, 2, 4, 8, 16, 32};
constexpr int NORMAL_SPEED = 2;
constexpr std::uint64_t SECOND = FRAMES_PER_SECOND;

constexpr std::uint32_t MARK_COLOURS[] = {0x40E040U, 0xF0D020U, 0xC06030U};  // join, key, door
constexpr std::uint32_t TRACK_COLOUR = 0x303030U;
constexpr std::uint32_t CURSOR_COLOUR = 0xFFFFFFU;

struct Viewer {
    std::optional<ReplaySeeker> seeker;
    std::vector<TimelineMark> marks;
    std::uint64_t length = 1;
    bool paused = false;
    int speed = NORMAL_SPEED;
    int owed = 0;  // quarters of a frame played ahead of the pace
    bool dragging = false;
    std::string line;
} the;

std::string clock(std::uint64_t frame) {
    const std::uint64_t tenths = frame * 10 / SECOND;
    char text[32];
    std::snprintf(text, sizeof text, "%llu:%02llu.%llu",
                  static_cast<unsigned long long>(tenths / 600),
                  static_cast<unsigned long long>(tenths / 10 % 60),
                  static_cast<unsigned long long>(tenths % 10));
    return text;
}

std::string speedName(int quarters) {
    if (quarters < 4) return "1/" + std::to_string(4 / quarters) + "x";
    return std::to_string(quarters / 4) + "x";
}

void describe() {
    const std::uint64_t at = the.seeker->frame();
    the.line = std::string(the.paused ? "paused  " : "") + clock(at) + " / " + clock(the.length) +
               "  frame " + std::to_string(at) + "/" + std::to_string(the.length) + "  " +
               speedName(SPEEDS[the.speed]);
}

void seekTo(std::int64_t frame) {
    const std::int64_t last = static_cast<std::int64_t>(the.length);
    the.seeker->seek(static_cast<std::uint64_t>(std::clamp<std::int64_t>(frame, 1, last)));
    the.owed = 0;
}

// The timeline's place in a picture of `width` x `height`, font pixels
// `scale`: just above the foot line that drawOverlay keeps.
struct Track {
    int left, right, top, bottom;
};

Track trackIn(int width, int height, int scale) {
    const int footTop = height - (6 - 1 + 2 * 3) * scale - 2 * scale;
    const int bottom = footTop - 2 * scale;
    return {8 * scale, width - 8 * scale - 1, bottom - 3 * scale, bottom};
}

void fill(std::uint32_t* pixels, int width, int height, int pitch, int x0, int y0, int x1, int y1,
          std::uint32_t colour) {
    x0 = std::max(x0, 0);
    y0 = std::max(y0, 0);
    x1 = std::min(x1, width - 1);
    y1 = std::min(y1, height - 1);
    for (int y = y0; y <= y1; ++y) {
        std::uint32_t* row = pixels + static_cast<std::ptrdiff_t>(y) * pitch;
        for (int x = x0; x <= x1; ++x) row[x] = (row[x] & 0xFF000000U) | colour;
    }
}

bool alwaysShown() { return true; }

void drawTimeline(std::uint32_t* pixels, int width, int height, int pitch, int scale,
                  int noticeScale, std::uint32_t ink) {
    OverlayView view;
    view.joinLineAlpha = 0;
    view.statusLine = the.line;
    drawOverlay(pixels, width, height, pitch, scale, view, ink, noticeScale);
    const Track t = trackIn(width, height, scale);
    const auto columnOf = [&t](std::uint64_t frame) {
        const std::uint64_t span = the.length > 1 ? the.length - 1 : 1;
        return t.left +
               static_cast<int>((frame - 1) * static_cast<std::uint64_t>(t.right - t.left) / span);
    };
    fill(pixels, width, height, pitch, t.left, t.top, t.right, t.bottom, TRACK_COLOUR);
    const int at = columnOf(the.seeker->frame());
    fill(pixels, width, height, pitch, t.left, t.top + scale, at, t.bottom - scale,
         ink & 0xFFFFFFU);
    // Marks stand over the track, doors lowest and joins highest, so that
    // each kind keeps its own row where they crowd.
    for (const TimelineMark& mark : the.marks) {
        const int kind = mark.kind == SoundKind::Join ? 0 : mark.kind == SoundKind::Key ? 1 : 2;
        const int x = columnOf(mark.frame);
        const int top = t.top - (3 - kind) * 2 * scale;
        fill(pixels, width, height, pitch, x, top, x + scale - 1, top + 2 * scale - 1,
             MARK_COLOURS[kind]);
    }
    fill(pixels, width, height, pitch, at - scale, t.top - 7 * scale, at + scale, t.bottom + scale,
         CURSOR_COLOUR);
}

// The pointer at window pixel (x, y) over the timeline's band (the lower
// part of the picture, from the marks down): the frame under it.
std::optional<std::uint64_t> frameUnderPointer(int x, int y, bool anywhereAcross) {
    int width = 0;
    int height = 0;
    desktopWindowSize(width, height);
    const ScreenLayout layout =
        layoutScreen(width, height, options.aspect != "1:1", options.integerScale);
    const PixelRect& p = layout.picture;
    if (p.w <= 0 || p.h <= 0) return std::nullopt;
    const int scale = std::max(1, std::min(p.w / 320, p.h / 200));
    const Track t = trackIn(p.w, p.h, scale);
    const int px = x - p.x;
    const int py = y - p.y;
    if (!anywhereAcross && (py < t.top - 8 * scale || py > t.bottom + 4 * scale))
        return std::nullopt;
    return timelineFrameAt(px, t.left, t.right, the.length);
}

void key(SDL_Keycode code) {
    const auto at = static_cast<std::int64_t>(the.seeker->frame());
    switch (code) {
        case SDLK_SPACE: the.paused = !the.paused; break;
        case SDLK_COMMA:
            the.paused = true;
            seekTo(at - 1);
            break;
        case SDLK_PERIOD:
            the.paused = true;
            seekTo(at + 1);
            break;
        case SDLK_LEFT: seekTo(at - static_cast<std::int64_t>(SECOND)); break;
        case SDLK_RIGHT: seekTo(at + static_cast<std::int64_t>(SECOND)); break;
        case SDLK_DOWN:
        case SDLK_PAGEDOWN: seekTo(at - static_cast<std::int64_t>(10 * SECOND)); break;
        case SDLK_UP:
        case SDLK_PAGEUP: seekTo(at + static_cast<std::int64_t>(10 * SECOND)); break;
        case SDLK_HOME: seekTo(1); break;
        case SDLK_END: seekTo(static_cast<std::int64_t>(the.length)); break;
        case SDLK_LEFTBRACKET: the.speed = std::max(the.speed - 1, 0); break;
        case SDLK_RIGHTBRACKET: the.speed = std::min(the.speed + 1, 5); break;
        default: break;
    }
}

[[noreturn]] void end() {
    sessionSeekedTo(the.seeker->frame());
    const int code = sessionFinish(0);
    hideWindow();
    destroyWindow();
    SDL_Quit();
    std::exit(code);
}

void pump() {
    SDL_Event event;
    while (SDL_PollEvent(&event) != 0) {
        switch (event.type) {
            case SDL_QUIT: end();
            case SDL_KEYDOWN: key(event.key.keysym.sym); break;
            case SDL_MOUSEBUTTONDOWN:
                if (event.button.button != SDL_BUTTON_LEFT) break;
                if (const auto frame = frameUnderPointer(event.button.x, event.button.y, false)) {
                    the.dragging = true;
                    seekTo(static_cast<std::int64_t>(*frame));
                }
                break;
            case SDL_MOUSEMOTION:
                if (!the.dragging) break;
                if (const auto frame = frameUnderPointer(event.motion.x, event.motion.y, true))
                    seekTo(static_cast<std::int64_t>(*frame));
                break;
            case SDL_MOUSEBUTTONUP:
                if (event.button.button == SDL_BUTTON_LEFT) the.dragging = false;
                break;
            case SDL_WINDOWEVENT:
                if (event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)
                    windowResized(event.window.data1, event.window.data2);
                break;
            default: break;
        }
    }
}

}  // namespace

std::uint64_t timelineFrameAt(int x, int left, int right, std::uint64_t length) {
    if (length <= 1 || right <= left || x <= left) return 1;
    if (x >= right) return length;
    return 1 + static_cast<std::uint64_t>(x - left) * (length - 1) /
                   static_cast<std::uint64_t>(right - left);
}

void runViewer() {
    startUp();
    beginGameRun();
    the.seeker.emplace(sessionScript());
    ReplaySeeker& seeker = *the.seeker;
    // Once through, unseen: the keyframes, the length and the marks.
    const std::uint64_t last = std::max<std::uint64_t>(seeker.lastEventFrame(), 1);
    SoundWatch watch;
    watch.frameShown();
    while (seeker.frame() < last && seeker.step()) {
        for (const SoundEvent& event : watch.frameShown()) {
            if (event.kind == SoundKind::Join || event.kind == SoundKind::Key ||
                event.kind == SoundKind::Door)
                the.marks.push_back({seeker.frame(), event.kind});
        }
    }
    the.length = std::max<std::uint64_t>(seeker.frame(), 1);
    std::fprintf(stderr, "dovu: %s: %llu frames, %zu marks, %zu keyframes (%zu KB)\n",
                 options.watchFile.c_str(), static_cast<unsigned long long>(the.length),
                 the.marks.size(), seeker.keyframeCount(), seeker.keyframeBytes() / 1024);
    seeker.seek(1);
    describe();
    openWindow({alwaysShown, drawTimeline, OVERLAY_INK & 0xFFFFFFU});
    SDL_ShowCursor(SDL_ENABLE);
    FramePacer pacer;
    pacer.start(options.fps.value_or(FRAMES_PER_SECOND));
    for (;;) {
        pump();
        if (!the.paused && !the.dragging) {
            the.owed += SPEEDS[the.speed];
            while (the.owed >= 4) {
                the.owed -= 4;
                if (seeker.frame() >= the.length || !seeker.step()) {
                    the.paused = true;
                    the.owed = 0;
                    break;
                }
            }
        }
        describe();
        drawPicture(true);
        pacer.waitForDeadline();
    }
}
