// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later
#include "run/net/net_figures.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct LineCase {
    const char* name;
    NetFigures figures;
    const char* line;
};

TEST(NetLine, SaysEachFigure) {
    const LineCase cases[] = {
        {"no round trip yet",
         {{}, 0, 0, 0, 0, 0, 0},
         "RTT - MS  DELAY 0  AHEAD +0.0  ROLLBACKS 0.0/S MAX 0  OUT 0.0K IN 0.0K"},
        {"ahead, rolling back",
         {48, 2, 1.26, 3.25, 7, 1234.4, 1180.6},
         "RTT 48 MS  DELAY 2  AHEAD +1.3  ROLLBACKS 3.2/S MAX 7  OUT 1.2K IN 1.2K"},
        {"behind",
         {400, 15, -2.5, 0, 12, 0, 0},
         "RTT 400 MS  DELAY 15  AHEAD -2.5  ROLLBACKS 0.0/S MAX 12  OUT 0.0K IN 0.0K"},
        // A hair behind is level, never "-0.0".
        {"level",
         {0, 0, -0.01, 0, 0, 0, 0},
         "RTT 0 MS  DELAY 0  AHEAD +0.0  ROLLBACKS 0.0/S MAX 0  OUT 0.0K IN 0.0K"},
        {"a tenth below 100K, whole above",
         {5, 1, 0, 0, 0, 99940, 123456},
         "RTT 5 MS  DELAY 1  AHEAD +0.0  ROLLBACKS 0.0/S MAX 0  OUT 99.9K IN 123K"},
    };
    for (const LineCase& c : cases) EXPECT_EQ(netLine(c.figures), c.line) << c.name;
}

TEST(NetLine, FitsTheWindowsFontAtAnyFigures) {
    const std::string widest =
        netLine({4'000'000'000U, 4'000'000'000U, -1e9, 1e9, 4'000'000'000U, 1e12, 1e12});
    EXPECT_EQ(widest,
              "RTT 9999 MS  DELAY 99  AHEAD -99.9  ROLLBACKS 99.9/S MAX 99  OUT 999K IN 999K");
    // The window's font has codes 20h..5Ah only; anything else is a gap.
    for (const char c : widest) EXPECT_TRUE(c >= 0x20 && c <= 0x5A) << widest;
    // 320 pixels at 4 a character, less the box's padding.
    EXPECT_LE(widest.size(), 78U);
}

TEST(NetRates, EachSpanCountsOnlyItsOwn) {
    NetRates rates({10.0, 5, 1000, 2000});
    NetFigures figures;
    rates.take({12.0, 9, 3000, 2500}, figures);
    EXPECT_DOUBLE_EQ(figures.rollbacksPerSecond, 2.0);
    EXPECT_DOUBLE_EQ(figures.sentBytesPerSecond, 1000.0);
    EXPECT_DOUBLE_EQ(figures.receivedBytesPerSecond, 250.0);
    rates.take({12.5, 9, 3100, 2500}, figures);
    EXPECT_DOUBLE_EQ(figures.rollbacksPerSecond, 0.0);
    EXPECT_DOUBLE_EQ(figures.sentBytesPerSecond, 200.0);
    // No time gone: a millisecond, never a division by zero.
    rates.take({12.5, 10, 3100, 2500}, figures);
    EXPECT_DOUBLE_EQ(figures.rollbacksPerSecond, 1000.0);
    // Totals that went down (a new session) give no negative rate.
    rates.take({13.5, 0, 0, 0}, figures);
    EXPECT_DOUBLE_EQ(figures.rollbacksPerSecond, 0.0);
    EXPECT_DOUBLE_EQ(figures.sentBytesPerSecond, 0.0);
}

}  // namespace
