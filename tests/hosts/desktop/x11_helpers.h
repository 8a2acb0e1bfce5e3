// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

// What the window tests ask of the X server directly, where xdotool has no
// command for it. Kept apart so Xlib's macros stay out of the tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Waits until the server takes connections, up to `seconds`.
bool waitForServer(const std::string& display, int seconds);

// Asks `window` to close, as a window manager's close button does
// (WM_DELETE_WINDOW). False when the display cannot be opened.
bool askWindowToClose(const std::string& display, unsigned long window);

// Opens a small window of another client in the screen's corner and gives
// it the keyboard focus, as a window manager does when the player clicks
// elsewhere. Keys then go there, wherever the pointer is. False on failure.
bool focusAnotherWindow(const std::string& display);

// Closes the window focusAnotherWindow opened.
void closeAnotherWindow();

// What a window shows, as 0xRRGGBB pixels row by row; empty on failure.
struct WindowCapture {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;
};
WindowCapture captureWindow(const std::string& display, unsigned long window);

// Writes a capture as a binary PPM, for a person to look at. False on failure.
bool writePpm(const WindowCapture& capture, const std::string& path);
// The pixels `window` shows now, as 0xRRGGBB from its top-left corner, row
// by row; its size into width and height. Empty on failure.
std::vector<std::uint32_t> grabWindow(const std::string& display, unsigned long window, int& width,
                                      int& height);

// True while `window` is mapped and viewable; false once it is hidden or gone.
bool windowShown(const std::string& display, unsigned long window);
