// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "hosts/desktop/key_bindings.h"

#include <gtest/gtest.h>

namespace {

constexpr int W = 0x1A, D = 0x07, I = 0x0C, L = 0x0F, UP = 0x52, KP8 = 0x60, DEL = 0x4C,
              KPDEL = 0x63, SPACE = 0x2C, Q = 0x14;

TEST(KeyTranslation, TheGamesOwnKeysSendThemselves) {
    const KeyTranslation t = translateKeys(GAME_KEYS);
    for (int usage = 0; usage < HID_USAGE_COUNT; ++usage) EXPECT_EQ(t[usage], usage) << usage;
}

TEST(KeyTranslation, AChosenKeySendsItsActionsKeyAndTheOldOneGoesQuiet) {
    auto keys = GAME_KEYS;
    const struct {
        int player;
        int action;
        int chosen;
        int pressed;
        int sent;
    } cases[] = {
        {0, ACTION_UP, I, I, W},         // I now walks player 1 up
        {0, ACTION_UP, I, W, NO_KEY},    // and W no longer does
        {0, ACTION_UP, I, Q, Q},         // other keys as ever
        {1, ACTION_UP, Q, KP8, NO_KEY},  // the keypad's twin of the arrow goes too
        {1, ACTION_START, SPACE, KPDEL, NO_KEY},
        {1, ACTION_START, SPACE, SPACE, DEL},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pressed);
        keys = GAME_KEYS;
        keys[c.player][c.action] = c.chosen;
        EXPECT_EQ(translateKeys(keys)[c.pressed], c.sent);
    }
}

// Swapped keys each send the other's; neither goes quiet.
TEST(KeyTranslation, SwappedKeysSendEachOthers) {
    auto keys = GAME_KEYS;
    keys[0][ACTION_UP] = D;
    keys[0][ACTION_RIGHT] = W;
    const KeyTranslation t = translateKeys(keys);
    EXPECT_EQ(t[D], W);
    EXPECT_EQ(t[W], D);
    EXPECT_EQ(t[L], L);
    EXPECT_EQ(t[UP], UP);
}

}  // namespace
