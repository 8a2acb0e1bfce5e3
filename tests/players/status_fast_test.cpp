// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

// drawStatus, which lays the status line from a picture kept while nothing
// that decides it changes, against drawStatusReference, which draws every
// glyph: after each change of one input, and again with nothing changed,
// over a frame of random bytes each time, every byte of the frame and of the
// guard bytes around it must come out the same.
#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "core/game_state.h"
#include "gfx/sprites.h"
#include "players/status.h"
#include "support/machine_fixture.h"

namespace {

// Slot in ImageTable of the picture that the status line shows beside each key count.
constexpr int KEY_IMAGE = 23;
constexpr int GUARD = 64;
constexpr std::uint8_t GUARD_BYTE = 0x5A;

// Points backBuffer at the middle of a vector owned by the fixture, so that writes just before or
// after the frame land in guard bytes and can be compared like the pixels.
class StatusFastTest : public GameTest {
   protected:
    // The fixed seed repeats the same pictures and backgrounds on every run. All helpers draw from
    // this one generator, so an extra draw shifts everything after it.
    std::mt19937 random{20261225};
    // Must be declared before guarded, whose initializer takes a pointer into this storage.
    std::vector<std::uint8_t> frame = std::vector<std::uint8_t>(DISPLAY_BYTES + 2 * GUARD);
    BlockData guarded{DISPLAY_BYTES, frame.data() + GUARD};
    Block gameBack = nullptr;

    void SetUp() override {
        GameTest::SetUp();
        gameBack = backBuffer;
        backBuffer = &guarded;
        setImage(KEY_IMAGE, fixtures::randomPicture(random, 16, 16, 100));
    }
    void TearDown() override {
        // The game's own block goes back first, so the base class does not tear down with
        // backBuffer pointing into this fixture.
        backBuffer = gameBack;
        GameTest::TearDown();
    }

    // Gives 0 to bound - 1; bound must not be 0.
    std::uint32_t next(std::uint32_t bound) { return static_cast<std::uint32_t>(random() % bound); }

    // Both ways over the same random frame; the names what was changed.
    void expectSame(const std::string& what) {
        // A random background exposes pixels that only one of the two ways paints, and holes that
        // are filled instead of left open.
        for (std::uint8_t& b : frame) b = static_cast<std::uint8_t>(next(256));
        std::fill(frame.begin(), frame.begin() + GUARD, GUARD_BYTE);
        std::fill(frame.end() - GUARD, frame.end(), GUARD_BYTE);
        const std::vector<std::uint8_t> start = frame;
        drawStatusReference();
        const std::vector<std::uint8_t> expected = frame;
        // Without this check, two drawings that both did nothing would pass as equal. A failed
        // ASSERT leaves only this helper, so the caller still goes on to its next comparison.
        ASSERT_NE(expected, start) << what << ": the line drew nothing";
        // Both ways must start from the same background. The sizes are equal, so the assignment
        // reuses the storage and the pointer in guarded stays valid.
        frame = start;
        drawStatus();
        ASSERT_EQ(frame, expected) << what;
    }

    // After `change`: once as the change is first seen, once again unchanged.
    void expectSameAfter(const std::string& what, const std::function<void()>& change) {
        change();
        expectSame(what);
        expectSame(what + ", again");
    }

