#include "run/net/live_game.h"

#include <algorithm>

#include "core/game_state.h"
#include "game/game.h"
#include "machine/host_hooks.h"
#include "machine/machine.h"
#include "run/digest.h"
#include "run/script.h"
#include "run/session.h"
#include "run/trace.h"

namespace {

constexpr std::size_t TRACE_RING = 128;

struct FrameToDeliver {
    const std::uint8_t* bytes = nullptr;
    std::size_t count = 0;
    bool leftButton = false;
} toDeliver;

void deliverMergedInput() {
    for (std::size_t i = 0; i < toDeliver.count; ++i) deliverKeyboardByte(toDeliver.bytes[i]);
    if (toDeliver.leftButton) machine.mouseButtons = 1;
    toDeliver = {};
}

}  // namespace

LiveGame::LiveGame() : slots_(SNAPSHOT_SLOTS), traceLines_(TRACE_RING) {
    for (GameSnapshot& slot : slots_) captureGame(slot);
    for (auto& line : traceLines_) line.assign(TRACE_LINE_BYTES, '\0');
}

void LiveGame::save(std::size_t slot) { captureGame(slots_[slot]); }

void LiveGame::load(std::size_t slot) { restoreGame(slots_[slot]); }

bool LiveGame::play(std::uint32_t, const std::uint8_t* bytes, std::size_t count, bool leftButton) {
    toDeliver = {bytes, count, leftButton};
    hostHooks.frameStart = deliverMergedInput;
    // What a frame shows is the host's to present once the session is done
    // with the call: replayed frames are not shown.
    hostHooks.showFrame = nullptr;
    return playFrame();
}

void LiveGame::digest(std::array<std::uint8_t, 8>& out) {
    static std::vector<std::uint8_t> state(STATE_RECORD_BYTES);
    static const std::vector<std::uint8_t> noMap(64000, 0);
    writeStateRecord(state.data());
    const ByteSpan map = game.levelMap != nullptr
                             ? ByteSpan(game.levelMap->bytes, game.levelMap->size)
                             : ByteSpan(noMap);
    Sha256Sum sum;
    sha256({ByteSpan(machine.display), map, ByteSpan(state)}, sum);
    std::copy_n(sum.begin(), out.size(), out.begin());
}

void LiveGame::played(std::uint32_t frame) {
    if (traceOpen()) formatTraceLine(traceLines_[frame % TRACE_RING].data());
}

void LiveGame::confirmed(std::uint32_t frame, const std::uint8_t* bytes, std::size_t count,
                         bool leftButton) {
    for (std::size_t i = 0; i < count; ++i) sessionRecordEvent(ScriptEvent{frame, false, bytes[i]});
    if (leftButton) sessionRecordEvent(ScriptEvent{frame, true, 1});
    if (traceOpen()) writeTraceLine(traceLines_[frame % TRACE_RING].data());
}
