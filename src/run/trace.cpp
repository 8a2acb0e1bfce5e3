// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "run/trace.h"

#include <array>
#include <cstdio>
#include <vector>

#include "core/game_state.h"
#include "game/game_memory.h"
#include "machine/machine.h"
#include "run/digest.h"
#include "run/output_file.h"

namespace {

// Written to a temporary file and renamed at the end, so a run that is
// stopped leaves the whole trace of the frames it played.
OutputFile traceFile;
// Built once at open, so a traced frame allocates nothing of its own.
std::vector<std::uint8_t> stateBytes;

}  // namespace

bool openTrace(const std::string& path) {
    if (!traceFile.open("the trace", path)) return false;
    stateBytes.assign(STATE_RECORD_BYTES, 0);
    return true;
}

bool traceOpen() { return traceFile.isOpen(); }

void formatTraceLine(char* out, std::uint64_t frame) {
    static const std::array<std::uint8_t, 64000> noMap{};
    HexDigest screen{};
    HexDigest map{};
    HexDigest state{};
    sha256Hex(machine.display.data(), machine.display.size(), screen);
    if (game.levelMap != nullptr)
        sha256Hex(game.levelMap->bytes, game.levelMap->size, map);
    else
        sha256Hex(noMap.data(), noMap.size(), map);
    writeStateRecord(stateBytes.data());
    sha256Hex(stateBytes.data(), stateBytes.size(), state);
    std::snprintf(out, TRACE_LINE_BYTES, "%llu %s %s %s\n", static_cast<unsigned long long>(frame),
                  screen.data(), map.data(), state.data());
}

void writeTraceLine(const char* line) {
    if (traceFile.isOpen()) traceFile.noteResult(std::fputs(line, traceFile.stream()) >= 0);
}

void traceFrame(std::uint64_t frame) {
    if (!traceFile.isOpen()) return;
    char line[TRACE_LINE_BYTES];
    formatTraceLine(line, frame);
    writeTraceLine(line);
}

bool closeTrace() { return !traceFile.isOpen() || traceFile.commit(); }
