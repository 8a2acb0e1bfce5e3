// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

// Writes the data set the browser test plays: the test pictures, and an open
// floor whose cells around the start are sprinkled with scenery, so that a
// scroll of the view shows as a shifted picture. With COLUMN ROW the start
// marker goes there instead.
#include <cstdint>
#include <cstdlib>
#include <iostream>

#include "support/fixtures.h"

int main(int argc, char** argv) {
    if (argc != 2 && argc != 4) {
        std::cerr << "usage: dovu_web_fixture DIR [COLUMN ROW]\n";
        return 64;
    }
    constexpr int START_COLUMN = 100;
    constexpr int START_ROW = 100;
    fixtures::Level level = fixtures::openLevel(START_COLUMN, START_ROW);
    if (argc == 4) level = fixtures::openLevel(std::atoi(argv[2]), std::atoi(argv[3]));
    std::uint32_t seed = 12345;
    for (int row = START_ROW - 20; row <= START_ROW + 20; ++row) {
        for (int column = START_COLUMN - 40; column <= START_COLUMN + 60; ++column) {
            seed = seed * 1103515245U + 12345U;
            const bool nearStart = row >= START_ROW - 1 && row <= START_ROW + 1 &&
                                   column >= START_COLUMN - 1 && column <= START_COLUMN + 1;
            if (!nearStart && (seed >> 16) % 6 == 0) level.set(column, row, 9);
        }
    }
    const std::filesystem::path dir = argv[1];
    std::filesystem::create_directories(dir);
    fixtures::writeGameData(dir, level);
    return 0;
}
