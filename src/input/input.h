// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

// The keyboard handler with its table of held keys, and the mouse.
//
// While the game runs, its own handler stands for interrupt 9: the system's
// keyboard handling sees no key at all, and KeyTable says which keys are down.
#pragma once

#include <array>
#include <cstdint>

#include "machine/platform.h"

// One flag a set-1 scan code: 1 from its make code to its break code.
// Written only by keyboardInterrupt (and cleared by installKeyboard).
extern std::array<std::uint8_t, 128> KeyTable;

// The interrupt 9 handler that was in force before installKeyboard.
extern KeyboardVector savedKeyboardVector;

// True between installKeyboard and restoreKeyboard; the stops use it to give
// the keyboard back on every way out.
extern bool keyboardTakenOver;

// Takes interrupt 9 over. Once, right after initGraphics.
void installKeyboard();

// Gives interrupt 9 back and empties the BIOS type-ahead buffer, so nothing
// typed during the game reaches the prompt. KeyTable keeps its contents.
void restoreKeyboard();

// The handler: applies one keyboard byte to KeyTable.
// Kept as the original has it: prefix bytes (E0h, E1h) are applied like any
// other, so they clear entries 60h and 61h, and the byte after a prefix
// counts under its own code (grey and keypad arrows are the same key).
void keyboardInterrupt();

// Resets the mouse driver. Called by initGraphics.
void resetMouse();

// True exactly when the button word equals `value`.
bool mouseButtonsAre(std::uint8_t value);
