// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

// The desktop host's run: the game in a window, through SDL2.
//
// Everything the PC gave the game is stood in for by the files beside this
// one: the window and its presenter (window.h), the devices turned into the
// bytes and button word the game reads (desktop_input.h, input_sdl.h), the
// pacing (pacing.h), the host's own screens over the picture (overlay.h),
// the sound (sound_sdl.h), and the quick save and screenshots
// (quick_files.h). Here they are put together: the machine's hooks, the one
// path every frame shown in the window takes, local or network, the pause
// and the end. Input is pumped only at frame starts and in the final wait,
// and goes through the session, so a --record of a live run plays back
// headless to the same end.
#include "hosts/desktop/host_sdl.h"

#include <SDL.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#ifdef __linux__
#include <sys/prctl.h>
#endif

#include "core/game_state.h"
#include "game/game.h"
#include "hosts/desktop/input_sdl.h"
#include "hosts/desktop/menu_host.h"
#include "hosts/desktop/overlay.h"
#include "hosts/desktop/pacing.h"
#include "hosts/desktop/quick_files.h"
#include "hosts/desktop/sound_sdl.h"
#include "hosts/desktop/viewer.h"
#include "hosts/desktop/window.h"
#include "hosts/desktop/window_run.h"
#include "input/input.h"
#include "machine/host_hooks.h"
#include "machine/machine.h"
#include "machine/platform.h"
#include "run/hosts.h"
#include "run/options.h"
#include "run/rewind.h"
#include "run/saved_game.h"
#include "run/session.h"
#include "settings/config.h"

std::vector<DesktopFrameTiming>* desktopFrameLog = nullptr;
void (*desktopFrameHook)() = nullptr;

std::int64_t desktopClockNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

