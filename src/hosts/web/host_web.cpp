// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

// The browser host: a canvas for the display, the page's keyboard and mouse
// events for the PC's devices, and the page's animation frames for the loop.
// The browser owns the event loop, so the game runs in pieces (game.h): each
// animation frame runs the frames that are due, one playFrame() each.
//
// The page (web/index.html) provides Module.canvas, Module.onGameEnded,
// Module.onAskToEnd, Module.onNote, Module.onResumable, Module.onPaused and
// Module.onMuted; for watching a recording, Module.onWatching and
// Module.onWatchLine, and the canvas #timeline.
#include <emscripten.h>
#include <emscripten/html5.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/game_state.h"
#include "game/game.h"
#include "game/game_memory.h"
#include "hosts/convert.h"
#include "hosts/focus_click.h"
#include "hosts/watch.h"
#include "hosts/web/web_keys.h"
#include "hosts/web/web_sound.h"
#include "machine/host_hooks.h"
#include "machine/machine.h"
#include "run/digest.h"
#include "run/options.h"
#include "run/saved_game.h"
#include "run/script.h"

namespace {

// The VGA's refresh rate in mode 13h. The original ran as fast as the PC
// could and every rule counts frames, so the browser gives it this steady
// pace instead of whatever rate the display runs at.
constexpr double FRAME_MS = 1000.0 / FRAMES_PER_SECOND;
// A tab that was hidden comes back with a long gap: the game resumes rather
// than racing through the frames it missed.
constexpr double MOST_BEHIND_MS = 8 * FRAME_MS;

// Input in arrival order, delivered at the next frame start.
struct Input {
    bool isMouse;
    std::uint16_t value;  // a keyboard byte, or the button word
};

std::vector<Input> pending;

// Keys down now, by make code, and by make code + 128 for those sent after
// E0h, so that losing the focus can release them.
std::array<bool, 256> held{};

std::array<std::uint32_t, DISPLAY_BYTES> rgba{};
bool frameWaiting = false;
double lastTime = 0.0;
double behindMs = 0.0;
bool running = false;
std::uint32_t framesRun = 0;
// The page's clock time spent in the game's frames and in putting their
// pictures on the canvas, for the page to read its frame time off. Only the
// host keeps time; the game never sees it.
double frameMs = 0.0;
double pictureMs = 0.0;
std::uint32_t picturesShown = 0;

// ---------------------------------------------------------------- watching
//
// A recording opened or dropped on the page plays in the viewer
// (hosts/watch.h) in place of the game: the page's keys are the viewer's,
// and the timeline is drawn into a canvas of its own under the game's, so
// the game's picture and display memory never hold it. The game is put
// back as the page first began it, a whole snapshot taken then, since a
// recording starts from the game's beginning.
Watch watch;
bool watching = false;
GameSnapshot beginning;
// The timeline canvas: 640 x 28 at two pixels a unit, the track on rows
// 16..23, the marks above it from row 4, the cursor from row 2 to 25.
constexpr int TIMELINE_WIDTH = 640;
constexpr int TIMELINE_HEIGHT = 28;
constexpr int TIMELINE_SCALE = 2;
constexpr TimelineTrack TIMELINE_TRACK{8, TIMELINE_WIDTH - 9, 16, 23};
std::array<std::uint32_t, TIMELINE_WIDTH * TIMELINE_HEIGHT> timelinePixels{};
std::string watchLineShown;

EM_JS(void, webShowPicture, (const std::uint8_t* pixels, int width, int height), {
    if (!Module.dovuContext) Module.dovuContext = Module.canvas.getContext('2d');
    const bytes = new Uint8ClampedArray(HEAPU8.buffer, pixels, width * height * 4);
    Module.dovuContext.putImageData(new ImageData(bytes, width, height), 0, 0);
});

EM_JS(void, webShowTimeline, (const std::uint8_t* pixels, int width, int height), {
    const canvas = document.getElementById('timeline');
    if (!canvas) return;
    const bytes = new Uint8ClampedArray(HEAPU8.buffer, pixels, width * height * 4);
    canvas.getContext('2d').putImageData(new ImageData(bytes, width, height), 0, 0);
});

EM_JS(void, webTellPageWatching, (int frames, int marks), {
    if (Module.onWatching) Module.onWatching(frames, marks);
});

EM_JS(void, webTellPageWatchLine, (const char* line, double frame), {
    if (Module.onWatchLine) Module.onWatchLine(UTF8ToString(line), frame);
});

EM_JS(void, webTakeWatchBytes, (char* out), {
    HEAPU8.set(Module.dovuWatchBytes, out);
    Module.dovuWatchBytes = null;
});

EM_JS(void, webTellPageWatchScreen, (const char* digest),
      { document.body.dataset.watchScreen = UTF8ToString(digest); });

EM_JS(void, webTellPageEnded, (int exitCode), {
    if (Module.onGameEnded) Module.onGameEnded(exitCode);
});

EM_JS(void, webTellPageAsking, (bool asking), {
    if (Module.onAskToEnd) Module.onAskToEnd(asking);
});

EM_JS(void, webTellPagePaused, (bool paused), {
    if (Module.onPaused) Module.onPaused(paused);
});

// Esc, and the left button, ask the page to ask whether to end; Enter then
// ends as the left button does, so the rules' own end runs. Neither key,
// nor that button, reaches the game.
bool askingToEnd = false;

// The Pause key holds the frames between two of them; the game never
// knows.
bool paused = false;

// The click that brings the page to the front is the browser's. The page
// focuses itself as it opens, so no focus is taken for the player's until
// the first click, which is the one that gives it: that click is never
// passed on either.
FocusClickFilter focusClick;
bool clickedSinceLoad = false;
std::uint16_t lastButtons = 0;
std::uint16_t lastWord = 0;

// The game as it stood when the left button alone came, before the frame
// that then ends it: what the automatic save keeps of a game that ended.
std::vector<std::uint8_t> beforeEnding;

// The canvas wants R, G, B, A in memory: on this little-endian machine that
// is 0xAABBGGRR, the palette's red and blue swapped.
void present() {
    const double start = emscripten_get_now();
    std::array<std::uint32_t, 256> argb{};
    paletteToArgb(argb);
    for (std::uint32_t& colour : argb) {
        colour = (colour & 0xFF00FF00U) | ((colour >> 16) & 0xFFU) | ((colour & 0xFFU) << 16);
    }
    convertIndexedToArgb(machine.display.data(), argb, rgba.data(), DISPLAY_BYTES);
    webShowPicture(reinterpret_cast<const std::uint8_t*>(rgba.data()), DISPLAY_WIDTH,
                   DISPLAY_HEIGHT);
    frameWaiting = false;
    pictureMs += emscripten_get_now() - start;
    ++picturesShown;
}

// The canvas's byte order is R, G, B, A: the timeline's 0xRRGGBB colours
// with red and blue swapped, and every pixel opaque.
std::uint32_t canvasColour(std::uint32_t rgb) {
    return ((rgb & 0xFFU) << 16) | (rgb & 0xFF00U) | ((rgb >> 16) & 0xFFU);
}

void presentWatch() {
    present();
    static const TimelineColours colours = [] {
        const TimelineColours given;
        TimelineColours swapped;
        swapped.track = canvasColour(given.track);
        swapped.played = canvasColour(given.played);
        swapped.cursor = canvasColour(given.cursor);
        for (int i = 0; i < 3; ++i) swapped.marks[i] = canvasColour(given.marks[i]);
        return swapped;
    }();
    timelinePixels.fill(0xFF000000U);
    drawTimeline(timelinePixels.data(), TIMELINE_WIDTH, TIMELINE_HEIGHT, TIMELINE_WIDTH,
                 TIMELINE_SCALE, TIMELINE_TRACK, watch, colours);
    webShowTimeline(reinterpret_cast<const std::uint8_t*>(timelinePixels.data()), TIMELINE_WIDTH,
                    TIMELINE_HEIGHT);
    std::string line = watch.line();
    if (line != watchLineShown) {
        watchLineShown = std::move(line);
        webTellPageWatchLine(watchLineShown.c_str(), static_cast<double>(watch.frame()));
    }
}

// The page's key codes of the viewer's keys (hosts/watch.h).
struct WatchCode {
    const char* code;
    WatchKey key;
};
constexpr WatchCode WATCH_CODES[] = {
    {"Space", WatchKey::Pause},         {"Comma", WatchKey::StepBack},
    {"Period", WatchKey::StepOn},       {"ArrowLeft", WatchKey::Back1s},
    {"ArrowRight", WatchKey::On1s},     {"ArrowDown", WatchKey::Back10s},
    {"PageDown", WatchKey::Back10s},    {"ArrowUp", WatchKey::On10s},
    {"PageUp", WatchKey::On10s},        {"Home", WatchKey::ToStart},
    {"End", WatchKey::ToEnd},           {"BracketLeft", WatchKey::Slower},
    {"BracketRight", WatchKey::Faster},
};

// ---------------------------------------------------------------- saves
//
// The page keeps its saves in the browser's local storage, each as base64
// text of the bytes a .dovusave file holds (docs/saved-games.md). F2 saves
// under the first key and F4 loads it; the second is written when the page
// is hidden or closed, and the page offers it back on the next visit. Every
// callback of the page runs between two animation frames, and an animation
// frame runs whole frames, so a save or load there is one between frames.
// Nothing is written per frame.
constexpr const char* QUICK_SAVE_KEY = "dovu.quicksave";
constexpr const char* AUTOMATIC_SAVE_KEY = "dovu.autosave";
// Stored text longer than the largest save's base64 is not decoded.
constexpr int MAX_SAVE_TEXT = static_cast<int>((MAX_SAVE_BYTES + 2) / 3 * 4);

// What webStoreSave answers.
constexpr int STORED = 0;
constexpr int NO_STORAGE = 1;
constexpr int STORAGE_FULL = 2;
// What webReadSave answers in place of a length.
constexpr int READ_NO_STORAGE = -1;
constexpr int READ_NOTHING = -2;
constexpr int READ_NOT_BASE64 = -3;
constexpr int READ_TOO_LARGE = -4;

// clang-format off
// Local storage may be missing, or refuse every use (cookies blocked for
// the site): both are no storage. Any other refusal is the browser's own,
// named on the console.
EM_JS(int, webStoreSave, (const char* key, const std::uint8_t* bytes, int length), {
    let storage = null;
    try { storage = window.localStorage; } catch (error) {}
    if (!storage) return 1;
    // btoa takes a string of bytes; made in pieces, as apply() has a bound.
    let binary = "";
    for (let at = 0; at < length; at += 0x8000) {
        const piece = HEAPU8.subarray(bytes + at, bytes + Math.min(length, at + 0x8000));
        binary += String.fromCharCode.apply(null, piece);
    }
    try {
        storage.setItem(UTF8ToString(key), btoa(binary));
    } catch (error) {
        // Chromium and Firefox name it QuotaExceededError, older Firefox
        // NS_ERROR_DOM_QUOTA_REACHED.
        const name = error && error.name;
        if (name === "QuotaExceededError" || name === "NS_ERROR_DOM_QUOTA_REACHED") return 2;
        console.warn("dovu: local storage refused the save:", error);
        return 3;
    }
    return 0;
});

// The stored save's length, its bytes kept for webTakeReadSave; or one of
// the READ_ answers.
EM_JS(int, webReadSave, (const char* key, int mostText), {
    Module.dovuReadSave = null;
    let storage = null;
    try { storage = window.localStorage; } catch (error) {}
    if (!storage) return -1;
    let text = null;
    try { text = storage.getItem(UTF8ToString(key)); } catch (error) { return -1; }
    if (text === null) return -2;
    if (text.length > mostText) return -4;
    let binary = "";
    try { binary = atob(text); } catch (error) { return -3; }
    const bytes = new Uint8Array(binary.length);
    for (let i = 0; i < binary.length; ++i) bytes[i] = binary.charCodeAt(i);
    Module.dovuReadSave = bytes;
    return bytes.length;
});

EM_JS(void, webTakeReadSave, (std::uint8_t* out), {
    HEAPU8.set(Module.dovuReadSave, out);
    Module.dovuReadSave = null;
});

EM_JS(void, webForgetSave, (const char* key), {
    try { window.localStorage.removeItem(UTF8ToString(key)); } catch (error) {}
});

// A line for the console, and on the page too when `shown`.
EM_JS(void, webTellPageNote, (const char* text, bool problem, bool shown), {
    const line = UTF8ToString(text);
    if (problem) console.warn(line); else console.log(line);
    if (shown && Module.onNote) Module.onNote(line, Boolean(problem));
});

// The frame of the automatic save the page can resume, or -1 for none: a
// JavaScript number, exact to 2^53, so any frame a save names reaches the page.
EM_JS(void, webTellPageResumable, (double frame), {
    if (Module.onResumable) Module.onResumable(frame);
});

EM_JS(void, webListenForHiding, (), {
    const hidden = () => Module._dovu_save_automatic();
    window.addEventListener("pagehide", hidden);
    document.addEventListener("visibilitychange", () => {
        if (document.visibilityState === "hidden") hidden();
    });
});
// clang-format on

// Of the data package, taken once: its files never change under the page.
DataDigest dataDigest{};
// Whether anything has reached the game since the page opened. An untouched
// game is the one every visit starts with: saving it when the page is hidden
// would only write over the game left on the last visit.
bool touched = false;
// Whether the automatic save in storage is this visit's game (written or
// resumed here): the end of this game takes it away.
bool ownsAutomaticSave = false;
bool automaticSaveCurrent = false;  // nothing run since it was written
// The automatic save found as the page opened, for the page's Resume button.
bool resumeOffered = false;
std::vector<std::uint8_t> resumable;

void note(const std::string& line, bool problem, bool shown = true) {
    webTellPageNote(line.c_str(), problem, shown);
}

// The page keeps no count of its own: the game's counter, unsigned, is the
// frame's number for the first 2^32 frames (about 700 days at 70 a second).
std::string frameWords() {
    return "frame " + std::to_string(static_cast<std::uint32_t>(game.frameCounter));
}

int storeGame(const char* key) {
    GameSnapshot snapshot;
    captureGame(snapshot);
    const std::vector<std::uint8_t> bytes = encodeSave(snapshot, dataDigest);
    return webStoreSave(key, bytes.data(), static_cast<int>(bytes.size()));
}

std::string storeProblem(int result) {
    if (result == NO_STORAGE) return "this browser gives the page no local storage";
    if (result == STORAGE_FULL) return "the browser's local storage for this page is full";
    return "the browser's local storage refused it (see the console)";
}

bool readStored(const char* key, std::vector<std::uint8_t>& bytes, std::string& why) {
    const int length = webReadSave(key, MAX_SAVE_TEXT);
    switch (length) {
        case READ_NO_STORAGE: why = "this browser gives the page no local storage"; return false;
        case READ_NOTHING: why = "nothing is saved yet (F2 saves)"; return false;
        case READ_NOT_BASE64:
            why = "not a dovu saved game (the stored text is not base64)";
            return false;
        case READ_TOO_LARGE: why = "the saved game is too large"; return false;
        default: break;
    }
    bytes.resize(static_cast<std::size_t>(length));
    webTakeReadSave(bytes.data());
    return true;
}

// The keys held in the saved game are the saved game's: input typed into
// the game it replaces is dropped, and the keyboard here starts afresh.
bool loadBytes(const std::vector<std::uint8_t>& bytes, std::string& why) {
    GameSnapshot snapshot;
    if (!decodeSave(bytes, dataDigest, snapshot, why) || !loadSnapshot(snapshot, why)) return false;
    pending.clear();
    held.fill(false);
    touched = true;
    automaticSaveCurrent = false;
    present();
    return true;
}

void quickSave() {
    const int result = storeGame(QUICK_SAVE_KEY);
    if (result == STORED)
        note("Saved at " + frameWords() + ".", false);
    else
        note("Cannot save: " + storeProblem(result) + "; the game goes on.", true);
}

void quickLoad() {
    std::vector<std::uint8_t> bytes;
    std::string why;
    if (!readStored(QUICK_SAVE_KEY, bytes, why) || !loadBytes(bytes, why)) {
        note("Cannot load: " + why + "; the game goes on.", true);
        return;
    }
    note("Loaded the game saved at " + frameWords() + ".", false);
}

// F2 saves and F4 loads. The browsers leave both alone (F1, F3, F5, F6, F7,
// F9, F10, F11 and F12 are theirs in Chrome or Firefox), and the game's
// rules read neither, so neither reaches the game, nor do their repeats and
// releases. Held with Ctrl, Alt or Meta they stay the browser's (Ctrl+F4
// and Alt+F4 close).
bool isSaveKey(const char* code) {
    return std::strcmp(code, "F2") == 0 || std::strcmp(code, "F4") == 0;
}

void queueKey(const char* code, bool pressed) {
    std::uint8_t bytes[2];
    const int count = webKeyBytes(code, pressed, bytes);
    if (count == 0) return;
    for (int i = 0; i < count; ++i) pending.push_back({false, bytes[i]});
    touched = true;
    held[(bytes[count - 1] & 0x7F) | (count == 2 ? 0x80 : 0)] = pressed;
}

void askToEnd(bool asking) {
    askingToEnd = asking;
    webTellPageAsking(asking);
}

EM_BOOL onKey(int eventType, const EmscriptenKeyboardEvent* event, void*) {
    if (!running) return EM_FALSE;
    const bool down = eventType == EMSCRIPTEN_EVENT_KEYDOWN;
    if (webSoundKey(event->code, down, event->repeat)) return EM_TRUE;
    if (watching) {
        // Only the viewer's keys, held down or repeating; nothing reaches
        // the game. Held with Ctrl, Alt or Meta they stay the browser's.
        if (event->ctrlKey || event->altKey || event->metaKey) return EM_FALSE;
        for (const WatchCode& entry : WATCH_CODES) {
            if (std::strcmp(event->code, entry.code) != 0) continue;
            if (down) watch.key(entry.key);
            return EM_TRUE;
        }
        return EM_FALSE;
    }
    if (isSaveKey(event->code)) {
        if (event->ctrlKey || event->altKey || event->metaKey) return EM_FALSE;
        if (down && !event->repeat) {
            if (event->code[1] == '2')
                quickSave();
            else
                quickLoad();
        }
        return EM_TRUE;
    }
    if (std::strcmp(event->code, "Escape") == 0) {
        if (down && !event->repeat) askToEnd(!askingToEnd);
        return EM_TRUE;
    }
    if (std::strcmp(event->code, "Pause") == 0) {
        if (down && !event->repeat) {
            paused = !paused;
            webTellPagePaused(paused);
        }
        return EM_TRUE;
    }
    const bool enter =
        std::strcmp(event->code, "Enter") == 0 || std::strcmp(event->code, "NumpadEnter") == 0;
    if (askingToEnd && enter) {
        if (down) {
            askToEnd(false);
            pending.push_back({true, 1});
        }
        return EM_TRUE;
    }
    queueKey(event->code, down);
    return webKeyKeptFromPage(event->code, event->ctrlKey, event->altKey, event->metaKey);
}

// The page's buttons word has the mouse driver's layout: bit 0 left, bit 1
// right, bit 2 middle.
// The left button never reaches the game: its press asks whether to end,
// as Esc does.
EM_BOOL onMouse(int eventType, const EmscriptenMouseEvent* event, void*) {
    // The page's timeline takes the viewer's pointer (dovu_watch_point).
    if (!running || watching) return EM_FALSE;
    const auto buttons = static_cast<std::uint16_t>(event->buttons & 7);
    const auto pressed = static_cast<std::uint16_t>(buttons & ~lastButtons);
    lastButtons = buttons;
    const bool down = eventType == EMSCRIPTEN_EVENT_MOUSEDOWN;
    const double now = emscripten_get_now();
    if (down && !clickedSinceLoad) {
        clickedSinceLoad = true;
        focusClick.focusLost();
    }
    std::uint16_t word = focusClick.word(buttons, down ? pressed : 0, now);
    if (!focusClick.focused() && down) focusClick.focusGained(now);
    if ((word & 1) != 0) {
        if (down && (pressed & 1) != 0 && !askingToEnd) askToEnd(true);
        word = static_cast<std::uint16_t>(word & ~1);
    }
    if (word == lastWord) return EM_FALSE;
    lastWord = word;
    if (word != 0) touched = true;
    pending.push_back({true, word});
    return EM_FALSE;
}

EM_BOOL onFocus(int, const EmscriptenFocusEvent*, void*) {
    focusClick.focusGained(emscripten_get_now());
    return EM_FALSE;
}

// A window without the focus hears no key releases; a PC keyboard never
// loses one. The keys held are let go, so nobody walks on alone.
EM_BOOL onBlur(int, const EmscriptenFocusEvent*, void*) {
    focusClick.focusLost();
    for (int slot = 0; slot < 256; ++slot) {
        if (!held[slot]) continue;
        if (slot >= 0x80) pending.push_back({false, 0xE0});
        pending.push_back({false, static_cast<std::uint16_t>((slot & 0x7F) | 0x80)});
        held[slot] = false;
    }
    return EM_FALSE;
}

void frameStart() {
    for (const Input& input : pending) {
        if (input.isMouse && input.value == 1 && machine.mouseButtons != 1 &&
            beforeEnding.empty()) {
            GameSnapshot snapshot;
            captureGame(snapshot);
            beforeEnding = encodeSave(snapshot, dataDigest);
        }
        deliverInputEvent(input.isMouse, input.value);
    }
    pending.clear();
}

void showFrame() {
    frameWaiting = true;
    webSoundFrameShown();
}

// Every way out: the loop stops, the last frame stays on the canvas, and the
// page is told how the game ended. The process exit that follows only
// unwinds the call stack.
void beforeExit(int exitCode) {
    running = false;
    emscripten_cancel_main_loop();
    emscripten_html5_remove_all_event_listeners();
    if (frameWaiting) present();
    // A game the left button ended is kept as it was before its ending
    // frame, so that an end by accident can be taken back on the next
    // visit. One stopped by an error is not one to go on with; an automatic
    // save of an earlier visit that this one never took up stays.
    resumeOffered = false;
    webTellPageResumable(-1);
    if (exitCode == 0 && !beforeEnding.empty()) {
        SaveHeader header;
        const std::uint64_t frame = readSaveHeader(beforeEnding, header) ? header.frame : 0;
        const int result = webStoreSave(AUTOMATIC_SAVE_KEY, beforeEnding.data(),
                                        static_cast<int>(beforeEnding.size()));
        if (result == STORED)
            note("The game is kept as it was at frame " + std::to_string(frame) +
                     ": reload the page and Resume goes on from there.",
                 false);
        else
            note("Cannot keep the game: " + storeProblem(result) + ".", true);
    } else if (ownsAutomaticSave) {
        webForgetSave(AUTOMATIC_SAVE_KEY);
    }
    webTellPageEnded(exitCode);
}

// One animation frame: the 70-a-second frames that have come due since the
// last one, and then the picture of the newest.
void animationFrame() {
    const double now = emscripten_get_now();
    behindMs += now - lastTime;
    lastTime = now;
    if (behindMs > MOST_BEHIND_MS) behindMs = MOST_BEHIND_MS;
    // Paused: the frames due meanwhile are not owed afterwards.
    if (paused) behindMs = 0;
    while (running && !paused && behindMs >= FRAME_MS) {
        behindMs -= FRAME_MS;
        // playFrame answers false once the left button alone is held at the
        // end of a frame; nothing can change the button word before the
        // final wait asks it again, so finishGame passes at once and exits.
        ++framesRun;
        automaticSaveCurrent = false;
        const double start = emscripten_get_now();
        const bool goesOn = playFrame();
        frameMs += emscripten_get_now() - start;
        if (!goesOn) finishGame();
        beforeEnding.clear();
    }
    if (frameWaiting) present();
}

// One animation frame of the viewer: a tick of its pace for each frame due,
// then the picture and the timeline, which seeks may have changed.
void watchFrame() {
    const double now = emscripten_get_now();
    behindMs += now - lastTime;
    lastTime = now;
    if (behindMs > MOST_BEHIND_MS) behindMs = MOST_BEHIND_MS;
    while (behindMs >= FRAME_MS) {
        behindMs -= FRAME_MS;
        watch.tick();
    }
    presentWatch();
}

}  // namespace

