// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

// The clock's part of one side's match loop, with the clock handed in: when
// the first frame may start (a few round trips measured first), which input
// delay to play with, when the next frame is due, and when the match is
// over (the end lingers until the peer holds every input, a peer silent for
// the grace time is gone). A host whose loop blocks and one whose loop is
// the browser's event loop take the same decisions from it. Times are the
// host's milliseconds since the match began.
#pragma once

#include <cstdint>
#include <optional>

#include "run/net/rollback.h"

// A peer that has sent nothing this side could decode for this long is
// gone (docs/netplay.md's grace time); any silence shorter resumes.
constexpr std::uint32_t PEER_SILENCE_MS = 5000;
// A silence at least this long, that then ends, is named.
constexpr std::uint32_t SILENCE_NAMED_MS = 1000;
// Once the game has ended, how long this side keeps sending so the peer
// gets every input up to the end; after a desync, how long it goes on
// telling the peer why it stopped.
constexpr std::uint32_t END_LINGER_MS = 2000;
constexpr std::uint32_t STOP_LINGER_MS = 500;
// Before the first frame, with an automatic input delay: the round-trip
// samples to choose it from, and the longest wait for them.
constexpr std::uint64_t SAMPLES_TO_START = 8;
constexpr std::uint32_t SAMPLING_WAIT_MS = 3000;
// A lower automatic delay is taken only after it has held this long; a
// higher one at once.
constexpr std::uint32_t DELAY_DOWN_WAIT_MS = 3000;

enum class MatchVerdict : std::uint8_t {
    GoOn,
    Ended,     // the game ended and the peer has it (or the linger ran out)
    Desync,    // the games differ, and the peer has been told
    PeerQuit,  // the other player ended the match
    PeerLost,  // the connection closed, or nothing heard for the grace time
    // Only for a side that waits for comebacks: nothing heard for the grace
    // time, the connection still open. The side decides how long to wait.
    PeerSilent,
};

class MatchPace {
   public:
    // `automatic`: the input delay follows the round trip; else it is the
    // session's own. `fps` 0 runs unpaced. `waitsForComeback`: a silence
    // past the grace time is PeerSilent, not PeerLost.
    MatchPace(bool automatic, int fps, bool waitsForComeback = false);

    // The session took a datagram at `nowMs`. The silence it ends, when it
    // is one to name (the match had begun and it lasted SILENCE_NAMED_MS).
    std::optional<std::uint32_t> heard(std::uint32_t nowMs);

    // How the match stands after the session's update at `nowMs`;
    // `peerGone` when the transport knows the other end closed.
    MatchVerdict verdict(const RollbackSession& session, std::uint32_t nowMs, bool peerGone);
    // Whether the last PeerLost came from silence rather than the close.
    bool lostBySilence(std::uint32_t nowMs) const { return nowMs - lastHeard_ > PEER_SILENCE_MS; }

    bool frameDue(std::uint32_t nowMs) const { return nowMs >= nextFrameMs_; }
    // When the next frame is due, for a loop that sleeps until then.
    double nextFrameMs() const { return nextFrameMs_; }

    // Before each frame: asks for the delay this side's round trip calls
    // for and plays with the larger of the two sides' wishes, so both come
    // to the same delay; higher at once, lower once it has held a while.
    void chooseDelay(RollbackSession& session, std::uint32_t nowMs);

    // True while the first frame waits for round trips measured by the
    // session's own packets. endSampling is true on the call that ends the
    // wait (the delay is then settled).
    bool sampling() const { return sampling_; }
    bool endSampling(RollbackSession& session, std::uint32_t nowMs);

    // A loop turn is done: the next frame is a period on (longer while the
    // session is ahead), never owed for more than a quarter second.
    void frameTaken(const RollbackSession& session, std::uint32_t nowMs);

   private:
    bool automatic_;
    int fps_;
    bool waitsForComeback_;
    double periodMs_;
    double nextFrameMs_ = 0;
    std::uint32_t lastHeard_ = 0;
    std::optional<std::uint32_t> stoppedAt_;
    std::uint32_t lowerSince_ = 0;
    bool lowering_ = false;
    bool sampling_ = true;
};
