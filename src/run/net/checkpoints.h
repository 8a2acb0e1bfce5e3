// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

// Desync detection: every CHECKPOINT_INTERVAL-th frame, once both inputs of
// it are known, the digest its play left is this side's checkpoint of that
// frame; the latest rides on the packets to the peer, and each checkpoint
// the peer sends is held against this side's of the same frame. The first
// frame whose two digests differ is where the two games parted.
#pragma once

#include <array>
#include <cstdint>

#include "run/net/input_queue.h"
#include "run/net/packet.h"

// A digest of the game goes to the peer for every frame that is a multiple of
// this, once both inputs of that frame are known.
constexpr std::uint32_t CHECKPOINT_INTERVAL = 8;

enum class CheckResult : std::uint8_t {
    Pending,  // nothing to compare yet
    Same,
    Differ,
};

class Checkpoints {
   public:
    // True for the frames whose digest is taken.
    static bool due(std::uint32_t frame) { return frame % CHECKPOINT_INTERVAL == 0; }
    // Where the digest of the play of `frame` (a due one) goes; a later
    // play of the same frame overwrites it.
    std::array<std::uint8_t, 8>& digestOf(std::uint32_t frame) {
        return digests_[frame % FRAME_RING];
    }

    // `frame` will not be played again: a due frame's digest becomes this
    // side's checkpoint, compared with the peer's if that came first.
    CheckResult confirmed(std::uint32_t frame);
    // A checkpoint from the peer's packet; each comes in several packets,
    // and is compared once, with this side's if it has it.
    CheckResult received(const Checkpoint& theirs);

    // The checkpoint for the next packet, when one rides on it: the latest,
    // on every fourth packet once there is one (often enough to get through
    // a lossy link within its interval, rare enough to keep the rate low).
    bool attach(Checkpoint& out);

    // For a desync report: this side's and the peer's checkpoint of `frame`
    // while the rings still hold it (else null), and the latest frame found
    // the same on both sides (null before the first).
    const Checkpoint* localOf(std::uint32_t frame) const;
    const Checkpoint* remoteOf(std::uint32_t frame) const;
    const Checkpoint* lastSame() const { return lastSame_.frame == 0 ? nullptr : &lastSame_; }

   private:
    static constexpr std::uint32_t RING = 16;
    static std::size_t slotOf(std::uint32_t frame) { return (frame / CHECKPOINT_INTERVAL) % RING; }
    static CheckResult compare(const Checkpoint& mine, const Checkpoint& theirs);
    CheckResult noted(CheckResult result, const Checkpoint& mine);

    std::array<std::array<std::uint8_t, 8>, FRAME_RING> digests_{};
    std::array<Checkpoint, RING> local_{};
    std::array<Checkpoint, RING> remote_{};
    Checkpoint latest_{};
    bool haveLatest_ = false;
    std::uint64_t packets_ = 0;
    Checkpoint lastSame_{};
};
