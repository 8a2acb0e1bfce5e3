// The saved-game loader. The first byte picks what the rest is:
//   even: a save file as read from disk. It is taken apart or refused with a
//         reason; it is taken only when whole and for the scratch data.
//   odd:  the snapshot inside a save. It is wrapped as dovu writes it, so
//         the checksum cannot keep the fuzzer out; the wrapper must come
//         apart to the same bytes, and the snapshot is put into a fresh game
//         or refused with the game left as it was. A game it was put into
//         captures and restores to itself and plays three frames, which may
//         end only in one of the game's own stops.
#include <cstring>
#include <string>
#include <vector>

#include "core/game_state.h"
#include "game/game.h"
#include "game/game_memory.h"
#include "harness.h"
#include "run/saved_game.h"

namespace {

DataDigest scratchData{};

void playSome() {
    for (int frame = 0; frame < 3; ++frame) {
        if (!playFrame()) return;
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzz::enterScratchDirectory(argc, argv);
    scratchData = currentDataDigest();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::vector<std::uint8_t> rest(data + 1, data + size);
    GameSnapshot snapshot;
    std::string why;
    if ((data[0] & 1) == 0) {
        if (!decodeSave(rest, scratchData, snapshot, why)) {
            if (why.empty()) fuzz::finding("a save was refused without a reason");
            return 0;
        }
    } else {
        const std::vector<std::uint8_t> file = encodeSave(GameSnapshot{rest}, scratchData);
        if (!decodeSave(file, scratchData, snapshot, why) || snapshot.bytes != rest)
            fuzz::finding("a save as dovu writes it does not come apart to its snapshot");
    }
    const fuzz::FreshGame fresh;
    fuzz::loadFixtureImages();
    GameSnapshot before;
    captureGame(before);
    if (!loadSnapshot(snapshot, why)) {
        GameSnapshot after;
        captureGame(after);
        if (why.empty()) fuzz::finding("a snapshot was refused without a reason");
        if (after.bytes != before.bytes) fuzz::finding("a refused snapshot changed the game");
        return 0;
    }
    GameSnapshot taken;
    captureGame(taken);
    if (!restoreGame(taken)) fuzz::finding("a game's own snapshot is refused");
    GameSnapshot again;
    captureGame(again);
    if (again.bytes != taken.bytes) fuzz::finding("capture and restore do not agree");
    const int code = fuzz::untilExpectedStop(playSome);
    if (code != -1 && code != 0 && code != 1 && code != 65 && code != 100 && code != 203)
        fuzz::finding("a loaded game stopped in a way the rules do not have");
    return 0;
}
