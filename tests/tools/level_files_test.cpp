// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "dovu_tools/level_files.h"

#include <gtest/gtest.h>

#include "gfx/resources.h"
#include "level/level.h"
#include "support/machine_fixture.h"

namespace {

// Tests the two forms a level can be stored in, text and bitmap. One sample level, whose cells
// hold known and unknown codes, goes through both forms and back, and into the game through
// loadBitmap, and has to come out unchanged each time. The other tests look at the bitmap's bytes,
// and damage good input in one way at a time to see that the parser refuses it with a message that
// names the fault.
Level sampleLevel() {
    Level level;
    // The codes run from 0 to 11 and shift from row to row: cell (0, 0) gets 0 and cell (0, 1),
    // with i = 320, gets 2241 % 12 = 9. Rows or columns that change places are therefore noticed.
    for (int i = 0; i < LEVEL_CELLS; ++i)
        level.cells[i] = static_cast<std::uint8_t>((i * 7 + i / 320) % 12);
    // This and the next line mark opposite corners with codes the pattern doesn't contain, by
    // which the bitmap test can tell the order of the rows.
    level.set(0, 0, 48);
    level.set(319, 199, 200);  // a code the game gives no meaning
    level.set(5, 100, 37);
    return level;
}

TEST(LevelText, TextBitmapTextKeepsEveryCell) {
    const Level level = sampleLevel();
    const std::string text = levelText(level, {"a comment"});
    const Level fromText = parseLevelText(sourceFromString("sample.txt", text));
    EXPECT_EQ(fromText.cells, level.cells);
    const Level fromBitmap = parseLevelBitmap(levelBitmap(fromText), "sample.bmp");
    EXPECT_EQ(fromBitmap.cells, level.cells);
    // The comment is passed in again because the bitmap holds only the cells.
    EXPECT_EQ(levelText(fromBitmap, {"a comment"}), text);
}

TEST(LevelText, UnknownCodesGetLegendLinesOfTheirOwn) {
    const std::string text = levelText(sampleLevel());
    EXPECT_NE(text.find("unknown code 200"), std::string::npos);
    EXPECT_NE(text.find("unknown code 37"), std::string::npos);
    // The pattern ends at 11, so code 12 isn't in the sample and must not get a line.
    EXPECT_EQ(text.find("unknown code 12"), std::string::npos);
}

TEST(LevelText, RefusesMalformedText) {
    const std::string row(320, '#');
    std::string rows;
    // With its line end a row takes 321 characters, so row 10 begins at 321 * 10, and a case can
    // swap a single row by cutting there.
    for (int r = 0; r < 200; ++r) rows += row + "\n";
    const struct {
        const char* what;
        std::string text;
        const char* message;
    } cases[] = {
        {"no rows line", "legend # 1\n", "no 'rows' line"},
        {"too few rows", "rows\n" + row + "\n", "needs 200"},
        {"a short row",
         "rows\n" + rows.substr(0, 321 * 10) + row.substr(1) + "\n" + rows.substr(321 * 11),
         "319 characters"},
        {"a character not in the legend",
         "legend # 1\nrows\n" + std::string(319, '#') + "x\n" + rows.substr(321),
         "'x' is not in the legend"},
        {"too many rows", "rows\n" + rows + row + "\n", "more than 200 rows"},
    };
    for (const auto& c : cases) {
        try {
            parseLevelText(sourceFromString("t.txt", c.text));
            // Records the failure without leaving the loop, so the remaining cases still run.
            ADD_FAILURE() << c.what << ": accepted";
        } catch (const ToolError& error) {
            EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos)
                << c.what << ": " << error.what();
        }
    }
}

