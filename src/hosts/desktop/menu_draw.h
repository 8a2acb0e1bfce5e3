// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later
// The menu's layout (menu.h) drawn over the picture, as the overlay is
// (overlay.h): into the host's own 32-bit copy of the frame, never into
// display memory, in the game's 3 x 5 font, each picture pixel a `scale` x
// `scale` block. Pure: no SDL.
#pragma once

#include <cstdint>

#include "hosts/desktop/menu.h"

// `pixels` is the picture's top-left pixel, `pitch` pixels a row; `ink` is
// the overlay's ink (OVERLAY_INK) in the pixels' own format, from which
// the order of the colour bytes is read for the slots' pictures.
void drawMenu(std::uint32_t* pixels, int width, int height, int pitch, int scale,
              const MenuLayout& layout, std::uint32_t ink);
