// The hosts main() can hand the run to. Each sets the machine's hooks and
// runs the game to its end; none returns.
#pragma once

// No window, no devices: input from --play only, bounded by --frames.
[[noreturn]] void runHeadlessHost();

// A real window with keyboard, mouse and gamepads.
[[noreturn]] void runDesktopHost();

// What a window lends a network match: its input, its picture, its title.
// The window host opens itself, sets the hooks' idle and beforeExit, and
// hands these over; a headless match passes none.
struct NetWindow {
    void (*pumpInput)();  // the devices' input, through the session's input
    void (*present)();    // display memory into the window
    void (*setTitle)(const char* title);
    void (*setStatusLine)(const char* line);  // kept at the foot of the picture
};

// Network play (--host / --join): one side of a two-player match over UDP.
[[noreturn]] void runNetHost(const NetWindow* window);
