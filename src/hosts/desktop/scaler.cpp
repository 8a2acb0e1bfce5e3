// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "hosts/desktop/scaler.h"

#include <algorithm>
#include <cstring>

#include "machine/machine.h"

#if defined(__SSE2__)
// Enlarges the 320x200 indexed frame into a 32-bit picture, redrawing only the rows whose source
// changed. setLayout must come first: it turns the picture's size into runs for the columns and
// samples for the rows. draw compares the frame with the last one, has widened stretch the source
// rows it needs, then copies one or blends two into the output. It returns the bands of rows to
// push to the screen. The SSE2 and portable paths use the same arithmetic, and
// scalePictureReference works out the same picture pixel by pixel.
#define DOVU_SCALER_SSE2 1
#include <emmintrin.h>
#endif

namespace {

constexpr int SOURCE_WIDTH = DISPLAY_WIDTH;
constexpr int SOURCE_HEIGHT = DISPLAY_HEIGHT;
constexpr int PAD = 4;  // pixels a row buffer has beyond its width, for whole-register stores
constexpr int MAX_BANDS = 8;

// ------------------------------------------------------------ portable

// Two bytes of each pixel at a time, in 16-bit lanes: a lane's sum is at
// most 255 * 256 + 128, so it never carries into the next.
inline std::uint32_t blendPortable(std::uint32_t a, std::uint32_t b, std::uint32_t weight) {
    constexpr std::uint32_t LANES = 0x00FF00FFU;
    // The two weights add up to 256, so blending a colour with itself gives it back unchanged.
    const std::uint32_t keep = 256 - weight;
    // Adding 128 before the shift rounds to nearest. From 0 to 255 at weight 64: 255 * 64 + 128 =
    // 16448, and shifted by 8 that is 64.
    const std::uint32_t low =
        (((a & LANES) * keep + (b & LANES) * weight + 0x00800080U) >> 8) & LANES;
    // These bytes were shifted down to be multiplied, so the products already sit where the result
    // belongs; masking replaces the shift back.
    const std::uint32_t high =
        (((a >> 8) & LANES) * keep + ((b >> 8) & LANES) * weight + 0x00800080U) & ~LANES;
    return low | high;
}

void blendRowPortable(std::uint32_t* out, const std::uint32_t* a, const std::uint32_t* b,
                      int count, int weight) {
    const auto w = static_cast<std::uint32_t>(weight);
    for (int i = 0; i < count; ++i) out[i] = blendPortable(a[i], b[i], w);
}

// ------------------------------------------------------------ SSE2

#if defined(DOVU_SCALER_SSE2)
inline __m128i blend2Sse2(__m128i a, __m128i b, __m128i keep, __m128i weight) {
    const __m128i sum = _mm_add_epi16(_mm_mullo_epi16(a, keep), _mm_mullo_epi16(b, weight));
    // The shift must be the logical one: sums go up to 65408, which an arithmetic shift would take
    // for negative.
    return _mm_srli_epi16(_mm_add_epi16(sum, _mm_set1_epi16(128)), 8);
}

// Four pixels a step: each half unpacked to 16-bit lanes, multiplied, summed
// and packed again. The products' low 16 bits are the whole products, as
// none exceeds 255 * 256.
void blendRowSse2(std::uint32_t* out, const std::uint32_t* a, const std::uint32_t* b, int count,
                  int weight) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i keep = _mm_set1_epi16(static_cast<short>(256 - weight));
    const __m128i w = _mm_set1_epi16(static_cast<short>(weight));
    int i = 0;
    for (; i + 4 <= count; i += 4) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i));
        const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
        const __m128i low = blend2Sse2(_mm_unpacklo_epi8(x, zero), _mm_unpacklo_epi8(y, zero),
                                       keep, w);
        const __m128i high = blend2Sse2(_mm_unpackhi_epi8(x, zero), _mm_unpackhi_epi8(y, zero),
                                        keep, w);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(low, high));
    }
    const auto wu = static_cast<std::uint32_t>(weight);
    // The last one to three pixels. blendPortable rounds exactly as the vector code does, so the
    // row's end does not differ from the rest.
    for (; i < count; ++i) out[i] = blendPortable(a[i], b[i], wu);
}
#endif

