// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

// The sprite operations, which read and write a whole record's fields in
// place, against the plain rule done with peekByte, peekWord, pokeByte and
// pokeWord: on records of every length around the fields' end (where the
// operations go byte by byte) and on seeded random tables of records.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "gfx/display.h"
#include "gfx/sprites.h"
#include "support/machine_fixture.h"

namespace {

// No record, records ending inside each field or just after the flags, and
// the game's own length.
constexpr int NO_RECORD = -1;
constexpr int RECORD_SIZES[] = {NO_RECORD, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, SPRITE_RECORD_BYTES};

constexpr std::uint8_t SPRITE = 5;

// A record whose block is followed by guard bytes of its own: an operation
// that read past the block's end would see them rather than the 0 peekByte
// gives, and one that wrote past it would change them.
constexpr std::uint8_t GUARD = 0xA5;

struct GuardedRecord {
    BlockData block;
    std::array<std::uint8_t, SPRITE_RECORD_BYTES + 16> bytes;
};

class SpriteRecordsTest : public GameTest {
   protected:
    std::mt19937 random{20261224};
    std::vector<std::unique_ptr<GuardedRecord>> records;
    std::array<Block, SPRITE_COUNT + 1> gameRecords{};

    void SetUp() override {
        GameTest::SetUp();
        gameRecords = SpriteTable;
    }
    // The game's own records go back for the heap to take them.
    void TearDown() override {
        SpriteTable = gameRecords;
        GameTest::TearDown();
    }

    std::uint32_t next(std::uint32_t bound) { return static_cast<std::uint32_t>(random() % bound); }

    // A record of `size` random bytes; nullptr for NO_RECORD.
    Block randomRecord(int size) {
        if (size == NO_RECORD) return nullptr;
        auto record = std::make_unique<GuardedRecord>();
        record->bytes.fill(GUARD);
        for (int i = 0; i < size; ++i) record->bytes[i] = static_cast<std::uint8_t>(next(256));
        record->block = BlockData{static_cast<std::uint16_t>(size), record->bytes.data()};
        records.push_back(std::move(record));
        return &records.back()->block;
    }

    Block copyOf(Block record) {
        if (record == nullptr) return nullptr;
        Block copy = randomRecord(record->size);
        std::memcpy(copy->bytes, record->bytes, record->size);
        return copy;
    }

    // The same bytes, and the guards after both untouched.
    static bool sameBytes(Block a, Block b) {
        if (a == nullptr || b == nullptr) return a == b;
        for (Block record : {a, b}) {
            for (int i = record->size; i < SPRITE_RECORD_BYTES + 16; ++i)
                if (record->bytes[i] != GUARD) return false;
        }
        return a->size == b->size && std::memcmp(a->bytes, b->bytes, a->size) == 0;
    }

    static void useRecord(Block record) { SpriteTable[SPRITE] = record; }

    // A table of 100 random records, nearly all of the game's length; a few
    // missing or short when `shortOnes`.
    std::array<Block, SPRITE_COUNT + 1> randomTable(bool shortOnes) {
        std::array<Block, SPRITE_COUNT + 1> table{};
        for (int n = 1; n <= SPRITE_COUNT; ++n) {
            const int size = shortOnes && next(5) == 0 ? RECORD_SIZES[next(std::size(RECORD_SIZES))]
                                                       : SPRITE_RECORD_BYTES;
            table[n] = randomRecord(size);
            // Positions at the 16-bit wrap, and velocities both ways.
            if (table[n] != nullptr && table[n]->size > SPRITE_FLAGS && next(4) == 0) {
                table[n]->bytes[SPRITE_X] = 0xFF;
                table[n]->bytes[SPRITE_X + 1] = next(2) == 0 ? 0x7F : 0xFF;
                table[n]->bytes[SPRITE_Y] = 0x00;
                table[n]->bytes[SPRITE_Y + 1] = next(2) == 0 ? 0x80 : 0x00;
            }
        }
        return table;
    }

