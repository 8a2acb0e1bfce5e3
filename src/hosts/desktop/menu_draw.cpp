// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later
#include "hosts/desktop/menu_draw.h"

#include <algorithm>
#include <cstddef>
#include <string_view>

#include "gfx/font.h"
#include "hosts/desktop/overlay.h"
#include "machine/platform.h"

namespace {

// Draws a finished menu layout into a 32-bit picture in memory. drawMenu works out where the 320 x
// 200 menu lies and which byte holds which colour, and puts both into a Painter, whose methods all
// end in fill, the one place that scales, clips and writes pixels. Drawing goes from back to
// front: the shaded panel, its frame and title, the cells, then the note and footer. Nothing is
// kept between calls.
constexpr int GLYPH_ADVANCE = 4;

// Where red, green and blue lie in the pixels: read off the ink, whose
// three bytes differ (FF F5 E1), so any byte order of a 32-bit format is
// found. Red is the byte beside green on the side away from blue.
struct ChannelShifts {
    int red = 16;
    int green = 8;
    int blue = 0;
};

// Red is worked out from its neighbours and not searched for, since an opaque alpha byte would be
// FF as well. With blue found at 0 and green at 8, red is 16; with blue at 16 and green at 8, red
// is 0.
ChannelShifts shiftsOf(std::uint32_t ink) {
    ChannelShifts shifts;
    const auto g = static_cast<std::uint8_t>(OVERLAY_INK >> 8);
    const auto b = static_cast<std::uint8_t>(OVERLAY_INK);
    for (int shift = 0; shift < 32; shift += 8) {
        const auto byte = static_cast<std::uint8_t>(ink >> shift);
        if (byte == g) shifts.green = shift;
        if (byte == b) shifts.blue = shift;
    }
    shifts.red = shifts.blue < shifts.green ? shifts.green + 8 : shifts.green - 8;
    return shifts;
}

struct Painter {
    std::uint32_t* pixels;
    int width;
    int height;
    int pitch;
    int scale;
    int originX;  // where picture pixel (0, 0) of the menu lies
    int originY;
    std::uint32_t ink;
    ChannelShifts shifts;

    std::uint32_t colourMask() const {
        return (0xFFU << shifts.red) | (0xFFU << shifts.green) | (0xFFU << shifts.blue);
    }

    // A rectangle in menu pixels: ink, or what is under it darkened.
    void fill(int x, int y, int w, int h, bool isInk, std::uint32_t colour = 0,
              bool own = false) const {
        // Menu pixels become picture pixels here, cut to the picture's edges. The origin is
        // negative when the scaled menu is larger than the picture, so without the clipping the
        // writes would leave the buffer.
        const int x0 = std::max(originX + x * scale, 0);
        const int y0 = std::max(originY + y * scale, 0);
        const int x1 = std::min(originX + (x + w) * scale, width);
        const int y1 = std::min(originY + (y + h) * scale, height);
        for (int row = y0; row < y1; ++row) {
            std::uint32_t* line = pixels + static_cast<std::ptrdiff_t>(row) * pitch;
            for (int col = x0; col < x1; ++col) {
                // `own` wins over `isInk`, and `colour` must already be shifted into the pixel's
                // byte order. Darkening reads what is there, so it adds up: a byte of FF under the
                // panel becomes 3F, and under an empty picture frame on that panel 0F.
                if (own)
                    line[col] = (line[col] & ~colourMask()) | colour;
                else if (isInk)
                    line[col] = (line[col] & ~colourMask()) | (ink & colourMask());
                else  // a quarter, as the overlay's boxes
                    line[col] = (line[col] & 0xFF000000U) | ((line[col] >> 2) & 0x3F3F3FU);
            }
        }
    }