void copyRow(std::uint32_t* out, const std::uint32_t* row, int count) {
    std::memcpy(out, row, static_cast<std::size_t>(count) * 4);
}

}  // namespace

// Tells what was compiled in, not what the processor is asked at run time.
bool scalerHasSse2() {
#if defined(DOVU_SCALER_SSE2)
    return true;
#else
    return false;
#endif
}

// For each picture pixel, gives the source pixel and the weight, out of 256, of the next one. Take
// 2 source pixels, multiple 3 and size 8: pixels 0 to 2 are source 0, pixels 3 and 4 are source 0
// with weights 32 and 224, and pixels 5 to 7 are source 1. Only pixels across a source boundary
// get a weight.
std::vector<AxisSample> axisSamples(int size, int sourceSize, int multiple) {
    std::vector<AxisSample> samples(static_cast<std::size_t>(std::max(0, size)));
    multiple = std::max(1, multiple);
    const long long blown = static_cast<long long>(sourceSize) * multiple;
    // Numerator and denominator are both doubled, so the half pixels stay whole numbers. A size of
    // 0 would make this 0, but then the loop does not run.
    const long long den = 2LL * size;
    for (int x = 0; x < size; ++x) {
        // The picture pixel's centre in the blown-up frame, whose pixel i
        // has its centre at i: (x + 0.5) * blown / size - 0.5.
        const long long num = (2LL * x + 1) * blown - size;
        long long at = 0;
        long long weight = 0;
        // A zero or negative position lies at or before the first pixel's centre, so it takes that
        // pixel alone.
        if (num > 0) {
            at = num / den;
            // The remainder as 256ths, rounded to nearest. In the example above, pixel 3 has num
            // 34 and den 16: at is 2, and (2 * 512 + 16) / 32 gives 32.
            weight = ((num % den) * 512 + den) / (2 * den);
            // Rounding can reach a full 256, which means the next pixel alone.
            if (weight == 256) {
                ++at;
                weight = 0;
            }
        }
        // The last pixel has no right neighbour. This is what guarantees that source + 1 exists
        // whenever the weight is not 0, and widened and draw rely on it.
        if (at >= blown - 1) {
            at = blown - 1;
            weight = 0;
        }
        const long long source = at / multiple;
        // Two copies of one source pixel blend to that pixel.
        if ((at + 1) / multiple == source) weight = 0;
        samples[static_cast<std::size_t>(x)] = {static_cast<int>(source), static_cast<int>(weight)};
    }
    return samples;
}

PictureScaler::PictureScaler(ScalerPath path) : scalerPath(path) {
#if !defined(DOVU_SCALER_SSE2)
    // Without SSE2 in the build a request for that path falls back, so scalerPath always names
    // code that exists.
    scalerPath = ScalerPath::Portable;
#endif
    lastFrame.resize(DISPLAY_BYTES);
}

void PictureScaler::setLayout(const ScreenLayout& layout) {
    width = std::max(1, layout.picture.w);
    height = std::max(1, layout.picture.h);
    // A run with a count is that many pixels of one colour; a count of 0 marks a single blended
    // pixel. The 8-pixel example of axisSamples becomes 3 of source 0, two blends, then 3 of
    // source 1.
    runs.clear();
    for (const AxisSample& s : axisSamples(width, SOURCE_WIDTH, layout.prescaleX)) {
        const auto source = static_cast<std::uint16_t>(s.source);
        if (s.weight != 0)
            runs.push_back({source, 0, static_cast<std::uint16_t>(s.weight)});
        else if (!runs.empty() && runs.back().count != 0 && runs.back().source == source)
            ++runs.back().count;
        else
            runs.push_back({source, 1, 0});
    }
    rowSamples = axisSamples(height, SOURCE_HEIGHT, layout.prescaleY);
    for (auto& buffer : rowBuffers) buffer.assign(static_cast<std::size_t>(width + PAD), 0);
    rowTags = {-1, -1};
    // Forces the next draw to redo the whole picture, as rows drawn for the old layout no longer
    // fit.
    haveLast = false;
}

