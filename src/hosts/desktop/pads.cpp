// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "hosts/desktop/pads.h"

#include "hosts/desktop/scancodes.h"
#include "settings/config.h"

namespace {

// set1Bytes returns how many bytes of the buffer it used; only those are appended, after whatever
// `out` already holds.
void keyBytes(int usage, bool press, std::vector<std::uint8_t>& out) {
    std::array<std::uint8_t, MAX_KEY_BYTES> bytes{};
    const int count = set1Bytes(usage, press, bytes);
    out.insert(out.end(), bytes.begin(), bytes.begin() + count);
}

}  // namespace

PadIntent padIntent(const PadControls& c) {
    PadIntent intent;
    // D-pad and stick are ORed, so opposite directions can both be set; a stick at exactly 16384
    // gives none.
    intent.up = c.dpadUp || c.stickY < -PAD_STICK_THRESHOLD;
    intent.down = c.dpadDown || c.stickY > PAD_STICK_THRESHOLD;
    intent.left = c.dpadLeft || c.stickX < -PAD_STICK_THRESHOLD;
    intent.right = c.dpadRight || c.stickX > PAD_STICK_THRESHOLD;
    intent.start = c.a || c.start;
    intent.back = c.back;
    return intent;
}

void padKeyBytes(int player, const PadIntent& now, PadIntent& sent,
                 std::vector<std::uint8_t>& out) {
    // The game's own keys, the grey ones for player 2, whose bytes carry the
    // E0h prefix as the keyboard's would.
    const PlayerKeys& usages = GAME_KEYS[player == 2 ? 1 : 0];
    // Entry k is paired with usages[k], so this order must match that of the player's keys in
    // GAME_KEYS.
    bool PadIntent::*const keys[5] = {&PadIntent::up, &PadIntent::down, &PadIntent::left,
                                      &PadIntent::right, &PadIntent::start};
    // Releases go first over all five keys: in a single pass, right to left would send left's make
    // before right's break.
    for (int pass = 0; pass < 2; ++pass) {
        const bool press = pass == 1;
        for (int k = 0; k < 5; ++k) {
            const bool want = now.*keys[k];
            if (want == sent.*keys[k] || want != press) continue;
            keyBytes(usages[k], press, out);
            sent.*keys[k] = want;
        }
    }
    // No key stands for `back`, so the loop never copies it.
    sent.back = now.back;
}

// The lower player wins a duplicate: {1, 1} with order 1 gives 1.
int padPlayer(const std::array<int, 2>& assignment, int order) {
    for (int p = 0; p < 2; ++p)
        if (assignment[static_cast<std::size_t>(p)] == order) return p + 1;
    return 0;
}
