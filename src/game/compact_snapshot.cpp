// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later
#include "game/compact_snapshot.h"

#include <array>
#include <cstring>

#include "core/game_state.h"
#include "game/game_fields.h"
#include "game/game_memory.h"
#include "gfx/display.h"
#include "gfx/sprites.h"
#include "input/input.h"
#include "level/level.h"
#include "level/map_render.h"
#include "machine/machine.h"
#include "players/status.h"

namespace {

constexpr std::uint16_t COMPACT_LAYOUT = 1;
constexpr std::size_t HEADER_BYTES = 4 + 2 + 4;
constexpr std::size_t SPRITE_MASK_BYTES = (SPRITE_COUNT + 7) / 8;
constexpr std::size_t BIOS_BYTES = 256;
// Cells of the same code between two differences that are taken into one
// run rather than paying a run's four-byte head.
constexpr std::size_t RUN_JOIN_GAP = 4;

struct Base {
    std::uint32_t generation = 0;  // 0: none taken
    std::vector<std::uint8_t> map;
    std::array<std::uint8_t, BIOS_BYTES> bios{};
    // The map's differences from the base as last captured or restored,
    // encoded, and the block and edit count they hold for.
    std::vector<std::uint8_t> mapRuns;
    std::vector<std::uint8_t> biosRuns;  // scratch of each capture
    Block mapBlock = nullptr;
    std::uint32_t mapEdits = 0;
    bool mapRunsValid = false;
} base;

// Writes into a vector that keeps its capacity between captures: sized to
// `most` bytes first, cut to what was written at the end.
class Out {
   public:
    Out(std::vector<std::uint8_t>& into, std::size_t most) : v_(into) {
        if (v_.size() < most) v_.resize(most);
        at_ = v_.data();
    }
    ~Out() { v_.resize(size()); }
    Out(const Out&) = delete;
    Out& operator=(const Out&) = delete;
    void u8(std::uint8_t value) { *at_++ = value; }
    void u16(std::uint16_t value) {
        at_[0] = static_cast<std::uint8_t>(value);
        at_[1] = static_cast<std::uint8_t>(value >> 8);
        at_ += 2;
    }
    void u32(std::uint32_t value) {
        for (int i = 0; i < 4; ++i) at_[i] = static_cast<std::uint8_t>(value >> (8 * i));
        at_ += 4;
    }
    void bytes(const void* from, std::size_t count) {
        std::memcpy(at_, from, count);
        at_ += count;
    }
    std::size_t size() const { return static_cast<std::size_t>(at_ - v_.data()); }
    std::uint8_t* at(std::size_t offset) { return v_.data() + offset; }

   private:
    std::vector<std::uint8_t>& v_;
    std::uint8_t* at_;
};

// The most bytes the runs of a block of `size` bytes can take: runs are at
// least RUN_JOIN_GAP same bytes apart, so at worst a run of one byte in
// every five, 2 + size + 4 (size / 5 + 1) bytes.
constexpr std::size_t mostRunBytes(std::size_t size) { return 6 + 2 * size; }

class In {
   public:
    In(const std::uint8_t* bytes, std::size_t size) : at_(bytes), end_(bytes + size) {}
    bool has(std::size_t count) const {
        return !failed_ && static_cast<std::size_t>(end_ - at_) >= count;
    }
    const std::uint8_t* take(std::size_t count) {
        if (!has(count)) {
            failed_ = true;
            return nullptr;
        }
        const std::uint8_t* from = at_;
        at_ += count;
        return from;
    }
    std::uint8_t u8() {
        const std::uint8_t* b = take(1);
        return b == nullptr ? 0 : b[0];
    }
    std::uint16_t u16() {
        const std::uint8_t* b = take(2);
        return b == nullptr ? 0 : static_cast<std::uint16_t>(b[0] | b[1] << 8);
    }
    std::uint32_t u32() {
        const std::uint8_t* b = take(4);
        if (b == nullptr) return 0;
        return static_cast<std::uint32_t>(b[0] | b[1] << 8 | b[2] << 16) |
               static_cast<std::uint32_t>(b[3]) << 24;
    }
    bool failed() const { return failed_; }
    bool atEnd() const { return !failed_ && at_ == end_; }

