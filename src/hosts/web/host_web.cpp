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
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "core/exit_codes.h"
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
#include "run/join_code.h"
#include "run/net/handshake.h"
#include "run/net/key_sets.h"
#include "run/net/live_game.h"
#include "run/net/match_archive.h"
#include "run/net/match_pace.h"
#include "run/net/rollback.h"
#include "run/net/watch_follow.h"
#include "run/net/watch_stream.h"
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

// ---------------------------------------------------------------- online
//
// A match with another page or a desktop dovu, over the page's WebRTC data
// channels (web/online.js: the meeting, the channels and the path rule).
// The page's JavaScript hands each datagram in (dovu_link_receive) and
// calls dovu_online_tick from a worker's timer, which a hidden tab does not
// throttle as it does its own timers and animation frames: the match is
// answered and paced there, and the animation frames only show the picture.
// The hellos, the session and the loop's decisions are those of the
// desktop's match (run/net/handshake.h, rollback.h, match_pace.h).
// The two channels, as the desktop's link has them: 0 reliable and in
// order (the hellos), 1 unordered and never retransmitted (the game's).
enum class WebChannel : std::uint8_t { Control, Game };

enum class OnlinePhase : std::uint8_t { Off, Greeting, Playing, Over };

struct Online {
    OnlinePhase phase = OnlinePhase::Off;
    bool host = false;
    std::string room;
    // The path as the page read it ("srflx-srflx (LOCAL - REMOTE)"), and
    // the other side named by where it plays from, as the window names it.
    std::string path = "?";
    std::string peer = "the other player";
    Hello mine;
    std::uint64_t token = 0;
    std::unique_ptr<LiveGame> live;
    std::unique_ptr<MatchArchive> archive;
    std::unique_ptr<RollbackSession> session;
    std::unique_ptr<MatchPace> pace;
    double startedMs = 0;
    bool peerGone = false;
    std::vector<std::uint8_t> localBytes;
    bool localLeft = false;
    KeySetTranslator keySets{1};
    std::uint64_t bytesSent = 0;
    std::uint64_t bytesReceived = 0;
    std::string replay;
    std::string endState;
    std::uint32_t lastStatusFrame = UINT32_MAX;
};
Online online;

// A datagram's bytes as the page's JavaScript puts them, and as it takes
// the replay text and the end state from: one buffer, no allocation a
// message.
std::array<std::uint8_t, 16384> linkBuffer{};

EM_JS(void, webLinkSend, (int channel, const std::uint8_t* bytes, int size), {
    if (Module.dovuLinkSend) Module.dovuLinkSend(channel, HEAPU8.slice(bytes, bytes + size));
});

EM_JS(void, webOnlineStatus, (const char* line), {
    if (Module.onOnlineStatus) Module.onOnlineStatus(UTF8ToString(line));
});

EM_JS(void, webOnlineEnded, (int exitCode, const char* message, const char* shown), {
    if (Module.onOnlineEnded)
        Module.onOnlineEnded(exitCode, UTF8ToString(message), UTF8ToString(shown));
});

// The browser's cryptographic random source; this Emscripten has no
// getrandom.
EM_JS(int, webRandomBytes, (std::uint8_t * out, int size), {
    if (!self.crypto || !self.crypto.getRandomValues) return 0;
    self.crypto.getRandomValues(HEAPU8.subarray(out, out + size));
    return 1;
});

bool webRandom(std::uint8_t* out, std::size_t size) {
    return webRandomBytes(out, static_cast<int>(size)) != 0;
}

void linkSend(WebChannel channel, const std::uint8_t* bytes, std::size_t size) {
    if (size == 0) return;
    if (channel == WebChannel::Game) online.bytesSent += size;
    webLinkSend(channel == WebChannel::Control ? 0 : 1, bytes, static_cast<int>(size));
}

std::uint32_t onlineMillis() {
    return static_cast<std::uint32_t>(emscripten_get_now() - online.startedMs);
}

