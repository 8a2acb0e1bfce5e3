// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "machine/machine.h"

#include "machine/host_hooks.h"

#include <cstdio>
#include <cstdlib>

Machine machine{};
HostHooks hostHooks{};

namespace {

constexpr std::uint16_t BUFFER_START = 0x1E;  // type-ahead ring, 16 words
constexpr std::uint16_t BUFFER_END = 0x3E;

std::uint16_t biosWord(std::uint16_t offset) {
    return static_cast<std::uint16_t>(machine.bios[offset] | machine.bios[offset + 1] << 8);
}

void setBiosWord(std::uint16_t offset, std::uint16_t value) {
    machine.bios[offset] = static_cast<std::uint8_t>(value & 0xFF);
    machine.bios[offset + 1] = static_cast<std::uint8_t>(value >> 8);
}

// Until the game sets its own, the display shows this: the sixteen text
// colours, a grey ramp, and black.
void defaultPalette() {
    for (int i = 0; i < 16; ++i) {
        const int intense = (i & 8) != 0 ? 21 : 0;
        machine.palette[i] = {static_cast<std::uint8_t>(((i & 4) != 0 ? 42 : 0) + intense),
                              static_cast<std::uint8_t>(((i & 2) != 0 ? 42 : 0) + intense),
                              static_cast<std::uint8_t>(((i & 1) != 0 ? 42 : 0) + intense)};
    }
    machine.palette[6][1] = 21;  // brown, not dark yellow
    for (int i = 16; i < 32; ++i) {
        const auto grey = static_cast<std::uint8_t>((i - 16) * 63 / 15);
        machine.palette[i] = {grey, grey, grey};
    }
}

}  // namespace

void resetMachine() {
    machine = Machine{};
    defaultPalette();
    machine.keyboardVector = systemKeyboardHandler;
    setBiosWord(BIOS_KEYBOARD_HEAD, BUFFER_START);
    setBiosWord(BIOS_KEYBOARD_TAIL, BUFFER_START);
}

void deliverKeyboardByte(std::uint8_t byte) {
    machine.keyboardData = byte;
    if (machine.keyboardVector != nullptr) machine.keyboardVector();
}

void deliverInputEvent(bool mouse, std::uint16_t value) {
    if (mouse)
        machine.mouseButtons = value;
    else
        deliverKeyboardByte(static_cast<std::uint8_t>(value));
}

void systemKeyboardHandler() {
    const std::uint8_t byte = machine.keyboardData;
    ++machine.keyboardAcks;
    if ((byte & 0x80) != 0 || byte == 0) return;
    // The tail word is read as an offset into the ring, whatever it holds:
    // the system and the game only ever leave it on an even offset inside
    // the ring, where this changes nothing, and any other value (a snapshot
    // from outside, a poke) lands on a slot of the ring instead of past the
    // 256 bytes of the BIOS area.
    constexpr std::uint16_t RING_BYTES = BUFFER_END - BUFFER_START;
    const auto tail = static_cast<std::uint16_t>(
        BUFFER_START + (static_cast<std::uint16_t>(biosWord(BIOS_KEYBOARD_TAIL) - BUFFER_START) &
                        (RING_BYTES - 2)));
    auto next = static_cast<std::uint16_t>(tail + 2);
    if (next >= BUFFER_END) next = BUFFER_START;
    if (next == biosWord(BIOS_KEYBOARD_HEAD)) return;  // full: the PC beeps and drops it
    setBiosWord(tail, static_cast<std::uint16_t>(byte << 8));
    setBiosWord(BIOS_KEYBOARD_TAIL, next);
}

int typeAheadCount() {
    const int head = biosWord(BIOS_KEYBOARD_HEAD);
    const int tail = biosWord(BIOS_KEYBOARD_TAIL);
    const int size = BUFFER_END - BUFFER_START;
    return ((tail - head + size) % size) / 2;
}

bool systemHasKeyboard() { return machine.keyboardVector == systemKeyboardHandler; }

void paletteToArgb(std::array<std::uint32_t, 256>& out) {
    for (int i = 0; i < 256; ++i) {
        std::uint32_t argb = 0xFF000000U;
        for (int c = 0; c < 3; ++c) {
            const std::uint32_t six = machine.palette[i][c] & 0x3FU;
            argb |= ((six << 2) | (six >> 4)) << (16 - 8 * c);
        }
        out[i] = argb;
    }
}

// ------------------------------------------------------- platform.h

void platformSetGraphicsMode() { machine.graphicsMode = true; }

std::uint8_t* platformDisplayMemory() { return machine.display.data(); }

void platformSetPaletteRegister(std::uint8_t index, std::uint8_t red, std::uint8_t green,
                                std::uint8_t blue) {
    machine.palette[index] = {red, green, blue};
}

void platformShowFrame() {
    if (hostHooks.showFrame != nullptr) hostHooks.showFrame();
}

void platformFrameStart() {
    if (hostHooks.frameStart != nullptr) hostHooks.frameStart();
}

void platformIdle() {
    if (hostHooks.idle != nullptr) hostHooks.idle();
}

KeyboardVector platformGetKeyboardVector() { return machine.keyboardVector; }

void platformSetKeyboardVector(KeyboardVector handler) { machine.keyboardVector = handler; }

std::uint8_t platformReadKeyboardData() { return machine.keyboardData; }

void platformAcknowledgeKeyboard() { ++machine.keyboardAcks; }

std::uint8_t platformPeekBios(std::uint16_t offset) { return machine.bios[offset & 0xFF]; }

void platformPokeBios(std::uint16_t offset, std::uint8_t value) {
    machine.bios[offset & 0xFF] = value;
}

void platformResetMouse() {
    machine.mouseReset = true;
    machine.mouseButtons = 0;
}

std::uint16_t platformMouseButtons() { return machine.mouseButtons; }

void platformWriteLine(const char* text) {
    std::fputs(text, stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void platformWriteNote(const char* text) {
    std::fputs(text, stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
}

void platformExit(int exitCode) {
    if (hostHooks.beforeExit != nullptr) hostHooks.beforeExit(exitCode);
    std::fflush(stdout);
    std::exit(exitCode);
}