// The source row widened into picture pixels, from one of the two buffers;
// the buffer holding `keep` is not reused for it.
const std::uint32_t* PictureScaler::widened(int sourceRow, int keep) {
    // Neighbouring picture rows often share a source row, so it is widened once and reused.
    for (int i = 0; i < 2; ++i)
        if (rowTags[i] == sourceRow) return rowBuffers[i].data();
    // draw still holds a pointer to the `keep` row while it asks for the next, so that buffer must
    // not be overwritten. If neither buffer holds `keep`, the lower row goes, since rows are drawn
    // from top to bottom.
    const int slot = rowTags[0] == keep ? 1 : (rowTags[1] == keep ? 0 : (rowTags[0] < rowTags[1] ? 0 : 1));
    rowTags[slot] = sourceRow;
    std::uint32_t* out = rowBuffers[slot].data();
    const std::uint8_t* src = frame + static_cast<std::ptrdiff_t>(sourceRow) * SOURCE_WIDTH;
    const std::uint32_t* pal = colours;
    int x = 0;
#if defined(DOVU_SCALER_SSE2)
    if (scalerPath == ScalerPath::Sse2) {
        // A run is stored four pixels at a time, the last store reaching
        // past it into pixels the next run overwrites (or the padding).
        for (const Run& run : runs) {
            const std::uint32_t a = pal[src[run.source]];
            if (run.count == 0) {
                out[x++] = blendPortable(a, pal[src[run.source + 1]], run.weight);
                continue;
            }
            const __m128i four = _mm_set1_epi32(static_cast<int>(a));
            // A run of 5 makes two stores and so writes 8 pixels. The 3 extra are harmless only
            // because the runs are drawn from left to right.
            for (int i = 0; i < run.count; i += 4)
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x + i), four);
            x += run.count;
        }
        return out;
    }
#endif
    for (const Run& run : runs) {
        const std::uint32_t a = pal[src[run.source]];
        if (run.count == 0) {
            out[x++] = blendPortable(a, pal[src[run.source + 1]], run.weight);
            continue;
        }
        for (int i = 0; i < run.count; ++i) out[x + i] = a;
        x += run.count;
    }
    return out;
}

