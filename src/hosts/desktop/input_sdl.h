// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

// The window's devices through SDL: its events and its pads turned into
// calls on the window's input (desktop_input.h), and what that gives the
// game handed to the session, which records and delivers it.
#pragma once

#include <array>

#include "run/keys.h"
#include "settings/config.h"

// What the window does about the events that are not input for the game.
struct WindowEventHandlers {
    bool (*asking)();                     // the window asks whether to end
    void (*windowKey)(WindowKeyJob job);  // a key the window keeps went down
    void (*padPause)();                   // a pad's pause button went down
    void (*focusLost)();
    // While the menu is open it has the keys, the pointer and the pads
    // (menu_host.h); the game hears only the releases of what it held.
    bool (*menuOpen)();
    // The left button or a pad's Back: the question "End the game?", as the
    // menu's End asks it (Esc opens the menu instead).
    void (*askToEnd)();
};

// The players' keys and pads, whether the left button ends at once, and
// the handlers; after the window is open.
void startDevices(const std::array<PlayerKeys, 2>& keys, const std::array<int, 2>& pads,
                  bool leftButtonEnds, const WindowEventHandlers& handlers);

// Handles every waiting event and reads the pads. True when the window
// needs drawing again (exposed, resized, its textures lost). Closing the
// window ends the run here, between frames.
bool pumpDevices();

// The rewind key (HID usage), and whether it is held now; held, it is not
// the game's. -1: no rewind key (network play, the viewer).
void setRewindKey(int usage);
bool rewindKeyHeld();

// A saved game was loaded: the devices start afresh.
void forgetHeldInput();

// The menu changed the players' keys or pads.
void useDeviceSettings(const std::array<PlayerKeys, 2>& keys, const std::array<int, 2>& pads);

// The menu's "End the game": the game ends as the left button ends it.
void chooseEndGame();

// Before SDL_Quit.
void closePads();