namespace {

struct Run {
    // The host's own screens over the game; the game never hears of them.
    OverlayState overlay;
    FramePacer pacer;
    bool network = false;  // a network match: no pause, no saves
    // Local play's rewind, made when the first frame begins.
    std::optional<RewindRing> rewind;
    bool localPlay = false;
    // In a match: its own line, and whether the note that there is no
    // rewinding is shown under it.
    std::string matchLine;
    bool rewindNoteShown = false;
} the;

constexpr const char* NO_REWIND_NOTE = "No rewinding in network play";

std::uint64_t nowMs() { return SDL_GetTicks64(); }

bool overlayVisible() { return the.overlay.visible() || menuOpen(); }

void drawOverlayInto(std::uint32_t* pixels, int width, int height, int pitch, int scale,
                     int noticeScale, std::uint32_t ink) {
    // The menu alone while it is open: the join line would run through it.
    if (menuOpen())
        drawMenuOver(pixels, width, height, pitch, scale, ink);
    else
        drawOverlay(pixels, width, height, pitch, scale, the.overlay.view(), ink, noticeScale);
}

void notice(std::string text) { the.overlay.showNotice(std::move(text), nowMs()); }

void togglePause() {
    // Both games of a match run on their own clocks; one side held would
    // only fall behind, and the other would wait for it.
    if (the.network) {
        notice("No pause in a network match: the other side plays on");
        return;
    }
    the.overlay.paused = !the.overlay.paused;
    the.overlay.changed = true;
}

void windowKey(WindowKeyJob job) {
    OverlayState& overlay = the.overlay;
    overlay.changed = true;
    switch (job) {
        case WindowKeyJob::Help: overlay.helpShown = !overlay.helpShown; break;
        case WindowKeyJob::QuickSave: {
            const std::optional<SaveTag> before = slotTagNow(QUICK_SLOT);
            notice(quickSave());
            keepPictureOf(QUICK_SLOT, before);
            break;
        }
        case WindowKeyJob::QuickLoad: {
            const QuickLoad load = quickLoad();
            if (load.loaded) {
                forgetHeldInput();
                if (the.rewind) the.rewind->restart(sessionFrame() - 1);
            }
            notice(load.said);
            break;
        }
        case WindowKeyJob::Screenshot: notice(takeScreenshot()); break;
        case WindowKeyJob::Mute:
            notice(toggleSoundMute());
            keepMuteSetting();
            break;
        case WindowKeyJob::Pause: togglePause(); break;
        // Esc opens the menu, whose "End the game" asks; Esc to a question
        // asked otherwise takes it back.
        case WindowKeyJob::AskToEnd:
            if (overlay.confirmingEnd)
                overlay.confirmingEnd = false;
            else
                openMenu();
            break;
        case WindowKeyJob::EndChosen:
            overlay.confirmingEnd = false;
            overlay.paused = false;
            break;
        case WindowKeyJob::Fullscreen: toggleFullscreen(); break;
        case WindowKeyJob::NetLine:
            if (!the.network) {
                notice("The network line is for network play");
                break;
            }
            overlay.netLineOn = !overlay.netLineOn;
            break;
    }
}

void focusLost() {
    if (config.pauseOnFocusLoss && !the.overlay.paused && !the.network) togglePause();
}

void askToEnd() {
    the.overlay.confirmingEnd = true;
    the.overlay.changed = true;
}

// A pad's Y opens the menu, which the pad then steers.
const WindowEventHandlers EVENT_HANDLERS = {
    [] { return the.overlay.confirmingEnd; }, windowKey, openMenu, focusLost, menuOpen, askToEnd};

// Draws the window again when the overlay changed (a notice came or went)
// or the window asks for it.
void redrawIfChanged(bool asked) {
    the.overlay.noticeExpired(nowMs());
    if (asked || the.overlay.changed) drawPicture(true);
    the.overlay.changed = false;
}

// The frame loop stands still here, before the frame begins, so the game
// never sees the pause: only keys let go meanwhile, in the next frame.
void holdWhilePaused() {
    drawPicture(true);
    the.overlay.changed = false;
    while (the.overlay.paused) {
        SDL_WaitEventTimeout(nullptr, 10);
        const bool redraw = pumpDevices();
        redrawIfChanged(redraw || !the.overlay.paused || menuTakeRedraw());
    }
    the.pacer.restart();
}

// Held, the rewind key runs the game backwards, a frame each frame time,
// through what the ring holds; let go, play goes on from the frame shown
// and the recording loses the frames rewound. Input that comes meanwhile
// is not the game's: the frame reached is put back as it was.
void holdWhileRewinding() {
    RewindRing& ring = *the.rewind;
    const std::uint64_t from = ring.frame();
    the.pacer.restart();
    while (rewindKeyHeld()) {
        if (ring.stepBack()) drawPicture();
        the.pacer.waitForDeadline();
        if (pumpDevices()) drawPicture(true);
    }
    if (ring.frame() == from) return;
    ring.reload();
    soundGameJumped();
    sessionRewoundTo(ring.frame());
    std::fprintf(stderr, "dovu: rewound to frame %llu\n",
                 static_cast<unsigned long long>(ring.frame()));
    // The keys held back then are let go, through the session so the
    // recording has it; the devices start afresh, so a key still held is
    // pressed again to count.
    forgetHeldInput();
    for (std::size_t code = 0; code < KeyTable.size(); ++code)
        if (KeyTable[code] == 1) sessionKeyboardByte(static_cast<std::uint8_t>(code | 0x80));
    the.pacer.restart();
}

// The menu holds the frames as the pause does, and the game never knows.
void holdWhileMenuOpen() {
    drawPicture(true);
    while (menuOpen()) {
        sessionCheckStop();
        SDL_WaitEventTimeout(nullptr, 10);
        const bool redraw = pumpDevices();
        redrawIfChanged(redraw || menuTakeRedraw());
    }
    drawPicture(true);
    the.pacer.restart();
}

void keysChanged() {
    the.overlay.text = overlayText(config.keys, config.pad, config.leftButtonEnds);
    if (options.netHost || !options.netJoin.empty() || options.online)
        useNetworkJoinLines(the.overlay.text, config.keys, options.netHost ? 1 : 2);
    the.overlay.changed = true;
}

void frameStart() {
    pumpDevices();
    if (menuOpen()) holdWhileMenuOpen();
    if (the.overlay.paused) holdWhilePaused();
    if (the.localPlay) {
        if (!the.rewind) the.rewind.emplace(sessionFrame() - 1);
        if (rewindKeyHeld()) holdWhileRewinding();
    }
    sessionFrameStart();
}

void showFrame() { windowFrameShown(FramePacing::Window); }

// Keeps the window as it is, with what the overlay shows, until a key or a
// button is pressed, the window is closed, a stop signal comes, or
// `mostMs` (0: no bound) have gone. Only this loop reads the events: the
// game gets none of them.
void holdOnScreen(std::uint64_t mostMs) {
    const std::uint64_t until = nowMs() + mostMs;
    drawPicture(true);
    the.overlay.changed = false;
    for (;;) {
        if (sessionStopAsked() || (mostMs > 0 && nowMs() >= until)) return;
        SDL_Event event;
        if (SDL_WaitEventTimeout(&event, 20) == 0) continue;
        switch (event.type) {
            case SDL_QUIT:
            case SDL_MOUSEBUTTONDOWN:
            case SDL_CONTROLLERBUTTONDOWN: return;
            case SDL_KEYDOWN:
                if (event.key.repeat == 0) return;
                break;
            case SDL_WINDOWEVENT:
                if (event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)
                    windowResized(event.window.data1, event.window.data2);
                if (event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED ||
                    event.window.event == SDL_WINDOWEVENT_EXPOSED)
                    drawPicture(true);
                break;
            default: break;
        }
    }
}

// How long the automatic save's line stays after a game the player ended.
constexpr std::uint64_t END_NOTICE_MS = 2500;

}  // namespace