   private:
    const std::uint8_t* at_;
    const std::uint8_t* end_;
    bool failed_ = false;
};

// The runs of bytes where `now` differs from `was`, `size` bytes each, in
// the layout above. Whole 8-byte words that agree are passed over at once.
void writeRuns(Out& out, const std::uint8_t* now, const std::uint8_t* was, std::size_t size) {
    const std::size_t countAt = out.size();
    out.u16(0);
    std::uint16_t runs = 0;
    std::size_t i = 0;
    while (i < size) {
        if (i + 8 <= size) {
            std::uint64_t a = 0;
            std::uint64_t b = 0;
            std::memcpy(&a, now + i, 8);
            std::memcpy(&b, was + i, 8);
            if (a == b) {
                i += 8;
                continue;
            }
        }
        if (now[i] == was[i]) {
            ++i;
            continue;
        }
        const std::size_t start = i;
        std::size_t end = i + 1;  // one past the last differing byte
        for (std::size_t k = end; k < size && k - end < RUN_JOIN_GAP; ++k) {
            if (now[k] != was[k]) end = k + 1;
        }
        out.u16(static_cast<std::uint16_t>(start));
        out.u16(static_cast<std::uint16_t>(end - start));
        out.bytes(now + start, end - start);
        ++runs;
        i = end;
    }
    out.at(countAt)[0] = static_cast<std::uint8_t>(runs);
    out.at(countAt)[1] = static_cast<std::uint8_t>(runs >> 8);
}

// Checks the runs that follow in `in` against a block of `size` bytes and
// notes where they lie; applying them is left to the caller.
struct Runs {
    const std::uint8_t* first = nullptr;  // the u16 run count
    std::size_t bytes = 0;                // the whole encoding's length
};

bool readRuns(In& in, std::size_t size, Runs& runs) {
    const std::uint8_t* first = in.take(2);
    if (first == nullptr) return false;
    const std::uint16_t count = static_cast<std::uint16_t>(first[0] | first[1] << 8);
    std::size_t length = 2;
    std::size_t last = 0;
    for (std::uint16_t r = 0; r < count; ++r) {
        const std::size_t start = in.u16();
        const std::size_t n = in.u16();
        if (in.failed() || n == 0 || start < last || start + n > size || in.take(n) == nullptr)
            return false;
        last = start + n;
        length += 4 + n;
    }
    runs = {first, length};
    return true;
}

void applyRuns(const Runs& runs, std::uint8_t* block) {
    const std::uint8_t* at = runs.first;
    const std::uint16_t count = static_cast<std::uint16_t>(at[0] | at[1] << 8);
    at += 2;
    for (std::uint16_t r = 0; r < count; ++r) {
        const std::size_t start = static_cast<std::size_t>(at[0] | at[1] << 8);
        const std::size_t n = static_cast<std::size_t>(at[2] | at[3] << 8);
        std::memcpy(block + start, at + 4, n);
        at += 4 + n;
    }
}

bool blocksAsStartUpMakes() {
    if (backBuffer == nullptr || backBuffer->size != DISPLAY_BYTES) return false;
    if (game.levelMap == nullptr || game.levelMap->size != DISPLAY_BYTES) return false;
    for (int n = 1; n <= SPRITE_COUNT; ++n) {
        if (SpriteTable[n] == nullptr || SpriteTable[n]->size != SPRITE_RECORD_BYTES) return false;
    }
    return true;
}

// True when drawMap lays the background picture over every pixel of
// backBuffer (see the header).
bool backgroundCoversFrame() {
    const ImageNumber image = game.backgroundImage;
    if (image < 1 || image > IMAGE_COUNT) return false;
    const Block picture = ImageTable[image];
    if (picture == nullptr || picture->size < IMAGE_HEADER_BYTES + 16 * 16) return false;
    const std::uint8_t* b = picture->bytes;
    if (b[IMAGE_HOTSPOT_X] != 0 || b[IMAGE_HOTSPOT_Y] != 0 || b[IMAGE_WIDTH] != 16 ||
        b[IMAGE_HEIGHT] != 16)
        return false;
    return std::memchr(b + IMAGE_HEADER_BYTES, 0, 16 * 16) == nullptr;
}

// Two sprite records alike, in words rather than a call to memcmp: a
// capture compares 99 pairs.
bool sameRecord(const std::uint8_t* a, const std::uint8_t* b) {
    static_assert(SPRITE_RECORD_BYTES == 30);
    std::uint64_t x[4] = {};
    std::uint64_t y[4] = {};
    std::memcpy(x, a, SPRITE_RECORD_BYTES);
    std::memcpy(y, b, SPRITE_RECORD_BYTES);
    return ((x[0] ^ y[0]) | (x[1] ^ y[1]) | (x[2] ^ y[2]) | (x[3] ^ y[3])) == 0;
}

}  // namespace

