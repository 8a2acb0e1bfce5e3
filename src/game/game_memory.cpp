// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "game/game_memory.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <utility>

#include "core/bytes.h"
#include "game/game.h"
#include "game/game_fields.h"
#include "input/input.h"
#include "level/level.h"
#include "level/map_render.h"
#include "machine/host_hooks.h"
#include "machine/machine.h"
#include "players/pickups.h"
#include "players/players.h"

namespace {

constexpr std::uint16_t SNAPSHOT_LAYOUT = 1;

// Everything but the blocks, in a fixed layout:
//   machine: display 64000, palette 768, graphicsMode 1, keyboardVector 1
//            (a VectorCode), keyboardData 1, keyboardAcks 4, bios 256,
//            mouseButtons 2, mouseReset 1
//   keyboard: KeyTable 128, savedKeyboardVector 1 (a VectorCode),
//            keyboardTakenOver 1
//   state record: GAME_FIELD_BYTES (game/game_fields.h)
constexpr std::size_t MACHINE_BYTES = DISPLAY_BYTES + 768 + 1 + 1 + 1 + 4 + 256 + 2 + 1;
constexpr std::size_t KEYBOARD_BYTES = 128 + 1 + 1;
constexpr std::size_t FIXED_BYTES = 4 + 2 + MACHINE_BYTES + KEYBOARD_BYTES + GAME_FIELD_BYTES;

std::size_t snapshotSize() {
    std::size_t size = FIXED_BYTES;
    forEachGameBlock([&size](const GameBlockRef& ref) {
        size += 2 + (*ref.block == nullptr ? 0 : (*ref.block)->size);
    });
    return size;
}

}  // namespace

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

void powerOnGame() {
    releaseGameMemory();
    resetMachine();
    hostHooks = HostHooks{};
    game = GameState{};
    KeyTable.fill(0);
    keyboardTakenOver = false;
    savedKeyboardVector = nullptr;
    ++levelMapEdits;
}

void releaseGameMemory() {
    forEachGameBlock([](const GameBlockRef& ref) {
        releaseBlock(*ref.block);
        *ref.block = nullptr;
    });
}

void writeStateRecord(std::uint8_t* out) {
    ByteWriter at(out, STATE_RECORD_BYTES);
    writeGameFields(at, game);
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
    writeGameFields(out, game);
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
    readGameFields(in, game);
    forEachGameBlock([&in](const GameBlockRef& ref) {
        const std::uint16_t size = in.u16();
        Block& block = *ref.block;
        if ((block == nullptr ? 0 : block->size) != size) {
            releaseBlock(block);
            block = allocateBlock(size);
        }
        if (size > 0) in.bytes(block->bytes, size);
    });
    ++levelMapEdits;
    return true;
}

// ------------------------------------------------------- checking a snapshot