void showWindowScreen(const char* lines) {
    std::vector<std::string>& screen = the.overlay.screen;
    screen.clear();
    const std::string text = lines;
    std::size_t at = 0;
    while (!text.empty() && at <= text.size()) {
        const std::size_t end = text.find('\n', at);
        screen.push_back(text.substr(at, end == std::string::npos ? text.npos : end - at));
        if (end == std::string::npos) break;
        at = end + 1;
    }
    the.overlay.changed = true;
    drawPicture(true);
    the.overlay.changed = false;
}

void holdWindowMessage(const char* lines) {
    showWindowScreen((std::string(lines) + "\n\nPress any key to close").c_str());
    holdOnScreen(0);
}

void deliverWindowInput() { redrawIfChanged(pumpDevices()); }

void windowFrameShown(FramePacing pacing) {
    the.overlay.joinFade.frameShown(game.playerState[1] == 1, game.playerState[2] == 1);
    the.overlay.noticeExpired(nowMs());
    drawPicture();
    the.overlay.changed = false;
    const std::int64_t shownAt = desktopClockNs();
    soundFrameShown();
    FrameWait wait;
    if (pacing == FramePacing::Window) {
        sessionFrameShown();
        if (the.rewind) the.rewind->kept(sessionFrame() - 1);
        wait = the.pacer.waitForDeadline();
    } else if (rewindKeyHeld() != the.rewindNoteShown) {
        the.rewindNoteShown = !the.rewindNoteShown;
        setWindowStatusLine(the.matchLine.c_str());
    }
    if (desktopFrameLog != nullptr) {
        const PresentTimes times = lastPresentTimes();
        desktopFrameLog->push_back(
            {times.scaleNs, times.presentNs, wait.sleptNs, wait.spunNs, shownAt, desktopClockNs()});
    }
    if (desktopFrameHook != nullptr) desktopFrameHook();
}

