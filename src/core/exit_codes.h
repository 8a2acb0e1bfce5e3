// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

// Every exit code dovu ends with, in one table. The game's own stops come
// first; the rest are the hosts' and the command line's, chosen from the
// BSD sysexits range so that scripts can tell them from the game's.
#pragma once

// The game ended with the left mouse button (or the window was closed).
constexpr int EXIT_NORMAL = 0;
// The view left the maze's allowed range.
constexpr int EXIT_CAMERA_RANGE = 1;

// Run-time errors of the original's run-time library. The DOS error codes of
// failed file operations are passed through as they come (2 file not found,
// 3 path not found, 5 access denied, ...).
constexpr int ERROR_FILE_NOT_FOUND = 2;
constexpr int ERROR_READ_PAST_END = 100;
constexpr int ERROR_STACK_OVERFLOW = 202;
constexpr int ERROR_HEAP_EXHAUSTED = 203;

// A bad command line or input script (EX_USAGE).
constexpr int EXIT_USAGE = 64;
// A level the game cannot start on: fewer start markers than it needs
// (EX_DATAERR). Not one of the original's own codes.
constexpr int EXIT_BAD_LEVEL = 65;
// No window can be opened; also network play asked of a build without it,
// the WebAssembly headless dovu (EX_UNAVAILABLE).
constexpr int EXIT_NO_DISPLAY = 69;
// The game ended well but an output (a recording, trace, dump, picture or
// saved game) could not be written (EX_CANTCREAT).
constexpr int EXIT_OUTPUT_FAILED = 73;
// The saved game to resume cannot be read or is refused (EX_IOERR).
constexpr int EXIT_SAVE_REFUSED = 74;
// Network play: the peer was lost (gone silent, closed, or quit), or never
// answered (EX_TEMPFAIL).
constexpr int EXIT_PEER_LOST = 75;
// Network play: the two sides do not match: program version or data files
// at the handshake, or the game itself later, a desync (EX_PROTOCOL).
constexpr int EXIT_NET_MISMATCH = 76;
