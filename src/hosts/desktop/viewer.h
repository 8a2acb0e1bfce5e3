// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later
// dovu --watch FILE: a recording played in the window with a timeline.
//
// Watching itself (the seeker, the marks, the keys, the timeline) is
// hosts/watch.h, which the page shares.
//
// The timeline and the line under it are drawn by the host into its own
// copy of the picture, as the overlay is, never into display memory: a
// screenshot, --dump-screen or a trace of the game never holds them.
//
// Keys: Space pauses and plays on; , and . step one frame back and on
// (and pause); Left and Right go 1 s, Down and Up (or Page Down and Page
// Up) 10 s; Home and End go to the start and the end; [ and ] halve and
// double the speed, 1/4x to 8x. The left button on the timeline seeks, and
// dragging along it goes on seeking. Closing the window ends.
#pragma once

// Plays options.watchFile in the window; never returns.
[[noreturn]] void runViewer();
