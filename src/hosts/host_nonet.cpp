// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

// Stands in for network play in a build without ENet.
#include <cstdlib>
#include <iostream>

#include "core/exit_codes.h"
#include "run/hosts.h"

void runNetHost(const NetWindow*) {
    std::cerr << "dovu: this build has no network play (it was built without ENet)\n";
    std::exit(EXIT_NO_DISPLAY);
}
