// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "run/net/rollback.h"

#include <algorithm>

#include "run/net/key_sets.h"

namespace {

// Player 1's bytes first, then player 2's, as one keyboard would have sent
// them had both players been at it. Of each side's bytes only its own
// player's bindings are taken: a peer presses no key of the other player,
// nor any other key, whatever its program sends. Both sides filter both
// players alike, so they still play the same frames.
struct Merged {
    std::array<std::uint8_t, 2 * MAX_FRAME_BYTES> bytes{};
    std::size_t count = 0;
    bool leftButton = false;
};

Merged merge(const FrameInput& first, const FrameInput& second) {
    Merged merged;
    int player = 1;
    for (const FrameInput* input : {&first, &second}) {
        merged.count += keepPlayerKeys(player++, input->bytes.data(), input->count,
                                       merged.bytes.data() + merged.count);
        merged.leftButton = merged.leftButton || input->leftButton;
    }
    return merged;
}

}  // namespace

RollbackSession::RollbackSession(const RollbackConfig& config, RollbackGame& game)
    : config_(config),
      game_(game),
      snapshots_(game),
      // The frames the delay skips over carry no input from this side.
      local_(std::min(config.inputDelay, MAX_INPUT_DELAY)) {
    config_.inputDelay = std::min(config_.inputDelay, MAX_INPUT_DELAY);
    delay_ = delayTarget_ = delayAsked_ = config_.inputDelay;
}

void RollbackSession::setInputDelay(std::uint32_t delay) {
    delayTarget_ = std::min(delay, MAX_INPUT_DELAY);
}

void RollbackSession::settleInputDelay() {
    if (current_ != 0) return;
    while (delay_ < delayTarget_) {
        local_.add(FrameInput{});
        ++delay_;
    }
}

std::uint32_t RollbackSession::rewindToConfirmed() {
    // The window keeps the peer within ROLLBACK_WINDOW frames of the
    // confirmed one, so the snapshot before the frame after it is kept.
    if (confirmed_ < current_) {
        snapshots_.load(confirmed_ + 1);
        current_ = confirmed_;
    }
    return confirmed_;
}

void RollbackSession::rebase(std::uint32_t frame, std::uint64_t token, bool keepOwnInput,
                             std::uint32_t delay) {
    config_.token = token;
    current_ = confirmed_ = remoteAck_ = frame;
    if (!keepOwnInput) {
        delay_ = delayTarget_ = delayAsked_ = std::min(delay, MAX_INPUT_DELAY);
        local_ = InputQueue(frame + delay_);
        pending_ = PendingInput{};
    } else if (local_.latest() > frame + delay_) {
        PendingInput again;
        for (std::uint32_t f = frame + delay_ + 1; f <= local_.latest(); ++f) {
            const FrameInput& input = local_.at(f);
            again.give(input.bytes.data(), input.count, input.leftButton);
        }
        do {
            const FrameInput input = pending_.take();
            again.give(input.bytes.data(), input.count, input.leftButton);
        } while (pending_.waiting() > 0);
        pending_ = again;
        local_.dropAfter(frame + delay_);
    }
    // The peer's input after `frame` came from a process that is gone; the
    // one that comes back sends its own from frame + 1.
    remote_ = InputQueue(frame);
    timeSync_ = TimeSync{};
    checks_ = Checkpoints{};
    endedWith_.fill(false);
    meter_ = LinkMeter{};
    peerDelay_ = 0;
}

bool RollbackSession::peerHasEverything() const {
    // After the end, the peer must also have played up to it: a side that
    // left earlier would look lost to a peer still catching up.
    if (status_ == MatchStatus::Ended)
        return remoteAck_ >= statusFrame_ && timeSync_.peerFrame() >= statusFrame_;
    return remoteAck_ >= local_.latest();
}

double RollbackSession::framesAhead() const { return timeSync_.framesAhead(current_); }