void takeCompactBase() {
    if (game.levelMap == nullptr || game.levelMap->size != DISPLAY_BYTES) {
        base.generation = 0;
        return;
    }
    static std::uint32_t generations = 0;
    base.generation = ++generations;
    base.map.assign(game.levelMap->bytes, game.levelMap->bytes + DISPLAY_BYTES);
    base.bios = machine.bios;
    base.mapRuns.assign(2, 0);  // no runs
    base.mapBlock = game.levelMap;
    base.mapEdits = levelMapEdits;
    base.mapRunsValid = true;
}

bool compactBaseReady() { return base.generation != 0 && blocksAsStartUpMakes(); }

bool captureCompact(CompactSnapshot& snapshot) {
    if (!compactBaseReady()) {
        snapshot.bytes.clear();
        return false;
    }
    // The map changes only when an item is taken: its differences are
    // worked out again only then, not on every capture.
    if (!base.mapRunsValid || base.mapBlock != game.levelMap || base.mapEdits != levelMapEdits) {
        {
            Out runs(base.mapRuns, mostRunBytes(DISPLAY_BYTES));
            writeRuns(runs, game.levelMap->bytes, base.map.data(), DISPLAY_BYTES);
        }
        base.mapBlock = game.levelMap;
        base.mapEdits = levelMapEdits;
        base.mapRunsValid = true;
    }
    {
        Out runs(base.biosRuns, mostRunBytes(BIOS_BYTES));
        writeRuns(runs, machine.bios.data(), base.bios.data(), BIOS_BYTES);
    }
    std::array<std::uint8_t, SPRITE_MASK_BYTES> same{};
    std::size_t literals = 1;
    for (int n = 2; n <= SPRITE_COUNT; ++n) {
        if (sameRecord(SpriteTable[n]->bytes, SpriteTable[n - 1]->bytes))
            same[(n - 1) / 8] = static_cast<std::uint8_t>(same[(n - 1) / 8] | 1 << ((n - 1) % 8));
        else
            ++literals;
    }
    const bool keepBack = !backgroundCoversFrame();
    // Sized to the most the key table can take, so a slot's memory stays
    // within a few bytes of what it holds (a ring keeps thousands).
    const std::size_t most = HEADER_BYTES + 10 + 2 + 1 + 128 + GAME_FIELD_BYTES +
                             SPRITE_MASK_BYTES + literals * SPRITE_RECORD_BYTES +
                             base.biosRuns.size() + base.mapRuns.size() + 1 +
                             (keepBack ? DISPLAY_BYTES : 0);
    Out out(snapshot.bytes, most);
    out.bytes("DOVC", 4);
    out.u16(COMPACT_LAYOUT);
    out.u32(base.generation);
    out.u8(machine.graphicsMode ? 1 : 0);
    out.u8(vectorCode(machine.keyboardVector));
    out.u8(machine.keyboardData);
    out.u32(machine.keyboardAcks);
    out.u16(machine.mouseButtons);
    out.u8(machine.mouseReset ? 1 : 0);
    out.u8(vectorCode(savedKeyboardVector));
    out.u8(keyboardTakenOver ? 1 : 0);
    // Eight entries a word: all 0 or 1 when no bit but the lowest of any
    // byte is set; then byte k of the word is bit k of the packed byte.
    std::array<std::uint8_t, 16> bits{};
    bool keysAreBits = true;
    for (std::size_t w = 0; w < 16; ++w) {
        std::uint64_t word = 0;
        std::memcpy(&word, KeyTable.data() + 8 * w, 8);
        keysAreBits = keysAreBits && (word & ~0x0101010101010101ULL) == 0;
        bits[w] = static_cast<std::uint8_t>((word * 0x0102040810204080ULL) >> 56);
    }
    out.u8(keysAreBits ? 0 : 1);
    if (keysAreBits) {
        out.bytes(bits.data(), bits.size());
    } else {
        out.bytes(KeyTable.data(), KeyTable.size());
    }
    writeGameFields(out, game);

    out.bytes(same.data(), same.size());
    for (int n = 1; n <= SPRITE_COUNT; ++n) {
        if ((same[(n - 1) / 8] >> ((n - 1) % 8) & 1) == 0)
            out.bytes(SpriteTable[n]->bytes, SPRITE_RECORD_BYTES);
    }

    out.bytes(base.biosRuns.data(), base.biosRuns.size());
    out.bytes(base.mapRuns.data(), base.mapRuns.size());
    out.u8(keepBack ? 1 : 0);
    if (keepBack) out.bytes(backBuffer->bytes, DISPLAY_BYTES);
    return true;
}

