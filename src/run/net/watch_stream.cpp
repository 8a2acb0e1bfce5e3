// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later
#include "run/net/watch_stream.h"

#include <algorithm>
#include <cstring>

#include "core/bytes.h"
#include "run/digest.h"
#include "run/join_code.h"

namespace {

// Encodes and decodes the watch stream's messages and holds the host's rules for serving a
// watcher. ConfirmedLog keeps frames in the same record form a FRAMES message carries, so frames()
// copies a run of them unchanged and decodeWatchMessage unpacks them. Each encoder begins with
// head(), whose magic and kind the decoder checks before it reads the fields. watchFramesDue and
// judgeWatcher both work from one WatcherPace: the first limits what is sent, the second decides
// whether the watcher stays.
constexpr std::uint8_t WATCH_MAGIC[4] = {'D', 'V', 'N', 'W'};
// Shares a byte with the frame's byte count, which is at most 48 and so leaves the top bit free.
constexpr std::uint8_t LEFT_BIT = 0x80;
// The most a u8 length can state; a longer name is cut to fit.
constexpr std::size_t MAX_NAME = 255;
constexpr std::size_t MAX_TEXT = 4096;

void head(ByteWriter& writer, WatchKind kind) {
    writer.bytes(WATCH_MAGIC, sizeof WATCH_MAGIC);
    writer.u8(static_cast<std::uint8_t>(kind));
}

void shortText(ByteWriter& writer, const std::string& text) {
    const std::size_t length = std::min(text.size(), MAX_NAME);
    writer.u8(static_cast<std::uint8_t>(length));
    writer.bytes(text.data(), length);
}

void longText(ByteWriter& writer, const std::string& text) {
    const std::size_t length = std::min(text.size(), MAX_TEXT);
    writer.u16(static_cast<std::uint16_t>(length));
    writer.bytes(text.data(), length);
}

// Shown to the watcher: printable only.
bool readText(ByteReader& reader, std::size_t length, std::string& out) {
    out.resize(length);
    if (!reader.bytes(out.data(), length)) return false;
    return std::all_of(out.begin(), out.end(),
                       [](char c) { return c == '\n' || (c >= 0x20 && c <= 0x7E); });
}

}  // namespace

void ConfirmedLog::confirmed(std::uint32_t frame, const std::uint8_t* bytes, std::size_t count,
                             bool leftButton) {
    // Taking only the next frame keeps frame f at starts_[f - 1], which last() and frames() rely
    // on. The size limit keeps the count out of LEFT_BIT.
    if (frame != last() + 1 || count > WATCH_FRAME_BYTES) return;
    // Noted before the record is added. If frame 1 has no input and frame 2 has 3 bytes, they
    // start at 0 and 1, and frame 3 will start at 5.
    starts_.push_back(static_cast<std::uint32_t>(records_.size()));
    records_.push_back(static_cast<std::uint8_t>(count | (leftButton ? LEFT_BIT : 0)));
    records_.insert(records_.end(), bytes, bytes + count);
}

std::vector<std::uint8_t> ConfirmedLog::frames(std::uint32_t first, std::size_t most,
                                               std::uint32_t live) const {
    std::vector<std::uint8_t> out;
    // Also keeps last() + 1 - first below from wrapping.
    if (first == 0 || first > last() + 1) return out;
    // With last() 10, first 8 and most 100, count is 3; with first 11 it is 0, and begin and end
    // both fall at the end of the records.
    const std::size_t count =
        std::min({most, WATCH_FRAMES_PER_MESSAGE, std::size_t{last() + 1 - first}});
    const std::size_t begin = first <= last() ? starts_[first - 1] : records_.size();
    // A run ends where the frame after it begins, or at the end of the records when it reaches the
    // last frame. For first 8 and count 2 that is starts_[9], the start of frame 10.
    const std::size_t end =
        first - 1 + count < starts_.size() ? starts_[first - 1 + count] : records_.size();
    ByteWriter writer(out);
    head(writer, WatchKind::Frames);
    writer.u32(first);
    writer.u32(live);
    writer.u16(static_cast<std::uint16_t>(count));
    writer.bytes(records_.data() + begin, end - begin);
    return out;
}

