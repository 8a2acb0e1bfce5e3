// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "hosts/desktop/screenshot.h"

#include <cerrno>
#include <string>
#include <system_error>
#include <vector>

#include "machine/platform.h"
#include "run/dumps.h"
#include "run/output_file.h"

namespace {

// Two screenshots of one frame in one second share a stem: the second is
// stem-2, and so on.
constexpr int MAX_SCREENSHOTS = 9999;
constexpr int BLOCK_WIDTH = 5;  // a VGA pixel on a 4:3 monitor: 5 wide, 6 tall
constexpr int BLOCK_HEIGHT = 6;

std::filesystem::path named(const std::filesystem::path& dir, const std::string& stem, int n,
                            const char* suffix) {
    const std::string numbered = n == 1 ? stem : stem + "-" + std::to_string(n);
    return dir / (numbered + suffix + ".png");
}

}  // namespace

std::filesystem::path saveScreenshot(const std::filesystem::path& dir, const std::string& stem) {
    std::vector<std::uint8_t> rgb(DISPLAY_BYTES * 3);
    screenToRgb(rgb.data());
    constexpr int bigWidth = DISPLAY_WIDTH * BLOCK_WIDTH;
    constexpr int bigHeight = DISPLAY_HEIGHT * BLOCK_HEIGHT;
    std::vector<std::uint8_t> big(static_cast<std::size_t>(bigWidth) * bigHeight * 3);
    for (int y = 0; y < bigHeight; ++y) {
        const std::uint8_t* from = rgb.data() + (y / BLOCK_HEIGHT) * DISPLAY_WIDTH * 3;
        std::uint8_t* to = big.data() + static_cast<std::size_t>(y) * bigWidth * 3;
        for (int x = 0; x < bigWidth; ++x)
            for (int c = 0; c < 3; ++c) to[x * 3 + c] = from[(x / BLOCK_WIDTH) * 3 + c];
    }
    std::vector<std::uint8_t> smallPng;
    std::vector<std::uint8_t> bigPng;
    if (!encodeRgbPng(smallPng, DISPLAY_WIDTH, DISPLAY_HEIGHT, rgb.data(), BLOCK_WIDTH,
                      BLOCK_HEIGHT) ||
        !encodeRgbPng(bigPng, bigWidth, bigHeight, big.data()))
        return {};
    for (int n = 1; n <= MAX_SCREENSHOTS; ++n) {
        const std::filesystem::path small = named(dir, stem, n, "");
        const std::filesystem::path wide = named(dir, stem, n, "-4x3");
        std::error_code error;
        if (std::filesystem::exists(small, error) || std::filesystem::exists(wide, error)) continue;
        // Each file goes into place only where nothing is, so two programs
        // saving at the same moment cannot take the same name.
        OutputFile first;
        if (!first.open("the screenshot", small.string())) return {};
        first.write(smallPng.data(), smallPng.size());
        if (!first.commit(true)) {
            if (first.error() == EEXIST) continue;
            return {};
        }
        OutputFile second;
        if (second.open("the screenshot", wide.string())) {
            second.write(bigPng.data(), bigPng.size());
            if (second.commit(true)) return small;
        }
        // Half a pair is no screenshot: the first goes too.
        std::filesystem::remove(small, error);
        if (second.error() != EEXIST) return {};
    }
    return {};
}