namespace {

constexpr std::size_t SLOT_COUNT = 3 + SPRITE_COUNT + IMAGE_COUNT;
constexpr std::size_t FIRST_SPRITE_SLOT = 3;
constexpr std::size_t FIRST_IMAGE_SLOT = 3 + SPRITE_COUNT;
constexpr std::uint16_t RING_START = 0x1E;  // the BIOS type-ahead ring, 16 words
constexpr std::uint16_t RING_LAST = 0x3C;   // its last word's offset
constexpr std::uint16_t GAME_SPEED = 1;
constexpr int PLAYER_PICTURES = 12;

// A snapshot's fields read out of its bytes, nothing of the game touched.
struct SnapshotFields {
    const std::uint8_t* display;
    const std::uint8_t* palette;  // 768 bytes
    std::uint8_t graphicsMode;
    std::uint8_t keyboardVector;
    const std::uint8_t* bios;  // 256 bytes
    std::uint8_t mouseReset;
    const std::uint8_t* keyTable;  // 128 bytes
    std::uint8_t savedKeyboardVector;
    std::uint8_t keyboardTakenOver;
    GameState game;  // its numbers; the level map is in the slots
    struct Slot {
        std::uint16_t size;
        const std::uint8_t* bytes;
    };
    std::array<Slot, SLOT_COUNT> slots;
};

bool readFields(const std::vector<std::uint8_t>& bytes, SnapshotFields& f) {
    if (bytes.size() < FIXED_BYTES || std::memcmp(bytes.data(), "DOVS", 4) != 0) return false;
    ByteReader in(bytes);
    in.skip(4);
    if (in.u16() != SNAPSHOT_LAYOUT) return false;
    const std::uint8_t* base = bytes.data();
    f.display = base + in.position();
    in.skip(DISPLAY_BYTES);
    f.palette = base + in.position();
    in.skip(768);
    f.graphicsMode = in.u8();
    f.keyboardVector = in.u8();
    in.skip(1 + 4);  // keyboardData, keyboardAcks: any byte, any count
    f.bios = base + in.position();
    in.skip(256);
    in.skip(2);  // mouseButtons: any word the driver gives
    f.mouseReset = in.u8();
    f.keyTable = base + in.position();
    in.skip(128);
    f.savedKeyboardVector = in.u8();
    f.keyboardTakenOver = in.u8();
    readGameFields(in, f.game);  // the frame counter counts on and wraps: any value
    for (SnapshotFields::Slot& slot : f.slots) {
        slot.size = in.u16();
        slot.bytes = base + in.position();
        in.skip(slot.size);
    }
    return !in.failed() && in.atEnd();
}

std::uint16_t wordAt(const std::uint8_t* bytes, std::size_t offset) {
    return static_cast<std::uint16_t>(bytes[offset] | bytes[offset + 1] << 8);
}

std::string hex(unsigned value) {
    char text[16];
    std::snprintf(text, sizeof text, "%Xh", value);
    return text;
}

bool isTakenCell(TileCode code) {
    return code == TILE_KEY || code == TILE_DOOR || pickupEffect(code) != nullptr;
}

// The first check a snapshot fails, in words; empty when it passes them all.
std::string firstFault(const SnapshotFields& f, const std::uint8_t* dataMap) {
    const auto slotSize = [&f](std::size_t slot) { return f.slots[slot].size; };
    // Start-up makes these blocks at these sizes and the rules draw into
    // them whole.
    for (std::size_t slot = 0; slot < FIRST_SPRITE_SLOT; ++slot) {
        if (slotSize(slot) != DISPLAY_BYTES)
            return "the saved game's frame buffers or level map are not the game's";
    }
    for (int n = 1; n <= SPRITE_COUNT; ++n) {
        if (slotSize(FIRST_SPRITE_SLOT + n - 1) != SPRITE_RECORD_BYTES)
            return "the saved game's sprite record " + std::to_string(n) + " is not " +
                   std::to_string(SPRITE_RECORD_BYTES) + " bytes";
    }
    if (f.graphicsMode != 1) return "the saved game's display is not in the graphics mode";
    if (f.mouseReset != 1) return "the saved game's mouse was never reset";
    // The game takes interrupt 9 over at start-up and gives it back only on
    // its way out: between frames its own handler is in force, and the one
    // it keeps to give back is the system's.
    if (f.keyboardVector != VECTOR_GAME)
        return "the saved game's keyboard handler (code " + std::to_string(f.keyboardVector) +
               ") is not the game's own";
    if (f.keyboardTakenOver != 1)
        return "the saved game has not taken the keyboard over (flag " +
               std::to_string(f.keyboardTakenOver) + ")";
    if (f.savedKeyboardVector != VECTOR_SYSTEM)
        return "the keyboard handler the saved game would give back (code " +
               std::to_string(f.savedKeyboardVector) + ") is not the system's";
    // The system's handler writes at the tail and a reader takes at the
    // head; both stay on a word of the ring. Nothing else in the BIOS area
    // is ever written.
    for (const std::uint16_t at : {BIOS_KEYBOARD_HEAD, BIOS_KEYBOARD_TAIL}) {
        const std::uint16_t pointer = wordAt(f.bios, at);
        if (pointer < RING_START || pointer > RING_LAST || pointer % 2 != 0)
            return std::string("the saved game's BIOS keyboard buffer ") +
                   (at == BIOS_KEYBOARD_HEAD ? "head" : "tail") + " (" + hex(pointer) +
                   ") is not a word of the type-ahead ring " + hex(RING_START) + ".." +
                   hex(RING_LAST);
    }
    for (std::uint16_t o = 0; o < 256; ++o) {
        const bool used = (o >= BIOS_KEYBOARD_HEAD && o < BIOS_KEYBOARD_TAIL + 2) ||
                          (o >= RING_START && o < RING_LAST + 2);
        if (!used && f.bios[o] != 0)
            return "the saved game's BIOS data area holds a byte at " + hex(o) +
                   " that nothing writes";
    }
    for (int k = 0; k < 128; ++k) {
        if (f.keyTable[k] > 1)
            return "the saved game's key table entry " + hex(static_cast<unsigned>(k)) + " holds " +
                   std::to_string(f.keyTable[k]) + "; a key is 0 or 1";
    }
    if (f.game.speed != GAME_SPEED)
        return "the saved game's speed is " + std::to_string(f.game.speed) + "; the game's is " +
               std::to_string(GAME_SPEED);
    // The map drawing ends the game outside this range, every frame; a
    // camera beyond it never lasts to a save.
    if (f.game.cameraX < CAMERA_MIN || f.game.cameraX > CAMERA_MAX_X ||
        f.game.cameraY < CAMERA_MIN || f.game.cameraY > CAMERA_MAX_Y)
        return "the saved game's camera (" + std::to_string(f.game.cameraX) + ", " +
               std::to_string(f.game.cameraY) + ") is outside the view's range " +
               std::to_string(CAMERA_MIN) + ".." + std::to_string(CAMERA_MAX_X) + ", " +
               std::to_string(CAMERA_MIN) + ".." + std::to_string(CAMERA_MAX_Y);
    const std::uint8_t colours[3] = {0, PLAYER_1_COLOUR, PLAYER_2_COLOUR};
    for (int p = 1; p <= 2; ++p) {
        const std::string player = "the saved game's player " + std::to_string(p);
        if (f.game.playerState[p] > 1)
            return player + " is in state " + std::to_string(f.game.playerState[p]) +
                   "; a player waits (0) or plays (1)";
        // Start-up leaves the counters at 0 and only joining and play change them.
        if (f.game.playerState[p] == 0 &&
            (f.game.playerKeys[p] != 0 || f.game.playerScore[p] != 0 ||
             f.game.playerVitality[p] != 0))
            return player + " waits to join but holds keys, score or vitality";
        if (f.game.playerColour[p] != colours[p])
            return player + "'s colour is " + std::to_string(f.game.playerColour[p]) +
                   "; the game's is " + std::to_string(colours[p]);
    }

    // The data: what start-up loaded is in the game at hand, and play never
    // changes the palette or a picture.
    for (int i = 0; i < 256; ++i) {
        if (std::memcmp(f.palette + 3 * i, machine.palette[i].data(), 3) != 0)
            return std::string("the saved game's palette is not the one ") + GAME_PALETTE_FILE +
                   " makes (colour " + std::to_string(i) + ")";
    }
    for (int n = 1; n <= IMAGE_COUNT; ++n) {
        const SnapshotFields::Slot& slot = f.slots[FIRST_IMAGE_SLOT + n - 1];
        const Block loaded = ImageTable[n];
        const std::uint16_t size = loaded == nullptr ? 0 : loaded->size;
        if (slot.size != size || (size > 0 && std::memcmp(slot.bytes, loaded->bytes, size) != 0))
            return "the saved game's picture " + std::to_string(n) + " is not the one " +
                   GAME_LIBRARY_FILE + " makes";
    }
    // The maze: the level as loaded, its start cell as findStart leaves it;
    // since then only the fill of a taken key, door or item has changed
    // cells, each to floor, and never in row 0.
    const StartPlace start = locateStart(dataMap, 1);
    if (!start.found)
        return std::string(LEVEL_FILE) + " has no start marker, so no game is played on it";
    const std::uint8_t* map = f.slots[2].bytes;
    for (int i = 0; i < MAP_COLUMNS * MAP_ROWS; ++i) {
        const TileCode data = i == start.index ? start.below : dataMap[i];
        if (map[i] == data) continue;
        if (i >= MAP_COLUMNS && map[i] == TILE_FLOOR && isTakenCell(data)) continue;
        return "the saved game's maze is not the one " + std::string(LEVEL_FILE) +
               " makes: cell (" + std::to_string(i % MAP_COLUMNS) + ", " +
               std::to_string(i / MAP_COLUMNS) + ") holds " + std::to_string(map[i]) +
               " where the level has " + std::to_string(data);
    }
    if (f.game.backgroundImage != start.backgroundImage)
        return "the saved game's background picture " + std::to_string(f.game.backgroundImage) +
               " is not the one " + LEVEL_FILE + "'s start gives (" +
               std::to_string(start.backgroundImage) + ")";

    // The sprites: every record starts zero; the view's scroll moves all
    // 100 by what it takes off the camera, and only a player's own sprite
    // gets a picture, a place of its own and the visible flag, when it joins.
    for (int n = 1; n <= SPRITE_COUNT; ++n) {
        const std::uint8_t* record = f.slots[FIRST_SPRITE_SLOT + n - 1].bytes;
        const std::string sprite = "the saved game's sprite " + std::to_string(n);
        for (std::uint16_t o = SPRITE_RECORD_FIELDS; o < SPRITE_RECORD_BYTES; ++o) {
            if (record[o] != 0) return sprite + " holds bytes nothing writes";
        }
        if (record[SPRITE_VX] != 0 || record[SPRITE_VY] != 0) return sprite + " moves on its own";
        const std::uint16_t image = wordAt(record, SPRITE_IMAGE);
        const std::uint8_t flags = record[SPRITE_FLAGS];
        if (n <= 2) {
            const bool playing = f.game.playerState[n] == 1;
            const int base = (n - 1) * PLAYER_2_IMAGE_OFFSET;
            if (flags != (playing ? 1 : 0))
                return sprite + (playing ? " is hidden though its player plays"
                                         : " is shown though its player waits");
            // Walking shows picture base + 1 .. base + 12, by the walking
            // phase 0 .. 2; once the frame counter has wrapped below 0 the
            // phase runs -2 .. 0, so base - 1 .. base + 12 (in 16 bits).
            const int reach = f.game.frameCounter < 0 ? 2 : 0;
            const auto offset = static_cast<std::uint16_t>(image - base + reach);
            if (playing ? offset < 1 || offset > PLAYER_PICTURES + reach : image != 0)
                return sprite + " shows picture " + std::to_string(image) +
                       ", not one of its player's";
            continue;
        }
        const auto x = static_cast<std::uint16_t>(start.cameraX - f.game.cameraX);
        const auto y = static_cast<std::uint16_t>(start.cameraY - f.game.cameraY);
        if (image != 0 || flags != 0 || wordAt(record, SPRITE_X) != x ||
            wordAt(record, SPRITE_Y) != y)
            return sprite + " is not where the rules leave it";
    }
    // Between frames the screen is the last frame laid out in workBuffer.
    if (std::memcmp(f.display, f.slots[1].bytes, DISPLAY_BYTES) != 0)
        return "the saved game's screen is not its last frame";
    return {};
}

}  // namespace

bool checkSnapshot(const GameSnapshot& snapshot, const std::uint8_t* dataLevelMap,
                   std::string& why) {
    // A few kilobytes of pointers into the snapshot: kept off the stack.
    static SnapshotFields fields;
    if (!readFields(snapshot.bytes, fields)) {
        why = "the saved game's contents are not a game of this version";
        return false;
    }
    std::string fault = firstFault(fields, dataLevelMap);
    if (fault.empty()) return true;
    why = std::move(fault);
    return false;
}
