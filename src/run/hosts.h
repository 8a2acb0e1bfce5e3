// The hosts main() can hand the run to. Each sets the machine's hooks and
// runs the game to its end; none returns.
#pragma once

// No window, no devices: input from --play only, bounded by --frames.
[[noreturn]] void runHeadlessHost();

// A real window with keyboard, mouse and gamepads.
[[noreturn]] void runDesktopHost();

// Network play (--host / --join): one side of a two-player match over UDP.
[[noreturn]] void runNetHost();
