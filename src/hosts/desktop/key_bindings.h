// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

// The player's own keys, turned into the keys the game's rules read.
//
// The game binds W S A D P and the grey arrows and Delete by their make
// codes. A key the settings give to an action sends the bytes of that
// action's own key; a key of the game's whose action went elsewhere, and
// every key that shares its make code (the keypad's 8 2 4 6 and Del share
// the arrows' and Delete's), sends nothing, unless the settings gave it an
// action of its own. Every other key sends what it always did.
#pragma once

#include <array>

#include "hosts/desktop/scancodes.h"
#include "settings/config.h"

// For a key pressed (by HID usage), the key whose bytes go to the game;
// NO_KEY for none.
constexpr int NO_KEY = -1;
using KeyTranslation = std::array<int, HID_USAGE_COUNT>;

KeyTranslation translateKeys(const std::array<PlayerKeys, 2>& keys);
