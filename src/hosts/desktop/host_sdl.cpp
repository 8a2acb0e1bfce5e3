// The desktop host: the game in a window, through SDL2.
//
// Everything the PC gave the game is stood in for here: the window shows
// display memory through the palette registers (a presenter makes the
// picture, see presenter.h), SDL's key positions become
// the set-1 bytes a PC keyboard sends, the mouse buttons become the driver's
// button word, and gamepads type on the players' keys. Input is pumped only
// at frame starts and in the final wait, and goes through the session, so a
// --record of a live run plays back headless to the same end.
#include "hosts/desktop/host_sdl.h"

#include <SDL.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#ifdef __linux__
#include <sys/prctl.h>
#include <time.h>

#include <cerrno>
#endif

#include "core/game_state.h"
#include "core/stops.h"
#include "game/game.h"
#include "hosts/desktop/key_bindings.h"
#include "hosts/desktop/overlay.h"
#include "hosts/desktop/pads.h"
#include "hosts/desktop/presenter.h"
#include "hosts/desktop/renderer_choice.h"
#include "hosts/desktop/scaling.h"
#include "hosts/desktop/scancodes.h"
#include "hosts/desktop/screenshot.h"
#include "hosts/desktop/sound_sdl.h"
#include "hosts/desktop/window_manager.h"
#include "input/input.h"
#include "machine/host_hooks.h"
#include "machine/machine.h"
#include "settings/config.h"
#include "run/hosts.h"
#include "run/options.h"
#include "run/saved_game.h"
#include "run/session.h"

std::vector<DesktopFrameTiming>* desktopFrameLog = nullptr;
bool desktopSdlBaseline = false;
void (*desktopFrameHook)() = nullptr;
std::string desktopPresenterTitle;

std::int64_t desktopClockNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

