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
#include "hosts/watch.h"
#include "machine/machine.h"
#include "run/options.h"
#include "run/seek.h"
#include "run/session.h"

namespace {

// Runs the window in which a recorded game is watched and scrubbed along a timeline. runViewer
// loads the recording into `the`, opens the window with drawViewer as its painter, and loops: pump
// turns keys and pointer into calls on `the`, tick follows, then the picture is drawn. Input
// handling and drawing meet only in `the`, and both place the timeline with trackIn, so that
// clicks land where it is drawn. The loop has no exit of its own; quitting goes through end.
Watch the;

// The timeline's place in a picture of `width` x `height`, font pixels
// `scale`: just above the foot line that drawOverlay keeps.
TimelineTrack trackIn(int width, int height, int scale) {
    // The foot line takes 11 * scale rows and a gap of 2 * scale. For a 1440 x 1080 picture at
    // scale 4, footTop is 1028, the track's bottom 1020 and its top 1008, running from x 32 to
    // 1407.
    const int footTop = height - (6 - 1 + 2 * 3) * scale - 2 * scale;
    const int bottom = footTop - 2 * scale;
    return {8 * scale, width - 8 * scale - 1, bottom - 3 * scale, bottom};
}

bool alwaysShown() { return true; }

void drawViewer(std::uint32_t* pixels, int width, int height, int pitch, int scale, int noticeScale,
                std::uint32_t ink) {
    // The view only points at its text: the line is kept for the call.
    const std::string line = the.line();
    OverlayView view;
    view.joinLineAlpha = 0;
    view.statusLine = line;
    drawOverlay(pixels, width, height, pitch, scale, view, ink, noticeScale);
    TimelineColours colours;
    colours.played = ink & 0xFFFFFFU;
    drawTimeline(pixels, width, height, pitch, scale, trackIn(width, height, scale), the, colours);
}

// The pointer at window pixel (x, y) over the timeline's band (the lower
// part of the picture, from the marks down): the frame under it.
std::optional<std::uint64_t> frameUnderPointer(int x, int y, bool anywhereAcross) {
    // The layout is worked out afresh from the current window size on each call, so a resize
    // leaves nothing stale here.
    int width = 0;
    int height = 0;
    desktopWindowSize(width, height);
    const ScreenLayout layout =
        layoutScreen(width, height, options.aspect != "1:1", options.integerScale);
    const PixelRect& p = layout.picture;
    if (p.w <= 0 || p.h <= 0) return std::nullopt;
    const int scale = std::max(1, std::min(p.w / 320, p.h / 200));
    const TimelineTrack t = trackIn(p.w, p.h, scale);
    // From window to picture coordinates: trackIn counts from the picture's corner, not from the
    // border's.
    const int px = x - p.x;
    const int py = y - p.y;
    // At scale 4 with the track at 1008 to 1020, a press counts from row 976 to 1036. A drag
    // passes anywhereAcross and skips this test, so it goes on when the pointer strays above or
    // below the band.
    if (!anywhereAcross && (py < t.top - 8 * scale || py > t.bottom + 4 * scale))
        return std::nullopt;
    return timelineFrameAt(px, t.left, t.right, the.length);
}

std::optional<WatchKey> watchKeyOf(SDL_Keycode code) {
    switch (code) {
        case SDLK_SPACE: return WatchKey::Pause;
        case SDLK_COMMA: return WatchKey::StepBack;
        case SDLK_PERIOD: return WatchKey::StepOn;
        case SDLK_LEFT: return WatchKey::Back1s;
        case SDLK_RIGHT: return WatchKey::On1s;
        case SDLK_DOWN:
        case SDLK_PAGEDOWN: return WatchKey::Back10s;
        case SDLK_UP:
        case SDLK_PAGEUP: return WatchKey::On10s;
        case SDLK_HOME: return WatchKey::ToStart;
        case SDLK_END: return WatchKey::ToEnd;
        case SDLK_LEFTBRACKET: return WatchKey::Slower;
        case SDLK_RIGHTBRACKET: return WatchKey::Faster;
        default: return std::nullopt;
    }
}

// The session is told the frame the viewer stopped at before it is finished, and its result is
// kept across the window's teardown to become the exit code.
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
            // Needs no break: end never returns.
            case SDL_QUIT: end();
            case SDL_KEYDOWN:
                // SDL repeats key-down events while a key is held, and repeats are not filtered
                // out here, so a held arrow keeps seeking.
                if (const auto key = watchKeyOf(event.key.keysym.sym)) the.key(*key);
                break;
            case SDL_MOUSEBUTTONDOWN:
                if (event.button.button != SDL_BUTTON_LEFT) break;
                if (const auto frame = frameUnderPointer(event.button.x, event.button.y, false)) {
                    // Set only by a press inside the band; motion without it is ignored, so a
                    // press elsewhere in the picture cannot start a scrub.
                    the.dragging = true;
                    the.seekTo(static_cast<std::int64_t>(*frame));
                }
                break;
            case SDL_MOUSEMOTION:
                if (!the.dragging) break;
                if (const auto frame = frameUnderPointer(event.motion.x, event.motion.y, true))
                    the.seekTo(static_cast<std::int64_t>(*frame));
                break;
            case SDL_MOUSEBUTTONUP:
                // Letting go ends the drag wherever the pointer is, with no check of the band.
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

void runViewer() {
    startUp();
    beginGameRun();
    std::vector<ScriptEvent> events = sessionScript();
    the.open(std::move(events));
    // Taken only after open, since the seeker is read through `the` from here on.
    ReplaySeeker& seeker = *the.seeker;
    std::fprintf(stderr, "dovu: %s: %llu frames, %zu marks, %zu keyframes (%zu KB)\n",
                 options.watchFile.c_str(), static_cast<unsigned long long>(the.length),
                 the.marks.size(), seeker.keyframeCount(), seeker.keyframeBytes() / 1024);
    openWindow({alwaysShown, drawViewer, OVERLAY_INK & 0xFFFFFFU});
    SDL_ShowCursor(SDL_ENABLE);
    FramePacer pacer;
    pacer.start(options.fps.value_or(FRAMES_PER_SECOND));
    // Events come before the tick and the drawing, so a key or click can show in the picture drawn
    // in the same pass; the wait comes last and paces the loop.
    for (;;) {
        pump();
        the.tick();
        drawPicture(true);
        pacer.waitForDeadline();
    }
}
