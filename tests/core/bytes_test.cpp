// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "core/bytes.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

namespace {

// Every width, least significant byte first, and back to the same values.
TEST(Bytes, NumbersGoLeastSignificantByteFirstAndReadBack) {
    std::vector<std::uint8_t> out = {0xAA};  // a vector writer appends
    ByteWriter writer(out);
    writer.u8(0x01);
    writer.u16(0x0302);
    writer.u32(0x07060504U);
    writer.u64(0x0F0E0D0C0B0A0908ULL);
    const std::uint8_t run[] = {0x10, 0x11};
    writer.bytes(run, sizeof run);
    EXPECT_EQ(writer.size(), 17U);
    EXPECT_FALSE(writer.failed());
    std::vector<std::uint8_t> expected = {0xAA};
    for (std::uint8_t b = 0x01; b <= 0x11; ++b) expected.push_back(b);
    EXPECT_EQ(out, expected);

    ByteReader reader(out.data() + 1, out.size() - 1);
    EXPECT_EQ(reader.u8(), 0x01U);
    EXPECT_EQ(reader.u16(), 0x0302U);
    EXPECT_EQ(reader.u32(), 0x07060504U);
    EXPECT_EQ(reader.u64(), 0x0F0E0D0C0B0A0908ULL);
    std::array<std::uint8_t, 2> back{};
    EXPECT_TRUE(reader.bytes(back.data(), back.size()));
    EXPECT_EQ(back, (std::array<std::uint8_t, 2>{0x10, 0x11}));
    EXPECT_TRUE(reader.atEnd());
    EXPECT_FALSE(reader.failed());

    // The top bit of each width survives the trip.
    std::vector<std::uint8_t> high;
    ByteWriter(high).u64(0x8000000000000001ULL);
    EXPECT_EQ(ByteReader(high).u64(), 0x8000000000000001ULL);
}

// A read past the end takes nothing, gives 0 and fails every later read,
// even one that would fit.
TEST(Bytes, AReadPastTheEndFailsAndStaysFailed) {
    const std::vector<std::uint8_t> bytes = {1, 2, 3, 4, 5};
    struct Case {
        const char* what;
        int skip;   // bytes read first
        int width;  // then a read of this many
        bool fits;
    };
    const Case cases[] = {
        {"u32 with 4 left", 1, 4, true},  {"u32 with 3 left", 2, 4, false},
        {"u64 with 5 left", 0, 8, false}, {"u16 with 1 left", 4, 2, false},
        {"u8 at the end", 5, 1, false},   {"u16 with 2 left", 3, 2, true},
    };
    for (const Case& c : cases) {
        ByteReader reader(bytes);
        ASSERT_TRUE(reader.skip(static_cast<std::size_t>(c.skip))) << c.what;
        std::uint64_t value = 0;
        switch (c.width) {
            case 1: value = reader.u8(); break;
            case 2: value = reader.u16(); break;
            case 4: value = reader.u32(); break;
            case 8: value = reader.u64(); break;
        }
        EXPECT_EQ(reader.failed(), !c.fits) << c.what;
        if (c.fits) {
            EXPECT_NE(value, 0U) << c.what;
            EXPECT_EQ(reader.position(), static_cast<std::size_t>(c.skip + c.width)) << c.what;
            continue;
        }
        EXPECT_EQ(value, 0U) << c.what;
        EXPECT_EQ(reader.position(), static_cast<std::size_t>(c.skip)) << c.what;
        std::uint8_t byte = 0xEE;
        EXPECT_EQ(reader.u8(), 0U) << c.what;
        EXPECT_FALSE(reader.bytes(&byte, 0)) << c.what;
        EXPECT_EQ(byte, 0xEE) << c.what;
    }
    ByteReader reader(bytes);
    std::array<std::uint8_t, 6> tooMany{};
    EXPECT_FALSE(reader.bytes(tooMany.data(), tooMany.size()));
    EXPECT_EQ(tooMany, (std::array<std::uint8_t, 6>{}));
}

// A fixed buffer takes what fits; the write that does not writes nothing,
// and nothing after it is written either.
TEST(Bytes, AFixedBufferWriterNeverWritesPastItsCapacity) {
    std::array<std::uint8_t, 8> buffer;
    buffer.fill(0xEE);
    ByteWriter writer(buffer.data(), 6);
    writer.u32(0x44332211U);
    EXPECT_FALSE(writer.failed());
    writer.u32(0x88776655U);  // 2 left: none of it
    EXPECT_TRUE(writer.failed());
    writer.u8(0x99);  // would fit, but the writer has failed
    EXPECT_EQ(writer.size(), 4U);
    EXPECT_EQ(buffer,
              (std::array<std::uint8_t, 8>{0x11, 0x22, 0x33, 0x44, 0xEE, 0xEE, 0xEE, 0xEE}));

    ByteWriter exact(buffer.data(), 2);
    exact.u16(0xBBAA);
    EXPECT_FALSE(exact.failed());
    EXPECT_EQ(exact.size(), 2U);
    EXPECT_EQ(buffer[0], 0xAA);
    EXPECT_EQ(buffer[1], 0xBB);
}

}  // namespace