// The fields of --dump-state that say where the game stands, in the same
// words, for the tests to hold against a native replay of the recording.
std::string gameStateLine(std::uint32_t frame) {
    std::string line =
        "{\"frame\":" + std::to_string(frame) + ",\"screenSha256\":\"" +
        sha256Hex(machine.display.data(), machine.display.size()) + "\",\"levelMapSha256\":\"" +
        (game.levelMap != nullptr ? sha256Hex(game.levelMap->bytes, game.levelMap->size)
                                  : std::string()) +
        "\",\"cameraX\":" + std::to_string(game.cameraX) +
        ",\"cameraY\":" + std::to_string(game.cameraY) + ",\"players\":[";
    for (int p = 1; p <= 2; ++p) {
        line += std::string(p == 1 ? "" : ",") +
                "{\"state\":" + std::to_string(game.playerState[p]) +
                ",\"keys\":" + std::to_string(game.playerKeys[p]) +
                ",\"score\":" + std::to_string(game.playerScore[p]) +
                ",\"vitality\":" + std::to_string(game.playerVitality[p]) + "}";
    }
    return line + "]}";
}

// Every way a match (or its greeting) ends: the peer hears of it when it
// was this side's doing, the recording is made, and the page is told in
// the words the desktop uses. `shown` is the page's line when it differs.
void onlineEnd(int exitCode, const std::string& message, const std::string& shown = "") {
    if (online.phase == OnlinePhase::Over || online.phase == OnlinePhase::Off) return;
    const bool played = online.phase == OnlinePhase::Playing;
    online.phase = OnlinePhase::Over;
    running = false;
    if (played) {
        RollbackSession& session = *online.session;
        const MatchStatus status = session.status();
        if (!online.peerGone && status != MatchStatus::Ended) {
            // The only word the peer gets of this end, in datagrams that may
            // be lost: said three times. A game that ended needs none: both
            // sides have its end.
            session.quit();
            std::uint8_t packet[MAX_PACKET_BYTES];
            for (int copy = 0; copy < 3; ++copy)
                linkSend(WebChannel::Game, packet, session.writeStop(packet));
        }
        // A match that ended without both sides keeps only what both sides
        // knew: the frames after it were played on a guess.
        std::uint32_t frame = session.currentFrame();
        if (status != MatchStatus::Ended && status != MatchStatus::Desync)
            frame = session.rewindToConfirmed();
        online.endState = gameStateLine(frame);
        const std::string ended =
            message.substr(0, message.find('\n')) + " (exit " + std::to_string(exitCode) + ")";
        online.replay = online.archive->scriptText(ended, online.archive->lastConfirmed());
        present();
    }
    emscripten_cancel_main_loop();
    std::string said = message;
    if (!said.empty())
        said[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(said[0])));
    const std::string lines =
        !shown.empty() ? shown
                       : (played ? "The match has ended: " : "The match could not start: ") + said;
    webOnlineEnded(exitCode, message.c_str(), lines.c_str());
}

void onlinePresent() {
    if (frameWaiting) present();
}

// The game as the page opened it, nothing held, asked or paused: where a
// match and a watched recording both start.
void backToTheBeginning() {
    restoreGame(beginning);
    pending.clear();
    held.fill(false);
    askToEnd(false);
    paused = false;
    webTellPagePaused(false);
}

// The hellos are traded: the match starts from the game's beginning.
void onlineStartMatch() {
    backToTheBeginning();
    online.keySets = KeySetTranslator(online.host ? 1 : 2);
    online.localBytes.clear();
    online.localLeft = false;
    MatchInfo info;
    info.programVersion = online.mine.programVersion;
    info.dataDigest = online.mine.dataDigest;
    info.playerNames[online.host ? 0 : 1] = "this page";
    info.playerNames[online.host ? 1 : 0] = online.peer;
    info.localPlayer = online.host ? 1 : 2;
    info.date = std::time(nullptr);
    online.archive = std::make_unique<MatchArchive>(std::move(info));
    online.live = std::make_unique<LiveGame>();
    online.live->keepForReports(online.archive.get(), nullptr, 0);
    online.session = std::make_unique<RollbackSession>(
        RollbackConfig{online.host ? 1 : 2, 0U, online.token}, *online.live);
    online.pace = std::make_unique<MatchPace>(true, FRAMES_PER_SECOND);
    online.startedMs = emscripten_get_now();
    online.phase = OnlinePhase::Playing;
    emscripten_cancel_main_loop();
    emscripten_set_main_loop(onlinePresent, 0, 0);
}

