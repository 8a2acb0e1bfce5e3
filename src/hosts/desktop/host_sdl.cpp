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
#include <thread>

#ifdef __linux__
#include <sys/prctl.h>
#endif

#include "core/game_state.h"
#include "game/game.h"
#include "hosts/desktop/input_sdl.h"
#include "hosts/desktop/overlay.h"
#include "hosts/desktop/pacing.h"
#include "hosts/desktop/quick_files.h"
#include "hosts/desktop/sound_sdl.h"
#include "hosts/desktop/window.h"
#include "hosts/desktop/window_run.h"
#include "machine/host_hooks.h"
#include "machine/machine.h"
#include "run/hosts.h"
#include "run/options.h"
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
} the;

bool overlayVisible() { return the.overlay.visible(); }

void drawOverlayInto(std::uint32_t* pixels, int width, int height, int pitch, int scale,
                     std::uint32_t ink) {
    drawOverlay(pixels, width, height, pitch, scale, the.overlay.view(), ink);
}

void togglePause() {
    the.overlay.paused = !the.overlay.paused;
    the.overlay.changed = true;
}

void windowKey(WindowKeyJob job) {
    OverlayState& overlay = the.overlay;
    overlay.changed = true;
    switch (job) {
        case WindowKeyJob::Help: overlay.helpShown = !overlay.helpShown; break;
        case WindowKeyJob::QuickSave: quickSave(); break;
        case WindowKeyJob::QuickLoad:
            if (quickLoad()) forgetHeldInput();
            break;
        case WindowKeyJob::Screenshot: takeScreenshot(); break;
        case WindowKeyJob::Mute: toggleSoundMute(); break;
        case WindowKeyJob::Pause: togglePause(); break;
        case WindowKeyJob::AskToEnd: overlay.confirmingEnd = !overlay.confirmingEnd; break;
        case WindowKeyJob::EndChosen:
            overlay.confirmingEnd = false;
            overlay.paused = false;
            break;
        case WindowKeyJob::Fullscreen: toggleFullscreen(); break;
    }
}

void focusLost() {
    if (config.pauseOnFocusLoss && !the.overlay.paused) togglePause();
}

const WindowEventHandlers EVENT_HANDLERS = {[] { return the.overlay.confirmingEnd; }, windowKey,
                                            togglePause, focusLost};

// The frame loop stands still here, before the frame begins, so the game
// never sees the pause: only keys let go meanwhile, in the next frame.
void holdWhilePaused() {
    drawPicture(true);
    the.overlay.changed = false;
    while (the.overlay.paused) {
        SDL_WaitEventTimeout(nullptr, 10);
        const bool redraw = pumpDevices();
        if (redraw || !the.overlay.paused || the.overlay.changed) drawPicture(true);
        the.overlay.changed = false;
    }
    the.pacer.restart();
}

void frameStart() {
    pumpDevices();
    if (the.overlay.paused) holdWhilePaused();
    sessionFrameStart();
}

void showFrame() { windowFrameShown(FramePacing::Window); }

}  // namespace

void deliverWindowInput() { pumpDevices(); }

void windowFrameShown(FramePacing pacing) {
    the.overlay.joinFade.frameShown(game.playerState[1] == 1, game.playerState[2] == 1);
    drawPicture();
    the.overlay.changed = false;
    const std::int64_t shownAt = desktopClockNs();
    soundFrameShown();
    FrameWait wait;
    if (pacing == FramePacing::Window) {
        sessionFrameShown();
        wait = the.pacer.waitForDeadline();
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
    if (pumpDevices() || the.overlay.changed) drawPicture(true);
    the.overlay.changed = false;
    SDL_WaitEventTimeout(nullptr, 10);
}

void setWindowStatusLine(const char* line) { the.overlay.statusLine = line; }

// What the run leaves behind is written first; then the window goes at
// once, and SDL's own teardown (the GL driver's threads, the pads' and
// D-Bus's) has a fifth of a second before the process ends without it, so a
// closed window never holds up the end, however busy the machine.
void windowBeforeExit(int exitCode) {
    const int end = sessionFinish(exitCode);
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
#ifdef __linux__
    // Sleeps end within microseconds of their time rather than the default
    // 50 us slack, which keeps the spin at the end of each frame short.
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
#endif
    options.autosaveFile = stateFilePath("autosave.dovusave");
    // The session's own handlers end the run between frames, outputs whole;
    // set before any SDL subsystem starts, since each may install SDL's.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    the.overlay.text = overlayText(config.keys, config.pad);
    the.overlay.joinLineOn = config.joinLine;
    startSound();
    openWindow({overlayVisible, drawOverlayInto, OVERLAY_INK & 0xFFFFFFU});
    startDevices(config.keys, config.pad, EVENT_HANDLERS);
    if (options.netHost || !options.netJoin.empty() || options.online) {
        // The host plays player 1, the joiner player 2. The match sets the
        // hooks, from what the window lends it.
        useNetworkJoinLines(the.overlay.text, config.keys, options.netHost ? 1 : 2);
        runNetHost(&desktopNetWindow());
    }
    hostHooks.showFrame = showFrame;
    hostHooks.frameStart = frameStart;
    hostHooks.idle = windowIdle;
    hostHooks.beforeExit = windowBeforeExit;
    the.pacer.start(options.fps.value_or(FRAMES_PER_SECOND));
    sessionPlayGame();
}