void windowIdle() {
    sessionCheckStop();
    redrawIfChanged(pumpDevices() || menuTakeRedraw());
    SDL_WaitEventTimeout(nullptr, 10);
}

void setWindowStatusLine(const char* line) {
    the.matchLine = line;
    the.overlay.statusLine = the.matchLine;
    if (the.rewindNoteShown)
        the.overlay.statusLine += std::string(the.matchLine.empty() ? "" : "  ") + NO_REWIND_NOTE;
}

void setWindowNetLine(const char* line) {
    the.overlay.netLine = line;
    the.overlay.changed = true;
}

// What the run leaves behind is written first; then the window goes at
// once, and SDL's own teardown (the GL driver's threads, the pads' and
// D-Bus's) has a fifth of a second before the process ends without it, so a
// closed window never holds up the end, however busy the machine. A game
// the player ended (no frame bound, not closed) stays a moment with the
// line that says where it is kept.
void windowBeforeExit(int exitCode) {
    const std::optional<SaveTag> autosaveBefore = slotTagNow(AUTO_SLOT);
    const int end = sessionFinish(exitCode);
    keepPictureOf(AUTO_SLOT, autosaveBefore);
    if (const std::optional<std::uint64_t> kept = sessionAutosaveKept()) {
        const std::string line = "The game is kept as it was at frame " + std::to_string(*kept) +
                                 ": dovu --resume goes on from there";
        platformWriteNote(("dovu: the automatic save keeps frame " + std::to_string(*kept) +
                           " in " + options.autosaveFile + "; dovu --resume goes on from there")
                              .c_str());
        if (!sessionGameGoing() && !options.frames && !the.network && !sessionStopAsked()) {
            the.overlay.confirmingEnd = false;
            notice(line);
            holdOnScreen(END_NOTICE_MS);
        }
    }
    hideWindow();
    std::fflush(nullptr);
    std::thread([end] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        std::fflush(nullptr);
        std::_Exit(end);
    }).detach();
    stopSound();
    closePads();
    destroyWindow();
    SDL_Quit();
    if (end != exitCode) std::exit(end);
}

void runDesktopHost() {
    if (!options.watchFile.empty()) runViewer();
#ifdef __linux__
    // Sleeps end within microseconds of their time rather than the default
    // 50 us slack, which keeps the spin at the end of each frame short.
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
#endif
    options.autosaveFile = stateFilePath("autosave.dovusave");
    // The session's own handlers end the run between frames, outputs whole;
    // set before any SDL subsystem starts, since each may install SDL's.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    the.overlay.text = overlayText(config.keys, config.pad, config.leftButtonEnds);
    // A watcher's keys join nobody.
    the.overlay.joinLineOn = config.joinLine && options.netSpectate.empty();
    the.overlay.netLineOn = config.netLine;
    startSound();
    openWindow({overlayVisible, drawOverlayInto, OVERLAY_INK & 0xFFFFFFU});
    the.network = options.netHost || !options.netJoin.empty() || options.online ||
                  !options.netSpectate.empty();
    startDevices(config.keys, config.pad, config.leftButtonEnds, EVENT_HANDLERS);
    setRewindKey(config.rewindKey);
    startMenu(keysChanged, notice);
    if (the.network) {
        // The host plays player 1, the joiner player 2. The match sets the
        // hooks, from what the window lends it.
        if (options.netSpectate.empty())
            useNetworkJoinLines(the.overlay.text, config.keys, options.netHost ? 1 : 2);
        runNetHost(&desktopNetWindow());
    }
    // A script being played decides the frames; the rewind is the player's.
    the.localPlay = options.playFile.empty();
    hostHooks.showFrame = showFrame;
    hostHooks.frameStart = frameStart;
    hostHooks.idle = windowIdle;
    hostHooks.beforeExit = windowBeforeExit;
    the.pacer.start(options.fps.value_or(FRAMES_PER_SECOND));
    sessionPlayGame();
}
