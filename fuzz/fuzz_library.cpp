// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

// The image library, loaded as the game loads it, then every picture that
// came out of it drawn at a spread of positions and compared with the plain
// per-pixel rule. Any input must load or stop with run-time error 100 (a
// picture cut short), and never touch memory it does not own.
#include <cstring>

#include "game/game.h"
#include "gfx/display.h"
#include "gfx/sprites.h"
#include "harness.h"

namespace {

// Hotspot positions: off every edge, across every edge, inside, and at the
// ends of the 16-bit range, where the hotspot subtraction wraps.
constexpr std::int16_t XS[] = {-32768, -9, 150, 313, 320};
constexpr std::int16_t YS[] = {-256, -9, 97, 193, 32767};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzz::enterScratchDirectory(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fuzz::FreshGame fresh;
    fuzz::writeScratchFile("dovu.fms", data, size);
    const int code = fuzz::untilStop([] { loadGameImages(GAME_LIBRARY_FILE); });
    if (code != -1 && code != 100) fuzz::finding("the library stopped other than with error 100");
    recolourPlayerImages();

    // All positions of one picture go into the same two buffers, which are
    // compared once the picture is done. Numbers 0 and 1001 lie outside the
    // table and must draw nothing.
    static std::uint8_t pattern[DISPLAY_BYTES];
    static const bool patterned = [] {
        for (int i = 0; i < DISPLAY_BYTES; ++i)
            pattern[i] = static_cast<std::uint8_t>(i * 7 + i / 320);
        return true;
    }();
    (void)patterned;
    for (int image = 0; image <= IMAGE_COUNT + 1; ++image) {
        if (image >= 1 && image <= IMAGE_COUNT && ImageTable[image] == nullptr) continue;
        std::memcpy(backBuffer->bytes, pattern, DISPLAY_BYTES);
        std::memcpy(workBuffer->bytes, pattern, DISPLAY_BYTES);
        for (std::int16_t x : XS) {
            for (std::int16_t y : YS) {
                drawImage(backBuffer, static_cast<std::uint16_t>(image), x, y);
                drawImageReference(workBuffer, static_cast<std::uint16_t>(image), x, y);
            }
        }
        if (std::memcmp(backBuffer->bytes, workBuffer->bytes, DISPLAY_BYTES) != 0)
            fuzz::finding("drawImage differs from the per-pixel rule");
        if ((image < 1 || image > IMAGE_COUNT) &&
            std::memcmp(backBuffer->bytes, pattern, DISPLAY_BYTES) != 0)
            fuzz::finding("an image number outside 1..1000 drew something");
    }
    return 0;
}