void takeHello(const std::uint8_t* bytes, std::size_t size) {
    Hello theirs;
    if (isHelloOfOtherProtocol(bytes, size) || !decodeHello(bytes, size, theirs)) {
        onlineEnd(EXIT_NET_MISMATCH,
                  "the other side does not speak this version of the dovu network protocol; "
                  "nothing was started");
        return;
    }
    const std::string& code = online.room;
    if (online.host) {
        if (theirs.role != HelloRole::Join ||
            !sameProof(theirs.proof, joinProof(code, theirs.nonce))) {
            onlineEnd(EXIT_NET_MISMATCH,
                      "the other player's hello does not prove this room's code; nothing was "
                      "started");
            return;
        }
        online.mine.proof = hostProof(code, theirs.nonce, online.mine.nonce);
        const std::vector<std::uint8_t> hello = encodeHello(online.mine);
        linkSend(WebChannel::Control, hello.data(), hello.size());
    } else {
        if (theirs.role != HelloRole::Host) {
            onlineEnd(EXIT_NET_MISMATCH,
                      "the other side is not hosting a game; nothing was started");
            return;
        }
        if (!sameProof(theirs.proof, hostProof(code, online.mine.nonce, theirs.nonce))) {
            onlineEnd(EXIT_NET_MISMATCH,
                      "the other player does not know this room's code; nothing was started");
            return;
        }
    }
    const std::vector<std::string> differences = helloMismatches(online.mine, theirs);
    if (!differences.empty()) {
        std::string message = "the two sides do not match, nothing was started:";
        for (const std::string& line : differences) message += "\n  " + line;
        onlineEnd(EXIT_NET_MISMATCH, message);
        return;
    }
    const Nonce& joinerNonce = online.host ? theirs.nonce : online.mine.nonce;
    const Nonce& hostNonce = online.host ? online.mine.nonce : theirs.nonce;
    if (!sessionToken(code, joinerNonce, hostNonce, online.token)) {
        onlineEnd(EXIT_NET_MISMATCH, "the session token came out as 0; nothing was started");
        return;
    }
    onlineStartMatch();
}

void showOnlineStatus() {
    const RollbackSession& session = *online.session;
    const std::uint32_t rtt = session.link().roundTripMs().value_or(0);
    const std::string line = std::string("Player ") + (online.host ? "1" : "2") + " with " +
                             online.peer + " / round trip " + std::to_string(rtt) +
                             " ms / input delay " + std::to_string(session.inputDelay()) +
                             (session.canAdvance() ? "" : " / waiting");
    webOnlineStatus(line.c_str());
}

// One turn of the match loop: what has come due since the last.
void onlineTick() {
    RollbackSession& session = *online.session;
    MatchPace& pace = *online.pace;
    session.update();
    std::uint32_t now = onlineMillis();
    switch (pace.verdict(session, now, online.peerGone)) {
        case MatchVerdict::GoOn: break;
        case MatchVerdict::Ended:
            onlineEnd(0, "the game ended with frame " + std::to_string(session.statusFrame()),
                      "The game has ended (frame " + std::to_string(session.statusFrame()) + ").");
            return;
        case MatchVerdict::Desync:
            onlineEnd(EXIT_NET_MISMATCH, "the two sides' games differ at frame " +
                                             std::to_string(session.statusFrame()) +
                                             " (digests of screen, map and state)");
            return;
        case MatchVerdict::PeerQuit:
            onlineEnd(EXIT_PEER_LOST,
                      "the other player ended the match at frame " +
                          std::to_string(session.statusFrame()),
                      "The other player left (they ended the match at frame " +
                          std::to_string(session.statusFrame()) + ").");
            return;
        case MatchVerdict::PeerSilent:  // the page waits for no comeback
        case MatchVerdict::PeerLost: {
            const std::string why =
                online.peerGone ? "the connection closed" : "nothing heard for 5 s";
            onlineEnd(EXIT_PEER_LOST,
                      "the other player was lost (" + why + ") at frame " +
                          std::to_string(session.currentFrame()) +
                          "; datagrams dropped unread: " + describeDrops(session.stats().packets),
                      "The other player left (" + why + " at frame " +
                          std::to_string(session.currentFrame()) + ").");
            return;
        }
    }
    // Several frames may be due after a slow turn; each its own turn, as
    // the desktop's loop takes them.
    for (int turn = 0; turn < 8 && pace.frameDue(now); ++turn) {
        const MatchStatus status = session.status();
        if (session.currentFrame() % FRAMES_PER_SECOND == 0 &&
            session.currentFrame() != online.lastStatusFrame) {
            online.lastStatusFrame = session.currentFrame();
            showOnlineStatus();
        }
        pace.chooseDelay(session, now);
        if (pace.sampling()) {
            if (pace.endSampling(session, now)) {
                showOnlineStatus();
                note("dovu: connected in room " + online.room + " over " + online.path +
                         ", round trip " +
                         std::to_string(session.link().roundTripMs().value_or(0)) +
                         " ms, input delay " + std::to_string(session.inputDelay()) +
                         " frames; you are player " + (online.host ? "1" : "2"),
                     false, false);
            }
        } else if (session.canAdvance()) {
            const double start = emscripten_get_now();
            ++framesRun;
            if (session.currentFrame() + 1 >= MAX_MATCH_FRAMES) online.localLeft = true;
            session.advance(online.localBytes.data(), online.localBytes.size(), online.localLeft);
            online.localBytes.clear();
            online.localLeft = false;
            frameMs += emscripten_get_now() - start;
            frameWaiting = true;
        } else if (status == MatchStatus::Running) {
            session.advance(nullptr, 0, false);  // counted as a wait
            if (turn == 0) showOnlineStatus();
        }
        // Every datagram repeats all input the peer has not acknowledged.
        std::uint8_t packet[MAX_PACKET_BYTES];
        now = onlineMillis();
        if (session.link().sendDue(now) || status != MatchStatus::Running)
            linkSend(WebChannel::Game, packet, session.writePacket(packet, now));
        linkSend(WebChannel::Game, packet, session.writeStop(packet));
        pace.frameTaken(session, now);
        if (status != MatchStatus::Running) break;
    }
}

