// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

// A fresh machine and game for each unit test, without a process of its own.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "support/fixtures.h"

// Resets the machine, the game state and every table, and runs initGraphics,
// so each test starts as the program does.
class GameTest : public ::testing::Test {
   protected:
    void SetUp() override;
    // Gives every block back, so that leak checkers see only real leaks.
    void TearDown() override;

    // Puts a picture into ImageTable slot `image`, releasing what it held.
    static void setImage(int image, const fixtures::Picture& picture);

    // Allocates levelMap and fills it from `level`.
    static void setLevel(const fixtures::Level& level);
};
