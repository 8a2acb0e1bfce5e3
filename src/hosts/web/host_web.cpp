// The browser host: a canvas for the display, the page's keyboard and mouse
// events for the PC's devices, and the page's animation frames for the loop.
// The browser owns the event loop, so the game runs in pieces (game.h): each
// animation frame runs the frames that are due, one playFrame() each.
//
// The page (web/index.html) provides Module.canvas, Module.onGameEnded and
// Module.onAskToEnd.
#include <emscripten.h>
#include <emscripten/html5.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "game/game.h"
#include "hosts/convert.h"
#include "hosts/web/web_keys.h"
#include "hosts/web/web_sound.h"
#include "machine/host_hooks.h"
#include "machine/machine.h"

namespace {

// The VGA's refresh rate in mode 13h. The original ran as fast as the PC
// could and every rule counts frames, so the browser gives it this steady
// pace instead of whatever rate the display runs at.
constexpr double FRAMES_PER_SECOND = 70.0;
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

EM_JS(void, webShowPicture, (const std::uint8_t* pixels, int width, int height), {
    if (!Module.dovuContext) Module.dovuContext = Module.canvas.getContext('2d');
    const bytes = new Uint8ClampedArray(HEAPU8.buffer, pixels, width * height * 4);
    Module.dovuContext.putImageData(new ImageData(bytes, width, height), 0, 0);
});

EM_JS(void, webTellPageEnded, (int exitCode), {
    if (Module.onGameEnded) Module.onGameEnded(exitCode);
});

EM_JS(void, webTellPageAsking, (bool asking), {
    if (Module.onAskToEnd) Module.onAskToEnd(asking);
});

EM_JS(bool, webPageHasFocus, (), { return document.hasFocus(); });

// Esc asks the page to ask whether to end; Enter then ends as the left
// button does, so the rules' own end runs. Neither key reaches the game.
bool askingToEnd = false;

// The click that brings the page to the front is the browser's, not a move
// in the game: it, and its release, never reach it.
constexpr double FOCUS_CLICK_MS = 250.0;
bool pageFocused = false;
double focusedAt = -1e9;
std::uint16_t swallowed = 0;  // buttons whose press was kept from the game
std::uint16_t lastButtons = 0;

// The canvas wants R, G, B, A in memory: on this little-endian machine that
// is 0xAABBGGRR, the palette's red and blue swapped.
void present() {
    std::array<std::uint32_t, 256> argb{};
    paletteToArgb(argb);
    for (std::uint32_t& colour : argb) {
        colour = (colour & 0xFF00FF00U) | ((colour >> 16) & 0xFFU) | ((colour & 0xFFU) << 16);
    }
    convertIndexedToArgb(machine.display.data(), argb, rgba.data(), DISPLAY_BYTES);
    webShowPicture(reinterpret_cast<const std::uint8_t*>(rgba.data()), DISPLAY_WIDTH,
                   DISPLAY_HEIGHT);
    frameWaiting = false;
}

void queueKey(const char* code, bool pressed) {
    std::uint8_t bytes[2];
    const int count = webKeyBytes(code, pressed, bytes);
    if (count == 0) return;
    for (int i = 0; i < count; ++i) pending.push_back({false, bytes[i]});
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
    if (std::strcmp(event->code, "Escape") == 0) {
        if (down && !event->repeat) askToEnd(!askingToEnd);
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
EM_BOOL onMouse(int eventType, const EmscriptenMouseEvent* event, void*) {
    if (!running) return EM_FALSE;
    const auto buttons = static_cast<std::uint16_t>(event->buttons & 7);
    const auto pressed = static_cast<std::uint16_t>(buttons & ~lastButtons);
    lastButtons = buttons;
    if (eventType == EMSCRIPTEN_EVENT_MOUSEDOWN &&
        (!pageFocused || emscripten_get_now() - focusedAt < FOCUS_CLICK_MS))
        swallowed = static_cast<std::uint16_t>(swallowed | pressed);
    swallowed = static_cast<std::uint16_t>(swallowed & buttons);
    pending.push_back({true, static_cast<std::uint16_t>(buttons & ~swallowed)});
    return EM_FALSE;
}

EM_BOOL onFocus(int, const EmscriptenFocusEvent*, void*) {
    pageFocused = true;
    focusedAt = emscripten_get_now();
    return EM_FALSE;
}

// A window without the focus hears no key releases; a PC keyboard never
// loses one. The keys held are let go, so nobody walks on alone.
EM_BOOL onBlur(int, const EmscriptenFocusEvent*, void*) {
    pageFocused = false;
    for (int slot = 0; slot < 256; ++slot) {
        if (!held[slot]) continue;
        if (slot >= 0x80) pending.push_back({false, 0xE0});
        pending.push_back({false, static_cast<std::uint16_t>((slot & 0x7F) | 0x80)});
        held[slot] = false;
    }
    return EM_FALSE;
}

void frameStart() {
    for (const Input& input : pending) deliverInputEvent(input.isMouse, input.value);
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
    webTellPageEnded(exitCode);
}

// One animation frame: the 70-a-second frames that have come due since the
// last one, and then the picture of the newest.
void animationFrame() {
    const double now = emscripten_get_now();
    behindMs += now - lastTime;
    lastTime = now;
    if (behindMs > MOST_BEHIND_MS) behindMs = MOST_BEHIND_MS;
    while (running && behindMs >= FRAME_MS) {
        behindMs -= FRAME_MS;
        // playFrame answers false once the left button alone is held at the
        // end of a frame; nothing can change the button word before the
        // final wait asks it again, so finishGame passes at once and exits.
        ++framesRun;
        if (!playFrame()) finishGame();
    }
    if (frameWaiting) present();
}

}  // namespace

// How many frames have run: the page can measure the pace against its clock.
extern "C" EMSCRIPTEN_KEEPALIVE std::uint32_t dovu_frames_run() { return framesRun; }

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
    pageFocused = webPageHasFocus();
    pending.reserve(256);
    running = true;
    webSoundStart();
    startUp();
    beginGameRun();
    // The first frame is due at once, so the maze shows as the page opens.
    lastTime = emscripten_get_now();
    behindMs = FRAME_MS;
    emscripten_set_main_loop(animationFrame, 0, 0);
    return 0;
}
