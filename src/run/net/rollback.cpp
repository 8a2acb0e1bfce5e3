#include "run/net/rollback.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr FrameInput NO_INPUT{};

// Player 1's bytes first, then player 2's, as one keyboard would have sent
// them had both players been at it.
struct Merged {
    std::array<std::uint8_t, 2 * MAX_FRAME_BYTES> bytes{};
    std::size_t count = 0;
    bool leftButton = false;
};

Merged merge(const FrameInput& first, const FrameInput& second) {
    Merged merged;
    for (const FrameInput* input : {&first, &second}) {
        std::copy_n(input->bytes.begin(), input->count, merged.bytes.begin() + merged.count);
        merged.count += input->count;
        merged.leftButton = merged.leftButton || input->leftButton;
    }
    return merged;
}

}  // namespace

RollbackSession::RollbackSession(const RollbackConfig& config, RollbackGame& game)
    : config_(config), game_(game) {
    config_.inputDelay = std::min(config_.inputDelay, MAX_INPUT_DELAY);
    // The frames the delay skips over carry no input from this side.
    localLatest_ = config_.inputDelay;
}

bool RollbackSession::peerHasEverything() const {
    // After the end, the peer must also have played up to it: a side that
    // left earlier would look lost to a peer still catching up.
    if (status_ == MatchStatus::Ended)
        return remoteAck_ >= statusFrame_ && remoteFrame_ >= statusFrame_;
    return remoteAck_ >= localLatest_;
}

double RollbackSession::framesAhead() const {
    const double local = static_cast<double>(current_) - static_cast<double>(remoteFrame_);
    return (local - remoteAdvantage_ / 4.0) / 2.0;
}

void RollbackSession::receive(const std::uint8_t* bytes, std::size_t size) {
    PacketType type{};
    const DecodeResult header = decodeHeader(bytes, size, config_.token, type);
    if (header != DecodeResult::Ok) {
        stats_.packets.count(header);
        return;
    }
    if (type == PacketType::Stop) {
        StopPacket stopPacket;
        const DecodeResult result = decodeStop(bytes, size, config_.token, stopPacket);
        stats_.packets.count(result);
        if (result != DecodeResult::Ok || status_ != MatchStatus::Running) return;
        if (stopPacket.reason == StopReason::Desync)
            stop(MatchStatus::Desync, stopPacket.frame);
        else
            stop(MatchStatus::PeerQuit, stopPacket.frame);
        stoppedHere_ = false;
        return;
    }
    // A peer playing by the rules names no frame beyond what it may have
    // played plus its delay, and leaves no gap after what it sent before.
    FrameWindow window;
    window.low = remoteLatest_ + 1 > MAX_ENTRIES ? remoteLatest_ + 1 - MAX_ENTRIES : 1;
    window.high = localLatest_ + ROLLBACK_WINDOW + MAX_INPUT_DELAY + 1;
    static InputPacket packet;  // large; one is enough, and the session is single-threaded
    DecodeResult result = decodeInput(bytes, size, config_.token, window, packet);
    if (result == DecodeResult::Ok && packet.entryCount > 0 &&
        packet.firstFrame > remoteLatest_ + 1)
        result = DecodeResult::OutsideWindow;
    if (result == DecodeResult::Ok &&
        (packet.ack > localLatest_ || packet.senderFrame > window.high))
        result = DecodeResult::Malformed;
    stats_.packets.count(result);
    if (result != DecodeResult::Ok) return;

    remoteAck_ = std::max(remoteAck_, packet.ack);
    if (packet.senderFrame >= remoteFrame_) {
        remoteFrame_ = packet.senderFrame;
        remoteAdvantage_ = packet.advantage;
    }
    for (std::uint32_t i = 0; i < packet.entryCount; ++i) {
        const std::uint32_t frame = packet.firstFrame + i;
        if (frame != remoteLatest_ + 1) continue;  // known already
        const FrameInput& input = packet.entries[i];
        remote_[frame % RING] = input;
        remoteLatest_ = frame;
        if (frame <= current_ && !(usedRemote_[frame % RING] == input) &&
            (firstWrong_ == 0 || frame < firstWrong_))
            firstWrong_ = frame;
    }
    if (packet.hasCheckpoint && packet.checkpoint.frame % CHECKPOINT_INTERVAL == 0 &&
        packet.checkpoint.frame > 0) {
        const Checkpoint& theirs = packet.checkpoint;
        Checkpoint& slot = remoteChecks_[(theirs.frame / CHECKPOINT_INTERVAL) % CHECK_RING];
        if (slot.frame != theirs.frame) {  // each checkpoint comes in several packets
            slot = theirs;
            compare(localChecks_[(theirs.frame / CHECKPOINT_INTERVAL) % CHECK_RING], theirs);
        }
    }
}

