// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "hosts/desktop/pacing.h"

#include <algorithm>
#include <thread>

#ifdef __linux__
#include <time.h>

#include <cerrno>
#endif

namespace {

using Clock = std::chrono::steady_clock;

// The spin is at most a tenth of a millisecond a frame: at 70 frames a
// second, at most 0.7 % of a core. A sleep that wakes later than that is
// the scheduler's doing, which no spin can make up for.
constexpr std::chrono::nanoseconds MIN_SPIN{20'000};
constexpr std::chrono::nanoseconds MAX_SPIN{100'000};

// Sleeps until `until` on the high-resolution timer: on Linux an absolute
// clock_nanosleep on CLOCK_MONOTONIC, the clock steady_clock reads, so an
// interrupted sleep goes on to the same moment and no time is lost working
// out how long to sleep.
void sleepUntil(Clock::time_point until) {
#if defined(__linux__)
    const auto since = until.time_since_epoch();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since);
    timespec at{};
    at.tv_sec = static_cast<time_t>(seconds.count());
    at.tv_nsec = static_cast<long>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(since - seconds).count());
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {
    }
#else
    std::this_thread::sleep_until(until);
#endif
}

}  // namespace

void FramePacer::start(int fps) {
    fps_ = fps;
    restart();
}

void FramePacer::restart() {
    epoch_ = Clock::now();
    deadlineIndex_ = 0;
}

FrameWait FramePacer::waitForDeadline() {
    if (fps_ <= 0) return {};
    ++deadlineIndex_;
    const Clock::time_point deadline =
        epoch_ + std::chrono::nanoseconds(deadlineIndex_ * 1'000'000'000LL / fps_);
    Clock::time_point now = Clock::now();
    if (now - deadline > std::chrono::milliseconds(100)) {
        // Far behind (the window was dragged, the machine stalled): start
        // afresh instead of racing through the missed frames.
        epoch_ = now;
        deadlineIndex_ = 0;
        return {};
    }
    const Clock::time_point wakeAt = deadline - spinMargin_;
    FrameWait wait;
    if (now < wakeAt) {
        const Clock::time_point sleptFrom = now;
        sleepUntil(wakeAt);
        now = Clock::now();
        wait.sleptNs =
            std::chrono::duration_cast<std::chrono::nanoseconds>(now - sleptFrom).count();
        const auto late = std::chrono::duration_cast<std::chrono::nanoseconds>(now - wakeAt);
        oversleepAverage_ += (std::min(late, MAX_SPIN) - oversleepAverage_) / 16;
        spinMargin_ = std::clamp(oversleepAverage_ * 2 + std::chrono::nanoseconds(10'000), MIN_SPIN,
                                 MAX_SPIN);
    }
    const Clock::time_point spinFrom = now;
    while (now < deadline) now = Clock::now();
    wait.spunNs = std::chrono::duration_cast<std::chrono::nanoseconds>(now - spinFrom).count();
    return wait;
}
