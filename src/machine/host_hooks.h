// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

// The contract between the machine and the host that runs it: the points
// where the game hands control to the outside world. The host that owns the
// run sets them, once, before the game starts: the headless host, the window
// or the page, or a network match, which sets idle and beforeExit as it
// begins (from the window's, when a window lends it them) and frameStart and
// showFrame once as its rollback session starts. The machine calls them from
// the platform functions of the same name.
#pragma once

// A null hook does nothing; a null beforeExit writes nothing.
struct HostHooks {
    // A complete frame is in display memory: show it (and pace, if the host
    // paces). Called from platformShowFrame.
    void (*showFrame)();
    // Deliver, in arrival order, the keyboard bytes and mouse states that came
    // since the last call, through deliverInputEvent (machine.h). Called
    // from platformFrameStart, before every frame and once before the first.
    void (*frameStart)();
    // The game is waiting without work (its final wait for the mouse): let
    // input arrive, and return soon. Called from platformIdle.
    void (*idle)();
    // The process is about to end with `exitCode`, the keyboard already given
    // back: write what the run leaves behind. Called from platformExit.
    void (*beforeExit)(int exitCode);
};

extern HostHooks hostHooks;
