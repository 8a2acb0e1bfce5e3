// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

// What the desktop host tells about its own work, for the host benchmark.
// The game never looks at any of this.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// One shown frame, in nanoseconds of the host's steady clock.
struct DesktopFrameTiming {
    std::int64_t scaleNs;      // palette, conversion and (CPU presenter) scaling
    std::int64_t presentNs;    // (GPU presenter) the renderer's scaling, and the present
    std::int64_t sleptNs;      // spent asleep in the wait for the deadline
    std::int64_t spinNs;       // spent spinning at the end of the wait
    std::int64_t presentedAt;  // when the present returned
    std::int64_t wokeAt;       // when the wait for the frame's deadline ended
};

// When set before runDesktopHost, every shown frame is appended here.
extern std::vector<DesktopFrameTiming>* desktopFrameLog;

// When set, called after each frame is appended to desktopFrameLog.
extern void (*desktopFrameHook)();

// The window's size now, in pixels; 0 x 0 before it opens.
void desktopWindowSize(int& width, int& height);

// When set before runDesktopHost, the window shows the picture as the host
// did before it had presenters: SDL's own choice of renderer, the frame
// converted into memory and copied into a texture, the renderer scaling it.
// The benchmark's baseline; --renderer is then not looked at.
extern bool desktopSdlBaseline;

// Which presenter the window uses and why, as --verbose says it:
// "cpu (llvmpipe is software)". Empty before the window opens.
extern std::string desktopPresenterChoice;

// The host's steady clock, in nanoseconds.
std::int64_t desktopClockNs();
