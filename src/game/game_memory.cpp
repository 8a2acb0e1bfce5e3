#include "game/game_memory.h"

#include <cstring>

#include "core/bytes.h"
#include "input/input.h"
#include "machine/host_hooks.h"
#include "machine/machine.h"

namespace {

constexpr std::uint16_t SNAPSHOT_LAYOUT = 1;

// Interrupt 9 handlers are code, not data: a snapshot names them.
enum VectorCode : std::uint8_t { VECTOR_NONE, VECTOR_SYSTEM, VECTOR_GAME, VECTOR_OTHER };

std::uint8_t vectorCode(KeyboardVector vector) {
    if (vector == nullptr) return VECTOR_NONE;
    if (vector == systemKeyboardHandler) return VECTOR_SYSTEM;
    if (vector == keyboardInterrupt) return VECTOR_GAME;
    return VECTOR_OTHER;
}

bool vectorFromCode(std::uint8_t code, KeyboardVector& vector) {
    switch (code) {
        case VECTOR_NONE: vector = nullptr; return true;
        case VECTOR_SYSTEM: vector = systemKeyboardHandler; return true;
        case VECTOR_GAME: vector = keyboardInterrupt; return true;
        default: return false;
    }
}

// Everything but the blocks, in a fixed layout:
//   machine: display 64000, palette 768, graphicsMode 1, keyboardVector 1
//            (a VectorCode), keyboardData 1, keyboardAcks 4, bios 256,
//            mouseButtons 2, mouseReset 1
//   keyboard: KeyTable 128, savedKeyboardVector 1 (a VectorCode),
//            keyboardTakenOver 1
//   state record: speed 1, frameCounter 4, cameraX 4, cameraY 4,
//            backgroundImage 1, then for players 1 and 2: state 1, keys 1,
//            score 4, vitality 4, colour 1
constexpr std::size_t MACHINE_BYTES = DISPLAY_BYTES + 768 + 1 + 1 + 1 + 4 + 256 + 2 + 1;
constexpr std::size_t KEYBOARD_BYTES = 128 + 1 + 1;
constexpr std::size_t GAME_FIELD_BYTES = 1 + 4 + 4 + 4 + 1 + 2 * 11;
constexpr std::size_t FIXED_BYTES = 4 + 2 + MACHINE_BYTES + KEYBOARD_BYTES + GAME_FIELD_BYTES;

void writeGameFields(ByteWriter& out) {
    out.u8(game.speed);
    out.u32(static_cast<std::uint32_t>(game.frameCounter));
    out.u32(static_cast<std::uint32_t>(game.cameraX));
    out.u32(static_cast<std::uint32_t>(game.cameraY));
    out.u8(game.backgroundImage);
    for (int p = 1; p <= 2; ++p) {
        out.u8(game.playerState[p]);
        out.u8(game.playerKeys[p]);
        out.u32(static_cast<std::uint32_t>(game.playerScore[p]));
        out.u32(static_cast<std::uint32_t>(game.playerVitality[p]));
        out.u8(game.playerColour[p]);
    }
}

void readGameFields(ByteReader& in) {
    game.speed = in.u8();
    game.frameCounter = static_cast<std::int32_t>(in.u32());
    game.cameraX = static_cast<std::int32_t>(in.u32());
    game.cameraY = static_cast<std::int32_t>(in.u32());
    game.backgroundImage = in.u8();
    for (int p = 1; p <= 2; ++p) {
        game.playerState[p] = in.u8();
        game.playerKeys[p] = in.u8();
        game.playerScore[p] = static_cast<std::int32_t>(in.u32());
        game.playerVitality[p] = static_cast<std::int32_t>(in.u32());
        game.playerColour[p] = in.u8();
    }
}

std::size_t snapshotSize() {
    std::size_t size = FIXED_BYTES;
    forEachGameBlock([&size](const GameBlockRef& ref) {
        size += 2 + (*ref.block == nullptr ? 0 : (*ref.block)->size);
    });
    return size;
}

}  // namespace

void powerOnGame() {
    releaseGameMemory();
    resetMachine();
    hostHooks = HostHooks{};
    game = GameState{};
    KeyTable.fill(0);
    keyboardTakenOver = false;
    savedKeyboardVector = nullptr;
}

