// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

// Whether anyone carries out fullscreen for the window.
//
// On an X server without a window manager, SDL's desktop fullscreen is only
// a request to a manager that is not there: SDL then takes the window to be
// the screen's size while it stays as it was, and the picture is cut. The
// host does it itself in that case: no border, the window moved and sized
// to the screen.
#pragma once

#include <SDL.h>

// True when the window's X server has no window manager; false on any
// other video driver, and when it cannot be told.
bool windowWithoutManager(SDL_Window* window);
