// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

// The headless host: plays an input script, shows nothing, and leaves the
// state, screen and map behind in the files the options name.
#include <chrono>
#include <cstdlib>
#include <thread>

#include "machine/host_hooks.h"
#include "machine/machine.h"
#include "run/hosts.h"
#include "run/net/sync_test_run.h"
#include "run/session.h"

namespace {

std::chrono::steady_clock::time_point deadline;

void showFrame() {
    sessionFrameShown();
    const int fps = options.fps.value_or(0);
    if (fps <= 0) return;
    deadline += std::chrono::nanoseconds(1'000'000'000LL / fps);
    std::this_thread::sleep_until(deadline);
}

// The final wait only begins once the loop has ended on the left button, and
// nothing changes the button word in between; should it ever not pass, the
// headless run has no other way to end, so the button is taken as held.
void idle() {
    sessionCheckStop();
    deliverInputEvent(true, 1);
}

void finish(int exitCode) {
    const int end = sessionFinish(exitCode);
    if (end != exitCode) std::exit(end);
}

}  // namespace

void runHeadlessHost() {
    hostHooks.showFrame = showFrame;
    hostHooks.frameStart = sessionFrameStart;
    hostHooks.idle = idle;
    hostHooks.beforeExit = finish;
    deadline = std::chrono::steady_clock::now();
    if (options.syncTest) sessionSetFramePlayer(playFramesWithSyncTest);
    sessionPlayGame();
}