// How many frames have run: the page can measure the pace against its clock.
extern "C" EMSCRIPTEN_KEEPALIVE std::uint32_t dovu_frames_run() { return framesRun; }

// Milliseconds of the page's clock spent so far in the game's frames, and in
// their pictures (the palette conversion and the canvas), and how many
// pictures there were: one an animation frame at most.
extern "C" EMSCRIPTEN_KEEPALIVE double dovu_frame_ms() { return frameMs; }
extern "C" EMSCRIPTEN_KEEPALIVE double dovu_picture_ms() { return pictureMs; }
extern "C" EMSCRIPTEN_KEEPALIVE std::uint32_t dovu_pictures_shown() { return picturesShown; }

// The game's own frame counter, which a load puts back.
extern "C" EMSCRIPTEN_KEEPALIVE std::int32_t dovu_game_frame() { return game.frameCounter; }

// The page is being hidden or closed. The page may never come back, so the
// save is written now; one already current is not written again (closing
// hides the page first).
extern "C" EMSCRIPTEN_KEEPALIVE void dovu_save_automatic() {
    if (!running || watching || !touched || automaticSaveCurrent) return;
    const int result = storeGame(AUTOMATIC_SAVE_KEY);
    if (result != STORED) {
        note("Cannot keep the automatic save: " + storeProblem(result) + ".", true);
        return;
    }
    ownsAutomaticSave = true;
    automaticSaveCurrent = true;
    note("dovu: the automatic save holds " + frameWords(), false, false);
}

