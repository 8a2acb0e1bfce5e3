// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "run/net/input_queue.h"

#include <algorithm>

namespace {

// Rings indexed by frame modulo FRAME_RING hold the known inputs and those the plays took;
// arrived() compares the two to find where a replay must begin.
constexpr FrameInput NO_INPUT{};

}  // namespace

const FrameInput& InputQueue::at(std::uint32_t frame) const {
    // Past latest_ a slot may still hold the input of FRAME_RING frames earlier, so the ring must
    // not be read there.
    if (frame <= empty_ || frame > latest_) return NO_INPUT;
    return inputs_[frame % FRAME_RING];
}

void InputQueue::add(const FrameInput& input) {
    ++latest_;
    inputs_[latest_ % FRAME_RING] = input;
}

void InputQueue::dropAfter(std::uint32_t frame) { latest_ = std::clamp(frame, empty_, latest_); }

void InputQueue::arrived(const FrameInput& input, std::uint32_t playedUpTo) {
    add(input);
    const std::uint32_t frame = latest_;
    // If guesses for frames 10 and 12 were both wrong, 10 stays: 12 is not below it.
    if (frame <= playedUpTo && !(played_[frame % FRAME_RING] == input) &&
        (firstWrong_ == 0 || frame < firstWrong_))
        firstWrong_ = frame;
}

const FrameInput& InputQueue::takeForPlay(std::uint32_t frame) {
    FrameInput& played = played_[frame % FRAME_RING];
    played = at(frame);
    return played;
}

void PendingInput::give(const std::uint8_t* bytes, std::size_t count, bool leftButton) {
    for (std::size_t i = 0; i < count && count_ < bytes_.size(); ++i) bytes_[count_++] = bytes[i];
    leftButton_ = leftButton_ || leftButton;
}

FrameInput PendingInput::take() {
    FrameInput input;
    input.count = static_cast<std::uint8_t>(std::min(count_, MAX_FRAME_BYTES));
    std::copy_n(bytes_.begin(), input.count, input.bytes.begin());
    // Moves the remaining bytes to the front; std::copy allows this overlap because the
    // destination starts before the source.
    std::copy(bytes_.begin() + input.count, bytes_.begin() + count_, bytes_.begin());
    count_ -= input.count;
    input.leftButton = leftButton_;
    leftButton_ = false;
    return input;
}