// ---------------------------------------------------------------- watching an online match
//
// A tab that watches an online match by its watch code (#watch=CODE): only
// a WebSocket to the meeting server (web/online.js), which passes the
// host's watch stream in and this page's PLAYED messages out, one message
// each. The hello, the checks and the decisions of what to play when are
// the desktop watcher's (run/net/handshake.h, watch_follow.h), ticked from
// the same worker's timer as a match, so a hidden tab keeps up as well.
enum class WatchPhase : std::uint8_t { Off, Greeting, Welcoming, Playing, Over };

struct OnlineWatch {
    WatchPhase phase = WatchPhase::Off;
    std::string code;
    std::string meet;  // the meeting server's address, as the messages name the host
    Hello mine;
    Hello host;  // its hello, for the checks once its WELCOME has come
    double startedMs = 0;
    bool closed = false;  // the meeting server closed the socket
    std::unique_ptr<WatchFollower> follower;
    std::unique_ptr<LiveGame> game;
    bool gameOver = false;
    std::int64_t overAtNs = 0;
    double nextStatusMs = 0;
};
OnlineWatch onlineWatch;

// The most frames one tick plays while catching up: the page stays
// responsive, and the next tick plays on.
constexpr std::size_t WATCH_FRAMES_A_TICK = 700;
// The desktop watcher's waits for the host's hello and for its match to begin.
constexpr double WATCH_HELLO_WAIT_MS = 10000;
constexpr double WATCH_BEGIN_WAIT_MS = 300000;

std::int64_t watchNowNs() { return static_cast<std::int64_t>(emscripten_get_now() * 1e6); }

void watchSend(const std::vector<std::uint8_t>& bytes) {
    linkSend(WebChannel::Control, bytes.data(), bytes.size());
}

void watchTellPlayed() { watchSend(encodePlayed(onlineWatch.follower->played())); }

// Every way the watching ends, in the desktop watcher's words: the page is
// told as a match's end is told, the state the game ended in given for
// the tests to hold against the players'.
void watchEnd(int exitCode, const std::string& message, const std::string& shown = "") {
    if (onlineWatch.phase == WatchPhase::Over || onlineWatch.phase == WatchPhase::Off) return;
    const bool played = onlineWatch.phase == WatchPhase::Playing;
    onlineWatch.phase = WatchPhase::Over;
    running = false;
    if (played) {
        online.endState = gameStateLine(onlineWatch.follower->played());
        present();
    }
    emscripten_cancel_main_loop();
    note("dovu: " + message, exitCode != 0, false);
    std::string said = message;
    if (!said.empty())
        said[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(said[0])));
    const std::string lines =
        !shown.empty() ? shown
                       : (played ? "The watching has ended: " : "Nothing was watched: ") + said;
    webOnlineEnded(exitCode, message.c_str(), lines.c_str());
}

// The host's hello, checked as the desktop watcher checks it.
void watchTakeHello(const std::uint8_t* bytes, std::size_t size) {
    const std::string host = "the host at " + onlineWatch.meet;
    Hello theirs;
    if (isHelloOfOtherProtocol(bytes, size) || !decodeHello(bytes, size, theirs) ||
        theirs.role != HelloRole::Host) {
        watchEnd(EXIT_NET_MISMATCH,
                 host + " does not speak this version of the dovu network protocol");
        return;
    }
    if (!sameProof(theirs.proof,
                   hostProof(onlineWatch.code, onlineWatch.mine.nonce, theirs.nonce))) {
        watchEnd(EXIT_NET_MISMATCH, host + " does not know this watch code");
        return;
    }
    onlineWatch.host = theirs;
    onlineWatch.phase = WatchPhase::Welcoming;
}

