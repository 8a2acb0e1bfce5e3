// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

// The desktop host's own scaler: the 8-bit frame and its palette made into
// the window's 32-bit picture in one pass, SDL never asked to scale.
//
// The picture is the one scaling.h describes: the 320x200 frame blown up
// with nearest-neighbour sampling to prescaleX x prescaleY times itself,
// then scaled linearly (pixel centres on pixel centres, the edges clamped)
// to the picture rectangle. Since the linear step shrinks by less than two,
// every window pixel lies between two neighbours of the blown-up frame, and
// those are two copies of one source pixel except where two source pixels
// meet. So each source row is widened once into a row of window pixels (a
// run of one colour per source pixel, a blend where two meet), every window
// row that takes a single source row is a copy of that widened row, and only
// the rows where two source rows meet are blended, from two widened rows.
//
// The blend of two 32-bit pixels a and b with weight g (0..255, of b, in
// 256ths) is, in each of the four bytes, (a * (256 - g) + b * g + 128) >> 8;
// the horizontal blend comes first, then the vertical one between two
// widened rows. The pixels' four bytes are blended alike, whichever channel
// each holds, so the palette may come in any 32-bit byte order.
//
// Pure code, no SDL: the CPU presenter hands it the window surface's pixels.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "hosts/desktop/scaling.h"

// Which inner loops draw: 16-byte SSE2 registers (always there on x86-64),
// or plain 32-bit integer sums everywhere else. Both draw the same picture.
enum class ScalerPath { Portable, Sse2 };

// True when this build and processor have the SSE2 path.
bool scalerHasSse2();

// Where one picture pixel samples the blown-up frame along one axis: source
// pixel `source`, blended with source + 1 by `weight` 256ths (0: source alone).
struct AxisSample {
    int source;
    int weight;
};

// Where each of `size` picture pixels samples a source of `sourceSize`
// pixels blown up `multiple` times, by the rule above.
std::vector<AxisSample> axisSamples(int size, int sourceSize, int multiple);

// The picture rows that a draw changed: [first, end), in picture rows.
struct RowBand {
    int first;
    int end;
};

class PictureScaler {
   public:
    explicit PictureScaler(ScalerPath path = scalerHasSse2() ? ScalerPath::Sse2
                                                             : ScalerPath::Portable);

    // The picture's size (layout.picture's w and h) and the prescale.
    // Forgets what was drawn before, so the next draw draws everything.
    void setLayout(const ScreenLayout& layout);

    // The next draw draws every row again (the pixels were lost).
    void forget() { haveLast = false; }

    // Draws the 320x200 `indices` through `palette` into `out`, the
    // picture's top-left pixel, `pitch` pixels from one row to the next.
    // Rows whose source rows and palette are as in the last draw into the
    // same pixels are left as they are. Returns the bands of picture rows
    // it drew, top to bottom, at most a few (near ones are merged).
    const std::vector<RowBand>& draw(const std::uint8_t* indices,
                                     const std::array<std::uint32_t, 256>& palette,
                                     std::uint32_t* out, int pitch);

    ScalerPath path() const { return scalerPath; }

   private:
    struct Run {
        std::uint16_t source;  // source column
        std::uint16_t count;   // picture pixels of its colour alone; 0: one blended pixel
        std::uint16_t weight;  // of source + 1, when count is 0
    };

    const std::uint32_t* widened(int sourceRow, int keep);

    ScalerPath scalerPath;
    int width = 0;
    int height = 0;
    std::vector<Run> runs;            // one row's runs, left to right
    std::vector<AxisSample> rowSamples;
    std::array<std::vector<std::uint32_t>, 2> rowBuffers;
    std::array<int, 2> rowTags{-1, -1};  // which source row each buffer holds
    const std::uint8_t* frame = nullptr;
    const std::uint32_t* colours = nullptr;

    bool haveLast = false;
    std::vector<std::uint8_t> lastFrame;
    std::array<std::uint32_t, 256> lastPalette{};
    const std::uint32_t* lastOut = nullptr;
    int lastPitch = 0;
    std::array<bool, 201> sourceChanged{};
    std::vector<RowBand> bands;
};

// The same picture one pixel at a time, straight from the rule: what the
// scaler is tested against.
void scalePictureReference(const std::uint8_t* indices,
                           const std::array<std::uint32_t, 256>& palette,
                           const ScreenLayout& layout, std::uint32_t* out, int pitch);

// The blend of the rule, on one 32-bit pixel.
constexpr std::uint32_t blendPixel(std::uint32_t a, std::uint32_t b, int weight) {
    std::uint32_t result = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const std::uint32_t x = (a >> shift) & 0xFF;
        const std::uint32_t y = (b >> shift) & 0xFF;
        const std::uint32_t mixed = (x * static_cast<std::uint32_t>(256 - weight) +
                                     y * static_cast<std::uint32_t>(weight) + 128) >>
                                    8;
        result |= mixed << shift;
    }
    return result;
}
