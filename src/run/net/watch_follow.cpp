// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later
#include "run/net/watch_follow.h"

#include <algorithm>
#include <cstdio>

#include "run/options.h"

// Queues the host's confirmed frames and paces their playing. take() fills the queue; each turn
// then asks due() for a count, calls next() that many times and ends with ran(), which sets when
// the next frame is due. With fps 0 the period is zero, so a waiting frame is due at once.
WatchFollower::WatchFollower(int fps, std::int64_t nowNs)
    : periodNs_(fps > 0 ? 1'000'000'000LL / fps : 0),
      nextFrameNs_(nowNs),
      nextPlayedNs_(nowNs),
      heardNs_(nowNs) {}

bool WatchFollower::take(const std::uint8_t* bytes, std::size_t size, std::int64_t nowNs) {
    WatchMessage message;
    if (!decodeWatchMessage(bytes, size, message)) return false;
    heardNs_ = nowNs;
    switch (message.kind) {
        case WatchKind::Welcome: welcome_ = std::move(message); break;
        case WatchKind::Frames:
            // Updated before the order check, so a message whose frames are refused still tells
            // how far live is; max keeps it from going back.
            live_ = std::max(live_, message.live);
            // A gap or a repeat adds nothing, yet the message still counts as heard. One of no
            // frames passes and leaves received_ as it was.
            if (message.first != received_ + 1) break;
            waiting_.insert(waiting_.end(), message.frames.begin(), message.frames.end());
            received_ += static_cast<std::uint32_t>(message.frames.size());
            break;
        case WatchKind::End: end_ = std::move(message); break;
        case WatchKind::Dropped: dropped_ = message.text; break;
        default: break;
    }
    return true;
}

std::size_t WatchFollower::due(std::int64_t nowNs) const {
    if (waiting_.empty()) return 0;
    // With 40 waiting, 36 are played now and 4 stay. catchingUp() needs more than 35, so the
    // subtraction cannot wrap.
    if (catchingUp()) return waiting_.size() - WATCH_EASY_FRAMES;
    return nowNs < nextFrameNs_ ? 0 : 1;
}

WatchFrame WatchFollower::next() {
    const WatchFrame frame = waiting_.front();
    waiting_.pop_front();
    ++played_;
    return frame;
}

void WatchFollower::ran(std::int64_t nowNs) {
    // A few waiting: 10 % faster until they are played. Never owed more
    // than a frame after a slow turn.
    const std::int64_t step = waiting_.size() > WATCH_EASY_FRAMES ? periodNs_ * 9 / 10 : periodNs_;
    // With a 10 ms period, a frame due at 100 ms but played at 150 ms puts the next at 140, not
    // 110, so a long pause is not made up frame by frame.
    nextFrameNs_ = std::max(nextFrameNs_ + step, nowNs - periodNs_);
}

bool WatchFollower::playedDue(std::int64_t nowNs) {
    if (nowNs < nextPlayedNs_) return false;
    // Counted from now, not from the missed time, so a late call brings no burst of reports.
    nextPlayedNs_ = nowNs + WATCH_PLAYED_EVERY_NS;
    return true;
}

std::string WatchFollower::statusLine(const std::string& player1Place) const {
    const std::uint32_t behind = live_ > played_ ? live_ - played_ : 0;
    char delay[48];
    std::snprintf(delay, sizeof delay, " / %.1f s behind live",
                  static_cast<double>(behind) / FRAMES_PER_SECOND);
    const std::string player2 = welcome_ ? welcome_->playerNames[1] : std::string("?");
    return "Watching P1 " + player1Place + " vs P2 " + player2 + delay;
}

std::vector<std::string> watchRefusals(const Hello& mine, const Hello& host,
                                       const std::array<DataDigest, DATA_FILE_COUNT>& mineFiles,
                                       const std::array<DataDigest, DATA_FILE_COUNT>& hostFiles) {
    std::vector<std::string> differences = helloMismatches(mine, host);
    if (mine.dataDigest != host.dataDigest) {
        // The files are named one by one from the WELCOME, in place of the
        // hello's one line for all of them.
        differences.clear();
        // With equal program versions, only the file lines are returned.
        if (mine.programVersion != host.programVersion) differences = helloMismatches(mine, host);
        for (const std::string& line : dataFileDifferences(mineFiles, hostFiles))
            differences.push_back(line);
    }
    return differences;
}
