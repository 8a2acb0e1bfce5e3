// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "hosts/desktop/window.h"

#include <SDL.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "hosts/desktop/host_sdl.h"
#include "hosts/desktop/renderer_choice.h"
#include "hosts/desktop/scaling.h"
#include "hosts/desktop/window_manager.h"
#include "machine/machine.h"
#include "run/session.h"
#include "settings/config.h"

bool desktopSdlBaseline = false;
std::string desktopPresenterChoice;

namespace {

struct Window {
    SDL_Window* window = nullptr;
    std::unique_ptr<Presenter> presenter;
    PresentTimes lastTimes;
    std::array<std::uint32_t, 256> paletteArgb{};
    // The window's size while it is not fullscreen, remembered at the end.
    int windowedWidth = 0;
    int windowedHeight = 0;
    // Fullscreen done by the host where no window manager would (see
    // window_manager.h): the window's place before it, to go back to.
    bool ownFullscreen = false;
    SDL_Rect beforeOwnFullscreen{};
    // For the menu: what the presenter draws over the picture, and how.
    PictureOverlay overlay;
    PresenterKind kind = PresenterKind::Cpu;
} the;

[[noreturn]] void noDisplay(const char* what) {
    std::string line = std::string("dovu: no window can be opened (") + what + ": " +
                       SDL_GetError() +
                       "). Is there a display (DISPLAY or WAYLAND_DISPLAY)? To play without a "
                       "window, run dovu --headless --frames N (see dovu --help).";
    platformWriteNote(line.c_str());
    SDL_Quit();
    std::exit(EXIT_NO_DISPLAY);
}

bool vgaAspect() { return options.aspect != "1:1"; }

bool isFullscreen() {
    return the.ownFullscreen ||
           (SDL_GetWindowFlags(the.window) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
}

void setOwnFullscreen(bool full) {
    SDL_Window* w = the.window;
    if (full) {
        SDL_Rect& before = the.beforeOwnFullscreen;
        SDL_GetWindowPosition(w, &before.x, &before.y);
        SDL_GetWindowSize(w, &before.w, &before.h);
        SDL_Rect screen{0, 0, 0, 0};
        SDL_GetDisplayBounds(SDL_GetWindowDisplayIndex(w), &screen);
        SDL_SetWindowBordered(w, SDL_FALSE);
        SDL_SetWindowPosition(w, screen.x, screen.y);
        SDL_SetWindowSize(w, screen.w, screen.h);
    } else {
        const SDL_Rect& before = the.beforeOwnFullscreen;
        SDL_SetWindowBordered(w, SDL_TRUE);
        SDL_SetWindowSize(w, before.w, before.h);
        SDL_SetWindowPosition(w, before.x, before.y);
    }
    the.ownFullscreen = full;
}

// The accelerated renderer SDL would use for the window, or nullptr.
SDL_Renderer* acceleratedRenderer(SDL_Window* w) {
    SDL_Renderer* r =
        SDL_CreateRenderer(w, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_TARGETTEXTURE);
    return r != nullptr ? r : SDL_CreateRenderer(w, -1, SDL_RENDERER_ACCELERATED);
}

// --renderer, or auto's choice: the GPU presenter on a hardware renderer,
// the CPU presenter otherwise, and whichever can be had when the other
// cannot. --verbose says which and why; the title stays the game's name.
void choosePresenterFor(SDL_Window* w, const PictureOverlay& overlay) {
    const PictureShape shape{vgaAspect(), options.integerScale};
    std::unique_ptr<Presenter>& presenter = the.presenter;
    PresenterChoice choice{PresenterKind::Cpu, "--renderer cpu"};
    if (desktopSdlBaseline) {
        // The host as it was: SDL's choice, any renderer at all after that.
        SDL_Renderer* r = acceleratedRenderer(w);
        if (r == nullptr) r = SDL_CreateRenderer(w, -1, 0);
        if (r == nullptr) noDisplay("renderer");
        presenter = makeGpuPresenter(w, r, shape, true);
        choice = {PresenterKind::Gpu, "SDL baseline, " + rendererFacts(r).name};
    } else {
        const std::string& asked = options.renderer;
        SDL_Renderer* r = nullptr;
        std::optional<RendererFacts> facts;
        if (asked != "cpu") {
            // Only to ask: were it llvmpipe, auto would not draw with it, and
            // its rendering threads, idle or not, would be so many more
            // for the process to end when the window closes.
#ifdef __unix__
            const bool quiet = asked == "auto" && std::getenv("LP_NUM_THREADS") == nullptr;
            if (quiet) setenv("LP_NUM_THREADS", "0", 1);
#endif
            r = acceleratedRenderer(w);
#ifdef __unix__
            if (quiet) unsetenv("LP_NUM_THREADS");
#endif
            if (r != nullptr) facts = rendererFacts(r);
        }
        choice = choosePresenter(asked, facts, options.rendererFromSettings);
        if (choice.kind == PresenterKind::Gpu) presenter = makeGpuPresenter(w, r, shape);
        if (choice.kind == PresenterKind::Cpu && r != nullptr) SDL_DestroyRenderer(r);
        if (presenter == nullptr) {
            presenter = makeCpuPresenter(w, shape);
            if (presenter != nullptr && choice.kind == PresenterKind::Gpu)
                choice = {PresenterKind::Cpu, "no GPU texture"};
        }
        if (presenter == nullptr) {
            // No window surface either: any renderer SDL has.
            SDL_Renderer* any = SDL_CreateRenderer(w, -1, 0);
            if (any != nullptr) presenter = makeGpuPresenter(w, any, shape);
            choice = {PresenterKind::Gpu, "no window surface"};
        }
        if (presenter == nullptr) noDisplay("renderer");
    }
    presenter->setOverlay(overlay);
    the.overlay = overlay;
    the.kind = choice.kind;
    desktopPresenterChoice = presenterLine(choice);
    if (options.verbose) platformWriteNote(("dovu: renderer: " + desktopPresenterChoice).c_str());
}

}  // namespace

void openWindow(const PictureOverlay& overlay) {
    SDL_SetHint(SDL_HINT_RENDER_VSYNC, "0");
    if (SDL_Init(SDL_INIT_VIDEO) != 0) noDisplay("video");
    // With no display SDL falls back to drawing into memory, where nobody
    // could see the game or end it. That is only wanted when asked for.
    const std::string driver = SDL_GetCurrentVideoDriver();
    const char* asked = SDL_getenv("SDL_VIDEODRIVER");
    if ((driver == "offscreen" || driver == "dummy") && (asked == nullptr || driver != asked)) {
        SDL_SetError("no display found");
        noDisplay("video");
    }
    // The CPU presenter writes into the window's own pixels; without this
    // SDL would copy them through an OpenGL texture each frame, the dearest
    // part of a present where OpenGL runs in software. Only where the video
    // driver has window pixels of its own: elsewhere that texture is the
    // only way SDL has to a window surface.
    if (driver == "x11" || driver == "windows") SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    // Without pads the game is still whole; their absence is no error.
    SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER);