std::size_t RollbackSession::writePacket(std::uint8_t* out) {
    static InputPacket packet;
    packet.senderFrame = current_;
    const double advantage =
        (static_cast<double>(current_) - static_cast<double>(remoteFrame_)) * 4.0;
    packet.advantage = static_cast<std::int16_t>(std::clamp(advantage, -32000.0, 32000.0));
    packet.ack = remoteLatest_;
    // A checkpoint rides on every fourth packet: often enough to get through
    // a lossy link within its interval, rare enough to keep the rate low.
    packet.hasCheckpoint = haveCheck_ && packetsWritten_++ % 4 == 0;
    packet.checkpoint = latestCheck_;
    std::uint32_t first = remoteAck_ + 1;
    if (localLatest_ >= MAX_ENTRIES && first < localLatest_ + 1 - MAX_ENTRIES)
        first = localLatest_ + 1 - MAX_ENTRIES;
    packet.firstFrame = first;
    packet.entryCount = 0;
    for (std::uint32_t frame = first; frame <= localLatest_ && packet.entryCount < MAX_ENTRIES;
         ++frame)
        packet.entries[packet.entryCount++] =
            frame > config_.inputDelay ? local_[frame % RING] : NO_INPUT;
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

void RollbackSession::quit() { stop(MatchStatus::PeerQuit, current_); }

bool RollbackSession::canAdvance() const {
    if (status_ != MatchStatus::Running) return false;
    if (current_ > 0 && endedWith_[current_ % RING]) return false;
    return current_ + 1 <= remoteLatest_ + ROLLBACK_WINDOW;
}

void RollbackSession::play(std::uint32_t frame) {
    game_.save(frame % SNAPSHOT_SLOTS);
    const FrameInput& remote = frame <= remoteLatest_ ? remote_[frame % RING] : NO_INPUT;
    const FrameInput& local = frame > config_.inputDelay ? local_[frame % RING] : NO_INPUT;
    usedRemote_[frame % RING] = remote;
    const Merged merged = config_.localPlayer == 1 ? merge(local, remote) : merge(remote, local);
    const bool goesOn = game_.play(frame, merged.bytes.data(), merged.count, merged.leftButton);
    endedWith_[frame % RING] = !goesOn;
    ++stats_.framesPlayed;
    game_.played(frame);
    if (frame % CHECKPOINT_INTERVAL == 0) game_.digest(digests_[frame % RING]);
    if (frame <= remoteLatest_ && frame == confirmed_ + 1) {
        game_.confirmed(frame, merged.bytes.data(), merged.count, merged.leftButton);
        confirmed_ = frame;
        if (frame % CHECKPOINT_INTERVAL == 0) checkpointReady({frame, digests_[frame % RING]});
        if (!goesOn) stop(MatchStatus::Ended, frame);
    }
}

void RollbackSession::update() {
    if (status_ == MatchStatus::Running && firstWrong_ != 0 && firstWrong_ <= current_) {
        const std::uint32_t from = firstWrong_;
        const std::uint32_t to = current_;
        game_.load(from % SNAPSHOT_SLOTS);
        ++stats_.rollbacks;
        stats_.longestRollback = std::max(stats_.longestRollback, to - from + 1);
        for (std::uint32_t frame = from; frame <= to; ++frame) {
            play(frame);
            ++stats_.framesReplayed;
            current_ = frame;
            if (endedWith_[frame % RING]) break;
        }
    }
    firstWrong_ = 0;
    confirm();
}

void RollbackSession::confirm() {
    // Frames played on a prediction that proved right: what they left is
    // what a play with both inputs would have left.
    while (status_ == MatchStatus::Running && confirmed_ < std::min(current_, remoteLatest_)) {
        const std::uint32_t frame = confirmed_ + 1;
        const FrameInput& remote = remote_[frame % RING];
        const FrameInput& local = frame > config_.inputDelay ? local_[frame % RING] : NO_INPUT;
        const Merged merged =
            config_.localPlayer == 1 ? merge(local, remote) : merge(remote, local);
        game_.confirmed(frame, merged.bytes.data(), merged.count, merged.leftButton);
        confirmed_ = frame;
        if (frame % CHECKPOINT_INTERVAL == 0) checkpointReady({frame, digests_[frame % RING]});
        if (endedWith_[frame % RING]) stop(MatchStatus::Ended, frame);
    }
}

void RollbackSession::advance(const std::uint8_t* bytes, std::size_t count, bool leftButton) {
    if (!canAdvance()) {
        ++stats_.waits;
        return;
    }
    for (std::size_t i = 0; i < count && pendingCount_ < pending_.size(); ++i)
        pending_[pendingCount_++] = bytes[i];
    pendingLeft_ = pendingLeft_ || leftButton;
    // The input of a frame is what came since the last one; a burst longer
    // than a packet entry holds goes on in the next frames, in order.
    FrameInput& input = local_[(localLatest_ + 1) % RING];
    input.count = static_cast<std::uint8_t>(std::min(pendingCount_, MAX_FRAME_BYTES));
    std::copy_n(pending_.begin(), input.count, input.bytes.begin());
    std::copy(pending_.begin() + input.count, pending_.begin() + pendingCount_, pending_.begin());
    pendingCount_ -= input.count;
    input.leftButton = pendingLeft_;
    pendingLeft_ = false;
    ++localLatest_;
    update();
    if (!canAdvance()) return;
    ++current_;
    play(current_);
}

void RollbackSession::checkpointReady(const Checkpoint& mine) {
    localChecks_[(mine.frame / CHECKPOINT_INTERVAL) % CHECK_RING] = mine;
    latestCheck_ = mine;
    haveCheck_ = true;
    compare(mine, remoteChecks_[(mine.frame / CHECKPOINT_INTERVAL) % CHECK_RING]);
}

void RollbackSession::compare(const Checkpoint& mine, const Checkpoint& theirs) {
    if (mine.frame == 0 || mine.frame != theirs.frame) return;
    ++stats_.checkpointsCompared;
    if (mine.digest != theirs.digest) stop(MatchStatus::Desync, mine.frame);
}
