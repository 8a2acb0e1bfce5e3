// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

// Rollback play of one match between two copies of the game: each side plays
// its own player's input at once (after a small, fixed input delay), takes
// the peer's input for a frame it has not heard of yet to be no bytes at all
// (on a byte stream that is "the same as last frame": keys held stay held,
// because make and break bytes only come on a change), and when the peer's
// real input for a past frame turns out to differ, puts the game back to the
// snapshot taken before that frame and plays forward to the present again,
// within the same call.
//
// The session does no I/O and reads no clock: it is handed packets, asked for
// packets, and told when to play a frame. So the same code runs over ENet,
// over a fake link in the tests, and in the benchmark.
//
// It joins small parts, each of which knows neither sockets nor the game:
// each side's inputs (input_queue.h), the snapshot ring (snapshot_ring.h),
// the time synchronisation (time_sync.h) and the checkpoints compared with
// the peer's (checkpoints.h). What is left here is the protocol: which
// packet to take, what to send, and when to play, replay and confirm.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "run/net/checkpoints.h"
#include "run/net/input_queue.h"
#include "run/net/link_meter.h"
#include "run/net/packet.h"
#include "run/net/snapshot_ring.h"
#include "run/net/time_sync.h"

// What the session plays the frames on: the real game (LiveGame), or a model
// of one in a test. Its snapshots and digest are those of SnapshotGame.
class RollbackGame : public SnapshotGame {
   public:
    // Plays one frame after delivering `count` keyboard bytes and, when
    // `leftButton`, the left mouse button alone. False when the game ended
    // with that frame.
    virtual bool play(std::uint32_t frame, const std::uint8_t* bytes, std::size_t count,
                      bool leftButton) = 0;
    // Every play of a frame ends here, the game as the frame left it.
    virtual void played(std::uint32_t frame) { (void)frame; }
    // Frame `frame` will not be played again: both inputs are real and the
    // play of it that stands had them. What a trace or a recording keeps.
    // Called in frame order, once a frame, perhaps some frames after it was
    // played (when the prediction proved right).
    virtual void confirmed(std::uint32_t frame, const std::uint8_t* bytes, std::size_t count,
                           bool leftButton) = 0;
};

struct RollbackConfig {
    int localPlayer = 1;  // 1: the host, 2: the joiner
    std::uint32_t inputDelay = 0;
    std::uint64_t token = 0;
};

enum class MatchStatus : std::uint8_t {
    Running,
    Ended,     // the left button ended the game in a frame both sides know
    Desync,    // the digests of a frame differ (found here or by the peer)
    PeerQuit,  // one side quit: this one (quit) or the peer (its STOP)
};

struct RollbackStats {
    std::uint64_t framesPlayed = 0;  // first plays and replays
    std::uint64_t rollbacks = 0;
    std::uint64_t framesReplayed = 0;
    std::uint32_t longestRollback = 0;
    std::uint64_t waits = 0;  // calls that found the window full
    std::uint64_t checkpointsCompared = 0;
    DropCounts packets;
};

class RollbackSession {
   public:
    RollbackSession(const RollbackConfig& config, RollbackGame& game);

    // Takes one datagram from the peer, arrived at `nowMs` (the caller's
    // clock; only the link figures use it); malformed, strange or stale
    // ones are counted and dropped. Touches no game state. True when it was
    // taken: only such a datagram shows that the peer is still there.
    bool receive(const std::uint8_t* bytes, std::size_t size, std::uint32_t nowMs = 0);

    // The INPUT packet to send at `nowMs`: every input the peer has not
    // confirmed.
    std::size_t writePacket(std::uint8_t* out, std::uint32_t nowMs = 0);
    // The STOP packet saying why this side stopped, once it has stopped on
    // its own (a desync it found, a quit); 0 when there is nothing to say.
    std::size_t writeStop(std::uint8_t* out) const;

    // Replays what a late input showed to be wrong and confirms what can be
    // confirmed. Call before every frame and while waiting.
    void update();

    // True when the next frame may be played: the match goes on, the game
    // has not ended, and the peer is not more than the window behind.
    bool canAdvance() const;

    // Plays the next frame. `bytes` are the keyboard bytes the local player
    // gave since the last call, `leftButton` whether its left button went
    // down; they are the input of the frame `inputDelay` frames later.
    void advance(const std::uint8_t* bytes, std::size_t count, bool leftButton);

    // Ends the match from this side (the player closed the window).
    void quit();

