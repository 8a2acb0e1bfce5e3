// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

// The machine the game runs on: everything the game once asked of the PC's
// video card, keyboard controller, interrupt controller, BIOS, DOS and mouse
// driver. Game code reaches the machine through this header alone. It is
// implemented once, by the stand-in PC in machine.cpp and files.cpp; the
// hosts plug into that machine through host_hooks.h.
//
// All calls come from the game's one thread. Input never arrives while the
// game is running a frame: the host delivers it inside platformFrameStart and
// platformIdle, in arrival order, which keeps every run reproducible.
#pragma once

#include <cstdint>

// ---------------------------------------------------------------- display

constexpr int DISPLAY_WIDTH = 320;
constexpr int DISPLAY_HEIGHT = 200;
constexpr int DISPLAY_BYTES = DISPLAY_WIDTH * DISPLAY_HEIGHT;

// Switches to 320x200 with 256 colours (mode 13h). Called once by initGraphics.
void platformSetGraphicsMode();

// The 64,000 bytes of display memory, row-major, one palette index a pixel.
// Valid for the whole run; what is written here is what the host shows.
std::uint8_t* platformDisplayMemory();

// Sets palette register `index` to three 6-bit components (0..63); values
// are stored as given. Takes effect on the next frame the host shows.
void platformSetPaletteRegister(std::uint8_t index, std::uint8_t red, std::uint8_t green,
                                std::uint8_t blue);

// Called by presentFrame once display memory holds a complete frame: the host
// shows it (and, if it paces, waits for the frame's deadline).
void platformShowFrame();

// ---------------------------------------------------------------- frame loop

// Called by the frame loop before each frame begins, and once before the
// first: the host delivers the keyboard bytes and mouse states that arrived
// since the last call.
void platformFrameStart();

// Called while the game waits without doing anything else (the final wait for
// the mouse button): the host lets input arrive. Returns soon.
void platformIdle();

// ---------------------------------------------------------------- keyboard

// A keyboard interrupt handler (interrupt 9).
using KeyboardVector = void (*)();

// The handler now in force for interrupt 9 (DOS function 35h).
KeyboardVector platformGetKeyboardVector();

// Makes `handler` run for every keyboard byte from now on (DOS function 25h).
void platformSetKeyboardVector(KeyboardVector handler);

// The byte the keyboard controller holds (port 60h): set-1 scan code, bit 7
// set for a release. Meaningful inside the keyboard handler.
std::uint8_t platformReadKeyboardData();

// Acknowledges the byte to the keyboard (the bit 7 pulse on port 61h) and
// ends the interrupt (20h to port 20h), so the next byte can be delivered.
void platformAcknowledgeKeyboard();

// One byte of the BIOS data area (segment 40h) at `offset`; the type-ahead
// buffer's head word is at 1Ah, its tail word at 1Ch.
std::uint8_t platformPeekBios(std::uint16_t offset);
void platformPokeBios(std::uint16_t offset, std::uint8_t value);

constexpr std::uint16_t BIOS_KEYBOARD_HEAD = 0x1A;
constexpr std::uint16_t BIOS_KEYBOARD_TAIL = 0x1C;

// ---------------------------------------------------------------- mouse

// Puts the mouse driver in its start state, pointer hidden (int 33h, fn 0).
void platformResetMouse();

// The button-state word (int 33h, fn 3): bit 0 left, bit 1 right, bit 2 middle.
std::uint16_t platformMouseButtons();

// ---------------------------------------------------------------- files

// A file opened for reading from the current directory. Error results are
// the DOS error codes: 0 success, 2 file not found, 3 path not found,
// 4 too many open files, 5 access denied, 6 invalid handle, 25 seek error,
// 30 read fault.
using FileHandle = int;

int platformOpenFile(const char* name, FileHandle* handle);
// Moves the read position to `offset` bytes from the start (past the end is
// allowed, as with DOS; the next read then gets nothing).
int platformSeekFile(FileHandle handle, std::uint32_t offset);
// Reads up to `count` bytes into `dest`; `*got` says how many arrived.
int platformReadFile(FileHandle handle, std::uint8_t* dest, std::uint16_t count,
                     std::uint16_t* got);
// The current read position.
std::uint32_t platformFilePosition(FileHandle handle);
// True when the read position is at or past the end of the file.
bool platformEndOfFile(FileHandle handle);
int platformCloseFile(FileHandle handle);

// ---------------------------------------------------------------- process

// Writes one line to standard output (the run-time error line).
void platformWriteLine(const char* text);

// Writes one line meant for the player to standard error.
void platformWriteNote(const char* text);

// Ends the process with `exitCode`. The display keeps its last frame.
[[noreturn]] void platformExit(int exitCode);