bool RollbackSession::receive(const std::uint8_t* bytes, std::size_t size, std::uint32_t nowMs) {
    PacketType type{};
    const DecodeResult header = decodeHeader(bytes, size, config_.token, type);
    if (header != DecodeResult::Ok) {
        stats_.packets.count(header);
        return false;
    }
    if (type == PacketType::Stop) {
        StopPacket stopPacket;
        const DecodeResult result = decodeStop(bytes, size, config_.token, stopPacket);
        stats_.packets.count(result);
        if (result != DecodeResult::Ok) return false;
        if (status_ != MatchStatus::Running) return true;
        if (stopPacket.reason == StopReason::Desync)
            stop(MatchStatus::Desync, stopPacket.frame);
        else
            stop(MatchStatus::PeerQuit, stopPacket.frame);
        stoppedHere_ = false;
        return true;
    }
    // A peer playing by the rules names no frame beyond what it may have
    // played plus its delay, and leaves no gap after what it sent before.
    const std::uint32_t remoteLatest = remote_.latest();
    FrameWindow window;
    window.low = remoteLatest + 1 > MAX_ENTRIES ? remoteLatest + 1 - MAX_ENTRIES : 1;
    window.high = local_.latest() + ROLLBACK_WINDOW + MAX_INPUT_DELAY + 1;
    InputPacket& packet = incoming_;
    DecodeResult result = decodeInput(bytes, size, config_.token, window, packet);
    if (result == DecodeResult::Ok && packet.entryCount > 0 && packet.firstFrame > remoteLatest + 1)
        result = DecodeResult::OutsideWindow;
    if (result == DecodeResult::Ok &&
        (packet.ack > local_.latest() || packet.senderFrame > window.high))
        result = DecodeResult::Malformed;
    stats_.packets.count(result);
    if (result != DecodeResult::Ok) return false;

    remoteAck_ = std::max(remoteAck_, packet.ack);
    meter_.heard(packet, nowMs);
    peerDelay_ = packet.inputDelay;
    timeSync_.heard(packet.senderFrame, packet.advantage);
    for (std::uint32_t i = 0; i < packet.entryCount; ++i) {
        if (packet.firstFrame + i != remote_.latest() + 1) continue;  // known already
        remote_.arrived(packet.entries[i], current_);
    }
    if (packet.hasCheckpoint)
        noteCheck(checks_.received(packet.checkpoint), packet.checkpoint.frame);
    return true;
}

std::size_t RollbackSession::writePacket(std::uint8_t* out, std::uint32_t nowMs) {
    InputPacket& packet = outgoing_;
    meter_.stamp(packet, nowMs);
    packet.inputDelay = static_cast<std::uint8_t>(delayAsked_);
    packet.senderFrame = current_;
    packet.advantage = timeSync_.advantage(current_);
    packet.ack = remote_.latest();
    packet.hasCheckpoint = checks_.attach(packet.checkpoint);
    const std::uint32_t localLatest = local_.latest();
    std::uint32_t first = remoteAck_ + 1;
    if (localLatest >= MAX_ENTRIES && first < localLatest + 1 - MAX_ENTRIES)
        first = localLatest + 1 - MAX_ENTRIES;
    packet.firstFrame = first;
    packet.entryCount = 0;
    for (std::uint32_t frame = first; frame <= localLatest && packet.entryCount < MAX_ENTRIES;
         ++frame)
        packet.entries[packet.entryCount++] = local_.at(frame);
    return encodeInput(config_.token, packet, out);
}

std::size_t RollbackSession::writeStop(std::uint8_t* out) const {
    // An end both sides reach on their own, or a stop the peer sent, needs
    // no word from here.
    if (!stoppedHere_ || status_ == MatchStatus::Ended) return 0;
    StopPacket packet;
    packet.reason = status_ == MatchStatus::Desync ? StopReason::Desync : StopReason::Quit;
    packet.frame = statusFrame_;
    return encodeStop(config_.token, packet, out);
}