std::vector<std::uint8_t> encodeWelcome(const std::string& player1, const std::string& player2,
                                        const std::array<DataDigest, DATA_FILE_COUNT>& files) {
    std::vector<std::uint8_t> out;
    ByteWriter writer(out);
    head(writer, WatchKind::Welcome);
    shortText(writer, player1);
    shortText(writer, player2);
    for (const DataDigest& digest : files) writer.bytes(digest.data(), digest.size());
    return out;
}

std::vector<std::uint8_t> encodeWatchEnd(std::uint32_t lastFrame, std::uint8_t exitCode,
                                         const std::string& text) {
    std::vector<std::uint8_t> out;
    ByteWriter writer(out);
    head(writer, WatchKind::End);
    writer.u32(lastFrame);
    writer.u8(exitCode);
    longText(writer, text);
    return out;
}

std::vector<std::uint8_t> encodeWatchDropped(const std::string& why) {
    std::vector<std::uint8_t> out;
    ByteWriter writer(out);
    head(writer, WatchKind::Dropped);
    longText(writer, why);
    return out;
}

std::vector<std::uint8_t> encodePlayed(std::uint32_t frame) {
    std::vector<std::uint8_t> out;
    ByteWriter writer(out);
    head(writer, WatchKind::Played);
    writer.u32(frame);
    return out;
}

// Fills `out` as it reads, so after false it may hold part of a message; the caller should use it
// only on true.
bool decodeWatchMessage(const std::uint8_t* bytes, std::size_t size, WatchMessage& out) {
    ByteReader reader(bytes, size);
    std::uint8_t magic[sizeof WATCH_MAGIC] = {};
    reader.bytes(magic, sizeof magic);
    const std::uint8_t kind = reader.u8();
    if (reader.failed() || std::memcmp(magic, WATCH_MAGIC, sizeof magic) != 0) return false;
    out.kind = static_cast<WatchKind>(kind);
    switch (out.kind) {
        case WatchKind::Welcome:
            for (std::string& name : out.playerNames)
                if (!readText(reader, reader.u8(), name)) return false;
            for (DataDigest& digest : out.files) reader.bytes(digest.data(), digest.size());
            break;
        case WatchKind::Frames: {
            out.first = reader.u32();
            out.live = reader.u32();
            const std::size_t count = reader.u16();
            // Checked before the resize, so a message cannot ask for more than 1024 frames' worth
            // of memory.
            if (reader.failed() || out.first == 0 || count > WATCH_FRAMES_PER_MESSAGE) return false;
            out.frames.resize(count);
            for (WatchFrame& frame : out.frames) {
                const std::uint8_t head = reader.u8();
                // A head of 0x83 means 3 bytes with the left button down. Seven bits can say up to
                // 127, so the count is checked against the 48-byte array before the bytes are read
                // into it.
                frame.count = head & ~LEFT_BIT;
                frame.leftButton = (head & LEFT_BIT) != 0;
                if (frame.count > WATCH_FRAME_BYTES ||
                    !reader.bytes(frame.bytes.data(), frame.count))
                    return false;
            }
            break;
        }
        case WatchKind::End:
            out.frame = reader.u32();
            out.exitCode = reader.u8();
            if (!readText(reader, reader.u16(), out.text)) return false;
            break;
        case WatchKind::Dropped:
            if (!readText(reader, reader.u16(), out.text)) return false;
            break;
        case WatchKind::Played: out.frame = reader.u32(); break;
        default: return false;
    }
    // Catches short reads not checked above, such as the digests or PLAYED's frame, and refuses
    // bytes left over after the message.
    return !reader.failed() && reader.atEnd();
}

