#include "hosts/desktop/screenshot.h"

#include <cstdio>
#include <string>
#include <system_error>
#include <vector>

#include "run/dumps.h"
#include "machine/platform.h"

namespace {

constexpr int MAX_SCREENSHOTS = 9999;
constexpr int BLOCK_WIDTH = 5;  // a VGA pixel on a 4:3 monitor: 5 wide, 6 tall
constexpr int BLOCK_HEIGHT = 6;

// Creates `path` only if nothing is there yet, so two programs saving at the
// same moment cannot pick the same name.
bool claim(const std::filesystem::path& path) {
    std::FILE* file = std::fopen(path.c_str(), "wbx");
    if (file == nullptr) return false;
    std::fclose(file);
    return true;
}

std::filesystem::path named(const std::filesystem::path& dir, int n, const char* suffix) {
    char name[32];
    std::snprintf(name, sizeof name, "dovu-%04d%s.png", n, suffix);
    return dir / name;
}

}  // namespace

std::filesystem::path saveScreenshot(const std::filesystem::path& dir) {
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
    for (int n = 1; n <= MAX_SCREENSHOTS; ++n) {
        const std::filesystem::path small = named(dir, n, "");
        const std::filesystem::path wide = named(dir, n, "-4x3");
        std::error_code error;
        if (std::filesystem::exists(small, error) || std::filesystem::exists(wide, error)) continue;
        if (!claim(small)) continue;
        if (!claim(wide)) {
            std::filesystem::remove(small, error);
            continue;
        }
        const bool ok = writeRgbPng(small.string(), DISPLAY_WIDTH, DISPLAY_HEIGHT, rgb.data(),
                                    BLOCK_WIDTH, BLOCK_HEIGHT) &&
                        writeRgbPng(wide.string(), bigWidth, bigHeight, big.data());
        return ok ? small : std::filesystem::path{};
    }
    return {};
}
