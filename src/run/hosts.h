// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

// The hosts main() can hand the run to. Each sets the machine's hooks and
// runs the game to its end; none returns.
#pragma once

// No window, no devices: input from --play only, bounded by --frames.
[[noreturn]] void runHeadlessHost();

// A real window with keyboard, mouse and gamepads.
[[noreturn]] void runDesktopHost();

// What a window lends a network match: its input, its frame-shown work,
// its screens, and its final wait and end. The window host opens itself and
// hands these over; the match sets the machine's hooks from them, once. A
// headless match passes none.
struct NetWindow {
    void (*pumpInput)();  // the devices' input, through the session's input
    // A frame is in display memory: the window shows it as it shows any
    // frame (picture, overlay, sound, the join line's fade); the match paces.
    void (*frameShown)();
    // Lines ('\n' between them) in the middle of the window while the match
    // is not yet played: whom to tell what, whom it connects to. "" for none.
    void (*showScreen)(const char* lines);
    // Why the match ended or could not start, kept in the window until the
    // player presses a key (or closes it, or a stop signal comes).
    void (*holdMessage)(const char* lines);
    void (*setStatusLine)(const char* line);  // kept at the foot of the picture
    // The network figures (run/net/net_figures.h's line), once a second;
    // the window shows them above the status line when the player asks.
    void (*setNetLine)(const char* line);
    void (*idle)();                    // the final wait's
    void (*beforeExit)(int exitCode);  // the window's end, after the match's
};

// Network play (--host / --join over UDP, --online over WebRTC): one side of
// a two-player match.
[[noreturn]] void runNetHost(const NetWindow* window);
