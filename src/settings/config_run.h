// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

// Reading the settings file for a run, and --write-config / --check-config.
#pragma once

#include "core/exit_codes.h"
#include "run/options.h"

// --check-config with bad entries, or --write-config that cannot write: what
// the player gave is wrong, as with a bad command line.
constexpr int EXIT_BAD_CONFIG = EXIT_USAGE;

// Reads the settings into `config` and folds them into `options` where the
// command line left a choice. Returns an exit code when the run ends here
// (--write-config, --check-config), or -1 to go on.
int loadConfig(Options& options);