namespace {

using Clock = std::chrono::steady_clock;

// Screenshots go where the player started dovu, not into --data's
// directory, which main() has made current by the time a key is pressed.
// Taken before main runs.
std::filesystem::path currentDirectory() {
    std::error_code error;
    std::filesystem::path here = std::filesystem::current_path(error);
    return error ? std::filesystem::path(".") : here;
}
const std::filesystem::path launchDirectory = currentDirectory();

SDL_Window* window = nullptr;
std::unique_ptr<Presenter> presenter;
PresentTimes lastTimes;

std::array<std::uint32_t, 256> paletteArgb{};

bool focused = false;
std::array<bool, SDL_NUM_SCANCODES> keyHeld{};      // make sent, break owed
std::array<bool, SDL_NUM_SCANCODES> hostKeyHeld{};  // pressed as a host key, not passed on
std::uint16_t mouseHeld = 0;                        // real buttons, as the driver's word
std::uint16_t lastWord = 0;                         // the word last handed to the session

// The player's keys, as the keys of the game's own that they stand for.
KeyTranslation keyTranslation = translateKeys(GAME_KEYS);
OverlayText overlayWords = overlayText(GAME_KEYS);

// The window's size while it is not fullscreen, remembered at the end.
int windowedWidth = 0;
int windowedHeight = 0;

// The host's own screens over the game; the game never hears of them.
JoinLineFade joinFade;
bool helpShown = false;
bool confirmingEnd = false;
bool paused = false;
// The network match's line (who, round trip, input delay); empty otherwise.
std::string statusLine;
bool overlayChanged = false;  // drawn again at once while no frame comes
std::uint16_t endChosen = 0;  // 1 once the player said yes: the left button

// A click that brings the window to the front is the window manager's, not
// the player's move in the game: it and its release never reach the game.
constexpr Uint32 FOCUS_CLICK_MS = 250;
Uint32 focusGainedAt = 0;
std::uint16_t swallowedButtons = 0;

struct Pad {
    SDL_GameController* controller = nullptr;
    SDL_JoystickID id = -1;
    PadIntent sent;
    bool pauseHeld = false;
};
std::array<Pad, 2> pads{};  // pads[0] plays player 1, pads[1] player 2

// Pacing: frame n is due at epoch + n periods; measured from one epoch, not
// from the last frame, so lateness never adds up.
Clock::time_point epoch;
std::int64_t deadlineIndex = 0;
int fps = FRAMES_PER_SECOND;
// The spin is at most a tenth of a millisecond a frame: at 70 frames a
// second, at most 0.7 % of a core. A sleep that wakes later than that is
// the scheduler's doing, which no spin can make up for.
constexpr std::chrono::nanoseconds MIN_SPIN{20'000};
constexpr std::chrono::nanoseconds MAX_SPIN{100'000};
std::chrono::nanoseconds spinMargin{60'000};  // how early the sleep ends
std::chrono::nanoseconds oversleepAverage{0};

// ---------------------------------------------------------------- picture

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

// The display through the palette as it stands into the window. With
// `everything`, the window's pixels were lost and all of it is drawn again.
void drawPicture(bool everything = false) {
    paletteToArgb(paletteArgb);
    lastTimes = PresentTimes{};
    presenter->show(machine.display.data(), paletteArgb, everything, lastTimes);
}

OverlayView overlayView() {
    OverlayView view;
    view.text = &overlayWords;
    view.joinLineAlpha = config.joinLine ? joinFade.alpha() : 0;
    view.player1Waiting = joinFade.player1Waiting();
    view.player2Waiting = joinFade.player2Waiting();
    view.helpCard = helpShown;
    view.confirmEnd = confirmingEnd;
    view.paused = paused;
    view.statusLine = statusLine;
    return view;
}

bool overlayVisible() {
    const OverlayView view = overlayView();
    return view.joinLineAlpha > 0 || view.helpCard || view.confirmEnd || view.paused ||
           !view.statusLine.empty();
}

void drawOverlayInto(std::uint32_t* pixels, int width, int height, int pitch, int scale,
                     std::uint32_t ink) {
    drawOverlay(pixels, width, height, pitch, scale, overlayView(), ink);
}

// Fullscreen done by the host where no window manager would (see
// window_manager.h): the window's place before it, to go back to.
bool ownFullscreen = false;
SDL_Rect beforeOwnFullscreen{};

bool isFullscreen() {
    return ownFullscreen || (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
}

void setOwnFullscreen(bool full) {
    if (full) {
        SDL_GetWindowPosition(window, &beforeOwnFullscreen.x, &beforeOwnFullscreen.y);
        SDL_GetWindowSize(window, &beforeOwnFullscreen.w, &beforeOwnFullscreen.h);
        SDL_Rect screen{0, 0, 0, 0};
        SDL_GetDisplayBounds(SDL_GetWindowDisplayIndex(window), &screen);
        SDL_SetWindowBordered(window, SDL_FALSE);
        SDL_SetWindowPosition(window, screen.x, screen.y);
        SDL_SetWindowSize(window, screen.w, screen.h);
    } else {
        SDL_SetWindowBordered(window, SDL_TRUE);
        SDL_SetWindowSize(window, beforeOwnFullscreen.w, beforeOwnFullscreen.h);
        SDL_SetWindowPosition(window, beforeOwnFullscreen.x, beforeOwnFullscreen.y);
    }
    ownFullscreen = full;
}

void toggleFullscreen() {
    const bool full = isFullscreen();
    if (ownFullscreen || (!full && windowWithoutManager(window)))
        setOwnFullscreen(!full);
    else
        SDL_SetWindowFullscreen(window, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
    presenter->windowChanged();
}

void takeScreenshot() {
    const std::filesystem::path saved = saveScreenshot(launchDirectory);
    std::string line;
    if (saved.empty()) {
        line = "dovu: cannot write a screenshot into " + launchDirectory.string();
        sessionOutputFailed();
    } else
        line = "dovu: screenshot " + saved.string() + " (and " + saved.stem().string() +
               "-4x3.png at 1600x1200)";
    platformWriteNote(line.c_str());
}

// ---------------------------------------------------------------- input

void sendBytes(const std::uint8_t* bytes, int count) {
    for (int i = 0; i < count; ++i) sessionKeyboardByte(bytes[i]);
}

void sendKey(int usage, bool press) {
    const int as = usage >= 0 && usage < HID_USAGE_COUNT ? keyTranslation[usage] : usage;
    if (as == NO_KEY) return;
    std::array<std::uint8_t, MAX_KEY_BYTES> bytes{};
    sendBytes(bytes.data(), set1Bytes(as, press, bytes));
}

void sendPad(int slot, const PadIntent& now) {
    const int player = padPlayer(config.pad, slot + 1);
    if (player == 0) return;
    std::vector<std::uint8_t> bytes;
    padKeyBytes(player, now, pads[slot].sent, bytes);
    sendBytes(bytes.data(), static_cast<int>(bytes.size()));
}

// F5 saves the game and F9 loads that save, between frames and only while
// the game goes on. A load lets go of every key first: the keys held in the
// saved game are the saved game's, and the keyboard here starts afresh.
void quickSave() {
    if (!sessionGameGoing()) return;
    const std::string path = stateFilePath("quicksave.dovusave");
    if (path.empty()) {
        platformWriteNote("dovu: no place for saves (set XDG_STATE_HOME or HOME)");
        sessionOutputFailed();
    } else {
        sessionSaveGame(path);
    }
}

void quickLoad() {
    if (!sessionGameGoing()) return;
    const std::string path = stateFilePath("quicksave.dovusave");
    if (path.empty() || !sessionLoadGame(path)) return;
    keyHeld.fill(false);
    mouseHeld = 0;
    lastWord = machine.mouseButtons;
}

// F1, F5, F9, F11, F12, M, Esc, Pause and Alt+Enter belong to the host, and
// Enter while the host asks whether to end; the game never sees them, nor
// their repeats and releases. The game's rules read none of these keys.
bool isHostKey(const SDL_Keysym& key) {
    switch (key.scancode) {
        case SDL_SCANCODE_F1:
        case SDL_SCANCODE_F5:
        case SDL_SCANCODE_F9:
        case SDL_SCANCODE_F11:
        case SDL_SCANCODE_F12:
        case SDL_SCANCODE_M:
        case SDL_SCANCODE_ESCAPE:
        case SDL_SCANCODE_PAUSE: return true;
        case SDL_SCANCODE_RETURN:
        case SDL_SCANCODE_KP_ENTER: return confirmingEnd || (key.mod & KMOD_ALT) != 0;
        default: return false;
    }
}

void hostKey(const SDL_Keysym& key) {
    overlayChanged = true;
    switch (key.scancode) {
        case SDL_SCANCODE_F1: helpShown = !helpShown; break;
        case SDL_SCANCODE_F5: quickSave(); break;
        case SDL_SCANCODE_F9: quickLoad(); break;
        case SDL_SCANCODE_F12: takeScreenshot(); break;
        case SDL_SCANCODE_M: toggleSoundMute(); break;
        case SDL_SCANCODE_PAUSE: paused = !paused; break;
        case SDL_SCANCODE_ESCAPE: confirmingEnd = !confirmingEnd; break;
        case SDL_SCANCODE_RETURN:
        case SDL_SCANCODE_KP_ENTER:
            if (confirmingEnd && (key.mod & KMOD_ALT) == 0) {
                // Yes ends as the left button does, through the rules' own
                // end, so a recording of it plays back to the same end.
                confirmingEnd = false;
                paused = false;
                endChosen = 1;
            } else {
                toggleFullscreen();
            }
            break;
        default: toggleFullscreen(); break;
    }
}

void keyDown(const SDL_KeyboardEvent& key) {
    const int usage = key.keysym.scancode;
    if (usage < 0 || usage >= SDL_NUM_SCANCODES) return;
    if (key.repeat == 0 && isHostKey(key.keysym)) {
        hostKeyHeld[usage] = true;
        hostKey(key.keysym);
        return;
    }
    if (hostKeyHeld[usage]) return;
    // A make for the press and another for every auto-repeat, as the PC's
    // keyboard sends them.
    sendKey(usage, true);
    keyHeld[usage] = true;
}

void keyUp(const SDL_KeyboardEvent& key) {
    const int usage = key.keysym.scancode;
    if (usage < 0 || usage >= SDL_NUM_SCANCODES) return;
    if (hostKeyHeld[usage]) {
        hostKeyHeld[usage] = false;
        return;
    }
    if (!keyHeld[usage]) return;
    sendKey(usage, false);
    keyHeld[usage] = false;
}

// A key let go in another window never sends its release here, so on focus
// loss every key still held is released at once, pads' keys included.
void releaseEverything() {
    for (int usage = 0; usage < SDL_NUM_SCANCODES; ++usage) {
        if (!keyHeld[usage]) continue;
        sendKey(usage, false);
        keyHeld[usage] = false;
    }
    hostKeyHeld.fill(false);
    for (int slot = 0; slot < 2; ++slot)
        if (pads[slot].controller != nullptr) sendPad(slot, PadIntent{});
}

std::uint16_t buttonBit(Uint8 button) {
    switch (button) {
        case SDL_BUTTON_LEFT: return 1;
        case SDL_BUTTON_RIGHT: return 2;
        case SDL_BUTTON_MIDDLE: return 4;
        default: return 0;
    }
}

void padAdded(int deviceIndex) {
    for (Pad& pad : pads) {
        if (pad.controller != nullptr) continue;
        pad.controller = SDL_GameControllerOpen(deviceIndex);
        if (pad.controller == nullptr) return;
        pad.id = SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(pad.controller));
        pad.sent = PadIntent{};
        return;
    }
}

void padRemoved(SDL_JoystickID id) {
    for (int slot = 0; slot < 2; ++slot) {
        if (pads[slot].controller == nullptr || pads[slot].id != id) continue;
        sendPad(slot, PadIntent{});
        SDL_GameControllerClose(pads[slot].controller);
        pads[slot] = Pad{};
    }
}

// The pads' state now; while the window is not in front they hold nothing.
bool readPads() {
    bool back = false;
    for (int slot = 0; slot < 2; ++slot) {
        SDL_GameController* c = pads[slot].controller;
        if (c == nullptr) continue;
        PadIntent intent;
        if (focused) {
            auto button = [c](SDL_GameControllerButton b) {
                return SDL_GameControllerGetButton(c, b) != 0;
            };
            intent = padIntent(PadControls{
                button(SDL_CONTROLLER_BUTTON_DPAD_UP), button(SDL_CONTROLLER_BUTTON_DPAD_DOWN),
                button(SDL_CONTROLLER_BUTTON_DPAD_LEFT), button(SDL_CONTROLLER_BUTTON_DPAD_RIGHT),
                button(SDL_CONTROLLER_BUTTON_A), button(SDL_CONTROLLER_BUTTON_START),
                button(SDL_CONTROLLER_BUTTON_BACK),
                SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_LEFTX),
                SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_LEFTY)});
        }
        sendPad(slot, intent);
        back = back || intent.back;
        // Y pauses and plays on, as the Pause key does.
        const bool pause = focused && SDL_GameControllerGetButton(c, SDL_CONTROLLER_BUTTON_Y) != 0;
        if (pause && !pads[slot].pauseHeld) {
            paused = !paused;
            overlayChanged = true;
        }
        pads[slot].pauseHeld = pause;
    }
    return back;
}

void sendMouseWord(bool padBack) {
    const auto word = static_cast<std::uint16_t>(mouseHeld | endChosen | (padBack ? 1 : 0));
    // Only changes of the real devices go in, so a --play script's mouse
    // events are not overwritten by a mouse that nobody touched.
    if (word == lastWord) return;
    lastWord = word;
    sessionMouseButtons(word);
}

// Closing the window is the normal end, without the wait for the button;
// the game as it stands is kept as the automatic save.
[[noreturn]] void windowClosed() { sessionEndNow(0); }

// Handles every waiting event; true when the window needs drawing again.
bool pumpEvents() {
    bool redraw = false;
    SDL_Event event;
    while (SDL_PollEvent(&event) != 0) {
        switch (event.type) {
            case SDL_QUIT: windowClosed();
            case SDL_KEYDOWN: keyDown(event.key); break;
            case SDL_KEYUP: keyUp(event.key); break;
            case SDL_MOUSEBUTTONDOWN: {
                const std::uint16_t bit = buttonBit(event.button.button);
                if (!focused || event.button.timestamp - focusGainedAt < FOCUS_CLICK_MS) {
                    swallowedButtons = static_cast<std::uint16_t>(swallowedButtons | bit);
                    break;
                }
                mouseHeld = static_cast<std::uint16_t>(mouseHeld | bit);
                sendMouseWord(false);
                break;
            }
            case SDL_MOUSEBUTTONUP: {
                const std::uint16_t bit = buttonBit(event.button.button);
                if ((swallowedButtons & bit) != 0) {
                    swallowedButtons = static_cast<std::uint16_t>(swallowedButtons & ~bit);
                    break;
                }
                mouseHeld = static_cast<std::uint16_t>(mouseHeld & ~bit);
                sendMouseWord(false);
                break;
            }
            case SDL_CONTROLLERDEVICEADDED: padAdded(event.cdevice.which); break;
            case SDL_CONTROLLERDEVICEREMOVED: padRemoved(event.cdevice.which); break;
            case SDL_RENDER_TARGETS_RESET:
            case SDL_RENDER_DEVICE_RESET:
                presenter->texturesLost();
                redraw = true;
                break;
            case SDL_WINDOWEVENT:
                switch (event.window.event) {
                    case SDL_WINDOWEVENT_FOCUS_GAINED:
                        focused = true;
                        focusGainedAt = event.window.timestamp;
                        break;
                    case SDL_WINDOWEVENT_FOCUS_LOST:
                        focused = false;
                        releaseEverything();
                        if (config.pauseOnFocusLoss && !paused) {
                            paused = true;
                            overlayChanged = true;
                        }
                        break;
                    case SDL_WINDOWEVENT_SIZE_CHANGED:
                        if (!isFullscreen()) {
                            windowedWidth = event.window.data1;
                            windowedHeight = event.window.data2;
                        }
                        presenter->windowChanged();
                        redraw = true;
                        break;
                    case SDL_WINDOWEVENT_EXPOSED: redraw = true; break;
                    default: break;
                }
                break;
            default: break;
        }
    }
    return redraw;
}

void deliverInput() {
    pumpEvents();
    sendMouseWord(readPads());
}

// ---------------------------------------------------------------- pacing

// Sleeps until `until` on the high-resolution timer: on Linux an absolute
// clock_nanosleep on CLOCK_MONOTONIC, the clock steady_clock reads, so an
// interrupted sleep goes on to the same moment and no time is lost working
// out how long to sleep.
void sleepUntil(Clock::time_point until) {
#if defined(__linux__)
    const auto since = until.time_since_epoch();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since);
    timespec at{};
    at.tv_sec = static_cast<time_t>(seconds.count());
    at.tv_nsec = static_cast<long>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(since - seconds).count());
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {
    }
#else
    std::this_thread::sleep_until(until);
#endif
}

// Sleeps to shortly before the deadline, then spins the last stretch: the
// sleep alone wakes up a little late, the spin alone would burn a core. The
// margin follows how late sleeps have woken lately, twice the average plus
// a little, within MIN_SPIN and MAX_SPIN. Returns how long it slept and spun.
struct Wait {
    std::int64_t sleptNs = 0;
    std::int64_t spunNs = 0;
};

Wait waitForDeadline() {
    if (fps <= 0) return {};
    ++deadlineIndex;
    const Clock::time_point deadline =
        epoch + std::chrono::nanoseconds(deadlineIndex * 1'000'000'000LL / fps);
    Clock::time_point now = Clock::now();
    if (now - deadline > std::chrono::milliseconds(100)) {
        // Far behind (the window was dragged, the machine stalled): start
        // afresh instead of racing through the missed frames.
        epoch = now;
        deadlineIndex = 0;
        return {};
    }
    const Clock::time_point wakeAt = deadline - spinMargin;
    Wait wait;
    if (now < wakeAt) {
        const Clock::time_point sleptFrom = now;
        sleepUntil(wakeAt);
        now = Clock::now();
        wait.sleptNs =
            std::chrono::duration_cast<std::chrono::nanoseconds>(now - sleptFrom).count();
        const auto late = std::chrono::duration_cast<std::chrono::nanoseconds>(now - wakeAt);
        oversleepAverage += (std::min(late, MAX_SPIN) - oversleepAverage) / 16;
        spinMargin =
            std::clamp(oversleepAverage * 2 + std::chrono::nanoseconds(10'000), MIN_SPIN, MAX_SPIN);
    }
    const Clock::time_point spinFrom = now;
    while (now < deadline) now = Clock::now();
    wait.spunNs = std::chrono::duration_cast<std::chrono::nanoseconds>(now - spinFrom).count();
    return wait;
}

// ---------------------------------------------------------------- hooks

// The frame loop stands still here, before the frame begins, so the game
// never sees the pause: only keys let go meanwhile, in the next frame.
void holdWhilePaused() {
    drawPicture(true);
    overlayChanged = false;
    while (paused) {
        SDL_WaitEventTimeout(nullptr, 10);
        const bool redraw = pumpEvents();
        sendMouseWord(readPads());
        if (redraw || !paused || overlayChanged) drawPicture(true);
        overlayChanged = false;
    }
    // Pacing starts afresh, rather than racing to catch up.
    epoch = Clock::now();
    deadlineIndex = 0;
}

void frameStart() {
    deliverInput();
    if (paused) holdWhilePaused();
    sessionFrameStart();
}

void showFrame() {
    joinFade.frameShown(game.playerState[1] == 1, game.playerState[2] == 1);
    drawPicture();
    overlayChanged = false;
    const std::int64_t shownAt = desktopClockNs();
    soundFrameShown();
    sessionFrameShown();
    const Wait wait = waitForDeadline();
    if (desktopFrameLog != nullptr)
        desktopFrameLog->push_back({lastTimes.scaleNs, lastTimes.presentNs, wait.sleptNs,
                                    wait.spunNs, shownAt, desktopClockNs()});
    if (desktopFrameHook != nullptr) desktopFrameHook();
}

void idle() {
    sessionCheckStop();
    const bool redraw = pumpEvents();
    sendMouseWord(readPads());
    if (redraw || overlayChanged) drawPicture(true);
    overlayChanged = false;
    SDL_WaitEventTimeout(nullptr, 10);
}

// What the run leaves behind is written first; then the window goes at
// once, and SDL's own teardown (the GL driver's threads, the pads' and
// D-Bus's) has a fifth of a second before the process ends without it, so a
// closed window never holds up the end, however busy the machine.
// Written only by a window that opened, so a failed start forgets nothing.
void rememberWindow() {
    if (window == nullptr || windowedWidth <= 0 || windowedHeight <= 0) return;
    const bool full = isFullscreen();
    if (!writeWindowState(windowStatePath(), {windowedWidth, windowedHeight, full}))
        platformWriteNote(
            ("dovu: cannot remember the window in " + windowStatePath().string()).c_str());
}

void beforeExit(int exitCode) {
    const int end = sessionFinish(exitCode);
    rememberWindow();
    if (window != nullptr) SDL_HideWindow(window);
    std::fflush(nullptr);
    std::thread([end] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        std::fflush(nullptr);
        std::_Exit(end);
    }).detach();
    stopSound();
    for (Pad& pad : pads)
        if (pad.controller != nullptr) SDL_GameControllerClose(pad.controller);
    presenter.reset();
    if (window != nullptr) SDL_DestroyWindow(window);
    SDL_Quit();
    if (end != exitCode) std::exit(end);
}

// The accelerated renderer SDL would use for the window, or nullptr.
SDL_Renderer* acceleratedRenderer() {
    SDL_Renderer* r =
        SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_TARGETTEXTURE);
    return r != nullptr ? r : SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED);
}

// --renderer, or auto's choice: the GPU presenter on a hardware renderer,
// the CPU presenter otherwise, and whichever can be had when the other
// cannot. The window's title says which and why.
void choosePresenterFor(SDL_Window* w) {
    const PictureShape shape{vgaAspect(), options.integerScale};
    PresenterChoice choice{PresenterKind::Cpu, "--renderer cpu"};
    if (desktopSdlBaseline) {
        // The host as it was: SDL's choice, any renderer at all after that.
        SDL_Renderer* r = acceleratedRenderer();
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
            r = acceleratedRenderer();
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
    presenter->setOverlay({overlayVisible, drawOverlayInto, OVERLAY_INK & 0xFFFFFFU});
    desktopPresenterTitle = windowTitle(choice);
    SDL_SetWindowTitle(w, desktopPresenterTitle.c_str());
}

void openWindow() {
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
    const std::optional<WindowState> last = readWindowState(windowStatePath());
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
    windowedWidth = width;
    windowedHeight = height;
    Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
    // Made fullscreen once it is open, so that it is done the same way as
    // Alt+Enter does it.
    const bool startFullscreen =
        options.fullscreen || config.fullscreen.value_or(last && last->fullscreen);
    window = SDL_CreateWindow("dovu", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height,
                              flags);
    if (window == nullptr) noDisplay("window");
    SDL_SetWindowMinimumSize(window, BASE_WINDOW_WIDTH, baseWindowHeight(vga));
    choosePresenterFor(window);
    if (startFullscreen) toggleFullscreen();
    // The original never shows the pointer; nor does the window.
    SDL_ShowCursor(SDL_DISABLE);
    focused = (SDL_GetWindowFlags(window) & SDL_WINDOW_INPUT_FOCUS) != 0;
    drawPicture(true);
}

// A network match plays its frames itself; the window lends it these.
const NetWindow netWindow = {deliverInput, [] { drawPicture(); },
                             [](const char* title) { SDL_SetWindowTitle(window, title); },
                             [](const char* line) { statusLine = line; }};

}  // namespace

void desktopWindowSize(int& width, int& height) {
    width = 0;
    height = 0;
    if (window != nullptr) SDL_GetWindowSize(window, &width, &height);
}

void runDesktopHost() {
#ifdef __linux__
    // Sleeps end within microseconds of their time rather than the default
    // 50 us slack, which keeps the spin at the end of each frame short.
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
#endif
    fps = options.fps.value_or(FRAMES_PER_SECOND);
    options.autosaveFile = stateFilePath("autosave.dovusave");
    // The session's own handlers end the run between frames, outputs whole;
    // set before any SDL subsystem starts, since each may install SDL's.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    keyTranslation = translateKeys(config.keys);
    overlayWords = overlayText(config.keys, config.pad);
    startSound();
    openWindow();
    if (options.netHost || !options.netJoin.empty()) {
        // The host plays player 1, the joiner player 2.
        useNetworkJoinLines(overlayWords, config.keys, options.netHost ? 1 : 2);
        hostHooks.idle = idle;
        hostHooks.beforeExit = beforeExit;
        runNetHost(&netWindow);
    }
    hostHooks.showFrame = showFrame;
    hostHooks.frameStart = frameStart;
    hostHooks.idle = idle;
    hostHooks.beforeExit = beforeExit;
    epoch = Clock::now();
    deadlineIndex = 0;
    sessionPlayGame();
}
