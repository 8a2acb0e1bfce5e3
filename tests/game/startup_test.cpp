// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include <cstring>
#include <filesystem>

#include "core/game_state.h"
#include "game/game.h"
#include "gfx/sprites.h"
#include "support/machine_fixture.h"

using fixtures::Picture;
using fixtures::solid;

using StartupTest = GameTest;

// The table holds two sets of player pictures: slots 1 to 12 take playerColour[1] and slots 901 to
// 912 take playerColour[2], here 3 and 1. Only pixels of 254 change; the 9 at pixel 0 shows that
// other colours stay.
TEST_F(StartupTest, PlayerPicturesTakeThePlayersColours) {
    Picture picture = solid(254);
    picture.pixels[0] = 9;
    picture.pixels[255] = 254;  // offset 261: still inside the recoloured range
    for (int k = 1; k <= 12; ++k) {
        setImage(k, picture);
        setImage(900 + k, picture);
    }
    setImage(13, solid(254));  // not a player picture
    game.playerColour[1] = 3;
    game.playerColour[2] = 1;
    recolourPlayerImages();
    for (int k = 1; k <= 12; ++k) {
        for (int i = 0; i < 256; ++i) {
            const std::uint8_t expected1 = i == 0 ? 9 : 3;
            const std::uint8_t expected2 = i == 0 ? 9 : 1;
            // Pixels follow a 6-byte header, so pixel 255 lies at offset 261. ASSERT stops at the
            // first wrong byte, as the loops make 6144 of these comparisons.
            ASSERT_EQ(ImageTable[k]->bytes[6 + i], expected1) << k << " " << i;
            ASSERT_EQ(ImageTable[900 + k]->bytes[6 + i], expected2) << k << " " << i;
        }
        EXPECT_EQ(ImageTable[k]->bytes[4], 16);  // the header is untouched
    }
    EXPECT_EQ(ImageTable[13]->bytes[6], 254);
}

TEST_F(StartupTest, RecolouringKeepsToOffsetsSixTo262AndToTheBlock) {
    setImage(1, solid(254, 20, 20));  // 400 pixels: offsets 263.. keep 254
    setImage(2, solid(254, 10, 10));  // 106 bytes: recoloured to its end
    Block header = allocateBlock(6);  // header only
    // Filled with 254 throughout, so a pass that began before offset 6 would show.
    std::memset(header->bytes, 254, 6);
    ImageTable[3] = header;
    game.playerColour[1] = 3;
    game.playerColour[2] = 1;
    recolourPlayerImages();  // slots 4..12 and 901..912 are empty: passed over
    // Offset 262 is pixel 256, the last one changed; the block runs on to offset 405.
    EXPECT_EQ(ImageTable[1]->bytes[262], 3);
    EXPECT_EQ(ImageTable[1]->bytes[263], 254);
    EXPECT_EQ(ImageTable[1]->bytes[405], 254);
    EXPECT_EQ(ImageTable[2]->bytes[105], 3);
    EXPECT_EQ(ImageTable[2]->size, 106);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(header->bytes[i], 254);
}

TEST_F(StartupTest, GameImagesComeFromTheirEntries) {
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(fixtures::freshDirectory("images"));
    std::vector<Picture> pictures;
    // Each picture is filled with its own number, so a slot's first pixel tells which entry it
    // came from.
    for (int k = 1; k <= 40; ++k) pictures.push_back(solid(static_cast<std::uint8_t>(k), 4, 4));
    fixtures::writeFile("dovu.fms", fixtures::library(pictures));
    loadGameImages(GAME_LIBRARY_FILE);
    // Restored before the checks, since a failed ASSERT leaves the test at once and would skip it.
    std::filesystem::current_path(previous);
    for (int k = 1; k <= 38; ++k) {
        ASSERT_NE(ImageTable[k], nullptr) << k;
        EXPECT_EQ(ImageTable[k]->bytes[6], k);
    }
    for (int k = 1; k <= 12; ++k) {
        ASSERT_NE(ImageTable[900 + k], nullptr);
        EXPECT_EQ(ImageTable[900 + k]->bytes[6], k);
        EXPECT_NE(ImageTable[900 + k], ImageTable[k]);  // a copy of its own
    }
    // The library has entries 39 and 40, but loading stops at 38.
    for (int k : {39, 40, 100, 899, 913, 1000}) EXPECT_EQ(ImageTable[k], nullptr) << k;
}