    const bool vga = vgaAspect();
    SDL_Rect area{0, 0, 640, 480};
    if (SDL_GetDisplayUsableBounds(0, &area) != 0) SDL_GetDisplayBounds(0, &area);
    const int multiple = defaultWindowMultiple(area.w, area.h, vga);
    // The settings' size first, then the size it had when dovu last ended,
    // then the largest whole multiple that fits.
    std::string stateProblem;
    const std::optional<WindowState> last = readWindowState(windowStatePath(), stateProblem);
    if (!stateProblem.empty())
        platformWriteNote(
            ("dovu: " + stateProblem + "; the window opens at its usual size").c_str());
    int width = BASE_WINDOW_WIDTH * multiple;
    int height = baseWindowHeight(vga) * multiple;
    if (config.windowWidth && config.windowHeight) {
        width = *config.windowWidth;
        height = *config.windowHeight;
    } else if (last) {
        width = last->width;
        height = last->height;
    }
    if (options.integerScale) {
        // Whole multiples of a 5:6 pixel rarely make the window's shape: the
        // window takes the picture's, with no border round it.
        const ScreenLayout fit = layoutScreen(width, height, vga, true);
        width = fit.picture.w;
        height = fit.picture.h;
    }
    the.windowedWidth = width;
    the.windowedHeight = height;
    Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
    // Made fullscreen once it is open, so that it is done the same way as
    // Alt+Enter does it.
    const bool startFullscreen =
        options.fullscreen || config.fullscreen.value_or(last && last->fullscreen);
    the.window = SDL_CreateWindow("dovu", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width,
                                  height, flags);
    if (the.window == nullptr) noDisplay("window");
    SDL_SetWindowMinimumSize(the.window, BASE_WINDOW_WIDTH, baseWindowHeight(vga));
    choosePresenterFor(the.window, overlay);
    if (startFullscreen) toggleFullscreen();
    // The original never shows the pointer; nor does the window.
    SDL_ShowCursor(SDL_DISABLE);
    drawPicture(true);
}