void RollbackSession::stop(MatchStatus status, std::uint32_t frame) {
    if (status_ != MatchStatus::Running) return;
    status_ = status;
    statusFrame_ = frame;
    stoppedHere_ = true;
}

void RollbackSession::noteCheck(CheckResult result, std::uint32_t frame) {
    if (result == CheckResult::Pending) return;
    ++stats_.checkpointsCompared;
    if (result == CheckResult::Differ) stop(MatchStatus::Desync, frame);
}

void RollbackSession::quit() { stop(MatchStatus::PeerQuit, current_); }

bool RollbackSession::canAdvance() const {
    if (status_ != MatchStatus::Running) return false;
    if (current_ > 0 && endedWith_[current_ % FRAME_RING]) return false;
    return current_ + 1 <= remote_.latest() + ROLLBACK_WINDOW;
}

void RollbackSession::play(std::uint32_t frame) {
    snapshots_.save(frame);
    const FrameInput& remote = remote_.takeForPlay(frame);
    const FrameInput& local = local_.at(frame);
    const Merged merged = config_.localPlayer == 1 ? merge(local, remote) : merge(remote, local);
    const bool goesOn = game_.play(frame, merged.bytes.data(), merged.count, merged.leftButton);
    endedWith_[frame % FRAME_RING] = !goesOn;
    ++stats_.framesPlayed;
    game_.played(frame);
    if (Checkpoints::due(frame)) game_.digest(checks_.digestOf(frame));
    if (frame <= remote_.latest() && frame == confirmed_ + 1) {
        game_.confirmed(frame, merged.bytes.data(), merged.count, merged.leftButton);
        confirmed_ = frame;
        noteCheck(checks_.confirmed(frame), frame);
        if (!goesOn) stop(MatchStatus::Ended, frame);
    }
}

void RollbackSession::update() {
    const std::uint32_t from = remote_.firstWrong();
    if (status_ == MatchStatus::Running && from != 0 && from <= current_) {
        const std::uint32_t to = current_;
        snapshots_.load(from);
        ++stats_.rollbacks;
        stats_.longestRollback = std::max(stats_.longestRollback, to - from + 1);
        for (std::uint32_t frame = from; frame <= to; ++frame) {
            play(frame);
            ++stats_.framesReplayed;
            current_ = frame;
            if (endedWith_[frame % FRAME_RING]) break;
        }
    }
    remote_.clearFirstWrong();
    confirm();
}

void RollbackSession::confirm() {
    // Frames played on a prediction that proved right: what they left is
    // what a play with both inputs would have left.
    while (status_ == MatchStatus::Running && confirmed_ < std::min(current_, remote_.latest())) {
        const std::uint32_t frame = confirmed_ + 1;
        const FrameInput& remote = remote_.at(frame);
        const FrameInput& local = local_.at(frame);
        const Merged merged =
            config_.localPlayer == 1 ? merge(local, remote) : merge(remote, local);
        game_.confirmed(frame, merged.bytes.data(), merged.count, merged.leftButton);
        confirmed_ = frame;
        noteCheck(checks_.confirmed(frame), frame);
        if (endedWith_[frame % FRAME_RING]) stop(MatchStatus::Ended, frame);
    }
}

void RollbackSession::advance(const std::uint8_t* bytes, std::size_t count, bool leftButton) {
    if (!canAdvance()) {
        ++stats_.waits;
        return;
    }
    // The input of a frame is what came since the last one; a burst longer
    // than a packet entry holds goes on in the next frames, in order.
    pending_.give(bytes, count, leftButton);
    if (delay_ < delayTarget_) {
        // The frame the grown delay skips over brings nothing from here.
        local_.add(FrameInput{});
        ++delay_;
    }
    if (delay_ > delayTarget_) {
        // This frame's input joins the next one's: the stream stays whole.
        --delay_;
    } else {
        local_.add(pending_.take());
    }
    update();
    if (!canAdvance()) return;
    ++current_;
    play(current_);
}
