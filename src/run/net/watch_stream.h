// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later
// What the host of a match sends its watchers, and what they answer: the
// confirmed input of both players, frame by frame from the first, never a
// frame played on a guess. A watcher plays those frames on its own copy of
// the game, so its game, its trace and its screen are the players'.
//
// A watcher greets the host on the match's own port with a hello of role
// Watch (handshake.h), proved with the watch code: a code the host derives
// from its join code and shows beside it, so that a watcher can never pass
// as the invited player. Then, on the reliable channel, the host sends
// (numbers little-endian, each message "DVNW" and a u8 kind):
//   1 WELCOME  u8 length + player 1's name, u8 length + player 2's name,
//              then DATA_FILE_COUNT digests of 32 bytes, one a data file
//              (dataFileDigests), so that a watcher on other data can name
//              the file
//   2 FRAMES   u32 first frame, u32 the host's latest frame (how far live
//              is), u16 count, then per frame u8 (bytes 0..WATCH_FRAME_BYTES
//              | 0x80 for the left button) and the bytes, as the game got them
//   3 END      u32 the last confirmed frame, u8 the host's exit code, u16
//              length + how the match ended, in the players' words
//   4 DROPPED  u16 length + why the host let this watcher go
// and on the unreliable channel the watcher says how far it has played:
//   5 PLAYED   u32 the last frame played
// which the host never waits for: it only bounds what it sends ahead and
// tells it when a watcher has fallen too far behind.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "run/data_files.h"

// Both players' bytes of one frame: each side gives at most MAX_FRAME_BYTES.
constexpr std::size_t WATCH_FRAME_BYTES = 48;
// The most frames one FRAMES message carries.
constexpr std::size_t WATCH_FRAMES_PER_MESSAGE = 1024;

enum class WatchKind : std::uint8_t { Welcome = 1, Frames = 2, End = 3, Dropped = 4, Played = 5 };

struct WatchFrame {
    std::uint8_t count = 0;
    bool leftButton = false;
    std::array<std::uint8_t, WATCH_FRAME_BYTES> bytes{};
};

struct WatchMessage {
    WatchKind kind = WatchKind::Welcome;
    std::string playerNames[2];                       // WELCOME
    std::array<DataDigest, DATA_FILE_COUNT> files{};  // WELCOME
    std::uint32_t first = 0;                          // FRAMES
    std::uint32_t live = 0;                           // FRAMES
    std::vector<WatchFrame> frames;                   // FRAMES
    std::uint32_t frame = 0;                          // END: last confirmed; PLAYED
    std::uint8_t exitCode = 0;                        // END
    std::string text;                                 // END, DROPPED
};

// Every confirmed frame of the match, from frame 1, kept compactly (one
// byte a frame without input) with where each frame begins: what a watcher
// that joins late catches up from.
class ConfirmedLog {
   public:
    // The next frame, in order; a frame out of order is not kept.
    void confirmed(std::uint32_t frame, const std::uint8_t* bytes, std::size_t count,
                   bool leftButton);
    std::uint32_t last() const { return static_cast<std::uint32_t>(starts_.size()); }
    // A FRAMES message of frames first.. (at most `most` and up to last()),
    // telling `live` as the host's latest frame: one of no frames when first
    // is last() + 1 or `most` is 0 (the host's keepalive); an empty vector
    // when first is 0 or beyond that.
    std::vector<std::uint8_t> frames(std::uint32_t first, std::size_t most,
                                     std::uint32_t live) const;
    std::size_t bytesHeld() const {
        return records_.capacity() + starts_.capacity() * sizeof(std::uint32_t);
    }

   private:
    std::vector<std::uint8_t> records_;
    std::vector<std::uint32_t> starts_;  // where frame f's record begins, at f - 1
};

std::vector<std::uint8_t> encodeWelcome(const std::string& player1, const std::string& player2,
                                        const std::array<DataDigest, DATA_FILE_COUNT>& files);
std::vector<std::uint8_t> encodeWatchEnd(std::uint32_t lastFrame, std::uint8_t exitCode,
                                         const std::string& text);
std::vector<std::uint8_t> encodeWatchDropped(const std::string& why);
std::vector<std::uint8_t> encodePlayed(std::uint32_t frame);
// False for anything but one whole, well-formed message.
bool decodeWatchMessage(const std::uint8_t* bytes, std::size_t size, WatchMessage& out);

// What a watcher may be sent beyond what it has played: its share of the
// host's memory and of the link, whoever it is.
constexpr std::uint32_t WATCH_FRAMES_AHEAD = 2048;
// A watcher that has caught up (come within WATCH_CAUGHT_UP frames of the
// match) and then falls more than WATCH_FRAMES_BEHIND behind (10 s at 70
// frames a second) is let go; so is one that has not caught up
// WATCH_CATCH_UP_MS after it came, and one silent for WATCH_SILENCE_MS, the
// players' grace time. After the match's end, only silence lets one go.
constexpr std::uint32_t WATCH_FRAMES_BEHIND = 700;
constexpr std::uint32_t WATCH_CAUGHT_UP = 70;
constexpr std::uint64_t WATCH_CATCH_UP_MS = 30'000;
constexpr std::uint64_t WATCH_SILENCE_MS = 5'000;
// A following watcher is sent its frames a few at a time: fewer, larger
// messages, for a delay it never notices.
constexpr std::uint32_t WATCH_BATCH_FRAMES = 4;
constexpr std::uint64_t WATCH_BATCH_MS = 50;

// How far one watcher is, on the host's clock (milliseconds from any
// origin; nothing here reads a clock).
struct WatcherPace {
    std::uint32_t sent = 0;    // the last frame sent
    std::uint32_t played = 0;  // the last frame it says it played, at most `sent`
    bool caughtUp = false;
    std::uint64_t joinedMs = 0;
    std::uint64_t heardMs = 0;
    std::uint64_t sentMs = 0;
};

enum class WatcherVerdict : std::uint8_t { Keep, Silent, FellBehind, NeverCaughtUp };

// Whether the host keeps the watcher, `last` being the last confirmed
// frame; marks it caught up once it is.
WatcherVerdict judgeWatcher(WatcherPace& pace, std::uint32_t last, std::uint64_t nowMs, bool ended);
// What the watcher is told when it is let go.
const char* verdictText(WatcherVerdict verdict);
// How many frames, from pace.sent + 1, to send it now: none until a batch
// is full or has waited long enough (at the end, at once), and never more
// than WATCH_FRAMES_AHEAD beyond what it has played.
std::uint32_t watchFramesDue(const WatcherPace& pace, std::uint32_t last, std::uint64_t nowMs,
                             bool ended);

// The watch code of a join code, in the join code's alphabet and form.
std::string watchCodeFor(const std::string& joinCode);

// "the data file levels.bmp differs from the host's" for each file whose
// digest differs; empty when none does.
std::vector<std::string> dataFileDifferences(const std::array<DataDigest, DATA_FILE_COUNT>& mine,
                                             const std::array<DataDigest, DATA_FILE_COUNT>& theirs);
