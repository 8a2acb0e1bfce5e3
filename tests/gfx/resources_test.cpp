// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "gfx/resources.h"

#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "gfx/sprites.h"
#include "machine/machine.h"
#include "support/machine_fixture.h"

using namespace fixtures;

namespace {

std::vector<std::uint8_t> header(std::uint16_t w0, std::uint16_t w1) {
    return {static_cast<std::uint8_t>(w0 & 0xFF), static_cast<std::uint8_t>(w0 >> 8),
            static_cast<std::uint8_t>(w1 & 0xFF), static_cast<std::uint8_t>(w1 >> 8)};
}

std::vector<std::uint8_t> concat(std::initializer_list<std::vector<std::uint8_t>> parts) {
    std::vector<std::uint8_t> out;
    for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

}  // namespace

// Each test works in a directory of its own, as the game reads from the
// current directory.
class ResourcesTest : public GameTest {
   protected:
    void SetUp() override {
        GameTest::SetUp();
        previous = std::filesystem::current_path();
        std::filesystem::current_path(freshDirectory("resources"));
    }
    void TearDown() override {
        std::filesystem::current_path(previous);
        GameTest::TearDown();
    }
    std::filesystem::path previous;
};

using ResourcesDeathTest = ResourcesTest;

TEST_F(ResourcesTest, BitmapRowsAreStoredBottomUp) {
    std::vector<std::uint8_t> file(65078 + 10, 0);
    for (int k = 0; k < 200; ++k) std::memset(file.data() + 1078 + 320 * k, k, 320);
    file[1078] = 201;
    file[1078 + 199 * 320] = 202;
    file[65078] = 99;  // beyond the pixels: ignored
    writeFile("level.bmp", file);
    Block map = allocateBlock(64000);
    loadBitmap(map, "level.bmp", false);
    EXPECT_EQ(map->bytes[199 * 320], 201);
    EXPECT_EQ(map->bytes[0], 202);
    EXPECT_EQ(map->bytes[1], 199);
    EXPECT_EQ(map->bytes[63999], 0);
    EXPECT_EQ(map->bytes[5 * 320 + 7], 194);
    releaseBlock(map);
}

TEST_F(ResourcesTest, BitmapPaletteOnlyWhenAsked) {
    std::vector<std::uint8_t> file(65078, 0);
    file[54 + 4 * 7] = 255;      // blue
    file[54 + 4 * 7 + 1] = 128;  // green
    file[54 + 4 * 7 + 2] = 4;    // red
    writeFile("level.bmp", file);
    const auto before = machine.palette;
    Block map = allocateBlock(64000);
    loadBitmap(map, "level.bmp", false);
    EXPECT_EQ(machine.palette, before);
    loadBitmap(map, "level.bmp", true);
    EXPECT_EQ(machine.palette[7], (std::array<std::uint8_t, 3>{1, 32, 63}));
    EXPECT_EQ(machine.palette[8], (std::array<std::uint8_t, 3>{0, 0, 0}));
    releaseBlock(map);
}

TEST_F(ResourcesTest, PaletteFileIsShiftedByOneRegister) {
    std::vector<std::uint8_t> file(768 + 5, 0);
    file[0] = 63;            // entry 0: red
    file[4] = 63;            // entry 1: green
    file[3 * 255 + 2] = 40;  // entry 255: blue 40
    writeFile("pal.fmp", file);
    loadPaletteFile("pal.fmp");
    EXPECT_EQ(machine.palette[255], (std::array<std::uint8_t, 3>{63, 0, 0}));
    EXPECT_EQ(machine.palette[0], (std::array<std::uint8_t, 3>{0, 63, 0}));
    EXPECT_EQ(machine.palette[254], (std::array<std::uint8_t, 3>{0, 0, 40}));
}

TEST_F(ResourcesTest, LibraryChainFollowsSixteenBitOffsets) {
    // Entry 1: header w0 0, w1 100 names entry 2 at offset 100, so its
    // picture is the 96 bytes at 4..99. Entry 2: w0 1, w1 206 names 205.
    std::vector<std::uint8_t> first(96, 0);
    first[0] = 0;
    first[4] = 10;  // 10 x 9 pixels = 90 bytes after the 6-byte header
    first[5] = 9;
    first[95] = 42;
    std::vector<std::uint8_t> second(101, 7);
    writeFile("lib.fms", concat({header(0, 100), first, header(1, 206), second}));
    loadLibraryImage(5, 1, "lib.fms");
    ASSERT_NE(ImageTable[5], nullptr);
    EXPECT_EQ(ImageTable[5]->size, 96);
    EXPECT_EQ(ImageTable[5]->bytes[95], 42);
    loadLibraryImage(6, 2, "lib.fms");
    ASSERT_NE(ImageTable[6], nullptr);
    EXPECT_EQ(ImageTable[6]->size, 205 - 104);
}

TEST_F(ResourcesTest, ChainsThatEndEarlyLeaveTheSlotAlone) {
    writeFile("lib.fms", library({solid(3), solid(4)}));
    setImage(9, solid(8));
    Block before = ImageTable[9];
    loadLibraryImage(9, 3, "lib.fms");  // the entry after the last
    EXPECT_EQ(ImageTable[9], before);
    loadLibraryImage(9, 40, "lib.fms");
    EXPECT_EQ(ImageTable[9], before);
    // A header that names an offset past the end of the file.
    writeFile("far.fms", concat({header(0, 5000), imageBytes(solid(1))}));
    loadLibraryImage(9, 2, "far.fms");
    EXPECT_EQ(ImageTable[9], before);
}

TEST_F(ResourcesTest, EntryZeroAndEmptyPicturesEmptyTheSlot) {
    writeFile("lib.fms", concat({header(0, 4), header(0, 4 + 4 + 262), imageBytes(solid(2))}));
    // The loader replaces a slot's block without releasing it, as the game
    // loads each slot once; the test gives the old ones back itself.
    setImage(9, solid(8));
    Block old = ImageTable[9];
    loadLibraryImage(9, 0, "lib.fms");
    EXPECT_EQ(ImageTable[9], nullptr);
    releaseBlock(old);
    setImage(9, solid(8));
    old = ImageTable[9];
    loadLibraryImage(9, 1, "lib.fms");  // next = own start + 4
    EXPECT_EQ(ImageTable[9], nullptr);
    releaseBlock(old);
    loadLibraryImage(9, 2, "lib.fms");
    ASSERT_NE(ImageTable[9], nullptr);
    EXPECT_EQ(ImageTable[9]->size, 262);
}

TEST_F(ResourcesTest, AnEntryEndingBeforeItsOwnHeaderIsRefused) {
    // Entry 2's header at offset 100 names offset 50.
    writeFile("lib.fms", concat({header(0, 100), std::vector<std::uint8_t>(96, 1), header(0, 50),
                                 std::vector<std::uint8_t>(20, 1)}));
    setImage(9, solid(8));
    Block before = ImageTable[9];
    loadLibraryImage(9, 2, "lib.fms");
    EXPECT_EQ(ImageTable[9], before);
    loadLibraryImage(1001, 1, "lib.fms");  // no such slot: nothing happens
    loadLibraryImage(0, 1, "lib.fms");
    EXPECT_EQ(ImageTable[0], nullptr);
}

TEST_F(ResourcesDeathTest, MissingAndShortFilesStopWithTheirErrors) {
    std::vector<std::uint8_t> bitmap(65077, 0);
    writeFile("short.bmp", bitmap);
    writeFile("short.fmp", std::vector<std::uint8_t>(767, 0));
    // The last picture is cut short: its header names offset 300.
    writeFile("short.fms", concat({header(0, 300), std::vector<std::uint8_t>(100, 1)}));
    Block map = allocateBlock(64000);
    EXPECT_EXIT(loadBitmap(map, "missing.bmp", false), ::testing::ExitedWithCode(2),
                "missing.bmp: file not found");
    EXPECT_EXIT(loadBitmap(map, "short.bmp", false), ::testing::ExitedWithCode(100),
                "short.bmp: the file is too short");
    EXPECT_EXIT(loadPaletteFile("short.fmp"), ::testing::ExitedWithCode(100), "short.fmp");
    EXPECT_EXIT(loadLibraryImage(1, 1, "short.fms"), ::testing::ExitedWithCode(100), "short.fms");
    EXPECT_EXIT(loadLibraryImage(1, 1, "nothing.fms"), ::testing::ExitedWithCode(2), "nothing.fms");
    std::filesystem::create_directory("adir");
    EXPECT_EXIT(loadPaletteFile("adir"), ::testing::ExitedWithCode(5), "access denied");
    releaseBlock(map);
}

namespace {
// The level's block for the loaders run in the death tests' children.
Block levelBlock = nullptr;
}  // namespace

// A name whose folder is a plain file (DOS error 3) and a file that opens
// but cannot be read (error 30, a read fault: /proc/self/mem reads nothing
// at offset 0) stop every loader with their codes and say so in words.
TEST_F(ResourcesDeathTest, PathNotFoundAndReadFaultStopWithTheirCodesAndSentences) {
    writeFile("plain", std::vector<std::uint8_t>(10, 0));
    for (const char* name : {"mem.fmp", "mem.bmp", "mem.fms"})
        std::filesystem::create_symlink("/proc/self/mem", name);
    levelBlock = allocateBlock(64000);
    const struct Case {
        const char* name;
        void (*load)(const char* name);
        int code;
        const char* sentence;
    } cases[] = {
        {"plain/dovu.fmp", [](const char* n) { loadPaletteFile(n); }, 3, "path not found"},
        {"plain/levels.bmp", [](const char* n) { loadBitmap(levelBlock, n, true); }, 3,
         "path not found"},
        {"plain/dovu.fms", [](const char* n) { loadLibraryImage(1, 1, n); }, 3, "path not found"},
        {"mem.fmp", [](const char* n) { loadPaletteFile(n); }, 30, "read fault"},
        {"mem.bmp", [](const char* n) { loadBitmap(levelBlock, n, false); }, 30, "read fault"},
    };
    for (const Case& c : cases) {
        EXPECT_EXIT(c.load(c.name), ::testing::ExitedWithCode(c.code),
                    std::string(c.name) + ": " + c.sentence + " \\(in the current directory\\)")
            << c.name;
    }
    releaseBlock(levelBlock);
    levelBlock = nullptr;
    // The chain's headers cannot be read: the picture is not loaded, silently.
    loadLibraryImage(1, 1, "mem.fms");
    EXPECT_EQ(ImageTable[1], nullptr);
}