    void text(int x, int y, std::string_view s) const {
        for (const char raw : s) {
            const char c = raw >= 'a' && raw <= 'z' ? static_cast<char>(raw - 'a' + 'A') : raw;
            // A character outside this range draws nothing but still moves on by one cell, so the
            // columns of a line keep their places.
            if (c >= 0x20 && c <= 0x5A) {
                const std::uint16_t pattern = Font3x5[static_cast<std::size_t>(c - 0x20)];
                // Bits run row by row from the top left: bit 7 is column 1, row 2, the middle of
                // the glyph.
                for (int bit = 0; bit < 15; ++bit)
                    if ((pattern >> bit) & 1) fill(x + bit % 3, y + bit / 3, 1, 1, true);
            }
            x += GLYPH_ADVANCE;
        }
    }

    void frame(const MenuBox& b) const {
        fill(b.x, b.y, b.w, 1, true);
        fill(b.x, b.y + b.h - 1, b.w, 1, true);
        fill(b.x, b.y, 1, b.h, true);
        fill(b.x + b.w - 1, b.y, 1, b.h, true);
    }

    // Reads the whole picture without checking its length, so the caller has to compare the size
    // first, as drawMenu does.
    void picture(int x, int y, const std::vector<std::uint8_t>& rgb) const {
        for (int py = 0; py < SLOT_PICTURE_HEIGHT; ++py)
            for (int px = 0; px < SLOT_PICTURE_WIDTH; ++px) {
                const std::uint8_t* at =
                    rgb.data() + (static_cast<std::size_t>(py) * SLOT_PICTURE_WIDTH + px) * 3;
                const std::uint32_t colour = (std::uint32_t{at[0]} << shifts.red) |
                                             (std::uint32_t{at[1]} << shifts.green) |
                                             (std::uint32_t{at[2]} << shifts.blue);
                fill(x + px, y + py, 1, 1, false, colour, true);
            }
    }
};

}  // namespace

void drawMenu(std::uint32_t* pixels, int width, int height, int pitch, int scale,
              const MenuLayout& layout, std::uint32_t ink) {
    if (pixels == nullptr || width <= 0 || height <= 0 || scale <= 0) return;
    // The menu's 320 x 200 in the middle of the picture, however its shape.
    const Painter paint{pixels,
                        width,
                        height,
                        pitch,
                        scale,
                        (width - DISPLAY_WIDTH * scale) / 2,
                        (height - DISPLAY_HEIGHT * scale) / 2,
                        ink,
                        shiftsOf(ink)};
    const MenuBox& panel = layout.panel;
    paint.fill(panel.x, panel.y, panel.w, panel.h, false);
    paint.frame(panel);
    paint.text(panel.x + 4, panel.y + 3, layout.title);
    for (const MenuCell& cell : layout.cells) {
        int textTop = cell.box.y + 2;
        if (cell.pictureFrame) {
            const int x = cell.box.x + (cell.box.w - SLOT_PICTURE_WIDTH) / 2;
            const int y = cell.box.y + 1;
            if (cell.picture != nullptr && cell.picture->size() == SLOT_PICTURE_BYTES)
                paint.picture(x, y, *cell.picture);
            else
                paint.fill(x, y, SLOT_PICTURE_WIDTH, SLOT_PICTURE_HEIGHT, false);
            textTop = y + SLOT_PICTURE_HEIGHT + 1;
        }
        for (std::size_t i = 0; i < cell.lines.size(); ++i)
            paint.text(cell.box.x + 2, textTop + static_cast<int>(i) * 6, cell.lines[i]);
        if (cell.selected) paint.frame(cell.box);
    }
    // Glyphs are 5 rows high, so the note takes rows h - 17 to h - 13 of the panel and the footer
    // h - 8 to h - 4, clear of the frame at h - 1.
    if (!layout.note.empty()) paint.text(panel.x + 4, panel.y + panel.h - 17, layout.note);
    if (!layout.footer.empty()) paint.text(panel.x + 4, panel.y + panel.h - 8, layout.footer);
}
