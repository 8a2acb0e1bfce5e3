// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "hosts/desktop/input_sdl.h"

#include <SDL.h>

#include <iterator>

#include "hosts/desktop/desktop_input.h"
#include "hosts/desktop/menu_host.h"
#include "hosts/desktop/window.h"
#include "machine/machine.h"
#include "run/session.h"

namespace {

struct Devices {
    DesktopInput input;
    WindowEventHandlers handlers{};
    // The pad in each slot of the input's; slot 0 is the first found.
    std::array<SDL_GameController*, 2> pads{};
    std::array<SDL_JoystickID, 2> padIds{-1, -1};
    // Each pad's buttons the menu had down at the last pump, by MenuPadButton.
    std::array<unsigned, 2> menuHeld{};
    bool leftButtonEnds = false;  // the settings', kept when the menu changes keys
} the;

bool inMenu() { return the.handlers.menuOpen != nullptr && the.handlers.menuOpen(); }

void deliver() {
    for (const DeviceInput& event : the.input.take()) {
        if (event.mouse)
            sessionMouseButtons(event.value);
        else
            sessionKeyboardByte(static_cast<std::uint8_t>(event.value));
    }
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
    for (int slot = 0; slot < 2; ++slot) {
        if (the.pads[slot] != nullptr) continue;
        the.pads[slot] = SDL_GameControllerOpen(deviceIndex);
        if (the.pads[slot] == nullptr) return;
        the.padIds[slot] = SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(the.pads[slot]));
        the.input.padConnected(slot);
        return;
    }
}

void padRemoved(SDL_JoystickID id) {
    for (int slot = 0; slot < 2; ++slot) {
        if (the.pads[slot] == nullptr || the.padIds[slot] != id) continue;
        the.input.padGone(slot);
        SDL_GameControllerClose(the.pads[slot]);
        the.pads[slot] = nullptr;
        the.padIds[slot] = -1;
    }
}

void readPads() {
    for (int slot = 0; slot < 2; ++slot) {
        SDL_GameController* c = the.pads[slot];
        if (c == nullptr) continue;
        auto button = [c](SDL_GameControllerButton b) {
            return SDL_GameControllerGetButton(c, b) != 0;
        };
        if (inMenu()) {
            // What the game's player holds on it stays as the game last
            // heard it until the menu closes.
            const PadIntent steer = padIntent(PadControls{
                button(SDL_CONTROLLER_BUTTON_DPAD_UP), button(SDL_CONTROLLER_BUTTON_DPAD_DOWN),
                button(SDL_CONTROLLER_BUTTON_DPAD_LEFT), button(SDL_CONTROLLER_BUTTON_DPAD_RIGHT),
                false, false, false, SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_LEFTX),
                SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_LEFTY)});
            const bool down[] = {steer.up,
                                 steer.down,
                                 steer.left,
                                 steer.right,
                                 button(SDL_CONTROLLER_BUTTON_A),
                                 button(SDL_CONTROLLER_BUTTON_B),
                                 button(SDL_CONTROLLER_BUTTON_Y),
                                 button(SDL_CONTROLLER_BUTTON_START)};
            unsigned held = 0;
            for (unsigned b = 0; b < std::size(down); ++b) {
                if (!down[b]) continue;
                held |= 1U << b;
                if ((the.menuHeld[slot] & (1U << b)) == 0 && inMenu())
                    menuPad(static_cast<MenuPadButton>(b));
            }
            the.menuHeld[slot] = held;
            continue;
        }
        the.menuHeld[slot] = 0;
        const PadIntent intent = padIntent(PadControls{
            button(SDL_CONTROLLER_BUTTON_DPAD_UP), button(SDL_CONTROLLER_BUTTON_DPAD_DOWN),
            button(SDL_CONTROLLER_BUTTON_DPAD_LEFT), button(SDL_CONTROLLER_BUTTON_DPAD_RIGHT),
            button(SDL_CONTROLLER_BUTTON_A), button(SDL_CONTROLLER_BUTTON_START),
            button(SDL_CONTROLLER_BUTTON_BACK),
            SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_LEFTX),
            SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_LEFTY)});
        // Y opens the menu (the host's padPause), which the pad then steers;
        // Back asks whether to end, as the left button does.
        const DesktopInput::PadJobs jobs =
            the.input.padRead(slot, intent, button(SDL_CONTROLLER_BUTTON_Y), the.handlers.asking());
        if (jobs.pause) the.handlers.padPause();
        if (jobs.end == WindowKeyJob::AskToEnd)
            the.handlers.askToEnd();
        else if (jobs.end)
            the.handlers.windowKey(*jobs.end);
    }
}

}  // namespace