void watchBegin() {
    const WatchMessage& welcome = *onlineWatch.follower->welcome();
    const std::vector<std::string> differences =
        watchRefusals(onlineWatch.mine, onlineWatch.host, dataFileDigests(), welcome.files);
    if (!differences.empty()) {
        std::string message = "this watcher and the host do not match, nothing was watched:";
        for (const std::string& line : differences) message += "\n  " + line;
        watchEnd(EXIT_NET_MISMATCH, message);
        return;
    }
    note("dovu: watching the match at " + onlineWatch.meet + "; Player 1: " +
             welcome.playerNames[0] + " (online), player 2: " + welcome.playerNames[1],
         false, false);
    backToTheBeginning();
    onlineWatch.game = std::make_unique<LiveGame>();
    onlineWatch.phase = WatchPhase::Playing;
    emscripten_cancel_main_loop();
    emscripten_set_main_loop(onlinePresent, 0, 0);
}

// One turn of the watcher's loop, as the desktop watcher's loop turns.
void watchTick() {
    WatchFollower& follower = *onlineWatch.follower;
    const double nowMs = emscripten_get_now();
    const std::int64_t now = watchNowNs();
    const std::string host = "the host at " + onlineWatch.meet;
    if (onlineWatch.phase == WatchPhase::Greeting) {
        if (onlineWatch.closed)
            watchEnd(
                EXIT_NET_MISMATCH,
                host + " refused this watcher: a wrong watch code, or another version of dovu");
        else if (nowMs - onlineWatch.startedMs > WATCH_HELLO_WAIT_MS)
            watchEnd(EXIT_PEER_LOST, host + " said nothing within 10 s");
        return;
    }
    if (onlineWatch.phase == WatchPhase::Welcoming) {
        if (follower.welcome())
            watchBegin();
        else if (follower.end())
            watchEnd(EXIT_PEER_LOST, "the match at " + onlineWatch.meet +
                                         " did not begin: " + follower.end()->text);
        else if (onlineWatch.closed)
            watchEnd(EXIT_PEER_LOST, host + " closed the connection before the match began");
        else if (nowMs - onlineWatch.startedMs > WATCH_BEGIN_WAIT_MS)
            watchEnd(EXIT_PEER_LOST,
                     "the match at " + onlineWatch.meet + " did not begin within 300 s");
        return;
    }
    if (onlineWatch.phase != WatchPhase::Playing) return;
    if (follower.dropped()) {
        watchEnd(EXIT_PEER_LOST, "the host let this watcher go: " + *follower.dropped());
        return;
    }
    if (follower.over(onlineWatch.gameOver)) {
        watchTellPlayed();
        const std::string& how = follower.end()->text;
        const std::string watched = "watched to frame " + std::to_string(follower.played());
        watchEnd(0, "the match ended (" + how + "); " + watched,
                 "The match has ended: " + how + "; " + watched + ".");
        return;
    }
    if (onlineWatch.gameOver && now - onlineWatch.overAtNs > WATCH_END_WAIT_NS) {
        watchEnd(0, "the game ended with frame " + std::to_string(follower.played()) +
                        "; the host said no more");
        return;
    }
    if (follower.hostSilent(now)) {
        watchEnd(EXIT_PEER_LOST, "nothing heard from the host for 10 s, at frame " +
                                     std::to_string(follower.played()) +
                                     "; the match may go on without this watcher");
        return;
    }
    if (!follower.end() && onlineWatch.closed) {
        watchEnd(EXIT_PEER_LOST, "the host closed the connection at frame " +
                                     std::to_string(follower.played()) +
                                     ", before the match ended");
        return;
    }
    if (follower.playedDue(now)) watchTellPlayed();
    if (nowMs >= onlineWatch.nextStatusMs) {
        webOnlineStatus(follower.statusLine("online").c_str());
        onlineWatch.nextStatusMs = nowMs + 1000;
    }
    const std::size_t run =
        onlineWatch.gameOver ? 0 : std::min(follower.due(now), WATCH_FRAMES_A_TICK);
    if (run == 0) return;
    const bool catchingUp = follower.catchingUp();
    const double start = emscripten_get_now();
    for (std::size_t i = 0; i < run && !onlineWatch.gameOver; ++i) {
        const WatchFrame frame = follower.next();
        const std::uint32_t played = follower.played();
        LiveGame& game = *onlineWatch.game;
        onlineWatch.gameOver =
            !game.play(played, frame.bytes.data(), frame.count, frame.leftButton);
        game.played(played);
        game.confirmed(played, frame.bytes.data(), frame.count, frame.leftButton);
        if (onlineWatch.gameOver) onlineWatch.overAtNs = watchNowNs();
        ++framesRun;
    }
    frameMs += emscripten_get_now() - start;
    frameWaiting = true;
    if (catchingUp) watchTellPlayed();
    follower.ran(now);
}

