// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

// Stands in for the PNG encoder in a build without libpng (the WebAssembly
// build run under Node.js): every picture output fails, saying why, and the
// run ends with the output-failed code like any other unwritable output.
#include <iostream>

#include "run/dumps.h"

bool encodeRgbPng(std::vector<std::uint8_t>& out, int, int, const std::uint8_t*, std::uint32_t,
                  std::uint32_t) {
    out.clear();
    std::cerr << "dovu: this build has no PNG encoder (it was built without libpng)\n";
    return false;
}
