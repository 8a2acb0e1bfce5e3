#include "run/trace.h"

#include <array>
#include <cstdio>
#include <vector>

#include "core/game_state.h"
#include "game/game_memory.h"
#include "machine/machine.h"
#include "run/digest.h"

namespace {

std::FILE* traceFile = nullptr;
// Built once at open, so a traced frame allocates nothing of its own.
std::vector<std::uint8_t> stateBytes;

}  // namespace

bool openTrace(const std::string& path) {
    traceFile = std::fopen(path.c_str(), "w");
    if (traceFile == nullptr) return false;
    stateBytes.assign(STATE_RECORD_BYTES, 0);
    return true;
}

bool traceOpen() { return traceFile != nullptr; }

void formatTraceLine(char* out) {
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
    std::snprintf(out, TRACE_LINE_BYTES, "%ld %s %s %s\n", static_cast<long>(game.frameCounter),
                  screen.data(), map.data(), state.data());
}

void writeTraceLine(const char* line) {
    if (traceFile != nullptr) std::fputs(line, traceFile);
}

void traceFrame() {
    if (traceFile == nullptr) return;
    char line[TRACE_LINE_BYTES];
    formatTraceLine(line);
    writeTraceLine(line);
}

void closeTrace() {
    if (traceFile != nullptr) std::fclose(traceFile);
    traceFile = nullptr;
}
