// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "input/input.h"

// Tracks held keys from interrupt 9: the handler applies each keyboard byte to the table, and
// installing and restoring swap the vectors around it.
std::array<std::uint8_t, 128> KeyTable{};
KeyboardVector savedKeyboardVector = nullptr;
bool keyboardTakenOver = false;

void keyboardInterrupt() {
    const std::uint8_t b = platformReadKeyboardData();
    // Byte 1Eh sets entry 1Eh, and 9Eh clears it.
    KeyTable[b & 0x7F] = (b & 0x80) != 0 ? 0 : 1;
    platformAcknowledgeKeyboard();
}

void installKeyboard() {
    KeyTable.fill(0);
    // Calling this twice without a restore would save keyboardInterrupt itself.
    savedKeyboardVector = platformGetKeyboardVector();
    platformSetKeyboardVector(keyboardInterrupt);
    keyboardTakenOver = true;
}

void restoreKeyboard() {
    platformSetKeyboardVector(savedKeyboardVector);
    platformPokeBios(BIOS_KEYBOARD_TAIL, platformPeekBios(BIOS_KEYBOARD_HEAD));
    keyboardTakenOver = false;
}

void resetMouse() { platformResetMouse(); }

bool mouseButtonsAre(std::uint8_t value) { return platformMouseButtons() == value; }