// The page's Resume button: the automatic save found as the page opened.
// Offered once: taken up or refused, the button goes.
extern "C" EMSCRIPTEN_KEEPALIVE void dovu_resume() {
    if (!running || watching || !resumeOffered) return;
    std::string why;
    const bool loaded = loadBytes(resumable, why);
    resumeOffered = false;
    resumable.clear();
    webTellPageResumable(-1);
    if (!loaded) {
        note("Cannot resume the last game: " + why + "; the game goes on.", true);
        return;
    }
    ownsAutomaticSave = true;
    note("Resumed the last game at " + frameWords() + ".", false);
}

// A recording for the viewer: its `length` bytes are Module.dovuWatchBytes.
// The game that was playing is left for it; 1 when it plays, 0 (said on
// the page) when the file is not a recording.
extern "C" EMSCRIPTEN_KEEPALIVE int dovu_watch_open(int length) {
    if (!running || length < 0) return 0;
    if (static_cast<std::size_t>(length) > MAX_SCRIPT_BYTES) {
        note("Cannot watch it: a recording is at most " + std::to_string(MAX_SCRIPT_BYTES) +
                 " bytes.",
             true);
        return 0;
    }
    std::string text(static_cast<std::size_t>(length), '\0');
    webTakeWatchBytes(text.data());
    std::vector<ScriptEvent> events;
    ScriptError error;
    if (!parseScript(text, events, error)) {
        note("Cannot watch it: not a dovu recording (line " + std::to_string(error.line) + ": " +
                 error.message + ").",
             true);
        return 0;
    }
    restoreGame(beginning);
    pending.clear();
    held.fill(false);
    askToEnd(false);
    paused = false;
    webTellPagePaused(false);
    watch.open(std::move(events));
    watching = true;
    watchLineShown.clear();
    emscripten_cancel_main_loop();
    lastTime = emscripten_get_now();
    behindMs = 0;
    emscripten_set_main_loop(watchFrame, 0, 0);
    webTellPageWatching(static_cast<int>(watch.length), static_cast<int>(watch.marks.size()));
    presentWatch();
    return 1;
}