bool restoreCompact(const CompactSnapshot& snapshot) {
    if (!compactBaseReady()) return false;
    const std::vector<std::uint8_t>& bytes = snapshot.bytes;
    In in(bytes.data(), bytes.size());
    // Every part is checked before anything changes.
    const std::uint8_t* magic = in.take(4);
    if (magic == nullptr || std::memcmp(magic, "DOVC", 4) != 0) return false;
    if (in.u16() != COMPACT_LAYOUT || in.u32() != base.generation) return false;
    const std::uint8_t* machineFields = in.take(1 + 1 + 1 + 4 + 2 + 1);
    const std::uint8_t* keyboardFields = in.take(2);
    const std::uint8_t keyForm = in.u8();
    const std::uint8_t* keys = in.take(keyForm == 0 ? 16 : 128);
    const std::uint8_t* gameFields = in.take(GAME_FIELD_BYTES);
    const std::uint8_t* same = in.take(SPRITE_MASK_BYTES);
    if (in.failed() || keyForm > 1) return false;
    KeyboardVector vector = nullptr;
    KeyboardVector saved = nullptr;
    if (!vectorFromCode(machineFields[1], vector) || !vectorFromCode(keyboardFields[0], saved))
        return false;
    if ((same[0] & 1) != 0) return false;
    std::array<const std::uint8_t*, SPRITE_COUNT + 1> records{};
    for (int n = 1; n <= SPRITE_COUNT; ++n) {
        if ((same[(n - 1) / 8] >> ((n - 1) % 8) & 1) == 0)
            records[n] = in.take(SPRITE_RECORD_BYTES);
    }
    Runs biosRuns;
    Runs mapRuns;
    if (!readRuns(in, BIOS_BYTES, biosRuns) || !readRuns(in, DISPLAY_BYTES, mapRuns)) return false;
    const std::uint8_t keepBack = in.u8();
    const std::uint8_t* back = keepBack == 1 ? in.take(DISPLAY_BYTES) : nullptr;
    if (keepBack > 1 || !in.atEnd()) return false;

    machine.graphicsMode = machineFields[0] != 0;
    machine.keyboardVector = vector;
    machine.keyboardData = machineFields[2];
    machine.keyboardAcks = static_cast<std::uint32_t>(machineFields[3] | machineFields[4] << 8 |
                                                      machineFields[5] << 16) |
                           static_cast<std::uint32_t>(machineFields[6]) << 24;
    machine.mouseButtons = static_cast<std::uint16_t>(machineFields[7] | machineFields[8] << 8);
    machine.mouseReset = machineFields[9] != 0;
    savedKeyboardVector = saved;
    keyboardTakenOver = keyboardFields[1] != 0;
    if (keyForm == 0) {
        for (std::size_t k = 0; k < KeyTable.size(); ++k)
            KeyTable[k] = static_cast<std::uint8_t>(keys[k / 8] >> (k % 8) & 1);
    } else {
        std::memcpy(KeyTable.data(), keys, KeyTable.size());
    }
    In fields(gameFields, GAME_FIELD_BYTES);
    readGameFields(fields, game);
    for (int n = 1; n <= SPRITE_COUNT; ++n) {
        const std::uint8_t* from = records[n] != nullptr ? records[n] : SpriteTable[n - 1]->bytes;
        std::memcpy(SpriteTable[n]->bytes, from, SPRITE_RECORD_BYTES);
    }
    machine.bios = base.bios;
    applyRuns(biosRuns, machine.bios.data());
    std::memcpy(game.levelMap->bytes, base.map.data(), DISPLAY_BYTES);
    applyRuns(mapRuns, game.levelMap->bytes);
    ++levelMapEdits;
    base.mapRuns.assign(mapRuns.first, mapRuns.first + mapRuns.bytes);
    base.mapBlock = game.levelMap;
    base.mapEdits = levelMapEdits;
    base.mapRunsValid = true;
    if (back != nullptr) std::memcpy(backBuffer->bytes, back, DISPLAY_BYTES);
    return true;
}

void redrawGameScreen() {
    drawMap();
    drawStatus();
    copyFrame(backBuffer, workBuffer);
    drawSprites(workBuffer);
    copyFrame(workBuffer, screenBuffer);
}