void releaseGameMemory() {
    forEachGameBlock([](const GameBlockRef& ref) {
        releaseBlock(*ref.block);
        *ref.block = nullptr;
    });
}

void writeStateRecord(std::uint8_t* out) {
    ByteWriter at(out, STATE_RECORD_BYTES);
    writeGameFields(at);
    for (int n = 1; n <= SPRITE_COUNT; ++n) {
        for (std::uint16_t o = 0; o < SPRITE_RECORD_BYTES; ++o) at.u8(peekByte(SpriteTable[n], o));
    }
    at.bytes(KeyTable.data(), KeyTable.size());
    at.u16(machine.mouseButtons);
    for (const auto& entry : machine.palette) at.bytes(entry.data(), entry.size());
}

void captureGame(GameSnapshot& snapshot) {
    const std::size_t size = snapshotSize();
    if (snapshot.bytes.size() != size) snapshot.bytes.assign(size, 0);
    ByteWriter out(snapshot.bytes.data(), snapshot.bytes.size());
    out.bytes("DOVS", 4);
    out.u16(SNAPSHOT_LAYOUT);
    out.bytes(machine.display.data(), machine.display.size());
    for (const auto& entry : machine.palette) out.bytes(entry.data(), entry.size());
    out.u8(machine.graphicsMode ? 1 : 0);
    out.u8(vectorCode(machine.keyboardVector));
    out.u8(machine.keyboardData);
    out.u32(machine.keyboardAcks);
    out.bytes(machine.bios.data(), machine.bios.size());
    out.u16(machine.mouseButtons);
    out.u8(machine.mouseReset ? 1 : 0);
    out.bytes(KeyTable.data(), KeyTable.size());
    out.u8(vectorCode(savedKeyboardVector));
    out.u8(keyboardTakenOver ? 1 : 0);
    writeGameFields(out);
    forEachGameBlock([&out](const GameBlockRef& ref) {
        const Block block = *ref.block;
        const std::uint16_t blockSize = block == nullptr ? 0 : block->size;
        out.u16(blockSize);
        if (blockSize > 0) out.bytes(block->bytes, blockSize);
    });
}

bool restoreGame(const GameSnapshot& snapshot) {
    // Check the whole snapshot before anything changes. The display memory
    // is the machine's, so only a game whose graphics are set up can take it.
    if (screenBuffer == nullptr) return false;
    const std::vector<std::uint8_t>& bytes = snapshot.bytes;
    if (bytes.size() < FIXED_BYTES || std::memcmp(bytes.data(), "DOVS", 4) != 0) return false;
    ByteReader check(bytes);
    check.skip(4);
    if (check.u16() != SNAPSHOT_LAYOUT) return false;
    KeyboardVector vector = nullptr;
    KeyboardVector saved = nullptr;
    if (!vectorFromCode(bytes[6 + DISPLAY_BYTES + 768 + 1], vector)) return false;
    if (!vectorFromCode(bytes[6 + MACHINE_BYTES + 128], saved)) return false;
    check.skip(MACHINE_BYTES + KEYBOARD_BYTES + GAME_FIELD_BYTES);
    forEachGameBlock([&check](const GameBlockRef&) { check.skip(check.u16()); });
    if (check.failed() || !check.atEnd()) return false;

    ByteReader in(bytes.data() + 6, bytes.size() - 6);
    in.bytes(machine.display.data(), machine.display.size());
    for (auto& entry : machine.palette) in.bytes(entry.data(), entry.size());
    machine.graphicsMode = in.u8() != 0;
    in.skip(1);
    machine.keyboardVector = vector;
    machine.keyboardData = in.u8();
    machine.keyboardAcks = in.u32();
    in.bytes(machine.bios.data(), machine.bios.size());
    machine.mouseButtons = in.u16();
    machine.mouseReset = in.u8() != 0;
    in.bytes(KeyTable.data(), KeyTable.size());
    in.skip(1);
    savedKeyboardVector = saved;
    keyboardTakenOver = in.u8() != 0;
    readGameFields(in);
    forEachGameBlock([&in](const GameBlockRef& ref) {
        const std::uint16_t size = in.u16();
        Block& block = *ref.block;
        if ((block == nullptr ? 0 : block->size) != size) {
            releaseBlock(block);
            block = allocateBlock(size);
        }
        if (size > 0) in.bytes(block->bytes, size);
    });
    return true;
}
