// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later
#include "run/net/net_figures.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

void NetRates::take(const NetCounts& now, NetFigures& figures) {
    const double span = std::max(now.seconds - last_.seconds, 0.001);
    // Totals only grow; a smaller one (a fresh session) counts from zero.
    auto rate = [span](std::uint64_t was, std::uint64_t is) {
        return is >= was ? static_cast<double>(is - was) / span : 0.0;
    };
    figures.rollbacksPerSecond = rate(last_.rollbacks, now.rollbacks);
    figures.sentBytesPerSecond = rate(last_.sent, now.sent);
    figures.receivedBytesPerSecond = rate(last_.received, now.received);
    last_ = now;
}

std::string netLine(const NetFigures& f) {
    // Each figure is held to the widths the line has room for; past them it
    // shows the largest (a round trip past 9999 ms ends the match anyway).
    char text[128];
    const double rollbacks = std::clamp(f.rollbacksPerSecond, 0.0, 99.9);
    // "-0.0" would say behind where the sides are level.
    const double ahead =
        std::fabs(f.framesAhead) < 0.05 ? 0.0 : std::clamp(f.framesAhead, -99.9, 99.9);
    // Kilobytes a second: a tenth below 100K, whole ones above.
    auto kilobytes = [](double perSecond) {
        char k[16];
        const double value = std::clamp(perSecond / 1000, 0.0, 999.0);
        std::snprintf(k, sizeof k, value < 99.95 ? "%.1fK" : "%.0fK", value);
        return std::string(k);
    };
    const std::string rtt =
        f.roundTripMs ? std::to_string(std::min<std::uint32_t>(*f.roundTripMs, 9999)) : "-";
    std::snprintf(text, sizeof text,
                  "RTT %s MS  DELAY %u  AHEAD %+.1f  ROLLBACKS %.1f/S MAX %u  OUT %s IN %s",
                  rtt.c_str(), std::min<std::uint32_t>(f.inputDelay, 99), ahead, rollbacks,
                  std::min<std::uint32_t>(f.longestRollback, 99),
                  kilobytes(f.sentBytesPerSecond).c_str(),
                  kilobytes(f.receivedBytesPerSecond).c_str());
    return text;
}