// `out` must keep its pixels between calls, since unchanged rows are not written again. The
// returned list is reused and changes with the next call.
const std::vector<RowBand>& PictureScaler::draw(const std::uint8_t* indices,
                                                const std::array<std::uint32_t, 256>& palette,
                                                std::uint32_t* out, int pitch) {
    // A changed row joins the last band if fewer than 8 rows separate them: after a band ending at
    // 10, row 17 joins and row 18 starts a new one. Unchanged rows caught in between are still
    // correct from an earlier draw.
    bands.clear();
    frame = indices;
    colours = palette.data();
    // Another buffer or pitch holds none of the earlier rows, and a palette change can alter any
    // pixel, so these redraw everything.
    const bool all = !haveLast || out != lastOut || pitch != lastPitch || palette != lastPalette;
    bool any = all;
    for (int s = 0; s < SOURCE_HEIGHT; ++s) {
        const std::size_t at = static_cast<std::size_t>(s) * SOURCE_WIDTH;
        sourceChanged[s] = all || std::memcmp(indices + at, lastFrame.data() + at, SOURCE_WIDTH) != 0;
        any = any || sourceChanged[s];
    }
    sourceChanged[SOURCE_HEIGHT] = false;
    // Nothing differs from the remembered frame, so the saved state needs no update either.
    if (!any) return bands;
    // The buffers still hold rows of the previous frame under the same row numbers, so their tags
    // are cleared or old pixels would be reused.
    rowTags = {-1, -1};

    for (int y = 0; y < height; ++y) {
        const AxisSample& sample = rowSamples[static_cast<std::size_t>(y)];
        const int s = sample.source;
        // A blended row also depends on the source row below it, so a change in either one redraws
        // it.
        const bool changed = sourceChanged[s] || (sample.weight != 0 && sourceChanged[s + 1]);
        if (!changed) continue;
        std::uint32_t* row = out + static_cast<std::ptrdiff_t>(y) * pitch;
        const std::uint32_t* top = widened(s, -1);
        if (sample.weight == 0) {
            copyRow(row, top, width);
        } else {
            const std::uint32_t* bottom = widened(s + 1, s);
#if defined(DOVU_SCALER_SSE2)
            if (scalerPath == ScalerPath::Sse2)
                blendRowSse2(row, top, bottom, width, sample.weight);
            else
#endif
                blendRowPortable(row, top, bottom, width, sample.weight);
        }
        // Rows within a few of the last band join it; beyond the bands'
        // number the last one takes the rest.
        if (!bands.empty() && (y - bands.back().end < 8 || static_cast<int>(bands.size()) == MAX_BANDS))
            bands.back().end = y + 1;
        else
            bands.push_back({y, y + 1});
    }
    // Remembered only after drawing, as the comparison above needs the old frame. A copy is kept
    // because the caller's buffer may change before the next call.
    std::memcpy(lastFrame.data(), indices, DISPLAY_BYTES);
    lastPalette = palette;
    lastOut = out;
    lastPitch = pitch;
    haveLast = true;
    return bands;
}

// Computes every pixel afresh, with no runs, row buffers or change tracking, so it can serve as a
// check on PictureScaler. It divides by the layout's multiples, which must be at least 1.
void scalePictureReference(const std::uint8_t* indices,
                           const std::array<std::uint32_t, 256>& palette,
                           const ScreenLayout& layout, std::uint32_t* out, int pitch) {
    const int w = layout.picture.w;
    const int h = layout.picture.h;
    // One axis: the sample's source pixel and the weight of the next one.
    auto sampleAt = [](int x, int size, int sourceSize, int multiple) {
        const long long blown = static_cast<long long>(sourceSize) * multiple;
        const long long num = (2LL * x + 1) * blown - size;
        const long long den = 2LL * size;
        long long at = num > 0 ? num / den : 0;
        long long weight = num > 0 ? ((num % den) * 512 + den) / (2 * den) : 0;
        if (weight == 256) {
            ++at;
            weight = 0;
        }
        if (at >= blown - 1) {
            at = blown - 1;
            weight = 0;
        }
        // With a weight the next blown-up pixel matters; if it comes from the same source pixel
        // the weight is dropped, as in axisSamples.
        const long long next = at + (weight != 0 ? 1 : 0);
        return AxisSample{static_cast<int>(at / multiple),
                          next / multiple == at / multiple ? 0 : static_cast<int>(weight)};
    };
    for (int y = 0; y < h; ++y) {
        const AxisSample sy = sampleAt(y, h, SOURCE_HEIGHT, layout.prescaleY);
        for (int x = 0; x < w; ++x) {
            const AxisSample sx = sampleAt(x, w, SOURCE_WIDTH, layout.prescaleX);
            auto at = [&](int row, int column) {
                return palette[indices[row * SOURCE_WIDTH + column]];
            };
            // Blends along the row first and between rows second, the order draw uses. Each blend
            // rounds, so swapping them could change the result slightly.
            auto across = [&](int row) {
                const std::uint32_t left = at(row, sx.source);
                return sx.weight == 0 ? left : blendPixel(left, at(row, sx.source + 1), sx.weight);
            };
            const std::uint32_t top = across(sy.source);
            out[static_cast<std::ptrdiff_t>(y) * pitch + x] =
                sy.weight == 0 ? top : blendPixel(top, across(sy.source + 1), sy.weight);
        }
    }
}
