// The hosts main() can hand the run to. Each sets the machine's hooks and
// runs the game to its end; none returns.
#pragma once

// No window, no devices: input from --play only, bounded by --frames.
[[noreturn]] void runHeadlessHost();

// A real window with keyboard, mouse and gamepads.
[[noreturn]] void runDesktopHost();

// What a window lends a network match: its input, its frame-shown work,
// its title, and its final wait and end. The window host opens itself and
// hands these over; the match sets the machine's hooks from them, once. A
// headless match passes none.
struct NetWindow {
    void (*pumpInput)();  // the devices' input, through the session's input
    // A frame is in display memory: the window shows it as it shows any
    // frame (picture, overlay, sound, the join line's fade); the match paces.
    void (*frameShown)();
    void (*setTitle)(const char* title);
    void (*setStatusLine)(const char* line);  // kept at the foot of the picture
    void (*idle)();                           // the final wait's
    void (*beforeExit)(int exitCode);         // the window's end, after the match's
};

// Network play (--host / --join): one side of a two-player match over UDP.
[[noreturn]] void runNetHost(const NetWindow* window);

// Online play (--online [ROOM]): the same match over WebRTC, met through the
// meeting server; runNetHost hands over to it.
[[noreturn]] void runOnlineHost(const NetWindow* window);
