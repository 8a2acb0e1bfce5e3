// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

// The palette file: any input either stops with run-time error 100 (shorter
// than 768 bytes) or sets every register from the entry one after it.
#include <cstring>

#include "gfx/resources.h"
#include "harness.h"
#include "machine/machine.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzz::enterScratchDirectory(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fuzz::FreshGame fresh;
    fuzz::writeScratchFile("dovu.fmp", data, size);
    const bool shortFile = size < PALETTE_FILE_BYTES;
    const int code = shortFile ? fuzz::untilExpectedStop([] { loadPaletteFile("dovu.fmp"); })
                               : fuzz::untilStop([] { loadPaletteFile("dovu.fmp"); });
    if (shortFile) {
        if (code != 100) fuzz::finding("a short palette file did not stop with error 100");
        return 0;
    }
    if (code != -1) fuzz::finding("a whole palette file stopped the program");
    for (int i = 0; i < 256; ++i) {
        const auto& registers = machine.palette[static_cast<std::uint8_t>(i - 1)];
        if (std::memcmp(registers.data(), data + 3 * i, 3) != 0)
            fuzz::finding("palette register differs from the file entry after it");
    }
    return 0;
}
