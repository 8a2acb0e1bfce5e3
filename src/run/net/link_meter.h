// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later
// What a session learns of its link from its own packets, whatever carries
// them: the round trip, the share of this side's datagrams that arrive, and
// from those how often to send.
//
// Each INPUT packet carries a stamp of the sender's clock, and echoes the
// stamp of the last packet it heard with how long it held it, so every
// packet heard is one round-trip sample (now - echo - held) on this side's
// clock alone. Each also says how many of the other side's last 32
// sequence numbers arrived. No clock is read here: the caller hands in its
// milliseconds.
//
// The sending rate steps down (a longer interval between datagrams: fewer,
// larger ones, each repeating all unacknowledged input) when the peer hears
// less of this side or the round trip grows above the least seen (a queue
// filling), and steps back up after a calm spell. Nothing here touches the
// game: what it decides changes when datagrams go, never what a frame holds.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "run/net/packet.h"

class LinkMeter {
   public:
    // Fills the link fields of a packet going out at `nowMs`.
    void stamp(InputPacket& packet, std::uint32_t nowMs);
    // Takes the link fields of a packet that was taken at `nowMs`.
    void heard(const InputPacket& packet, std::uint32_t nowMs);

    // Round-trip samples taken so far.
    std::uint64_t samples() const { return samples_; }
    // The median of the last SAMPLES samples; none before the first.
    std::optional<std::uint32_t> roundTripMs() const;
    // Of this side's last 32 datagrams, the share the peer said it did not
    // get, in percent; 0 until it has said.
    std::uint32_t lossPercent() const;
    // How long to leave between two datagrams; 0: one every frame.
    std::uint32_t sendIntervalMs() const { return INTERVALS[level_]; }
    // True when a datagram is due at `nowMs`.
    bool sendDue(std::uint32_t nowMs) const;

    static constexpr std::size_t SAMPLES = 15;
    static constexpr std::array<std::uint32_t, 6> INTERVALS = {0, 20, 30, 45, 70, 100};
    // Loss alone steps down no further than this: random loss is no
    // overload, and a long interval makes every frame's input later.
    static constexpr std::size_t LOSS_LEVELS = 4;

   private:
    void adapt(std::uint32_t nowMs);

    std::array<std::uint32_t, SAMPLES> recent_{};
    std::uint64_t samples_ = 0;
    std::uint32_t leastRtt_ = UINT32_MAX;
    std::uint16_t sequence_ = 0;
    std::uint32_t sent_ = 0;
    std::optional<std::uint32_t> lastSent_;
    // Of the peer's packets: the highest sequence number and which of the
    // 32 before it (bit i: number - i) arrived.
    std::optional<std::uint16_t> peerSequence_;
    std::uint32_t peerSeen_ = 0;
    std::uint16_t echo_ = 0;
    std::optional<std::uint32_t> echoHeardAt_;
    // What the peer last said of this side's datagrams.
    std::uint8_t peerHeard_ = HEARD_SPAN;
    std::size_t level_ = 0;
    std::uint32_t lastChange_ = 0;
    std::uint32_t calmSince_ = 0;
};
