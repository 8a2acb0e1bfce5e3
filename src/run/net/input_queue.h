// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

// One side's input, frame by frame, as a rollback session holds it.
//
// InputQueue keeps the input of the last FRAME_RING frames of one side. A
// frame it has not heard of yet is predicted to bring no input at all: on a
// byte stream that is "the same as last frame", since keys held stay held
// and make and break bytes only come on a change. For the peer's side it
// also keeps what each play of a frame took, so that the real input, when
// it comes, shows the first frame that was played on a wrong guess.
//
// PendingInput gathers the keyboard bytes the local player gave between two
// frames; a burst longer than one frame may carry (MAX_FRAME_BYTES) goes on
// in the next frames, in order.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "run/net/packet.h"

// Frames of input, played inputs and digests a session remembers. Far more
// than the window, so that nothing the peer may still ask for is gone.
constexpr std::uint32_t FRAME_RING = 128;

class InputQueue {
   public:
    // Frames up to `emptyUpTo` carry no input (those an input delay skips);
    // the first added is the frame after it.
    explicit InputQueue(std::uint32_t emptyUpTo = 0) : empty_(emptyUpTo), latest_(emptyUpTo) {}

    // The last frame whose input is known; none is missing before it.
    std::uint32_t latest() const { return latest_; }
    // The input of `frame`: the known one, or the prediction (none).
    const FrameInput& at(std::uint32_t frame) const;

    // The input of the frame after latest().
    void add(const FrameInput& input);
    // Forgets the input of the frames after `frame` (not before the empty
    // ones): the next added is the frame after it.
    void dropAfter(std::uint32_t frame);
    // The real input of the frame after latest(), frames up to `playedUpTo`
    // having been played already: a play that took other input than this
    // makes that frame the first wrong one, unless an earlier one is.
    void arrived(const FrameInput& input, std::uint32_t playedUpTo);

    // The input a play of `frame` takes now, kept to compare with the real
    // input later.
    const FrameInput& takeForPlay(std::uint32_t frame);
    // The first frame played on a wrong prediction since the last clear;
    // 0 when none was.
    std::uint32_t firstWrong() const { return firstWrong_; }
    void clearFirstWrong() { firstWrong_ = 0; }

   private:
    std::uint32_t empty_;
    std::uint32_t latest_;
    std::uint32_t firstWrong_ = 0;
    std::array<FrameInput, FRAME_RING> inputs_{};
    std::array<FrameInput, FRAME_RING> played_{};  // what the last play of a frame took
};

class PendingInput {
   public:
    // Bytes and the left button the local player gave since the last take;
    // more than BYTES at once are dropped.
    void give(const std::uint8_t* bytes, std::size_t count, bool leftButton);
    // The input of the next frame: the oldest MAX_FRAME_BYTES bytes waiting,
    // and the left button if it went down since the last take.
    FrameInput take();
    std::size_t waiting() const { return count_; }

    static constexpr std::size_t BYTES = MAX_FRAME_BYTES * 4;

   private:
    std::array<std::uint8_t, BYTES> bytes_{};
    std::size_t count_ = 0;
    bool leftButton_ = false;
};
