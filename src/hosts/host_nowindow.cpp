// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

// Stands in for the desktop host in a build without SDL.
#include <cstdlib>
#include <iostream>

#include "run/hosts.h"
#include "run/options.h"

void runDesktopHost() {
    std::cerr << "dovu: this build has no window support; run it with --headless "
                 "(see dovu --help)\n";
    std::exit(EXIT_NO_DISPLAY);
}