// The keys of the match: either key set plays this page's player; Esc asks
// whether to end and Enter then ends the match as the left button does.
bool isEnter(const EmscriptenKeyboardEvent* event) {
    return std::strcmp(event->code, "Enter") == 0 || std::strcmp(event->code, "NumpadEnter") == 0;
}

// Saving, loading and pausing are the single game's, not a match's.
bool onlineKey(const EmscriptenKeyboardEvent* event, bool down) {
    if (std::strcmp(event->code, "Escape") == 0) {
        if (down && !event->repeat) askToEnd(!askingToEnd);
        return true;
    }
    const bool enter = isEnter(event);
    if (askingToEnd && enter) {
        if (down) {
            askToEnd(false);
            online.localLeft = true;
        }
        return true;
    }
    if (isSaveKey(event->code) || std::strcmp(event->code, "Pause") == 0) return true;
    std::uint8_t bytes[2];
    const int count = webKeyBytes(event->code, down, bytes);
    if (online.phase != OnlinePhase::Playing || count == 0) return count != 0;
    for (int i = 0; i < count; ++i) online.keySets.push(bytes[i], online.localBytes);
    held[(bytes[count - 1] & 0x7F) | (count == 2 ? 0x80 : 0)] = down;
    return webKeyKeptFromPage(event->code, event->ctrlKey, event->altKey, event->metaKey);
}

