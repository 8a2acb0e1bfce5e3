// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later
// The headless run of --seek: the session's frame player that goes to each
// frame of --seek in turn on the --play recording, then ends the run there
// as the --frames bound would.
#pragma once

void playSeeks();
