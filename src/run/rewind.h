// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later
// The rewind of local play: a compact snapshot of the game after every
// frame shown, in a ring of REWIND_FRAMES (60 s at 70 frames a second);
// stepping back puts the game as the frame before left it, picture and all,
// and play goes on from wherever the stepping stopped. What the recording
// keeps of it is the session's (sessionRewoundTo): the frames rewound are
// cut from it.
//
// Memory: a compact snapshot of play is a few hundred bytes, so the ring
// takes about REWIND_FRAMES x 0.3 KB, 1.3 MB, and at most REWIND_BUDGET_BYTES:
// under a background with holes each snapshot holds backBuffer's 64,000
// bytes too, and the ring then keeps as many frames as the budget holds
// (1,000, 14 s, when 64 KB each).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "game/compact_snapshot.h"

constexpr std::size_t REWIND_FRAMES = 60 * 70 + 1;
constexpr std::size_t REWIND_BUDGET_BYTES = 64 * 1024 * 1024;

class RewindRing {
   public:
    // Takes the compact base from the game as it is (started, at `frame`).
    explicit RewindRing(std::uint64_t frame, std::size_t frames = REWIND_FRAMES);

    // Frame `frame` has been shown: keeps the game as it stands.
    void kept(std::uint64_t frame);
    // Puts the game as the frame before the one it stands at left it. False,
    // nothing changed, when the ring holds no earlier frame.
    bool stepBack();
    // Puts the game back as the frame it stands at left it, undoing what
    // came in since (input delivered while the rewind was held).
    void reload();
    // The frame the game stands at.
    std::uint64_t frame() const { return at_; }
    // The earliest frame a rewind can reach now.
    std::uint64_t oldest() const { return oldest_; }
    // The game was put back some other way (a quick load): the ring starts
    // again from the game as it stands at `frame`.
    void restart(std::uint64_t frame);
    // Bytes the kept snapshots take.
    std::size_t bytes() const;
    std::size_t capacity() const { return slots_.size(); }

   private:
    std::vector<CompactSnapshot> slots_;
    std::uint64_t oldest_ = 0;
    std::uint64_t at_ = 0;
    bool sized_ = false;
};
