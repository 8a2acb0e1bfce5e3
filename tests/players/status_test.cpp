// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "players/status.h"

#include <cstring>
#include <string>

#include "core/game_state.h"
#include "gfx/sprites.h"
#include "support/machine_fixture.h"

using fixtures::solid;

TEST(FormatDecimalTest, DigitsWithASignAndNoPadding) {
    // INT32_MIN is the hard case: its magnitude does not fit in 32 signed bits, so it cannot
    // simply be negated first.
    const std::pair<std::int32_t, const char*> cases[] = {{0, "0"},
                                                          {7, "7"},
                                                          {-1, "-1"},
                                                          {150, "150"},
                                                          {-150, "-150"},
                                                          {1000, "1000"},
                                                          {2147483647, "2147483647"},
                                                          {INT32_MIN, "-2147483648"}};
    for (const auto& [value, text] : cases) {
        ShortString out{};
        out.length = 3;  // whatever it held is replaced
        formatDecimal(value, out);
        EXPECT_EQ(textOf(out), text);
    }
}

// Draws what the status line must show into workBuffer, from the layout of
// the two blocks, to compare with what drawStatus drew into backBuffer.
class StatusTest : public GameTest {
   protected:
    void SetUp() override {
        GameTest::SetUp();
        setImage(23, solid(60, 16, 16));
        // The two colours differ from each other and from the 5 of the other text, so a greeting
        // in the wrong colour fails the comparison.
        game.playerColour[1] = 3;
        game.playerColour[2] = 1;
    }
    // x0 is the block's left edge, 0 for player 1 and 180 for player 2. Numbers come in as
    // finished text, with vital already in hundreds, so the expectation does not lean on
    // formatDecimal.
    void expectBlock(int x0, int p, const std::string& score, const std::string& vital,
                     const std::string& keys, bool joined) {
        drawText(workBuffer, x0 + 1, 1, 5, "dovu " + std::to_string(p));
        drawText(workBuffer, x0 + 1, 7, 5, "score : " + score);
        drawText(workBuffer, x0 + 1, 13, 5, "vital : " + vital);
        drawImage(workBuffer, 23, static_cast<std::int16_t>(x0 + 90), 6);
        drawText(workBuffer, x0 + 110, 10, 5, "= " + keys);
        // Covers states 1 and 0 only; another state shows neither line and cannot be described
        // through this helper.
        if (joined)
            drawText(workBuffer, x0 + 32, 1, p == 1 ? 3 : 1, "bonne chance !!");
        else
            drawText(workBuffer, x0 + 32, 1, 5, "Game over / press start");
    }
    // Compares all 320 * 200 bytes, so stray pixels outside the blocks fail too. Both blocks must
    // be laid into workBuffer first, over the same background as backBuffer.
    void expectSame() {
        drawStatus();
        ASSERT_EQ(std::memcmp(backBuffer->bytes, workBuffer->bytes, 64000), 0);
    }
};

TEST_F(StatusTest, BeforeAnyoneJoins) {
    expectBlock(0, 1, "0", "0", "0", false);
    expectBlock(180, 2, "0", "0", "0", false);
    expectSame();
}

// Player 2 has not joined, yet its numbers are shown: -150 / 100 gives -1. For player 1, 399999 /
// 100 gives 3999.
TEST_F(StatusTest, ValuesOfAPlayerInTheGame) {
    game.playerState[1] = 1;
    game.playerScore[1] = -3000;
    game.playerVitality[1] = 399999;
    game.playerKeys[1] = 255;
    game.playerVitality[2] = -150;
    expectBlock(0, 1, "-3000", "3999", "255", true);
    expectBlock(180, 2, "0", "-1", "0", false);
    expectSame();
}

// Rounding down would turn -99 into -1 and -150 into -2; truncation gives 0, without a sign, and
// -1.
TEST_F(StatusTest, VitalityShowsInHundredsTruncatedTowardZero) {
    const std::pair<std::int32_t, const char*> cases[] = {
        {150, "1"}, {-150, "-1"}, {99, "0"}, {-99, "0"}, {0, "0"}, {100, "1"}, {-100, "-1"}};
    for (const auto& [vitality, shown] : cases) {
        // Both frames are blanked so that glyphs of the last case cannot mix with this one.
        clearFrame(backBuffer);
        clearFrame(workBuffer);
        game.playerVitality[2] = vitality;
        expectBlock(0, 1, "0", "0", "0", false);
        expectBlock(180, 2, "0", shown, "0", false);
        expectSame();
    }
}

TEST_F(StatusTest, TheGreetingTakesThePlayersColour) {
    game.playerState[2] = 1;
    drawStatus();
    int colourOne = 0;
    // The greeting starts at 180 + 32 = 212 and has 15 characters, counted as 4 pixels wide each.
    for (int y = 1; y < 6; ++y)
        for (int x = 212; x < 212 + 15 * 4; ++x) colourOne += getPixel(backBuffer, x, y) == 1;
    // A loose bound proves the colour without fixing the shape of the glyphs.
    EXPECT_GT(colourOne, 20);
    // A state other than 0 or 1 shows neither line.
    clearFrame(backBuffer);
    game.playerState[2] = 7;
    drawStatus();
    // Row 3 runs through the middle of the text line; starting at 212 leaves out the block's
    // title, which is still drawn.
    for (int x = 212; x < 320; ++x) EXPECT_EQ(getPixel(backBuffer, x, 3), 0) << x;
}
