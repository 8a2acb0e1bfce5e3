// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "dovu_tools/palette_source.h"

#include <algorithm>
#include <cmath>

namespace {

// Turns palette text into 256 colours with 6-bit components, converts them to and from the
// 768-byte file, and compares colours as a screen shows them. parsePalette settles ranges,
// duplicates and gaps before it returns, so paletteFileBytes can write its result without checks
// of its own. paletteFromFile undoes that byte order but tests only the length. contrastRatio goes
// through toRgb8, which drops bits above the sixth.
std::uint8_t component(const SourceText& source, int line, const std::string& word) {
    return static_cast<std::uint8_t>(parseNumber(source, line, word, 0, 63, "a colour component"));
}

}  // namespace

Palette parsePalette(const SourceText& source) {
    Palette palette{};
    // Holds the line that gave each index, with 0 for not yet given. It serves both the duplicate
    // check and the search for gaps at the end.
    std::array<int, 256> definedAt{};
    auto define = [&](int line, int index, Rgb6 colour) {
        if (definedAt[index] != 0)
            failAt(source, line,
                   "index " + std::to_string(index) + " is already given on line " +
                       std::to_string(definedAt[index]));
        definedAt[index] = line;
        palette[index] = colour;
    };
    for (const SourceLine& line : source.lines) {
        const std::vector<std::string> w = wordsOf(line.text);
        if (w.empty()) continue;
        if (w[0] == "ramp") {
            if (w.size() < 9)
                failAt(source, line.number,
                       "a ramp needs FIRST LAST and two colours: ramp 16 31  0 0 0  63 63 63");
            const int first = parseNumber(source, line.number, w[1], 0, 255, "a palette index");
            const int last = parseNumber(source, line.number, w[2], 0, 255, "a palette index");
            if (last <= first) failAt(source, line.number, "a ramp's LAST must be above its FIRST");
            const Rgb6 a{component(source, line.number, w[3]), component(source, line.number, w[4]),
                         component(source, line.number, w[5])};
            const Rgb6 b{component(source, line.number, w[6]), component(source, line.number, w[7]),
                         component(source, line.number, w[8])};
            // At least 1, because LAST is above FIRST, so mix never divides by zero.
            const int span = last - first;
            auto mix = [&](int from, int to, int i) {
                // Adding half the span rounds to the nearest value. For ramp 16 31 from 0 to 63
                // the span is 15, and i = 8 gives (504 + 7) / 15 = 34, where plain division gives
                // 33. Both ends come out exact.
                return static_cast<std::uint8_t>((from * (span - i) + to * i + span / 2) / span);
            };
            for (int i = 0; i <= span; ++i)
                define(
                    line.number, first + i,
                    Rgb6{mix(a.red, b.red, i), mix(a.green, b.green, i), mix(a.blue, b.blue, i)});
            continue;
        }
        if (w.size() < 4)
            failAt(source, line.number, "expected INDEX RED GREEN BLUE, or a ramp line");
        const int index = parseNumber(source, line.number, w[0], 0, 255, "a palette index");
        define(line.number, index,
               Rgb6{component(source, line.number, w[1]), component(source, line.number, w[2]),
                    component(source, line.number, w[3])});
    }
    std::string missing;
    int count = 0;
    for (int i = 0; i < 256; ++i) {
        if (definedAt[i] != 0) continue;
        // Names the first eight gaps only, while the count goes on to the full total.
        if (++count <= 8) missing += (missing.empty() ? "" : ", ") + std::to_string(i);
    }
    if (count > 0)
        throw ToolError(source.name + ": " + std::to_string(count) +
                        " palette indices are not given (" + missing + (count > 8 ? ", ..." : "") +
                        "); every index 0..255 needs a colour");
    return palette;
}

std::vector<unsigned char> paletteFileBytes(const Palette& palette) {
    std::vector<unsigned char> bytes(768);
    for (int c = 0; c < 256; ++c) {
        // Colour 0 lands in bytes 3 to 5, and colour 255 wraps round to bytes 0 to 2.
        const int entry = (c + 1) % 256;
        bytes[3 * entry] = palette[c].red;
        bytes[3 * entry + 1] = palette[c].green;
        bytes[3 * entry + 2] = palette[c].blue;
    }
    return bytes;
}

Palette paletteFromFile(const std::vector<unsigned char>& bytes) {
    // A longer file is accepted, and what follows the first 768 bytes is ignored.
    if (bytes.size() < 768)
        throw ToolError("a palette file needs 768 bytes, this one has " +
                        std::to_string(bytes.size()));
    Palette palette{};
    for (int c = 0; c < 256; ++c) {
        const int entry = (c + 1) % 256;
        palette[c] = Rgb6{bytes[3 * entry], bytes[3 * entry + 1], bytes[3 * entry + 2]};
    }
    return palette;
}

std::array<std::uint8_t, 3> toRgb8(const Rgb6& colour) {
    // The same widening as paletteToArgb: the top bits repeat into the low ones.
    auto widen = [](std::uint8_t c) {
        const int v = c & 63;
        // 63 becomes 252 | 3 = 255 and 32 becomes 128 | 2 = 130, so full brightness reaches 255
        // instead of stopping at 252.
        return static_cast<std::uint8_t>((v << 2) | (v >> 4));
    };
    return {widen(colour.red), widen(colour.green), widen(colour.blue)};
}

double contrastRatio(const Rgb6& a, const Rgb6& b) {
    auto luminance = [](const Rgb6& colour) {
        const auto rgb = toRgb8(colour);
        double channel[3];
        for (int i = 0; i < 3; ++i) {
            const double s = rgb[i] / 255.0;
            // Undoes the sRGB curve, since the luminance weights below apply to linear light.
            channel[i] = s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
        }
        return 0.2126 * channel[0] + 0.7152 * channel[1] + 0.0722 * channel[2];
    };
    const double la = luminance(a);
    const double lb = luminance(b);
    // Taking the larger luminance on top makes the order of the arguments irrelevant. White on
    // black gives 1.05 / 0.05 = 21.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}