WatcherVerdict judgeWatcher(WatcherPace& pace, std::uint32_t last, std::uint64_t nowMs,
                            bool ended) {
    // Once set it stays set: from then on the watcher is held to the 700-frame limit instead of
    // the 30 s one. With last 500, having played 430 is enough.
    if (!pace.caughtUp && pace.played + WATCH_CAUGHT_UP >= last) pace.caughtUp = true;
    // Heard after `nowMs` (a message taken once the clock was read) is not
    // silence.
    if (nowMs > pace.heardMs && nowMs - pace.heardMs > WATCH_SILENCE_MS)
        return WatcherVerdict::Silent;
    if (ended) return WatcherVerdict::Keep;
    if (pace.caughtUp && last - pace.played > WATCH_FRAMES_BEHIND)
        return WatcherVerdict::FellBehind;
    if (!pace.caughtUp && nowMs - pace.joinedMs > WATCH_CATCH_UP_MS)
        return WatcherVerdict::NeverCaughtUp;
    return WatcherVerdict::Keep;
}

const char* verdictText(WatcherVerdict verdict) {
    // The times are written out here, so they must be changed along with WATCH_SILENCE_MS,
    // WATCH_FRAMES_BEHIND and WATCH_CATCH_UP_MS.
    switch (verdict) {
        case WatcherVerdict::Silent: return "nothing heard from it for 5 s";
        case WatcherVerdict::FellBehind: return "it fell more than 10 s behind the match";
        case WatcherVerdict::NeverCaughtUp: return "it did not catch up with the match within 30 s";
        default: return "";
    }
}

std::uint32_t watchFramesDue(const WatcherPace& pace, std::uint32_t last, std::uint64_t nowMs,
                             bool ended) {
    if (pace.sent >= last) return 0;
    const std::uint32_t waiting = last - pace.sent;
    // Two frames waiting 20 ms after the last send are held back; at 50 ms, or once four wait,
    // they go.
    if (waiting < WATCH_BATCH_FRAMES && nowMs - pace.sentMs < WATCH_BATCH_MS && !ended) return 0;
    // A played frame beyond the last one sent counts as that one, so the subtraction cannot wrap.
    const std::uint32_t ahead = pace.sent - std::min(pace.played, pace.sent);
    // With sent 3000, played 1500 and last 4000, 1000 wait but only 2048 - 1500 = 548 may go. The
    // result can exceed what one FRAMES message holds, so pace.sent must move by the frames really
    // put in it.
    return ahead >= WATCH_FRAMES_AHEAD ? 0 : std::min(waiting, WATCH_FRAMES_AHEAD - ahead);
}

std::string watchCodeFor(const std::string& joinCode) {
    // Its own label: the watch code proves nothing the join code does, and
    // the join code cannot be had back from it.
    const std::string label = "dovu watch code";
    Sha256Sum sum;
    sha256({ByteSpan(reinterpret_cast<const std::uint8_t*>(label.data()), label.size()),
            ByteSpan(reinterpret_cast<const std::uint8_t*>(joinCode.data()), joinCode.size())},
           sum);
    std::string code;
    for (std::size_t i = 0; i < JOIN_CODE_LETTERS; ++i) {
        if (i == JOIN_CODE_LETTERS / 2) code += '-';
        // Each letter uses one digest byte, so a code can have no more letters than the digest has
        // bytes. As 256 is a multiple of 32, the remainder favours no letter; a byte of 71 picks
        // index 7.
        code += JOIN_CODE_ALPHABET[sum[i] % 32];
    }
    return code;
}

std::vector<std::string> dataFileDifferences(
    const std::array<DataDigest, DATA_FILE_COUNT>& mine,
    const std::array<DataDigest, DATA_FILE_COUNT>& theirs) {
    std::vector<std::string> lines;
    // The index alone ties a digest to its name, so both arrays must be in the order of
    // DATA_FILE_NAMES.
    for (std::size_t file = 0; file < DATA_FILE_COUNT; ++file)
        if (mine[file] != theirs[file])
            lines.push_back(std::string("the data file ") + DATA_FILE_NAMES[file] +
                            " differs from the host's");
    return lines;
}
