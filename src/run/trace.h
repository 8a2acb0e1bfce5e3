// A per-frame trace of a run, for telling builds apart (--trace FILE).
//
// One line a frame, written when the frame has been shown:
//   FRAME SCREEN MAP STATE
// FRAME is frameCounter in decimal; the other three are SHA-256 digests in
// lower-case hex of the 64,000 bytes of display memory, the 64,000 bytes of
// levelMap (all zero before it exists), and the rest of what the rules can
// change: the GameState fields, the 100 sprite records, KeyTable, the mouse
// button word and the palette registers. Two runs of the same input script
// on the same data must give the same file, line for line.
#pragma once

#include <cstddef>
#include <string>

// Opens the trace file. False when it cannot be written.
bool openTrace(const std::string& path);

// Appends the line of the frame just shown, when a trace is open.
void traceFrame();

// Flushes and closes the trace, when one is open.
void closeTrace();

// For a host that plays frames before it knows they stand (network play):
// the line traceFrame would write now, into `out`, and its writing later.
constexpr std::size_t TRACE_LINE_BYTES = 12 + 3 * 65 + 2;
bool traceOpen();
void formatTraceLine(char* out);
void writeTraceLine(const char* line);
