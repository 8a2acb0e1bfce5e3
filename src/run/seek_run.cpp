// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later
#include "run/seek_run.h"

#include "machine/machine.h"
#include "run/seek.h"
#include "run/session.h"

void playSeeks() {
    ReplaySeeker seeker(sessionScript());
    for (const std::uint64_t target : options.seek) seeker.seek(target);
    sessionSeekedTo(seeker.frame());
    // Where the game did not end by itself, the end is the --frames bound's:
    // the left button alone, held for the end of the frame.
    if (seeker.endFrame() != seeker.frame()) deliverInputEvent(true, 1);
}
