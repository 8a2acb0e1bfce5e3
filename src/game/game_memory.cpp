#include "game/game_memory.h"

#include <cstring>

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

// Writes little-endian numbers and runs of bytes at a moving position.
struct Writer {
    std::uint8_t* at;
    void number(std::uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) *at++ = static_cast<std::uint8_t>(value >> (8 * i));
    }
    void run(const void* bytes, std::size_t size) {
        std::memcpy(at, bytes, size);
        at += size;
    }
};

// The same, reading, and never past `end`.
struct Reader {
    const std::uint8_t* at;
    const std::uint8_t* end;
    bool fits(std::size_t size) const { return static_cast<std::size_t>(end - at) >= size; }
    std::uint32_t number(int bytes) {
        std::uint32_t value = 0;
        for (int i = 0; i < bytes; ++i) value |= static_cast<std::uint32_t>(*at++) << (8 * i);
        return value;
    }
    void run(void* bytes, std::size_t size) {
        std::memcpy(bytes, at, size);
        at += size;
    }
};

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

void writeGameFields(Writer& out) {
    out.number(game.speed, 1);
    out.number(static_cast<std::uint32_t>(game.frameCounter), 4);
    out.number(static_cast<std::uint32_t>(game.cameraX), 4);
    out.number(static_cast<std::uint32_t>(game.cameraY), 4);
    out.number(game.backgroundImage, 1);
    for (int p = 1; p <= 2; ++p) {
        out.number(game.playerState[p], 1);
        out.number(game.playerKeys[p], 1);
        out.number(static_cast<std::uint32_t>(game.playerScore[p]), 4);
        out.number(static_cast<std::uint32_t>(game.playerVitality[p]), 4);
        out.number(game.playerColour[p], 1);
    }
}

void readGameFields(Reader& in) {
    game.speed = static_cast<std::uint8_t>(in.number(1));
    game.frameCounter = static_cast<std::int32_t>(in.number(4));
    game.cameraX = static_cast<std::int32_t>(in.number(4));
    game.cameraY = static_cast<std::int32_t>(in.number(4));
    game.backgroundImage = static_cast<std::uint8_t>(in.number(1));
    for (int p = 1; p <= 2; ++p) {
        game.playerState[p] = static_cast<std::uint8_t>(in.number(1));
        game.playerKeys[p] = static_cast<std::uint8_t>(in.number(1));
        game.playerScore[p] = static_cast<std::int32_t>(in.number(4));
        game.playerVitality[p] = static_cast<std::int32_t>(in.number(4));
        game.playerColour[p] = static_cast<std::uint8_t>(in.number(1));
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
    Writer at{out};
    writeGameFields(at);
    for (int n = 1; n <= SPRITE_COUNT; ++n) {
        for (std::uint16_t o = 0; o < SPRITE_RECORD_BYTES; ++o)
            at.number(peekByte(SpriteTable[n], o), 1);
    }
    at.run(KeyTable.data(), KeyTable.size());
    at.number(machine.mouseButtons, 2);
    for (const auto& entry : machine.palette) at.run(entry.data(), entry.size());
}

void captureGame(GameSnapshot& snapshot) {
    const std::size_t size = snapshotSize();
    if (snapshot.bytes.size() != size) snapshot.bytes.assign(size, 0);
    Writer out{snapshot.bytes.data()};
    out.run("DOVS", 4);
    out.number(SNAPSHOT_LAYOUT, 2);
    out.run(machine.display.data(), machine.display.size());
    for (const auto& entry : machine.palette) out.run(entry.data(), entry.size());
    out.number(machine.graphicsMode ? 1 : 0, 1);
    out.number(vectorCode(machine.keyboardVector), 1);
    out.number(machine.keyboardData, 1);
    out.number(machine.keyboardAcks, 4);
    out.run(machine.bios.data(), machine.bios.size());
    out.number(machine.mouseButtons, 2);
    out.number(machine.mouseReset ? 1 : 0, 1);
    out.run(KeyTable.data(), KeyTable.size());
    out.number(vectorCode(savedKeyboardVector), 1);
    out.number(keyboardTakenOver ? 1 : 0, 1);
    writeGameFields(out);
    forEachGameBlock([&out](const GameBlockRef& ref) {
        const Block block = *ref.block;
        const std::uint16_t blockSize = block == nullptr ? 0 : block->size;
        out.number(blockSize, 2);
        if (blockSize > 0) out.run(block->bytes, blockSize);
    });
}

bool restoreGame(const GameSnapshot& snapshot) {
    // Check the whole snapshot before anything changes. The display memory
    // is the machine's, so only a game whose graphics are set up can take it.
    if (screenBuffer == nullptr) return false;
    Reader check{snapshot.bytes.data(), snapshot.bytes.data() + snapshot.bytes.size()};
    if (!check.fits(FIXED_BYTES) || std::memcmp(check.at, "DOVS", 4) != 0) return false;
    check.at += 4;
    if (check.number(2) != SNAPSHOT_LAYOUT) return false;
    KeyboardVector vector = nullptr;
    KeyboardVector saved = nullptr;
    if (!vectorFromCode(check.at[DISPLAY_BYTES + 768 + 1], vector)) return false;
    if (!vectorFromCode(check.at[MACHINE_BYTES + 128], saved)) return false;
    check.at += MACHINE_BYTES + KEYBOARD_BYTES + GAME_FIELD_BYTES;
    bool whole = true;
    forEachGameBlock([&check, &whole](const GameBlockRef&) {
        if (!whole || !check.fits(2)) {
            whole = false;
            return;
        }
        const std::uint32_t size = check.number(2);
        if (!check.fits(size)) whole = false;
        check.at += whole ? size : 0;
    });
    if (!whole || check.at != check.end) return false;

    Reader in{snapshot.bytes.data() + 6, check.end};
    in.run(machine.display.data(), machine.display.size());
    for (auto& entry : machine.palette) in.run(entry.data(), entry.size());
    machine.graphicsMode = in.number(1) != 0;
    in.number(1);
    machine.keyboardVector = vector;
    machine.keyboardData = static_cast<std::uint8_t>(in.number(1));
    machine.keyboardAcks = in.number(4);
    in.run(machine.bios.data(), machine.bios.size());
    machine.mouseButtons = static_cast<std::uint16_t>(in.number(2));
    machine.mouseReset = in.number(1) != 0;
    in.run(KeyTable.data(), KeyTable.size());
    in.number(1);
    savedKeyboardVector = saved;
    keyboardTakenOver = in.number(1) != 0;
    readGameFields(in);
    forEachGameBlock([&in](const GameBlockRef& ref) {
        const auto size = static_cast<std::uint16_t>(in.number(2));
        Block& block = *ref.block;
        if ((block == nullptr ? 0 : block->size) != size) {
            releaseBlock(block);
            block = allocateBlock(size);
        }
        if (size > 0) in.run(block->bytes, size);
    });
    return true;
}
