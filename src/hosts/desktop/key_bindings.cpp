// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "hosts/desktop/key_bindings.h"

// Fills the table in three passes whose order matters: every usage starts as itself, game keys
// whose action moved away are silenced, and last the chosen keys take on their action's bytes.
KeyTranslation translateKeys(const std::array<PlayerKeys, 2>& keys) {
    KeyTranslation sendAs{};
    for (int usage = 0; usage < HID_USAGE_COUNT; ++usage) sendAs[usage] = usage;
    std::array<bool, HID_USAGE_COUNT> given{};
    for (const PlayerKeys& player : keys)
        for (const int usage : player)
            if (usage >= 0 && usage < HID_USAGE_COUNT) given[usage] = true;
    for (int p = 0; p < 2; ++p) {
        for (int a = 0; a < PLAYER_ACTIONS; ++a) {
            const int own = GAME_KEYS[p][a];
            const int chosen = keys[p][a];
            // An action still on its own key frees nothing.
            if (chosen == own) continue;
            // The action's own key, and its twins, are free again.
            const Set1Key ownCode = set1Key(own);
            for (int usage = 0; usage < HID_USAGE_COUNT; ++usage)
                if (!given[usage] && set1Key(usage).make == ownCode.make) sendAs[usage] = NO_KEY;
        }
    }
    // Comes last to overrule the first two passes; if two actions name one key, the later one
    // wins.
    for (int p = 0; p < 2; ++p)
        for (int a = 0; a < PLAYER_ACTIONS; ++a) {
            const int chosen = keys[p][a];
            if (chosen >= 0 && chosen < HID_USAGE_COUNT) sendAs[chosen] = GAME_KEYS[p][a];
        }
    return sendAs;
}
