// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

// The palette and picture sources, and the files the game reads from them.
#include "gfx/resources.h"

#include <gtest/gtest.h>

#include "dovu_tools/art_check.h"
#include "dovu_tools/palette_source.h"
#include "dovu_tools/picture_source.h"
#include "gfx/sprites.h"
#include "machine/machine.h"
#include "support/machine_fixture.h"

namespace {

// Turns palette and picture sources, written here as text, into the bytes of the game's files and
// checks both ends: what the parsers return and what the game's own loaders make of those bytes.
// The tests on PaletteFile and PictureLibrary write a file into a fresh directory and load it as
// the game does; the others stay with the parsers and checkArt. Refused sources are checked by a
// fragment of the ToolError's text, so its wording and line numbers are part of what is tested.
// Text passed to fullPalette goes before its ramp, which moves the ramp down by as many lines.
std::string fullPalette(const std::string& extra = "") {
    return extra + "ramp 0 255  0 0 0  63 63 63 grey\n";
}

class PaletteFile : public GameTest {};

// Neighbouring indices get different colours, so a file shifted by one entry shows up at once:
// index 0 is 0, 0, 63 and index 255 is 63, 61, 0.
TEST_F(PaletteFile, EachIndexShowsItsSourceColourOnceTheGameAppliesTheFile) {
    std::string source;
    for (int i = 0; i < 256; ++i)
        source += std::to_string(i) + " " + std::to_string(i % 64) + " " +
                  std::to_string((i * 3) % 64) + " " + std::to_string(63 - i % 64) + "\n";
    const Palette palette = parsePalette(sourceFromString("p.txt", source));
    const auto dir = fixtures::freshDirectory("tools-palette");
    fixtures::writeFile(dir / "dovu.fmp", paletteFileBytes(palette));
    loadPaletteFile((dir / "dovu.fmp").c_str());
    for (int c = 0; c < 256; ++c) {
        EXPECT_EQ(machine.palette[c][0], palette[c].red) << c;
        EXPECT_EQ(machine.palette[c][1], palette[c].green) << c;
        EXPECT_EQ(machine.palette[c][2], palette[c].blue) << c;
    }
    // The shift itself: index 255 is stored first, index 0 second.
    const std::vector<unsigned char> bytes = paletteFileBytes(palette);
    // Three bytes make an entry, so bytes[0] is 63 and bytes[3] is 0 with this source; a file
    // written without the shift would start with 0.
    EXPECT_EQ(bytes[0], palette[255].red);
    EXPECT_EQ(bytes[3], palette[0].red);
    // Reading the bytes back must undo the shift, or the palette would come out one index off.
    EXPECT_EQ(paletteFromFile(bytes), palette);
}

TEST(PaletteSource, RampsRunEvenlyFromEndToEnd) {
    const Palette palette =
        parsePalette(sourceFromString("p.txt", "ramp 0 255  0 0 0  63 63 63\n"));
    EXPECT_EQ(palette[0], (Rgb6{0, 0, 0}));
    EXPECT_EQ(palette[255], (Rgb6{63, 63, 63}));
    // 63 * 128 / 255 is 31.6, so the ramp has to round to the nearest step; cutting off the
    // fraction would give 31.
    EXPECT_EQ(palette[128].red, 32);
}

TEST(PaletteSource, RefusesMistakesByLine) {
    const struct {
        std::string text;
        const char* message;
    } cases[] = {
        {"ramp 0 254  0 0 0  63 63 63\n", "1 palette indices are not given (255)"},
        {fullPalette("7 1 2 3\n"), "p.txt:2: index 7 is already given on line 1"},
        {"0 64 0 0\n" + fullPalette(), "p.txt:1: a colour component must lie in 0..63"},
        {"ramp 9 3 0 0 0 1 1 1\n", "LAST must be above"},
        {"12 red 0 0\n", "must be a whole number"},
    };
    for (const auto& c : cases) {
        try {
            parsePalette(sourceFromString("p.txt", c.text));
            // Reached only when the parser throws nothing. ADD_FAILURE lets the loop go on, so one
            // accepted mistake does not hide the cases after it.
            ADD_FAILURE() << c.text << ": accepted";
        } catch (const ToolError& error) {
            EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
        }
    }
}

// Picture 2 has no rows of its own and takes them from picture 1. The second colour line for '#'
// stands inside picture 3 and holds there alone; pictures 1 and 2 keep 7.
const char* PICTURES = R"(
colour . 0
colour # 7
picture 1 a corner
hotspot 2 1
|##.|
|#..|
picture 2 its mirror
mirror 1
picture 3 a bar
colour # 9
|###|
)";

class PictureLibrary : public GameTest {};