EM_BOOL onKey(int eventType, const EmscriptenKeyboardEvent* event, void*) {
    if (!running) return EM_FALSE;
    const bool down = eventType == EMSCRIPTEN_EVENT_KEYDOWN;
    if (webSoundKey(event->code, down, event->repeat)) return EM_TRUE;
    if (online.phase != OnlinePhase::Off) return onlineKey(event, down) ? EM_TRUE : EM_FALSE;
    // Watching a match, the keys stay the browser's.
    if (onlineWatch.phase != WatchPhase::Off) return EM_FALSE;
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
    const bool enter = isEnter(event);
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
    if (!running || watching || onlineWatch.phase != WatchPhase::Off) return EM_FALSE;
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
    // In a match only the left button means anything, and it only asks.
    if (online.phase != OnlinePhase::Off) return EM_FALSE;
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
        held[slot] = false;
        const auto release = static_cast<std::uint8_t>((slot & 0x7F) | 0x80);
        if (online.phase == OnlinePhase::Playing) {
            if (slot >= 0x80) online.keySets.push(0xE0, online.localBytes);
            online.keySets.push(release, online.localBytes);
            continue;
        }
        if (slot >= 0x80) pending.push_back({false, 0xE0});
        pending.push_back({false, release});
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
    if (!running || watching || onlineWatch.phase != WatchPhase::Off || !touched ||
        automaticSaveCurrent)
        return;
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
    // A match, or a match watched, keeps the game to itself.
    if (!running || length < 0 || online.phase != OnlinePhase::Off ||
        onlineWatch.phase != WatchPhase::Off)
        return 0;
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
    backToTheBeginning();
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

// ---------------------------------------------------------------- online, for the page

// The buffer the page writes each datagram into before dovu_link_receive.
extern "C" EMSCRIPTEN_KEEPALIVE std::uint8_t* dovu_link_buffer() { return linkBuffer.data(); }
extern "C" EMSCRIPTEN_KEEPALIVE int dovu_link_buffer_size() {
    return static_cast<int>(linkBuffer.size());
}

// The link is open to the other player in room `room` (the buffer, as the
// meeting server spells it, `length` bytes): the hellos begin, the joiner
// first. `peer` names the path (also in the buffer, after the room). 0 when
// no match can start here.
extern "C" EMSCRIPTEN_KEEPALIVE int dovu_online_start(int host, int roomLength, int peerLength) {
    if (!running || watching || online.phase != OnlinePhase::Off ||
        onlineWatch.phase != WatchPhase::Off || roomLength <= 0 || peerLength < 0 ||
        roomLength + peerLength > static_cast<int>(linkBuffer.size()))
        return 0;
    const auto* text = reinterpret_cast<const char*>(linkBuffer.data());
    online.room.assign(text, static_cast<std::size_t>(roomLength));
    if (peerLength > 0) {
        online.path.assign(text + roomLength, static_cast<std::size_t>(peerLength));
        const std::size_t dash = online.path.find(" - ");
        const std::size_t close = online.path.rfind(')');
        if (dash != std::string::npos && close != std::string::npos && close > dash + 3)
            online.peer = online.path.substr(dash + 3, close - dash - 3);
    }
    online.host = host != 0;
    online.phase = OnlinePhase::Greeting;
    online.mine.programVersion = programVersion();
    online.mine.dataDigest = dataDigest;
    online.mine.fileDigests = dataFileDigests();
    online.mine.inputDelay = 0;
    // No randomness, no match: a nonce that is not random would make a
    // token a stranger can guess.
    if (!newNonce(online.mine.nonce, webRandom)) {
        onlineEnd(EXIT_PEER_LOST, "the browser's random source failed; no match was started");
        return 0;
    }
    if (!online.host) {
        online.mine.role = HelloRole::Join;
        online.mine.proof = joinProof(online.room, online.mine.nonce);
        const std::vector<std::uint8_t> hello = encodeHello(online.mine);
        linkSend(WebChannel::Control, hello.data(), hello.size());
    } else {
        online.mine.role = HelloRole::Host;
    }
    return 1;
}

// One datagram from the other side, `size` bytes in the buffer; channel 0
// the reliable one (the hellos), 1 the game's.
extern "C" EMSCRIPTEN_KEEPALIVE void dovu_link_receive(int channel, int size) {
    if (size < 0 || size > static_cast<int>(linkBuffer.size())) return;
    const auto count = static_cast<std::size_t>(size);
    if (online.phase == OnlinePhase::Greeting) {
        if (channel == 0) takeHello(linkBuffer.data(), count);
        return;
    }
    if (online.phase != OnlinePhase::Playing || channel != 1) return;
    online.bytesReceived += count;
    // Only a datagram that decodes shows the peer is there: garbage keeps
    // no match waiting.
    const std::uint32_t now = onlineMillis();
    if (!online.session->receive(linkBuffer.data(), count, now)) return;
    if (const auto silence = online.pace->heard(now))
        note("dovu: the other side was silent for " + std::to_string(*silence / 1000) + "." +
                 std::to_string(*silence / 100 % 10) + " s, at frame " +
                 std::to_string(online.session->currentFrame()) + "; the match goes on",
             false, false);
}

// The page's worker timer: the match's loop turn.
extern "C" EMSCRIPTEN_KEEPALIVE void dovu_online_tick() {
    if (online.phase == OnlinePhase::Playing) onlineTick();
}

// The data channels closed under the match, or the greeting could not be
// finished (the page's own words in the buffer, `length` bytes, and the
// desktop's exit code for them).
extern "C" EMSCRIPTEN_KEEPALIVE void dovu_online_peer_gone() { online.peerGone = true; }
extern "C" EMSCRIPTEN_KEEPALIVE void dovu_online_fail(int exitCode, int length) {
    if (length < 0 || length > static_cast<int>(linkBuffer.size())) return;
    const std::string message(reinterpret_cast<const char*>(linkBuffer.data()),
                              static_cast<std::size_t>(length));
    if (online.phase == OnlinePhase::Off) online.phase = OnlinePhase::Greeting;
    onlineEnd(exitCode, message);
}

// The page is closing: the other side hears that this one quit.
extern "C" EMSCRIPTEN_KEEPALIVE void dovu_online_quit() {
    if (online.phase == OnlinePhase::Playing) onlineEnd(EXIT_PEER_LOST, "this side left the match");
}

// The meeting server has let this page watch the match of watch code
// `codeLength` bytes in the buffer, the server's address after it
// (`meetLength` bytes): the hello goes to the host. 0 when no watching can
// start here.
extern "C" EMSCRIPTEN_KEEPALIVE int dovu_watch_online_start(int codeLength, int meetLength) {
    if (!running || watching || online.phase != OnlinePhase::Off ||
        onlineWatch.phase != WatchPhase::Off || codeLength <= 0 || meetLength < 0 ||
        codeLength + meetLength > static_cast<int>(linkBuffer.size()))
        return 0;
    const auto* text = reinterpret_cast<const char*>(linkBuffer.data());
    onlineWatch.meet.assign(text + codeLength, static_cast<std::size_t>(meetLength));
    onlineWatch.phase = WatchPhase::Greeting;
    if (!normalJoinCode(std::string(text, static_cast<std::size_t>(codeLength)),
                        onlineWatch.code)) {
        watchEnd(EXIT_USAGE, "the watch code is " + std::to_string(JOIN_CODE_LETTERS) +
                                 " letters and digits, as the host shows it (like 7KQ2M-XR9TD)");
        return 0;
    }
    onlineWatch.startedMs = emscripten_get_now();
    onlineWatch.follower = std::make_unique<WatchFollower>(FRAMES_PER_SECOND, watchNowNs());
    Hello& mine = onlineWatch.mine;
    mine.role = HelloRole::Watch;
    mine.programVersion = programVersion();
    mine.dataDigest = dataDigest;
    mine.fileDigests = dataFileDigests();
    if (!newNonce(mine.nonce, webRandom)) {
        watchEnd(EXIT_PEER_LOST, "the browser's random source failed; nothing was watched");
        return 0;
    }
    mine.proof = joinProof(onlineWatch.code, mine.nonce);
    watchSend(encodeHello(mine));
    return 1;
}

// One message of the host's, `size` bytes in the buffer.
extern "C" EMSCRIPTEN_KEEPALIVE void dovu_watch_online_receive(int size) {
    if (size < 0 || size > static_cast<int>(linkBuffer.size())) return;
    const auto count = static_cast<std::size_t>(size);
    if (onlineWatch.phase == WatchPhase::Greeting)
        watchTakeHello(linkBuffer.data(), count);
    else if (onlineWatch.phase == WatchPhase::Welcoming || onlineWatch.phase == WatchPhase::Playing)
        onlineWatch.follower->take(linkBuffer.data(), count, watchNowNs());
}

// The worker's timer; the meeting server closed the socket; the page could
// not begin (its words in the buffer, `length` bytes, with the desktop's
// exit code for them).
extern "C" EMSCRIPTEN_KEEPALIVE void dovu_watch_online_tick() {
    if (onlineWatch.phase != WatchPhase::Off && onlineWatch.phase != WatchPhase::Over) watchTick();
}
extern "C" EMSCRIPTEN_KEEPALIVE void dovu_watch_online_closed() { onlineWatch.closed = true; }
extern "C" EMSCRIPTEN_KEEPALIVE void dovu_watch_online_fail(int exitCode, int length) {
    if (length < 0 || length > static_cast<int>(linkBuffer.size())) return;
    const std::string message(reinterpret_cast<const char*>(linkBuffer.data()),
                              static_cast<std::size_t>(length));
    if (onlineWatch.phase == WatchPhase::Off) onlineWatch.phase = WatchPhase::Greeting;
    watchEnd(exitCode, message);
}

// After the match: its recording (a script dovu --play replays), and the
// state the game ended in; empty before. The text's address; its length
// from dovu_online_text_length.
namespace {
std::string onlineText;
}  // namespace
extern "C" EMSCRIPTEN_KEEPALIVE const char* dovu_online_text(int which) {
    onlineText = which == 0 ? online.replay : online.endState;
    return onlineText.c_str();
}

// The match's figures, as JSON, for the page's tests and measurements.
extern "C" EMSCRIPTEN_KEEPALIVE const char* dovu_online_figures() {
    onlineText = "{}";
    if (online.session == nullptr) return onlineText.c_str();
    const RollbackSession& session = *online.session;
    const RollbackStats& stats = session.stats();
    onlineText = "{\"frame\":" + std::to_string(session.currentFrame()) +
                 ",\"confirmed\":" + std::to_string(session.confirmedFrame()) +
                 ",\"round_trip_ms\":" + std::to_string(session.link().roundTripMs().value_or(0)) +
                 ",\"input_delay\":" + std::to_string(session.inputDelay()) +
                 ",\"rollbacks\":" + std::to_string(stats.rollbacks) +
                 ",\"waits\":" + std::to_string(stats.waits) +
                 ",\"bytes_sent\":" + std::to_string(online.bytesSent) +
                 ",\"bytes_received\":" + std::to_string(online.bytesReceived) +
                 ",\"seconds\":" + std::to_string(onlineMillis() / 1000.0) + "}";
    return onlineText.c_str();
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
