// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

// The desktop window itself: opening it at the size the settings or its
// last run give, choosing the presenter that draws into it, fullscreen on
// and off, and its end, which remembers its size for the next run.
#pragma once

#include "hosts/desktop/presenter.h"

// Opens the window (and SDL's video and pads) with `overlay` drawn over the
// picture, and shows the display once. Ends the process with
// EXIT_NO_DISPLAY, after saying why, when no window can be had.
void openWindow(const PictureOverlay& overlay);

// The display through the palette as it stands into the window. With
// `everything`, the window's pixels were lost and all of it is drawn again.
void drawPicture(bool everything = false);
// What the last drawPicture cost.
PresentTimes lastPresentTimes();

// True when the window has the keyboard's focus now.
bool windowHasFocus();

void toggleFullscreen();
// The window took a new size (fullscreen or not), or the renderer lost its
// textures: the next picture is drawn whole.
void windowResized(int width, int height);
void windowTexturesLost();

// The end, in two steps round the sound's: the window remembers its size
// (written only by a window that opened, so a failed start forgets nothing)
// and goes from the screen at once; then it and its presenter are undone.
void hideWindow();
void destroyWindow();

// For the window's menu (menu_host.h), which changes the window while it
// runs.
bool windowIsFullscreen();
// The window's size while not fullscreen, in points.
void windowedSize(int& width, int& height);
// The largest whole multiple of the unscaled window the screen holds.
int largestWindowMultiple(bool vgaAspect);
// A new size, out of fullscreen; remembered at the end as any other.
void resizeWindow(int width, int height);
// The presenter made anew, for options' renderer, aspect and integer now.
void rebuildPresenter();
// A point of the window in the menu's 320 x 200 picture pixels, as the
// presenter draws the overlay there. False outside the picture.
bool windowToMenu(int windowX, int windowY, int& menuX, int& menuY);