TEST(LevelBitmap, IsAWellFormedBottomUpEightBitBmp) {
    const std::vector<unsigned char> bmp = levelBitmap(sampleLevel());
    // Numbers in a BMP are stored low byte first.
    auto u32 = [&](int at) {
        return bmp[at] | bmp[at + 1] << 8 | bmp[at + 2] << 16 | bmp[at + 3] << 24;
    };
    // 14 + 40 bytes of headers, 256 palette entries of 4 bytes and 64000 pixels make 65078. Rows
    // of 320 bytes need no padding, being a multiple of 4. A wrong size ends the test here, before
    // the fixed offsets below are read.
    ASSERT_EQ(bmp.size(), 65078u);
    EXPECT_EQ(bmp[0], 'B');
    EXPECT_EQ(bmp[1], 'M');
    EXPECT_EQ(u32(2), 65078);
    EXPECT_EQ(u32(10), 1078);  // pixel data offset
    EXPECT_EQ(u32(14), 40);
    EXPECT_EQ(u32(18), 320);
    EXPECT_EQ(u32(22), 200);  // positive height: bottom-up
    EXPECT_EQ(bmp[28], 8);
    EXPECT_EQ(u32(30), 0);
    // The first stored row is the map's bottom row.
    EXPECT_EQ(bmp[1078 + 319], 200);
    // The last stored row is the map's top row, so its first pixel is cell (0, 0).
    EXPECT_EQ(bmp[1078 + 199 * 320], 48);
    // Walls and floor, keys and doors show in colours far apart.
    auto colour = [&](int code) {
        // Palette entries start at byte 54 and hold blue, green, red and a spare byte; reading
        // them backwards gives red, green, blue.
        return std::array<int, 3>{bmp[54 + 4 * code + 2], bmp[54 + 4 * code + 1],
                                  bmp[54 + 4 * code]};
    };
    for (int a : {0, 1, 2, 3, 4, 8, 48})
        for (int b : {0, 1, 2, 3, 4, 8, 48}) {
            if (a == b) continue;
            const auto ca = colour(a), cb = colour(b);
            EXPECT_GT(std::abs(ca[0] - cb[0]) + std::abs(ca[1] - cb[1]) + std::abs(ca[2] - cb[2]),
                      90)
                << a << " and " << b;
        }
}

TEST(LevelBitmap, RefusesFilesTheGameWouldMisread) {
    const std::vector<unsigned char> good = levelBitmap(sampleLevel());
    const struct {
        const char* what;
        // One byte is enough for most cases: the width 320 is 0x140, so 0x41 here makes it 321,
        // and the pixel offset 1078 is 0x436, so 0x37 makes it 1079.
        int offset;
        unsigned char value;
        const char* message;
    } cases[] = {
        {"not a BMP", 0, 'X', "not a BMP"},          {"top-down rows", 25, 0xFF, "top-down"},
        {"24 bits a pixel", 28, 24, "bits a pixel"}, {"compressed", 30, 1, "compressed"},
        {"pixels elsewhere", 10, 0x37, "offset"},    {"wrong width", 18, 0x41, "320 x 200"},
    };
    for (const auto& c : cases) {
        std::vector<unsigned char> bad = good;
        bad[c.offset] = c.value;
        // The height is a signed number in bytes 22 to 25. All four are set to make it exactly
        // -200, which is 0xFFFFFF38.
        if (c.offset == 25)
            bad[24] = bad[23] = 0xFF, bad[22] = static_cast<unsigned char>(-200 & 0xFF);
        try {
            parseLevelBitmap(bad, "bad.bmp");
            ADD_FAILURE() << c.what << ": accepted";
        } catch (const ToolError& error) {
            EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos)
                << c.what << ": " << error.what();
        }
    }
    // The headers are intact and only the last pixel is gone.
    std::vector<unsigned char> shortFile(good.begin(), good.end() - 1);
    EXPECT_THROW(parseLevelBitmap(shortFile, "short.bmp"), ToolError);
}

class LevelBitmapInGame : public GameTest {};

// Needs the fixture because the game's own loader and block memory are used.
TEST_F(LevelBitmapInGame, TheGameLoadsWhatTheToolWrote) {
    const Level level = sampleLevel();
    const auto dir = fixtures::freshDirectory("tools-bitmap");
    fixtures::writeFile(dir / "levels.bmp", levelBitmap(level));
    Block map = allocateBlock(64000);
    loadBitmap(map, (dir / "levels.bmp").c_str(), false);
    EXPECT_EQ(std::vector<std::uint8_t>(map->bytes, map->bytes + 64000), level.cells);
    releaseBlock(map);
}

}  // namespace
