// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

// The status line: each player's label, score, vitality in hundreds, keys,
// and the invitation to join or the greeting.
#pragma once

#include <cstdint>

#include "gfx/font.h"

// Draws both players' blocks into backBuffer, player 2's 180 pixels right.
void drawStatus();
// The same, each glyph and the key picture drawn every call; the reference
// for tests.
void drawStatusReference();

// `value` in decimal: a minus sign when negative, no leading zeros or
// spaces. Written into `out`, replacing what it held.
void formatDecimal(std::int32_t value, ShortString& out);