void drawPicture(bool everything) {
    paletteToArgb(the.paletteArgb);
    the.lastTimes = PresentTimes{};
    the.presenter->show(machine.display.data(), the.paletteArgb, everything, the.lastTimes);
}

PresentTimes lastPresentTimes() { return the.lastTimes; }

bool windowHasFocus() {
    return the.window != nullptr && (SDL_GetWindowFlags(the.window) & SDL_WINDOW_INPUT_FOCUS) != 0;
}

void toggleFullscreen() {
    const bool full = isFullscreen();
    if (the.ownFullscreen || (!full && windowWithoutManager(the.window)))
        setOwnFullscreen(!full);
    else
        SDL_SetWindowFullscreen(the.window, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
    the.presenter->windowChanged();
}

void windowResized(int width, int height) {
    if (!isFullscreen()) {
        the.windowedWidth = width;
        the.windowedHeight = height;
    }
    the.presenter->windowChanged();
}

void windowTexturesLost() { the.presenter->texturesLost(); }

void hideWindow() {
    if (the.window == nullptr) return;
    if (the.windowedWidth > 0 && the.windowedHeight > 0 &&
        !writeWindowState(windowStatePath(),
                          {the.windowedWidth, the.windowedHeight, isFullscreen()}))
        platformWriteNote(
            ("dovu: cannot remember the window in " + windowStatePath().string()).c_str());
    SDL_HideWindow(the.window);
}

void destroyWindow() {
    the.presenter.reset();
    if (the.window != nullptr) SDL_DestroyWindow(the.window);
    the.window = nullptr;
}

void desktopWindowSize(int& width, int& height) {
    width = 0;
    height = 0;
    if (the.window != nullptr) SDL_GetWindowSize(the.window, &width, &height);
}

// ---- The menu's changes to the running window (menu_host.cpp).

bool windowIsFullscreen() { return the.window != nullptr && isFullscreen(); }

void windowedSize(int& width, int& height) {
    width = the.windowedWidth;
    height = the.windowedHeight;
}

int largestWindowMultiple(bool vgaAspect) {
    SDL_Rect area{0, 0, 640, 480};
    if (SDL_GetDisplayUsableBounds(0, &area) != 0) SDL_GetDisplayBounds(0, &area);
    return defaultWindowMultiple(area.w, area.h, vgaAspect);
}

void resizeWindow(int width, int height) {
    if (the.window == nullptr || isFullscreen()) return;
    SDL_SetWindowSize(the.window, width, height);
    SDL_GetWindowSize(the.window, &the.windowedWidth, &the.windowedHeight);
    the.presenter->windowChanged();
}

void rebuildPresenter() {
    if (the.window == nullptr) return;
    const bool focused = windowHasFocus();
    the.presenter.reset();
    // OpenGL for a window that had none makes SDL make the window anew
    // (on X11 a new window), which must have the keyboard back.
    choosePresenterFor(the.window, the.overlay);
    SDL_SetWindowMinimumSize(the.window, BASE_WINDOW_WIDTH, baseWindowHeight(vgaAspect()));
    if (focused) {
        SDL_RaiseWindow(the.window);
        SDL_SetWindowInputFocus(the.window);
    }
    drawPicture(true);
}

bool windowToMenu(int windowX, int windowY, int& menuX, int& menuY) {
    if (the.window == nullptr) return false;
    int w = 0;
    int h = 0;
    SDL_GetWindowSize(the.window, &w, &h);
    const PixelRect p = layoutScreen(w, h, vgaAspect(), options.integerScale).picture;
    if (p.w <= 0 || p.h <= 0) return false;
    if (the.kind == PresenterKind::Gpu) {
        // The overlay is drawn into the 320 x 200 frame, scaled with it.
        menuX = (windowX - p.x) * DISPLAY_WIDTH / p.w;
        menuY = (windowY - p.y) * DISPLAY_HEIGHT / p.h;
    } else {
        // Whole blocks of window pixels, the menu's 320 x 200 in the middle.
        const int scale = std::max(1, std::min(p.w / DISPLAY_WIDTH, p.h / DISPLAY_HEIGHT));
        const int x0 = p.x + (p.w - DISPLAY_WIDTH * scale) / 2;
        const int y0 = p.y + (p.h - DISPLAY_HEIGHT * scale) / 2;
        if (windowX < x0 || windowY < y0) return false;
        menuX = (windowX - x0) / scale;
        menuY = (windowY - y0) / scale;
    }
    return menuX >= 0 && menuY >= 0 && menuX < DISPLAY_WIDTH && menuY < DISPLAY_HEIGHT;
}