    void setKeyPicture(int width, int height, int hotspotX, int hotspotY) {
        fixtures::Picture picture = fixtures::randomPicture(random, width, height, 100);
        picture.hotspotX = static_cast<std::uint8_t>(hotspotX);
        picture.hotspotY = static_cast<std::uint8_t>(hotspotY);
        setImage(KEY_IMAGE, picture);
    }
};

struct NumberChange {
    const char* what;
    std::function<void()> change;
};

TEST_F(StatusFastTest, EachInputChangedAloneMatchesThePlainDrawing) {
    // The changes pile up, each applied to the state left by those before it, so their order
    // matters. Vitality -99 still shows as 0, while -100 shows as -1.
    const NumberChange changes[] = {
        {"start", [] {}},
        {"player 1 joins", [] { game.playerState[1] = 1; }},
        {"player 2 in state 7", [] { game.playerState[2] = 7; }},
        {"player 2 in the game", [] { game.playerState[2] = 1; }},
        {"player 1 colour 0", [] { game.playerColour[1] = 0; }},
        {"player 2 colour 255", [] { game.playerColour[2] = 255; }},
        {"player 1 out again", [] { game.playerState[1] = 0; }},
        {"score INT32_MIN", [] { game.playerScore[1] = INT32_MIN; }},
        {"score 2", [] { game.playerScore[2] = 123456789; }},
        {"vitality 400000", [] { game.playerVitality[1] = 400000; }},
        {"vitality 399999 (same hundreds)", [] { game.playerVitality[1] = 399999; }},
        {"vitality 399899", [] { game.playerVitality[1] = 399899; }},
        {"vitality -99", [] { game.playerVitality[2] = -99; }},
        {"vitality -100", [] { game.playerVitality[2] = -100; }},
        {"vitality INT32_MAX", [] { game.playerVitality[2] = INT32_MAX; }},
        {"keys 255", [] { game.playerKeys[1] = 255; }},
        {"keys 1", [] { game.playerKeys[2] = 1; }},
    };
    for (const NumberChange& c : changes) expectSameAfter(c.what, c.change);
}

TEST_F(StatusFastTest, EveryChangeOfTheKeyPictureMatchesThePlainDrawing) {
    expectSame("first");
    // The block's address and size stay the same, so only its bytes reveal the change. Pixel 100
    // of a 16-wide picture is row 6, column 4, and the XOR with a nonzero mask is sure to alter
    // it.
    expectSameAfter("one pixel changed in place",
                    [] { ImageTable[KEY_IMAGE]->bytes[IMAGE_HEADER_BYTES + 100] ^= 0x11; });
    expectSameAfter("a pixel made a hole in place",
                    [] { ImageTable[KEY_IMAGE]->bytes[IMAGE_HEADER_BYTES + 17] = 0; });
    expectSameAfter("hotspot moved in place", [] { ImageTable[KEY_IMAGE]->bytes[0] = 3; });
    // The copy is made before the old block is released, and the table is repointed before
    // anything draws.
    expectSameAfter("the same bytes in another block", [] {
        const Block old = ImageTable[KEY_IMAGE];
        Block copy = allocateBlock(old->size);
        std::memcpy(copy->bytes, old->bytes, old->size);
        releaseBlock(old);
        ImageTable[KEY_IMAGE] = copy;
    });
    // Only the recorded size shrinks; the memory stays, so the next step can restore 262, which is
    // 6 header bytes + 16 * 16 pixels.
    expectSameAfter("a block too short for its pixels", [] { ImageTable[KEY_IMAGE]->size = 200; });
    expectSameAfter("the pixels back", [] { ImageTable[KEY_IMAGE]->size = 262; });
    expectSameAfter("no key picture", [] {
        releaseBlock(ImageTable[KEY_IMAGE]);
        ImageTable[KEY_IMAGE] = nullptr;
    });
    expectSameAfter("a 5 x 3 picture", [this] { setKeyPicture(5, 3, 0, 0); });
    expectSameAfter("reaching past the top", [this] { setKeyPicture(16, 16, 0, 12); });
    // The status line places the picture at x 90 and 270, y 6. Less the hotspot, the two copies
    // span columns -60 to 139 and 120 to 319, and rows 0 to 199.
    expectSameAfter("reaching over the whole frame", [this] { setKeyPicture(200, 200, 150, 6); });
    // 9 * 113 + 6 = 1,023 bytes here and 20 * 51 + 6 = 1,026 in the next step put one picture on
    // each side of the size limit for keeping.
    expectSameAfter("9 x 113, 1,023 bytes, kept", [this] { setKeyPicture(9, 113, 0, 0); });
    expectSameAfter("20 x 51, 1,026 bytes, not kept", [this] { setKeyPicture(20, 51, 0, 0); });
    expectSameAfter("back to 16 x 16", [this] { setKeyPicture(16, 16, 0, 0); });
}

// Seeded random changes of several inputs at once, each seen once changed
// and once again unchanged.
TEST_F(StatusFastTest, RandomStatesMatchThePlainDrawing) {
    for (int round = 0; round < 300; ++round) {
        for (int p = 1; p <= 2; ++p) {
            // States 0 to 2 include one that is neither out of the game nor in it.
            if (next(4) == 0) game.playerState[p] = static_cast<std::uint8_t>(next(3));
            if (next(4) == 0) game.playerColour[p] = static_cast<std::uint8_t>(next(256));
            if (next(3) == 0) game.playerScore[p] = static_cast<std::int32_t>(random());
            // Steps of 0 to 149 sometimes stay within the same hundred, leaving the shown number
            // alone, and sometimes cross into another.
            if (next(2) == 0) game.playerVitality[p] -= static_cast<std::int32_t>(next(150));
            if (next(5) == 0) game.playerKeys[p] = static_cast<std::uint8_t>(next(256));
        }
        // Index 0 to 255 stays inside the 16 x 16 picture made in SetUp.
        if (next(10) == 0)
            ImageTable[KEY_IMAGE]->bytes[IMAGE_HEADER_BYTES + next(256)] =
                static_cast<std::uint8_t>(next(256));
        expectSame("round " + std::to_string(round));
        expectSame("round " + std::to_string(round) + ", again");
    }
}

}  // namespace
