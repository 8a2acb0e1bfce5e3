// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later
#include "run/net/link_meter.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>

namespace {

// Two meters on a simulated clock: each sends when its meter says a datagram
// is due (at most once a 14 ms frame), over a link whose one-way delay and
// loss the case gives as functions of the time.
struct MeterRun {
    LinkMeter meters[2];
    std::vector<std::uint32_t> intervals[2];  // each side's, once a second
};

MeterRun simulate(int ms, const std::function<int(int)>& oneWayMs,
                  const std::function<bool(int, int, int)>& lost) {
    MeterRun run;
    struct InFlight {
        int due;
        int to;
        InputPacket packet;
    };
    std::deque<InFlight> flying;
    int sent[2] = {};
    for (int now = 0; now < ms; ++now) {
        for (auto it = flying.begin(); it != flying.end();) {
            if (it->due > now) {
                ++it;
                continue;
            }
            run.meters[it->to].heard(it->packet, static_cast<std::uint32_t>(now));
            it = flying.erase(it);
        }
        if (now % 1000 == 0)
            for (int s = 0; s < 2; ++s) run.intervals[s].push_back(run.meters[s].sendIntervalMs());
        if (now % 14 != 0) continue;
        for (int s = 0; s < 2; ++s) {
            if (!run.meters[s].sendDue(static_cast<std::uint32_t>(now))) continue;
            InputPacket packet;
            run.meters[s].stamp(packet, static_cast<std::uint32_t>(now));
            if (!lost(s, sent[s]++, now)) flying.push_back({now + oneWayMs(now), 1 - s, packet});
        }
    }
    return run;
}

TEST(LinkMeter, TheRoundTripIsTheMedianOfItsOwnSamplesNeverAGuess) {
    LinkMeter fresh;
    EXPECT_FALSE(fresh.roundTripMs().has_value());
    EXPECT_EQ(fresh.samples(), 0U);
    // 60 ms each way, and one datagram in ten 400 ms late: the median
    // stays at the round trip; what a side holds a packet before its
    // answer (up to a frame here) is not counted. (A datagram that late
    // comes after 32 others and counts as lost.)
    int late = 0;
    const MeterRun run = simulate(
        3000, [&](int) { return ++late % 10 == 0 ? 460 : 60; },
        [](int, int, int) { return false; });
    for (const LinkMeter& meter : run.meters) {
        EXPECT_GT(meter.samples(), 100U);
        ASSERT_TRUE(meter.roundTripMs().has_value());
        EXPECT_NEAR(static_cast<double>(*meter.roundTripMs()), 120.0, 2.0);
    }
}

TEST(LinkMeter, LossAndAGrowingQueueMeanFewerDatagramsAndCalmMeansMoreAgain) {
    struct Case {
        const char* what;
        std::function<int(int)> oneWay;
        std::function<bool(int, int, int)> lost;
        std::uint32_t most;   // the longest interval it may reach
        std::uint32_t least;  // the longest interval it must reach
    };
    const Case cases[] = {
        {"a quarter of the datagrams lost", [](int) { return 20; },
         [](int, int n, int) { return n % 4 == 0; }, 45, 45},
        // A queue that fills for 4 s (the round trip from 40 to 440 ms)
        // then drains.
        {"a filling queue", [](int t) { return t < 2000 || t > 6000 ? 20 : 20 + (t - 2000) / 20; },
         [](int, int, int) { return false; }, LinkMeter::INTERVALS.back(), 70},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const MeterRun run = simulate(8000, c.oneWay, c.lost);
        for (int s = 0; s < 2; ++s) {
            std::uint32_t longest = 0;
            for (std::uint32_t interval : run.intervals[s]) longest = std::max(longest, interval);
            EXPECT_LE(longest, c.most);
            EXPECT_GE(longest, c.least);
        }
    }
    // The same loss for 3 s, then a clean link: back to a datagram a frame,
    // a step each 4 s of calm.
    const MeterRun calm = simulate(
        25000, [](int) { return 20; },
        [](int, int n, int now) { return now < 3000 && n % 4 == 0; });
    for (int s = 0; s < 2; ++s) {
        EXPECT_GT(calm.intervals[s][3], 0U);
        EXPECT_EQ(calm.intervals[s].back(), 0U);
        EXPECT_EQ(calm.meters[s].lossPercent(), 0U);
    }
}

TEST(LinkMeter, TheLossReportCountsEachSequenceNumberOnce) {
    LinkMeter sender;
    LinkMeter receiver;
    std::vector<InputPacket> packets(HEARD_SPAN);
    for (std::uint32_t i = 0; i < HEARD_SPAN; ++i) sender.stamp(packets[i], i * 10);
    // Every other one arrives, some twice, and one late, out of order.
    for (std::uint32_t i = 0; i < HEARD_SPAN; i += 2) {
        receiver.heard(packets[i], 400 + i);
        receiver.heard(packets[i], 401 + i);
    }
    receiver.heard(packets[5], 500);
    InputPacket answer;
    receiver.stamp(answer, 510);
    EXPECT_EQ(answer.heard, HEARD_SPAN / 2 + 1);
    sender.heard(answer, 520);
    EXPECT_EQ(sender.lossPercent(), (HEARD_SPAN / 2 - 1) * 100 / HEARD_SPAN);
}

}  // namespace
