// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

// The stand-in PC that every host shares: display memory, palette registers,
// the keyboard's data byte and interrupt vector, the BIOS type-ahead buffer
// and the mouse's button word. Hosts feed it input and read the picture;
// the game sees it only through platform.h.
#pragma once

#include <array>
#include <cstdint>

#include "machine/platform.h"

struct Machine {
    std::array<std::uint8_t, DISPLAY_BYTES> display;
    std::array<std::array<std::uint8_t, 3>, 256> palette;  // 6-bit components
    bool graphicsMode;
    KeyboardVector keyboardVector;       // the handler in force for interrupt 9
    std::uint8_t keyboardData;           // port 60h
    std::uint32_t keyboardAcks;          // bytes acknowledged by a handler
    std::array<std::uint8_t, 256> bios;  // BIOS data area, segment 40h
    std::uint16_t mouseButtons;
    bool mouseReset;
};

extern Machine machine;


// Power-on state: the default palette, the system's keyboard handler in
// force with an empty type-ahead buffer, no buttons held.
void resetMachine();

// The keyboard sends one byte: it is put in port 60h and the handler in
// force for interrupt 9 runs.
void deliverKeyboardByte(std::uint8_t byte);

// One input event as the hosts, scripts and recordings carry it: a keyboard
// byte (deliverKeyboardByte), or the mouse driver's new button word.
void deliverInputEvent(bool mouse, std::uint16_t value);

// The system's own keyboard handler, in force before and after the game:
// make codes go into the BIOS type-ahead buffer.
void systemKeyboardHandler();

// Keystrokes waiting in the BIOS type-ahead buffer.
int typeAheadCount();

// True when the system's handler is in force for interrupt 9.
bool systemHasKeyboard();

// The palette as 8-bit 0xAARRGGBB values (6-bit components widened).
void paletteToArgb(std::array<std::uint32_t, 256>& out);