    // The input delay this side plays with from now on (at most
    // MAX_INPUT_DELAY), reached one frame at a time: each frame played while
    // it is short of it adds an empty frame of this side's input before the
    // next, and each frame while it is above it adds none (the input waits
    // for the next frame). The delay is only where this side's input lands
    // in its own stream, which the peer receives like any other input, so
    // the two sides need not agree on it, nor on when it changes, for their
    // games to agree.
    void setInputDelay(std::uint32_t delay);
    // Reaches the delay at once; only before the first frame.
    void settleInputDelay();
    std::uint32_t inputDelay() const { return delay_; }
    // The delay this side asks for, sent with every packet so that two sides
    // choosing on their own can both play with the larger of their wishes.
    void askInputDelay(std::uint32_t delay) { delayAsked_ = std::min(delay, MAX_INPUT_DELAY); }
    // The delay the peer asks for.
    std::uint32_t peerInputDelay() const { return peerDelay_; }
    const LinkMeter& link() const { return meter_; }

    // Puts the game back to the last confirmed frame (the last frame both
    // inputs of which are known) when later ones were played on a guess, and
    // makes it the current frame: what a side keeps of a match that ended
    // without both sides. Returns that frame.
    std::uint32_t rewindToConfirmed();

    // Goes on from `frame` with a peer that comes back knowing the match up
    // to it and nothing after: the match must be running and the game stand
    // as `frame` left it, the last confirmed one. The session's packets from
    // now on carry `token`; the peer's input, checkpoints and figures are
    // forgotten. This side's own input after `frame` is kept, to be sent
    // again, when `keepOwnInput` (the host): the frames' input up to its
    // delay past `frame` stays queued, and what it gave on frames played on
    // a guess past `frame` (rewound) is given again from the next frame on,
    // so that its input runs its delay ahead of the peer's however often
    // the peer comes back. A side that lost it (the joiner that came back)
    // has none until `delay` frames have passed, and plays with `delay`.
    void rebase(std::uint32_t frame, std::uint64_t token, bool keepOwnInput, std::uint32_t delay);

    MatchStatus status() const { return status_; }
    // The frame the game ended with, or the first frame whose digests differ.
    std::uint32_t statusFrame() const { return statusFrame_; }
    std::uint32_t currentFrame() const { return current_; }
    std::uint32_t confirmedFrame() const { return confirmed_; }
    // True once the peer holds every input of this side (after the end: up
    // to the end, and has played that far).
    bool peerHasEverything() const;
    // How many frames this side is ahead of the peer, halved and evened out
    // by each side's own view, as GGPO's time synchronisation does: > 0
    // means this side should run a little slower.
    double framesAhead() const;
    // How much longer than usual the host should make its next frame: an
    // eighth longer while a frame or more ahead, so the sides even out
    // without a stall.
    double paceFactor() const { return timeSync_.paceFactor(current_); }
    const RollbackStats& stats() const { return stats_; }
    // The checkpoints both sides sent, for a desync report.
    const Checkpoints& checkpoints() const { return checks_; }
    // True when this side found the difference (or quit), not the peer.
    bool stoppedHere() const { return stoppedHere_; }

   private:
    void play(std::uint32_t frame);
    void confirm();
    void noteCheck(CheckResult result, std::uint32_t frame);
    void stop(MatchStatus status, std::uint32_t frame);

    RollbackConfig config_;
    RollbackGame& game_;
    SnapshotRing snapshots_;
    InputQueue local_;
    InputQueue remote_;
    PendingInput pending_;
    TimeSync timeSync_;
    Checkpoints checks_;
    std::array<bool, FRAME_RING> endedWith_{};
    // The packets being read and written; large, so kept rather than made
    // on every call.
    InputPacket incoming_{};
    InputPacket outgoing_{};
    std::uint32_t current_ = 0;    // last frame played
    std::uint32_t confirmed_ = 0;  // last frame played with both inputs real
    std::uint32_t remoteAck_ = 0;  // last frame of local input the peer holds
    std::uint32_t delay_ = 0;
    std::uint32_t delayTarget_ = 0;
    std::uint32_t delayAsked_ = 0;
    std::uint32_t peerDelay_ = 0;
    LinkMeter meter_;
    MatchStatus status_ = MatchStatus::Running;
    std::uint32_t statusFrame_ = 0;
    bool stoppedHere_ = false;
    RollbackStats stats_;
};
