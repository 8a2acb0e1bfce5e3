// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later
// A watcher's side of the watch stream (watch_stream.h), with the clock
// handed in: what the host has sent so far, which frames to play now (all
// but a few at once while catching up, then one at the match's pace, a
// little faster while a few wait, so the delay behind live stays small),
// when to tell the host how far it has played, when the host has been
// silent too long, and when the match is over for this watcher. The
// desktop's watcher, whose loop blocks, and the page's, whose loop is the
// browser's, take the same decisions from it. Times are nanoseconds from
// any origin, the host's own clock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "run/net/handshake.h"
#include "run/net/watch_stream.h"

// More frames than this waiting: catching up, played in a run of all but
// WATCH_EASY_FRAMES of them.
constexpr std::size_t WATCH_CATCH_UP_FRAMES = 35;
constexpr std::size_t WATCH_EASY_FRAMES = 4;
// How often the host hears how far this watcher has played.
constexpr std::int64_t WATCH_PLAYED_EVERY_NS = 50'000'000;
// The host sends something every second while the match goes on; this long
// without a word, it is gone.
constexpr std::int64_t WATCH_HOST_SILENCE_NS = 10'000'000'000;
// After the game's last frame, how long to wait for the host's word of how
// the match ended.
constexpr std::int64_t WATCH_END_WAIT_NS = 3'000'000'000;

class WatchFollower {
   public:
    // `fps` the picture's pace once caught up; 0 plays every frame as it
    // comes (headless).
    WatchFollower(int fps, std::int64_t nowNs);

    // One message from the host; false (and nothing changes) for anything
    // that is not one. Frames out of order are not kept: the channel is in
    // order, so they are never the next ones.
    bool take(const std::uint8_t* bytes, std::size_t size, std::int64_t nowNs);

    const std::optional<WatchMessage>& welcome() const { return welcome_; }
    const std::optional<WatchMessage>& end() const { return end_; }
    const std::optional<std::string>& dropped() const { return dropped_; }

    // How many frames to play now: a run while catching up, one when the
    // next is due at the match's pace, else none.
    std::size_t due(std::int64_t nowNs) const;
    bool catchingUp() const { return waiting_.size() > WATCH_CATCH_UP_FRAMES; }
    // The next frame to play (only when one waits); it counts as played.
    WatchFrame next();
    // The turn that began at `nowNs` has played its run: when the next
    // frame is due.
    void ran(std::int64_t nowNs);

    // Whether the host is due a PLAYED now; if so, it counts as told.
    bool playedDue(std::int64_t nowNs);
    // Nothing from the host for WATCH_HOST_SILENCE_NS before its end.
    bool hostSilent(std::int64_t nowNs) const {
        return !end_ && nowNs - heardNs_ > WATCH_HOST_SILENCE_NS;
    }
    // The host's end has come and every frame of it is played (or the game
    // itself ended first).
    bool over(bool gameOver) const {
        return end_ && waiting_.empty() && (gameOver || played_ >= end_->frame);
    }

    std::uint32_t played() const { return played_; }
    std::uint32_t received() const { return received_; }
    std::uint32_t live() const { return live_; }
    std::size_t waiting() const { return waiting_.size(); }

    // "Watching P1 PLACE vs P2 NAME / 0.2 s behind live": player 1 named by
    // where this watcher reaches the host, player 2 as the host names it.
    // Short enough for the window's width.
    std::string statusLine(const std::string& player1Place) const;

   private:
    std::int64_t periodNs_;
    std::int64_t nextFrameNs_;
    std::int64_t nextPlayedNs_;
    std::int64_t heardNs_;
    std::optional<WatchMessage> welcome_;
    std::optional<WatchMessage> end_;
    std::optional<std::string> dropped_;
    std::deque<WatchFrame> waiting_;
    std::uint32_t received_ = 0;  // the last frame received
    std::uint32_t played_ = 0;
    std::uint32_t live_ = 0;
};

// Why a watcher and the host it greeted cannot watch together, one line a
// difference, from the host's hello and its WELCOME's file digests: the
// program versions, and each data file that differs by name. Empty when
// they match.
std::vector<std::string> watchRefusals(const Hello& mine, const Hello& host,
                                       const std::array<DataDigest, DATA_FILE_COUNT>& mineFiles,
                                       const std::array<DataDigest, DATA_FILE_COUNT>& hostFiles);
