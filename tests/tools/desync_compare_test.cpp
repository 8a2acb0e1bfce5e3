// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later
// desync-compare on bundles made here: the field names follow the real state
// record (each case changes one field of the game and looks where
// writeStateRecord's bytes moved), and the first difference of each part
// is named with its place and both values.
#include "dovu_tools/desync_compare.h"

#include <gtest/gtest.h>

#include <functional>

#include "core/block.h"
#include "dovu_tools/source_text.h"
#include "game/game_memory.h"
#include "input/input.h"
#include "machine/machine.h"
#include "support/fixtures.h"

namespace {

namespace fs = std::filesystem;

// Checks desync-compare against the record the game itself writes and against small bundles on
// disk. The first test changes one field, compares the record before and after, and asks
// stateByteName about the first byte that moved, so names that no longer fit the record's layout
// fail. The second writes bundles, reads them back with readDesyncBundle and looks for the
// expected lines in the text from compareDesyncBundles. The buffer here gets its full size first
// because writeStateRecord is handed only a pointer.
std::vector<std::uint8_t> stateRecord() {
    std::vector<std::uint8_t> bytes(STATE_RECORD_BYTES);
    writeStateRecord(bytes.data());
    return bytes;
}

TEST(DesyncCompare, StateBytesAreNamedByTheFieldTheRecordKeepsThere) {
    // Numbers lie in the record low byte first, so the value picks the byte that moves: in a field
    // holding zero, 0x100 changes only byte 2 and 0x10000 only byte 3.
    const struct {
        std::function<void()> change;
        const char* name;
    } cases[] = {
        {[] { game.frameCounter = 0x100; }, "frameCounter (byte 2 of 4)"},
        {[] { game.cameraY = 1; }, "cameraY (byte 1 of 4)"},
        {[] { game.backgroundImage = 3; }, "backgroundImage"},
        {[] { game.playerKeys[1] = 2; }, "player 1's keys"},
        {[] { game.playerScore[1] = 1; }, "player 1's score (byte 1 of 4)"},
        {[] { game.playerVitality[2] = 0x10000; }, "player 2's vitality (byte 3 of 4)"},
        {[] { game.playerColour[2] = 5; }, "player 2's colour"},
        {[] { pokeWord(SpriteTable[3], SPRITE_X, 0x200); }, "sprite 3's x (byte 2 of 2)"},
        {[] { pokeByte(SpriteTable[100], SPRITE_FLAGS, 1); }, "sprite 100's flags"},
        {[] { pokeByte(SpriteTable[2], 20, 1); }, "sprite 2's unused byte 20"},
        {[] { KeyTable[0x1E] = 1; }, "KeyTable[0x1e]"},
        {[] { machine.mouseButtons = 1; }, "mouse buttons (byte 1 of 2)"},
        {[] { machine.palette[4][1] = 9; }, "palette entry 4's green"},
    };
    for (const auto& c : cases) {
        // Each case starts from the same state, so the change of an earlier case can't show up in
        // this one.
        powerOnGame();
        // Sprite slots count from 1. The blocks must exist before the first record is taken, both
        // for the cases that poke into them and so that allocating them isn't part of the
        // difference.
        for (int n = 1; n <= SPRITE_COUNT; ++n) SpriteTable[n] = allocateBlock(SPRITE_RECORD_BYTES);
        const std::vector<std::uint8_t> before = stateRecord();
        c.change();
        const std::vector<std::uint8_t> after = stateRecord();
        std::size_t first = 0;
        while (first < before.size() && before[first] == after[first]) ++first;
        // If the change moved no byte, first equals the record's size and is no valid place to ask
        // a name for.
        ASSERT_LT(first, before.size()) << c.name;
        EXPECT_EQ(stateByteName(first), c.name);
    }
    releaseGameMemory();
}

// Two bundles built from the defaults are alike in every part, so a test sets only the bytes that
// should differ. The report is the first member, which lets BundleParts{report(...)} set it alone.
struct BundleParts {
    std::string report;
    std::vector<unsigned char> state = std::vector<unsigned char>(STATE_RECORD_BYTES, 0);
    std::vector<unsigned char> map = std::vector<unsigned char>(64000, 2);
    std::vector<unsigned char> screen = std::vector<unsigned char>(64000, 7);
    bool withParts = true;
};

// The report is written in either case; withParts decides only about the three binary parts.
fs::path writeBundle(const fs::path& folder, const BundleParts& parts) {
    fs::create_directories(folder);
    writeTextFile(folder / "report.txt", parts.report);
    if (parts.withParts) {
        writeBinaryFile(folder / "state.bin", parts.state);
        writeBinaryFile(folder / "map.bin", parts.map);
        writeBinaryFile(folder / "screen.bin", parts.screen);
    }
    return folder;
}

std::string report(int player, const char* digest) {
    return "dovu desync report\nversion: 0.1.0\ndata digest: ab\nplayer: " +
           std::to_string(player) +
           "\nframe: 200\nfound by: this side\nthis side's digest: " + digest +
           "\nlast equal frame: 192\n";
}

TEST(DesyncCompare, NamesTheFirstDifferenceOfEachPartAndHowManyBytesDiffer) {
    const fs::path dir = fixtures::freshDirectory("desync-compare");
    BundleParts one{report(1, "1111")};
    BundleParts two{report(2, "2222")};
    two.state[16] = 1;  // player 1's score
    // A second difference, at the far end of the record, shows that all bytes are counted while
    // only the first is named.
    two.state[STATE_RECORD_BYTES - 1] = 1;
    // Row 100, column 105 is byte 100 * 320 + 105 = 32105, the place the expected line gives.
    two.map[100 * 320 + 105] = 4;
    const auto a = readDesyncBundle(writeBundle(dir / "a", one));
    const auto b = readDesyncBundle(writeBundle(dir / "b", two));
    const DesyncComparison found = compareDesyncBundles(a, b);
    EXPECT_TRUE(found.differ);
    for (const char* line :
         {"state: 2 bytes differ; the first at byte 16, player 1's score (byte 1 of 4): 0x00 in "
          "A, 0x01 in B\n",
          "map: 1 byte differs; the first at byte 32105, cell column 105, row 100: 0x02 in A, "
          "0x04 in B\n",
          "screen: the same\n", "digest 1111", "digest 2222", "last equal frame: 192 in A"})
        EXPECT_NE(found.text.find(line), std::string::npos) << line << "\n" << found.text;

    const DesyncComparison same = compareDesyncBundles(a, a);
    EXPECT_FALSE(same.differ);
    EXPECT_NE(same.text.find("state: the same\nmap: the same\nscreen: the same\n"),
              std::string::npos)
        << same.text;
    EXPECT_NE(same.text.find("both bundles are player 1's"), std::string::npos) << same.text;

    // A bundle whose frame was too far back to keep has a report alone.
    BundleParts bare{report(2, "3333")};
    bare.withParts = false;
    const DesyncComparison partial =
        compareDesyncBundles(a, readDesyncBundle(writeBundle(dir / "bare", bare)));
    // Parts that one side lacks can't be compared, and that doesn't count as a difference.
    EXPECT_FALSE(partial.differ);
    EXPECT_NE(partial.text.find("state: not in both bundles"), std::string::npos) << partial.text;

    // Not a bundle, or a part cut short.
    EXPECT_THROW(readDesyncBundle(dir), ToolError);
    BundleParts cut{report(1, "4444")};
    // 100 bytes where a map has 64000.
    cut.map.resize(100);
    EXPECT_THROW(readDesyncBundle(writeBundle(dir / "cut", cut)), ToolError);
}

}  // namespace
