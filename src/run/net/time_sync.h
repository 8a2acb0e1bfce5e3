// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

// Time synchronisation of two sides, as GGPO's does it: each side tells the
// other how far it is ahead of the frame the other last reported (its frame
// advantage); the difference of the two views, halved, says which side runs
// ahead, and that side makes its frames a little longer until it is not. It
// slows a little instead of stalling when the window fills.
#pragma once

#include <cstdint>

class TimeSync {
   public:
    // What the peer said in a packet: its frame and its advantage, in
    // quarter frames. A packet older than one heard before changes nothing.
    void heard(std::uint32_t peerFrame, std::int16_t peerAdvantage);

    // The peer's own frame, as it last said.
    std::uint32_t peerFrame() const { return peerFrame_; }
    // This side's advantage at frame `current`, in quarter frames, for the
    // next packet.
    std::int16_t advantage(std::uint32_t current) const;
    // Frames this side is ahead at frame `current`, evened out by the
    // peer's own view: > 0 means this side should run a little slower.
    double framesAhead(std::uint32_t current) const;
    // How much longer than usual the next frame should be: an eighth longer
    // while a frame or more ahead.
    double paceFactor(std::uint32_t current) const {
        return framesAhead(current) >= 1.0 ? 1.125 : 1.0;
    }

   private:
    std::uint32_t peerFrame_ = 0;
    int peerAdvantage_ = 0;  // quarter frames
};
