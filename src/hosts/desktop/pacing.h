// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

// The window's frame pacing: frame n is due at epoch + n periods, measured
// from one epoch rather than from the frame before, so lateness never adds
// up. A network match paces its own frames (hosts/net) and uses none of this.
#pragma once

#include <chrono>
#include <cstdint>

// How a wait for a frame's deadline went, in nanoseconds.
struct FrameWait {
    std::int64_t sleptNs = 0;
    std::int64_t spunNs = 0;
};

class FramePacer {
   public:
    // `fps` 0 or less: no pacing, every wait returns at once.
    void start(int fps);
    // Pacing starts afresh from now (after a pause), rather than racing to
    // catch up.
    void restart();
    // Sleeps to shortly before the next frame's deadline, then spins the
    // last stretch: the sleep alone wakes up a little late, the spin alone
    // would burn a core.
    FrameWait waitForDeadline();

   private:
    using Clock = std::chrono::steady_clock;
    Clock::time_point epoch_;
    std::int64_t deadlineIndex_ = 0;
    int fps_ = 0;
    // How early the sleep ends: it follows how late sleeps have woken
    // lately, twice the average plus a little.
    std::chrono::nanoseconds spinMargin_{60'000};
    std::chrono::nanoseconds oversleepAverage_{0};
};