void startDevices(const std::array<PlayerKeys, 2>& keys, const std::array<int, 2>& pads,
                  bool leftButtonEnds, const WindowEventHandlers& handlers) {
    the.input.useSettings(keys, pads, leftButtonEnds);
    the.leftButtonEnds = leftButtonEnds;
    the.handlers = handlers;
    // SDL's clock starts with SDL: a window that has the focus as it opens
    // got it then.
    if (windowHasFocus()) the.input.focusGained(0);
}

bool pumpDevices() {
    bool redraw = false;
    SDL_Event event;
    while (SDL_PollEvent(&event) != 0) {
        std::optional<WindowKeyJob> job;
        switch (event.type) {
            case SDL_QUIT:
                // Closing the window is the normal end, without the wait for
                // the button; the game as it stands is kept as the automatic
                // save.
                deliver();
                sessionEndNow(0);
            case SDL_KEYDOWN: {
                const SDL_Keysym& key = event.key.keysym;
                if (inMenu()) {
                    if (event.key.repeat == 0) menuKey(key.scancode, (key.mod & KMOD_ALT) != 0);
                    break;
                }
                job = the.input.keyDown(key.scancode, event.key.repeat != 0,
                                        (key.mod & KMOD_ALT) != 0, the.handlers.asking());
                break;
            }
            case SDL_KEYUP: the.input.keyUp(event.key.keysym.scancode); break;
            case SDL_MOUSEMOTION:
                if (inMenu()) menuPointer(event.motion.x, event.motion.y, 0);
                break;
            case SDL_MOUSEBUTTONDOWN:
            case SDL_MOUSEBUTTONUP:
                // The menu's clicks never reach the game; a button held
                // from before it opened is let go as ever.
                if (inMenu()) {
                    if (event.type == SDL_MOUSEBUTTONUP) {
                        the.input.mouseButton(buttonBit(event.button.button), false,
                                              event.button.timestamp, the.handlers.asking());
                        menuPointer(event.button.x, event.button.y, event.button.button);
                    }
                    break;
                }
                // The left button asks whether to end (never the menu, which
                // is Esc's).
                if (the.input.mouseButton(buttonBit(event.button.button),
                                          event.type == SDL_MOUSEBUTTONDOWN, event.button.timestamp,
                                          the.handlers.asking()))
                    the.handlers.askToEnd();
                break;
            case SDL_CONTROLLERDEVICEADDED: padAdded(event.cdevice.which); break;
            case SDL_CONTROLLERDEVICEREMOVED: padRemoved(event.cdevice.which); break;
            case SDL_RENDER_TARGETS_RESET:
            case SDL_RENDER_DEVICE_RESET:
                windowTexturesLost();
                redraw = true;
                break;
            case SDL_WINDOWEVENT:
                switch (event.window.event) {
                    case SDL_WINDOWEVENT_FOCUS_GAINED:
                        the.input.focusGained(event.window.timestamp);
                        break;
                    case SDL_WINDOWEVENT_FOCUS_LOST:
                        the.input.focusLost();
                        deliver();
                        the.handlers.focusLost();
                        break;
                    case SDL_WINDOWEVENT_SIZE_CHANGED:
                        windowResized(event.window.data1, event.window.data2);
                        redraw = true;
                        break;
                    case SDL_WINDOWEVENT_EXPOSED: redraw = true; break;
                    default: break;
                }
                break;
            default: break;
        }
        // In arrival order: what this event gave the game goes in before
        // what its key does in the window (a load, say).
        deliver();
        if (job) the.handlers.windowKey(*job);
    }
    readPads();
    the.input.endPump();
    deliver();
    return redraw;
}

void useDeviceSettings(const std::array<PlayerKeys, 2>& keys, const std::array<int, 2>& pads) {
    the.input.useSettings(keys, pads, the.leftButtonEnds);
}

void chooseEndGame() { the.input.chooseEnd(); }

void forgetHeldInput() { the.input.forgetHeld(machine.mouseButtons); }

void setRewindKey(int usage) { the.input.setRewindKey(usage); }

bool rewindKeyHeld() { return the.input.rewindHeld(); }

void closePads() {
    for (SDL_GameController*& pad : the.pads) {
        if (pad != nullptr) SDL_GameControllerClose(pad);
        pad = nullptr;
    }
}
