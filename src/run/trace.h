// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

// A per-frame trace of a run, for telling builds apart (--trace FILE).
//
// One line a frame, written when the frame has been shown:
//   FRAME SCREEN MAP STATE
// FRAME is the run's number of the frame in decimal, unsigned 64-bit (the
// game's frameCounter until that wraps after 2^32 frames); the other three are SHA-256 digests in
// lower-case hex of the 64,000 bytes of display memory, the 64,000 bytes of
// levelMap (all zero before it exists), and the rest of what the rules can
// change: the GameState fields, the 100 sprite records, KeyTable, the mouse
// button word and the palette registers. Two runs of the same input script
// on the same data must give the same file, line for line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Opens the trace file. False, after saying why, when it cannot be written.
bool openTrace(const std::string& path);

// Appends the line of the frame just shown, frame `frame`, when a trace is open.
void traceFrame(std::uint64_t frame);

// Puts the whole trace in place, when one is open. False, after saying
// why, when it could not be written.
bool closeTrace();

// For a host that plays frames before it knows they stand (network play):
// the line traceFrame would write now, into `out`, and its writing later.
// A frame number takes at most 20 digits.
constexpr std::size_t TRACE_LINE_BYTES = 21 + 3 * 65 + 1;
bool traceOpen();
void formatTraceLine(char* out, std::uint64_t frame);
void writeTraceLine(const char* line);