    std::array<Block, SPRITE_COUNT + 1> copyOf(const std::array<Block, SPRITE_COUNT + 1>& t) {
        std::array<Block, SPRITE_COUNT + 1> copy{};
        for (int n = 1; n <= SPRITE_COUNT; ++n) copy[n] = copyOf(t[n]);
        return copy;
    }
};

TEST_F(SpriteRecordsTest, ReadsGiveThePlainFieldsAtEveryRecordLength) {
    for (const int size : RECORD_SIZES) {
        for (int round = 0; round < 50; ++round) {
            useRecord(randomRecord(size));
            const Block record = SpriteTable[SPRITE];
            SCOPED_TRACE(testing::Message() << "record of " << size << " bytes, round " << round);
            ASSERT_EQ(spriteImage(SPRITE), peekWord(record, SPRITE_IMAGE));
            ASSERT_EQ(spriteX(SPRITE), static_cast<std::int16_t>(peekWord(record, SPRITE_X)));
            ASSERT_EQ(spriteY(SPRITE), static_cast<std::int16_t>(peekWord(record, SPRITE_Y)));
            ASSERT_EQ(spriteVelocityX(SPRITE),
                      static_cast<std::int8_t>(peekByte(record, SPRITE_VX)));
            ASSERT_EQ(spriteVelocityY(SPRITE),
                      static_cast<std::int8_t>(peekByte(record, SPRITE_VY)));
            ASSERT_EQ(isSpriteVisible(SPRITE),
                      testBit(peekByte(record, SPRITE_FLAGS), SPRITE_VISIBLE) == 1);
        }
    }
}

// Each setting operation, and the plain pokes it stands for, in order.
struct WriteCase {
    const char* name;
    void (*operation)(std::int16_t a, std::int16_t b);
    void (*plain)(Block record, std::int16_t a, std::int16_t b);
};

const WriteCase WRITE_CASES[] = {
    {"setSpritePosition", [](std::int16_t a, std::int16_t b) { setSpritePosition(SPRITE, a, b); },
     [](Block r, std::int16_t a, std::int16_t b) {
         pokeWord(r, SPRITE_X, static_cast<std::uint16_t>(a));
         pokeWord(r, SPRITE_Y, static_cast<std::uint16_t>(b));
     }},
    {"setSpriteImage",
     [](std::int16_t a, std::int16_t) { setSpriteImage(SPRITE, static_cast<std::uint16_t>(a)); },
     [](Block r, std::int16_t a, std::int16_t) {
         pokeWord(r, SPRITE_IMAGE, static_cast<std::uint16_t>(a));
     }},
    {"setSpriteVelocity",
     [](std::int16_t a, std::int16_t b) {
         setSpriteVelocity(SPRITE, static_cast<std::int8_t>(a), static_cast<std::int8_t>(b));
     },
     [](Block r, std::int16_t a, std::int16_t b) {
         pokeByte(r, SPRITE_VX, static_cast<std::uint8_t>(a));
         pokeByte(r, SPRITE_VY, static_cast<std::uint8_t>(b));
     }},
    {"showSprite", [](std::int16_t, std::int16_t) { showSprite(SPRITE); },
     [](Block r, std::int16_t, std::int16_t) {
         pokeByte(
             r, SPRITE_FLAGS,
             static_cast<std::uint8_t>(setBit(peekByte(r, SPRITE_FLAGS), SPRITE_VISIBLE, true)));
     }},
    {"initSprite",
     [](std::int16_t a, std::int16_t b) {
         initSprite(SPRITE, a, b, static_cast<std::uint16_t>(a ^ b));
     },
     [](Block r, std::int16_t a, std::int16_t b) {
         pokeWord(r, SPRITE_X, static_cast<std::uint16_t>(a));
         pokeWord(r, SPRITE_Y, static_cast<std::uint16_t>(b));
         pokeWord(r, SPRITE_IMAGE, static_cast<std::uint16_t>(a ^ b));
         pokeByte(r, SPRITE_VX, 0);
         pokeByte(r, SPRITE_VY, 0);
         pokeByte(
             r, SPRITE_FLAGS,
             static_cast<std::uint8_t>(setBit(peekByte(r, SPRITE_FLAGS), SPRITE_VISIBLE, true)));
     }},
};

TEST_F(SpriteRecordsTest, WritesLeaveThePlainBytesAtEveryRecordLength) {
    for (const WriteCase& c : WRITE_CASES) {
        for (const int size : RECORD_SIZES) {
            for (int round = 0; round < 20; ++round) {
                useRecord(randomRecord(size));
                Block plain = copyOf(SpriteTable[SPRITE]);
                const auto a = static_cast<std::int16_t>(next(65536));
                const auto b = static_cast<std::int16_t>(next(65536));
                c.operation(a, b);
                c.plain(plain, a, b);
                ASSERT_TRUE(sameBytes(SpriteTable[SPRITE], plain))
                    << c.name << " on a record of " << size << " bytes with " << a << ", " << b;
            }
        }
    }
}

TEST_F(SpriteRecordsTest, MoveSpritesMatchesThePlainRule) {
    int moved = 0;
    for (int round = 0; round < 100; ++round) {
        std::array<Block, SPRITE_COUNT + 1> fast = randomTable(round % 2 == 1);
        // Some standing still, some moving along one axis only.
        for (Block record : fast) {
            if (record == nullptr || record->size <= SPRITE_VY) continue;
            const std::uint32_t kind = next(6);
            if (kind <= 1) record->bytes[SPRITE_VX] = 0;
            if (kind == 0 || kind == 2) record->bytes[SPRITE_VY] = 0;
        }
        std::array<Block, SPRITE_COUNT + 1> plain = copyOf(fast);
        std::array<Block, SPRITE_COUNT + 1> start = copyOf(fast);
        SpriteTable = fast;
        moveSprites();
        SpriteTable = plain;
        moveSpritesReference();
        for (int n = 1; n <= SPRITE_COUNT; ++n) {
            ASSERT_TRUE(sameBytes(fast[n], plain[n])) << "round " << round << ", sprite " << n;
            moved += !sameBytes(fast[n], start[n]);
        }
    }
    // Five records in six move; a comparison of records that did not change
    // would prove nothing.
    EXPECT_GT(moved, 100 * SPRITE_COUNT / 2);
}

TEST_F(SpriteRecordsTest, ShiftSpritesMatchesThePlainRule) {
    // Steps of the view both ways, none, and amounts that wrap or vanish in
    // 16 bits.
    constexpr std::int32_t STEPS[] = {1, -1, 2, -2, 0, 65536, -65536, 32767, -32768, 65537, 40000};
    int moved = 0;
    for (int round = 0; round < 100; ++round) {
        for (const std::uint16_t field : {SPRITE_X, SPRITE_Y}) {
            const std::int32_t by = STEPS[round % std::size(STEPS)];
            std::array<Block, SPRITE_COUNT + 1> fast = randomTable(round % 2 == 1);
            std::array<Block, SPRITE_COUNT + 1> plain = copyOf(fast);
            std::array<Block, SPRITE_COUNT + 1> start = copyOf(fast);
            SpriteTable = fast;
            shiftSprites(field, by);
            SpriteTable = plain;
            shiftSpritesReference(field, by);
            for (int n = 1; n <= SPRITE_COUNT; ++n) {
                ASSERT_TRUE(sameBytes(fast[n], plain[n]))
                    << "round " << round << ", field " << field << ", by " << by << ", sprite "
                    << n;
                moved += !sameBytes(fast[n], start[n]);
            }
        }
    }
    EXPECT_GT(moved, 100 * SPRITE_COUNT);
}

TEST_F(SpriteRecordsTest, DrawSpritesMatchesThePlainRule) {
    // Pictures 1 to 4, of the sizes sprites have and others; the records
    // name these, numbers of empty slots and numbers outside 1 to 1000.
    const int SIZES[][2] = {{16, 16}, {16, 16}, {7, 20}, {40, 3}};
    for (int image = 1; image <= 4; ++image)
        setImage(image,
                 fixtures::randomPicture(random, SIZES[image - 1][0], SIZES[image - 1][1], 80));
    constexpr std::uint16_t IMAGES[] = {1, 2, 3, 4, 1, 2, 0, 5, 1001};
    std::vector<std::uint8_t> start(DISPLAY_BYTES);
    int changed = 0;
    for (int round = 0; round < 100; ++round) {
        std::array<Block, SPRITE_COUNT + 1> fast = randomTable(round % 2 == 1);
        for (Block record : fast) {
            if (record == nullptr) continue;
            // Mostly pictures that exist, at places on or near the frame; in a
            // short record only the bytes it has are set.
            const std::uint16_t image = IMAGES[next(std::size(IMAGES))];
            pokeWord(record, SPRITE_IMAGE, image);
            pokeWord(record, SPRITE_X, static_cast<std::uint16_t>(next(360) - 20));
            pokeWord(record, SPRITE_Y, static_cast<std::uint16_t>(next(240) - 20));
        }
        std::array<Block, SPRITE_COUNT + 1> plain = copyOf(fast);
        for (auto& pixel : start) pixel = static_cast<std::uint8_t>(next(256));
        std::memcpy(backBuffer->bytes, start.data(), DISPLAY_BYTES);
        std::memcpy(workBuffer->bytes, start.data(), DISPLAY_BYTES);
        SpriteTable = fast;
        drawSprites(backBuffer);
        SpriteTable = plain;
        drawSpritesReference(workBuffer);
        ASSERT_EQ(std::memcmp(backBuffer->bytes, workBuffer->bytes, DISPLAY_BYTES), 0)
            << "round " << round;
        changed += std::memcmp(backBuffer->bytes, start.data(), DISPLAY_BYTES) != 0;
    }
    EXPECT_GT(changed, 90);
}

}  // namespace
