// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

// The hello's data digest and the input delay chosen at the handshake.
#include "run/net/handshake.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "run/saved_game.h"
#include "support/fixtures.h"

namespace {

// The hello carries the digest a saved game of the same data carries
// (bytes 10..41 of the save), and a missing file is named and matches no
// data that is there.
TEST(NetHello, CarriesTheSavedGamesDataDigest) {
    const std::filesystem::path dir = fixtures::freshDirectory("hello-digest");
    fixtures::writeGameData(dir, fixtures::openLevel());
    const std::filesystem::path here = std::filesystem::current_path();
    std::filesystem::current_path(dir);
    Hello whole;
    std::string unreadable;
    const bool read = digestDataFiles(whole, unreadable);
    const std::vector<std::uint8_t> save = encodeSave(GameSnapshot{}, currentDataDigest());
    std::filesystem::remove(dir / "dovu.fms");
    Hello cut;
    const bool readCut = digestDataFiles(cut, unreadable);
    std::filesystem::current_path(here);

    EXPECT_TRUE(read);
    ASSERT_GE(save.size(), 42U);
    EXPECT_TRUE(std::equal(whole.dataDigest.begin(), whole.dataDigest.end(), save.begin() + 10));
    EXPECT_FALSE(readCut);
    EXPECT_EQ(unreadable, "dovu.fms");
    EXPECT_NE(cut.dataDigest, whole.dataDigest);
    EXPECT_EQ(helloMismatches(whole, cut).size(), 1U);
}

// Half the round trip in frames at the run's own rate, rounded, at most 3;
// an unpaced run counts at 70 a second.
TEST(NetInputDelay, IsHalfTheRoundTripInFramesOfTheRunsRate) {
    struct Case {
        std::uint32_t roundTripMs;
        int fps;
        std::uint32_t delay;
    };
    const Case cases[] = {
        {0, 70, 0},    {14, 70, 0}, {15, 70, 1}, {42, 70, 1},        {43, 70, 2},  {100, 70, 3},
        {5000, 70, 3}, {42, 35, 1}, {43, 35, 1}, {86, 35, 2},        {14, 140, 1}, {7, 140, 0},
        {8, 140, 1},   {43, 0, 2},  {0, 0, 0},   {60000, 100000, 3},
    };
    for (const Case& c : cases)
        EXPECT_EQ(inputDelayFor(c.roundTripMs, c.fps), c.delay)
            << c.roundTripMs << " ms, " << c.fps;
}

}  // namespace