// The pointer on the timeline at its canvas column `x`: pressed, it seeks
// there and drags on; -1 lets go.
extern "C" EMSCRIPTEN_KEEPALIVE void dovu_watch_point(int x) {
    if (!watching) return;
    if (x < 0) {
        watch.dragging = false;
        return;
    }
    watch.dragging = true;
    watch.seekTo(static_cast<std::int64_t>(
        timelineFrameAt(x, TIMELINE_TRACK.left, TIMELINE_TRACK.right, watch.length)));
}

// The frame the viewer shows, and the digest of the game's display memory
// as --dump-state's screenSha256 gives it, put on the page's body.
extern "C" EMSCRIPTEN_KEEPALIVE double dovu_watch_report() {
    if (!watching) return -1;
    webTellPageWatchScreen(sha256Hex(machine.display.data(), machine.display.size()).c_str());
    return static_cast<double>(watch.frame());
}

namespace {

// The automatic save left by an earlier visit, offered with the frame its
// header names. Whether it fits this data is found out when it is taken up.
void offerResume() {
    std::string why;
    resumeOffered = readStored(AUTOMATIC_SAVE_KEY, resumable, why);
    if (!resumeOffered) return;
    SaveHeader header;
    const std::uint64_t frame = readSaveHeader(resumable, header) ? header.frame : 0;
    webTellPageResumable(static_cast<double>(frame));
}

}  // namespace

int main() {
    resetMachine();
    hostHooks.showFrame = showFrame;
    hostHooks.frameStart = frameStart;
    hostHooks.beforeExit = beforeExit;
    emscripten_set_keydown_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, nullptr, EM_TRUE, onKey);
    emscripten_set_keyup_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, nullptr, EM_TRUE, onKey);
    emscripten_set_mousedown_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, nullptr, EM_TRUE, onMouse);
    emscripten_set_mouseup_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, nullptr, EM_TRUE, onMouse);
    emscripten_set_blur_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, nullptr, EM_TRUE, onBlur);
    emscripten_set_focus_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, nullptr, EM_TRUE, onFocus);
    pending.reserve(256);
    running = true;
    webSoundStart();
    startUp();
    beginGameRun();
    captureGame(beginning);
    dataDigest = currentDataDigest();
    offerResume();
    webListenForHiding();
    // The first frame is due at once, so the maze shows as the page opens.
    lastTime = emscripten_get_now();
    behindMs = FRAME_MS;
    emscripten_set_main_loop(animationFrame, 0, 0);
    return 0;
}
