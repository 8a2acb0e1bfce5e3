// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

// The row merges as this machine builds them (SSE2 on x86-64).
#include "gfx/pixel_groups_cases.h"

TEST(PixelGroupsFast, RowMergesMatchTheRule) { checkRowMerges(); }
TEST(PixelGroupsFast, LayerGroupsMatchTheRule) { checkLayerGroups(); }
