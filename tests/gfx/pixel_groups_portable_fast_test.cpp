// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

// The row merges on 64-bit words, as machines without SSE2 and the browser
// build run them.
#define DOVU_PORTABLE_PIXELS 1
#include "gfx/pixel_groups_cases.h"

TEST(PixelGroupsPortableFast, RowMergesMatchTheRule) { checkRowMerges(); }
TEST(PixelGroupsPortableFast, LayerGroupsMatchTheRule) { checkLayerGroups(); }
