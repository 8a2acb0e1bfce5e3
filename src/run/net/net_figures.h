// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

// The network figures of a match as a player reads them: the window's
// network line, built from the same counts --net-stats writes, once a
// second.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

// What the line says, each rate over the second just gone.
struct NetFigures {
    std::optional<std::uint32_t> roundTripMs;  // none before the first sample
    std::uint32_t inputDelay = 0;
    double framesAhead = 0;  // negative: behind the other side
    double rollbacksPerSecond = 0;
    std::uint32_t longestRollback = 0;  // frames, the match's longest so far
    double sentBytesPerSecond = 0;
    double receivedBytesPerSecond = 0;
};

// The session's running totals, as they stand at one moment.
struct NetCounts {
    double seconds = 0;  // since any fixed start
    std::uint64_t rollbacks = 0;
    std::uint64_t sent = 0;
    std::uint64_t received = 0;
};

// Turns running totals into rates over the span since the last call.
class NetRates {
   public:
    explicit NetRates(NetCounts start = {}) : last_(start) {}
    // Fills the rates of `figures` from `now` and takes `now` as the next
    // span's start. A span shorter than a millisecond counts as one.
    void take(const NetCounts& now, NetFigures& figures);

   private:
    NetCounts last_;
};

// One line, in the characters the window's font has (upper case, digits,
// "+-./"), short enough to fit across the window's picture: the bytes a
// second each way in kilobytes ("OUT 1.2K IN 1.1K").
std::string netLine(const NetFigures& figures);
