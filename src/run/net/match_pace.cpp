// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later
#include "run/net/match_pace.h"

#include <algorithm>

#include "run/net/handshake.h"

MatchPace::MatchPace(bool automatic, int fps, bool waitsForComeback)
    : automatic_(automatic),
      fps_(fps),
      waitsForComeback_(waitsForComeback),
      periodMs_(fps > 0 ? 1000.0 / fps : 0.0) {}

std::optional<std::uint32_t> MatchPace::heard(std::uint32_t nowMs) {
    // Taken before lastHeard_ is overwritten; for the first datagram it counts from the match's
    // beginning.
    const std::uint32_t silence = nowMs - lastHeard_;
    lastHeard_ = nowMs;
    if (silence >= SILENCE_NAMED_MS && !sampling_) return silence;
    return std::nullopt;
}

MatchVerdict MatchPace::verdict(const RollbackSession& session, std::uint32_t nowMs,
                                bool peerGone) {
    const MatchStatus status = session.status();
    // Set once, at the first update that finds the session stopped, so later calls measure the
    // linger from there.
    if (status != MatchStatus::Running && !stoppedAt_) stoppedAt_ = nowMs;
    switch (status) {
        case MatchStatus::Ended:
            return session.peerHasEverything() || peerGone || nowMs - *stoppedAt_ > END_LINGER_MS
                       ? MatchVerdict::Ended
                       : MatchVerdict::GoOn;
        case MatchStatus::Desync:
            return peerGone || nowMs - *stoppedAt_ > STOP_LINGER_MS ? MatchVerdict::Desync
                                                                    : MatchVerdict::GoOn;
        case MatchStatus::PeerQuit: return MatchVerdict::PeerQuit;
        case MatchStatus::Running: break;
    }
    // Looked at only while the session runs: a peer that closes after the game's end gives Ended
    // above, not PeerLost.
    if (peerGone) return MatchVerdict::PeerLost;
    if (!lostBySilence(nowMs)) return MatchVerdict::GoOn;
    return waitsForComeback_ ? MatchVerdict::PeerSilent : MatchVerdict::PeerLost;
}

void MatchPace::chooseDelay(RollbackSession& session, std::uint32_t nowMs) {
    if (!automatic_) return;
    const std::optional<std::uint32_t> rtt = session.link().roundTripMs();
    const std::uint32_t wanted = rtt ? inputDelayFor(*rtt, fps_) : 0;
    session.askInputDelay(wanted);
    const std::uint32_t target = std::max(wanted, session.peerInputDelay());
    // The larger wish wins: with 3 in play, wishes of 2 and 4 give 4 at once. A target equal to
    // the delay in play also lands here and cancels a wait to go lower.
    if (target >= session.inputDelay()) {
        lowering_ = false;
        session.setInputDelay(target);
    } else if (!lowering_) {
        lowering_ = true;
        lowerSince_ = nowMs;
    } else if (nowMs - lowerSince_ > DELAY_DOWN_WAIT_MS) {
        // Takes the target of this call, which may differ from the one that began the wait.
        session.setInputDelay(target);
    }
}

bool MatchPace::endSampling(RollbackSession& session, std::uint32_t nowMs) {
    if (!sampling_) return false;
    // A fixed delay needs no samples, so its first call ends the wait.
    if (automatic_ && session.link().samples() < SAMPLES_TO_START && nowMs <= SAMPLING_WAIT_MS)
        return false;
    sampling_ = false;
    session.settleInputDelay();
    return true;
}

void MatchPace::frameTaken(const RollbackSession& session, std::uint32_t nowMs) {
    nextFrameMs_ += periodMs_ * session.paceFactor();
    // Adding the period to the due time, not to now, lets short delays be caught up. Due at 1000
    // and taken at 1400, the next frame would be owed from before 1150, so the debt is dropped and
    // it is due at 1400.
    if (nextFrameMs_ < static_cast<double>(nowMs) - 250.0) nextFrameMs_ = nowMs;
}
