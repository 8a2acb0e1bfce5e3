// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later
#include "run/net/link_meter.h"

#include <algorithm>
#include <bit>

namespace {

// A sample above this is a stamp from before a wrap, not a round trip.
constexpr std::uint32_t LONGEST_SAMPLE_MS = 30000;
// The share of lost datagrams, and the growth of the round trip over the
// least seen, above which the link counts as overloaded, and below which
// as calm.
constexpr std::uint32_t LOSS_HIGH = 8;
constexpr std::uint32_t LOSS_CALM = 3;
constexpr std::uint32_t QUEUE_HIGH_MS = 60;
constexpr std::uint32_t QUEUE_CALM_MS = 25;
// A change shows in the peer's report only after the datagrams it counts
// have been replaced: wait at least this long (and a round trip) between
// two steps down, and be calm this long before a step up.
constexpr std::uint32_t STEP_WAIT_MS = 600;
constexpr std::uint32_t CALM_WAIT_MS = 4000;

}  // namespace

void LinkMeter::stamp(InputPacket& packet, std::uint32_t nowMs) {
    packet.sequence = sequence_++;
    packet.stamp = static_cast<std::uint16_t>(nowMs);
    packet.echo = echo_;
    packet.held = NO_ECHO;
    if (echoHeardAt_)
        packet.held =
            static_cast<std::uint16_t>(std::min<std::uint32_t>(nowMs - *echoHeardAt_, NO_ECHO - 1));
    packet.heard = peerSequence_ ? static_cast<std::uint8_t>(std::popcount(peerSeen_)) : 0;
    ++sent_;
    lastSent_ = nowMs;
    adapt(nowMs);
}

void LinkMeter::heard(const InputPacket& packet, std::uint32_t nowMs) {
    // Which of the peer's datagrams arrived: a newer number shifts the
    // record on, an older one inside it fills its bit, a duplicate nothing.
    if (!peerSequence_) {
        peerSequence_ = packet.sequence;
        peerSeen_ = 1;
    } else {
        const auto ahead = static_cast<std::uint16_t>(packet.sequence - *peerSequence_);
        if (ahead != 0 && ahead < 0x8000) {
            peerSeen_ = ahead >= HEARD_SPAN ? 1 : (peerSeen_ << ahead) | 1;
            peerSequence_ = packet.sequence;
        } else if (ahead != 0) {
            const auto behind = static_cast<std::uint16_t>(*peerSequence_ - packet.sequence);
            if (behind < HEARD_SPAN) peerSeen_ |= 1U << behind;
        }
    }
    if (packet.sequence == *peerSequence_) {
        echo_ = packet.stamp;
        echoHeardAt_ = nowMs;
        peerHeard_ = packet.heard;
    }
    if (packet.held == NO_ECHO) return;
    const std::uint32_t sample =
        static_cast<std::uint16_t>(static_cast<std::uint16_t>(nowMs) - packet.echo - packet.held);
    if (sample > LONGEST_SAMPLE_MS) return;
    recent_[samples_ % SAMPLES] = sample;
    ++samples_;
    leastRtt_ = std::min(leastRtt_, sample);
}

std::optional<std::uint32_t> LinkMeter::roundTripMs() const {
    if (samples_ == 0) return std::nullopt;
    const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(samples_, SAMPLES));
    std::array<std::uint32_t, SAMPLES> sorted = recent_;
    std::sort(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(count));
    return sorted[count / 2];
}

std::uint32_t LinkMeter::lossPercent() const {
    if (sent_ < HEARD_SPAN) return 0;
    return (HEARD_SPAN - std::min(peerHeard_, HEARD_SPAN)) * 100 / HEARD_SPAN;
}

bool LinkMeter::sendDue(std::uint32_t nowMs) const {
    return !lastSent_ || nowMs - *lastSent_ >= sendIntervalMs();
}

void LinkMeter::adapt(std::uint32_t nowMs) {
    const std::optional<std::uint32_t> rtt = roundTripMs();
    if (!rtt) return;
    const std::uint32_t loss = lossPercent();
    const std::uint32_t queue = *rtt - std::min(*rtt, leastRtt_);
    const bool queueing = queue > QUEUE_HIGH_MS;
    const bool overloaded = queueing || loss > LOSS_HIGH;
    const bool calm = loss <= LOSS_CALM && queue <= QUEUE_CALM_MS;
    const std::size_t top = queueing ? INTERVALS.size() - 1 : LOSS_LEVELS - 1;
    if (!calm) calmSince_ = nowMs;
    if (overloaded && level_ < top && nowMs - lastChange_ >= std::max(STEP_WAIT_MS, *rtt)) {
        // A heavy loss is met at once with a bigger step.
        level_ = std::min(level_ + (loss > 3 * LOSS_HIGH ? 2 : 1), top);
        lastChange_ = nowMs;
    } else if (calm && level_ > 0 && nowMs - calmSince_ >= CALM_WAIT_MS &&
               nowMs - lastChange_ >= CALM_WAIT_MS) {
        --level_;
        lastChange_ = nowMs;
        calmSince_ = nowMs;
    }
}
