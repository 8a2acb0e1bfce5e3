// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "machine/machine.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

constexpr int RING_START = 0x1E;
constexpr int RING_END = 0x3E;

int word(int offset) { return machine.bios[offset] | machine.bios[offset + 1] << 8; }

void setWord(int offset, int value) {
    machine.bios[offset] = static_cast<std::uint8_t>(value & 0xFF);
    machine.bios[offset + 1] = static_cast<std::uint8_t>(value >> 8);
}

// Whatever the tail word holds, the system's handler stores a key in a slot
// of the type-ahead ring and nowhere else: not elsewhere in the BIOS area,
// not in the machine's other fields, not past the machine. A tail that play
// leaves (even, inside the ring) is used as it stands.
TEST(SystemKeyboardHandler, EveryTailWordWritesInsideTheRing) {
    resetMachine();
    for (int i = 0; i < 256; ++i) machine.bios[i] = static_cast<std::uint8_t>(0xA5 ^ i);
    machine.mouseButtons = 0x5A5A;
    machine.mouseReset = true;
    machine.keyboardData = 0x1E;  // A, a make code
    static Machine before;
    before = machine;
    for (int tail = 0; tail <= 0xFFFF; ++tail) {
        SCOPED_TRACE(tail);
        machine.bios = before.bios;
        setWord(BIOS_KEYBOARD_TAIL, tail);
        setWord(BIOS_KEYBOARD_HEAD, 0xFFFF);  // never equal to a slot: the key goes in
        systemKeyboardHandler();
        int slot = -1;
        for (int i = 0; i < 256; ++i) {
            if (i == BIOS_KEYBOARD_TAIL || i == BIOS_KEYBOARD_TAIL + 1 || i == BIOS_KEYBOARD_HEAD ||
                i == BIOS_KEYBOARD_HEAD + 1 || machine.bios[i] == before.bios[i])
                continue;
            if (slot < 0) slot = i & ~1;
            ASSERT_TRUE(i == slot || i == slot + 1) << "byte " << i << " changed";
        }
        // The slot holds the key as the BIOS keeps it: scan code high, no
        // character low.
        ASSERT_GE(slot, RING_START);
        ASSERT_LT(slot, RING_END);
        ASSERT_EQ(word(slot), 0x1E00);
        if (tail >= RING_START && tail < RING_END && tail % 2 == 0) {
            ASSERT_EQ(slot, tail);
        }
        const int next = word(BIOS_KEYBOARD_TAIL);
        ASSERT_EQ(next, slot + 2 == RING_END ? RING_START : slot + 2);
        ASSERT_EQ(machine.display, before.display);
        ASSERT_EQ(machine.palette, before.palette);
        ASSERT_EQ(machine.keyboardVector, before.keyboardVector);
        ASSERT_EQ(machine.mouseButtons, before.mouseButtons);
        ASSERT_EQ(machine.mouseReset, before.mouseReset);
    }
}

// The ring is full when the next slot is the head: the key is dropped and
// nothing is written, as before, for every head and in-ring tail.
TEST(SystemKeyboardHandler, AFullRingDropsTheKey) {
    resetMachine();
    machine.keyboardData = 0x1E;
    for (int tail = RING_START; tail < RING_END; tail += 2) {
        const int head = tail + 2 == RING_END ? RING_START : tail + 2;
        setWord(BIOS_KEYBOARD_TAIL, tail);
        setWord(BIOS_KEYBOARD_HEAD, head);
        const auto bios = machine.bios;
        systemKeyboardHandler();
        EXPECT_EQ(machine.bios, bios) << tail;
    }
}

}  // namespace