TEST_F(PictureLibrary, TheGameFindsEveryEntryWhereTheChainSaysAndReadsItsPicture) {
    const std::vector<Picture> pictures = parsePictures(sourceFromString("pics.txt", PICTURES));
    // An assertion, since the loop below indexes pictures by entry number minus one.
    ASSERT_EQ(pictures.size(), 3u);
    const std::vector<unsigned char> bytes = libraryBytes(pictures);
    // Entry 1 at 0 names entry 2 at 4 + 6 + 6 = 16; entry 2 names 32; entry 3 ends at 45.
    EXPECT_EQ(bytes[0] | bytes[1] << 8, 0);
    // The links are 16-bit words, low byte first. The word 2 bytes into each entry gives the
    // offset of the next, so entry 2, which begins at 16, has its link at 18.
    EXPECT_EQ(bytes[2] | bytes[3] << 8, 16);
    EXPECT_EQ(bytes[18] | bytes[19] << 8, 32);
    // Entry 3 takes 4 + 6 + 3 = 13 bytes from 32 on, so its link is 45, which is also the length
    // of the file.
    EXPECT_EQ(bytes[34] | bytes[35] << 8, 45);
    EXPECT_EQ(bytes.size(), 45u);
    const auto dir = fixtures::freshDirectory("tools-library");
    fixtures::writeFile(dir / "dovu.fms", bytes);
    for (std::uint16_t n = 1; n <= 3; ++n) {
        // Entry n goes into slot n, so one number serves for the file, the table and, less one,
        // the parsed pictures.
        loadLibraryImage(n, n, (dir / "dovu.fms").c_str());
        const std::vector<unsigned char> expected = imageBlock(pictures[n - 1]);
        ASSERT_NE(ImageTable[n], nullptr);
        // Building the vector from the block's own size compares length and content in one step.
        EXPECT_EQ(std::vector<unsigned char>(ImageTable[n]->bytes,
                                             ImageTable[n]->bytes + ImageTable[n]->size),
                  expected)
            << "entry " << n;
    }
    EXPECT_EQ(libraryEntries(bytes).size(), 3u);
    // What the source says: hotspot, size, the mirror and a local colour.
    EXPECT_EQ(pictures[0].hotspotX, 2);
    EXPECT_EQ(pictures[0].hotspotY, 1);
    // The rows ##. and #.. turn into .## and ..# when mirrored, with '.' as 0 and '#' as 7.
    EXPECT_EQ(pictures[1].pixels, (std::vector<std::uint8_t>{0, 7, 7, 0, 0, 7}));
    EXPECT_EQ(pictures[2].pixels, (std::vector<std::uint8_t>{9, 9, 9}));
}

TEST(PictureSource, RefusesMistakesByLine) {
    // Entries must be numbered from 1 without gaps, and a mirror may only name a picture before
    // its own, which is why picture 1 cannot mirror itself.
    const struct {
        std::string text;
        const char* message;
    } cases[] = {
        {"picture 2\n|.|\n", "expected picture 1, found 2"},
        {"colour . 0\npicture 1\n|..|\n|...|\n", "pics.txt:4: this row is 3 pixels wide"},
        {"picture 1\n|x|\n", "character 'x' has no colour"},
        {"|.|\n", "outside a picture"},
        {"colour . 0\npicture 1\n|..\n", "must end with '|'"},
        {"picture 1\npicture 2\n", "picture 1 has no rows"},
        {"picture 1\nmirror 1\n", "an earlier one"},
    };
    for (const auto& c : cases) {
        try {
            parsePictures(sourceFromString("pics.txt", c.text));
            ADD_FAILURE() << c.text << ": accepted";
        } catch (const ToolError& error) {
            EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
        }
    }
}

TEST(ArtCheck, NamesWhatBreaksTheGamesRules) {
    // A grey ramp is the base. The three status colours are then set by hand, light enough to read
    // over dark pictures; indices 1 and 3 differ by 33 + 10 + 23 = 66, above the 60 that checkArt
    // asks for.
    Palette palette = parsePalette(sourceFromString("p.txt", fullPalette()));
    palette[5] = {63, 63, 63};
    palette[1] = {63, 40, 40};
    palette[3] = {30, 50, 63};
    auto picture = [](int entry, std::uint8_t colour, int width = 16, int height = 16) {
        Picture p;
        p.entry = entry;
        p.width = width;
        p.height = height;
        p.pixels.assign(static_cast<std::size_t>(width * height), colour);
        return p;
    };
    std::vector<Picture> good;
    // Colour 20 is a dark grey, about 5 of 63, so the whole library passes and each case below
    // differs from it in one picture only.
    for (int n = 1; n <= 38; ++n) good.push_back(picture(n, 20));
    EXPECT_TRUE(checkArt(good, palette).empty());

    // The 16 x 17 picture has 272 pixels, more than the 257 that are recoloured; at 16 x 16 it
    // would pass.
    const struct {
        const char* what;
        int entry;
        Picture replacement;
        bool error;
    } cases[] = {
        {"floor with a hole", 29,
         [&] {
             Picture p = picture(29, 20);
             p.pixels[40] = 0;
             return p;
         }(),
         true},
        {"placeholder past the recoloured bytes", 3, picture(3, 254, 16, 17), true},
        {"placeholder where nothing recolours it", 13, picture(13, 254), false},
        {"a wall as light as the text", 25, picture(25, 250), false},
        // Every pixel counts: one light stone is enough.
        {"one pixel of the floor as light as player 1", 29,
         [&] {
             Picture p = picture(29, 20);
             p.pixels[17] = 200;
             return p;
         }(),
         false},
    };
    for (const auto& c : cases) {
        std::vector<Picture> pictures = good;
        // The list runs from entry 1 upwards, so entry n sits at n - 1.
        pictures[c.entry - 1] = c.replacement;
        const std::vector<ArtFinding> findings = checkArt(pictures, palette);
        // Exactly one finding: checkArt stops at the first bad pixel of a kind and joins all weak
        // text colours of a picture into one message.
        ASSERT_EQ(findings.size(), 1u) << c.what;
        EXPECT_EQ(findings[0].entry, c.entry) << c.what;
        EXPECT_EQ(findings[0].error, c.error) << c.what;
    }
    Palette alike = palette;
    // With equal player colours the difference is 0, while both still read well over the dark
    // pictures, so this is the only finding.
    alike[1] = alike[3];
    ASSERT_EQ(checkArt(good, alike).size(), 1u);
    EXPECT_TRUE(checkArt(good, alike)[0].error);
    good.pop_back();
    // With 37 pictures left, the finding about the library's size comes first because checkArt
    // tests it before anything else.
    EXPECT_TRUE(checkArt(good, palette)[0].error);
}

}  // namespace
