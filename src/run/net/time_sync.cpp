// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "run/net/time_sync.h"

#include <algorithm>

// Estimates this side's lead from its distance to the peer's last reported frame and the peer's
// own view. A repeated frame number still refreshes the advantage.
void TimeSync::heard(std::uint32_t peerFrame, std::int16_t peerAdvantage) {
    if (peerFrame < peerFrame_) return;
    peerFrame_ = peerFrame;
    peerAdvantage_ = peerAdvantage;
}

std::int16_t TimeSync::advantage(std::uint32_t current) const {
    const double quarters = (static_cast<double>(current) - static_cast<double>(peerFrame_)) * 4.0;
    return static_cast<std::int16_t>(std::clamp(quarters, -32000.0, 32000.0));
}

// At frame 110, peer frame 104 and peer advantage -8 give (6 + 2) / 2 = 4.
double TimeSync::framesAhead(std::uint32_t current) const {
    const double local = static_cast<double>(current) - static_cast<double>(peerFrame_);
    return (local - peerAdvantage_ / 4.0) / 2.0;
}
