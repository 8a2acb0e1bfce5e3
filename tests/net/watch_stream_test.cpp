// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

// The stream a host sends its watchers: the confirmed frames as the log
// keeps them come back from the messages exactly, in bounded pieces, and
// what is not a whole message is refused.
#include "run/net/watch_stream.h"

#include <gtest/gtest.h>

#include "run/join_code.h"

namespace {

struct Input {
    std::vector<std::uint8_t> bytes;
    bool left = false;
};

// Frame f's input: none on most frames, some bytes now and then, the left
// button once.
Input inputOf(std::uint32_t frame) {
    Input input;
    if (frame % 7 == 0)
        for (std::uint32_t i = 0; i < frame % 5 + 1; ++i)
            input.bytes.push_back(static_cast<std::uint8_t>(frame * 3 + i));
    if (frame == 2000) input.bytes.assign(WATCH_FRAME_BYTES, 0xE0);  // both sides' most
    input.left = frame == 2500;
    return input;
}

TEST(WatchStream, TheLogsFramesComeBackFromItsMessagesInPiecesOfBoundedSize) {
    ConfirmedLog log;
    for (std::uint32_t frame = 1; frame <= 2500; ++frame) {
        const Input input = inputOf(frame);
        log.confirmed(frame, input.bytes.data(), input.bytes.size(), input.left);
    }
    // Out of order, or too long: not kept.
    const std::uint8_t byte = 1;
    log.confirmed(2502, &byte, 1, false);
    log.confirmed(2500, &byte, 1, false);
    ASSERT_EQ(log.last(), 2500U);

    // From a late watcher's first frame to the end, as the host sends it.
    std::uint32_t next = 1;
    while (next <= log.last()) {
        const std::vector<std::uint8_t> bytes = log.frames(next, 5000, 2600);
        WatchMessage message;
        ASSERT_TRUE(decodeWatchMessage(bytes.data(), bytes.size(), message)) << next;
        ASSERT_EQ(message.kind, WatchKind::Frames);
        EXPECT_EQ(message.first, next);
        EXPECT_EQ(message.live, 2600U);
        ASSERT_FALSE(message.frames.empty());
        EXPECT_LE(message.frames.size(), WATCH_FRAMES_PER_MESSAGE);
        for (const WatchFrame& frame : message.frames) {
            const Input input = inputOf(next);
            EXPECT_EQ(
                std::vector<std::uint8_t>(frame.bytes.begin(), frame.bytes.begin() + frame.count),
                input.bytes)
                << next;
            EXPECT_EQ(frame.leftButton, input.left) << next;
            ++next;
        }
    }
    EXPECT_EQ(next, 2501U);
    // A piece asked for is no longer than asked.
    WatchMessage three;
    const auto bytes = log.frames(10, 3, 0);
    ASSERT_TRUE(decodeWatchMessage(bytes.data(), bytes.size(), three));
    EXPECT_EQ(three.frames.size(), 3U);
    // The keepalive: a message of no frames at the next frame; nothing
    // beyond it.
    WatchMessage keepalive;
    const auto alive = log.frames(2501, 10, 2600);
    ASSERT_TRUE(decodeWatchMessage(alive.data(), alive.size(), keepalive));
    EXPECT_TRUE(keepalive.frames.empty());
    EXPECT_TRUE(log.frames(2502, 10, 0).empty());
    EXPECT_TRUE(log.frames(0, 10, 0).empty());
}

TEST(WatchStream, MessagesRoundTripAndAnythingButAWholeOneIsRefused) {
    std::array<DataDigest, DATA_FILE_COUNT> files{};
    files[2][5] = 9;
    const std::vector<std::vector<std::uint8_t>> messages = {
        encodeWelcome("the host", "203.0.113.20:7698", files),
        encodeWatchEnd(812, 75, "the other player was lost (nothing heard for 5 s) at frame 812"),
        encodeWatchDropped("it fell more than 10 s behind the match"),
        encodePlayed(4321),
    };
    WatchMessage message;
    ASSERT_TRUE(decodeWatchMessage(messages[0].data(), messages[0].size(), message));
    EXPECT_EQ(message.kind, WatchKind::Welcome);
    EXPECT_EQ(message.playerNames[0], "the host");
    EXPECT_EQ(message.playerNames[1], "203.0.113.20:7698");
    EXPECT_EQ(message.files, files);
    ASSERT_TRUE(decodeWatchMessage(messages[1].data(), messages[1].size(), message));
    EXPECT_EQ(message.kind, WatchKind::End);
    EXPECT_EQ(message.frame, 812U);
    EXPECT_EQ(message.exitCode, 75);
    EXPECT_EQ(message.text, "the other player was lost (nothing heard for 5 s) at frame 812");
    ASSERT_TRUE(decodeWatchMessage(messages[2].data(), messages[2].size(), message));
    EXPECT_EQ(message.kind, WatchKind::Dropped);
    EXPECT_EQ(message.text, "it fell more than 10 s behind the match");
    ASSERT_TRUE(decodeWatchMessage(messages[3].data(), messages[3].size(), message));
    EXPECT_EQ(message.kind, WatchKind::Played);
    EXPECT_EQ(message.frame, 4321U);

    ConfirmedLog log;
    const std::uint8_t keys[2] = {0x1E, 0x9E};
    log.confirmed(1, keys, 2, true);
    std::vector<std::vector<std::uint8_t>> all = messages;
    all.push_back(log.frames(1, 1, 1));
    for (const auto& whole : all) {
        for (std::size_t size = 0; size < whole.size(); ++size)
            EXPECT_FALSE(decodeWatchMessage(whole.data(), size, message)) << size;
        auto longer = whole;
        longer.push_back(0);
        EXPECT_FALSE(decodeWatchMessage(longer.data(), longer.size(), message));
        auto otherMagic = whole;
        otherMagic[3] = 'H';
        EXPECT_FALSE(decodeWatchMessage(otherMagic.data(), otherMagic.size(), message));
    }
    // A control byte in a text the watcher shows.
    auto shown = encodeWatchDropped("behind\x1b[2J");
    EXPECT_FALSE(decodeWatchMessage(shown.data(), shown.size(), message));
    // A frame of more bytes than both players give.
    auto frames = log.frames(1, 1, 1);
    frames[4 + 1 + 4 + 4 + 2] = 0x80 | (WATCH_FRAME_BYTES + 1);
    EXPECT_FALSE(decodeWatchMessage(frames.data(), frames.size(), message));
}

TEST(WatchStream, TheWatchCodeIsACodeOfItsOwnAndDifferingFilesAreNamed) {
    const std::string code = watchCodeFor("7KQ2M-XR9TD");
    std::string normal;
    ASSERT_TRUE(normalJoinCode(code, normal));
    EXPECT_EQ(normal, code);
    EXPECT_NE(code, "7KQ2M-XR9TD");
    EXPECT_EQ(code, watchCodeFor("7KQ2M-XR9TD"));
    EXPECT_NE(code, watchCodeFor("7KQ2M-XR9TE"));

    std::array<DataDigest, DATA_FILE_COUNT> mine{};
    auto theirs = mine;
    EXPECT_TRUE(dataFileDifferences(mine, theirs).empty());
    theirs[2][0] = 1;
    EXPECT_EQ(dataFileDifferences(mine, theirs),
              std::vector<std::string>{"the data file levels.bmp differs from the host's"});
    theirs[0][31] = 1;
    EXPECT_EQ(dataFileDifferences(mine, theirs).size(), 2U);
}

// The host's rules for each watcher, on its clock: who is let go and why,
// and how much is sent when.
TEST(WatchStream, AWatcherIsLetGoOnlyWhenSilentOrTooFarBehindAndIsSentABoundedStretch) {
    struct Case {
        const char* name;
        WatcherPace pace;
        std::uint32_t last;
        std::uint64_t nowMs;
        bool ended;
        WatcherVerdict verdict;
    };
    // Joined at 1 s, heard from at 9 s (or when given), the match at frame
    // 5,000.
    const auto pace = [](std::uint32_t played, bool caughtUp, std::uint64_t heardMs = 9000) {
        WatcherPace p;
        p.sent = 5000;
        p.played = played;
        p.caughtUp = caughtUp;
        p.joinedMs = 1000;
        p.heardMs = heardMs;
        return p;
    };
    const Case cases[] = {
        {"following closely", pace(4990, true), 5000, 9100, false, WatcherVerdict::Keep},
        {"silent for 5 s exactly", pace(4990, true), 5000, 14000, false, WatcherVerdict::Keep},
        {"silent for longer", pace(4990, true), 5000, 14001, false, WatcherVerdict::Silent},
        {"silent after the end too", pace(4990, true), 5000, 14001, true, WatcherVerdict::Silent},
        {"heard a moment after the clock was read", pace(4990, true, 9101), 5000, 9100, false,
         WatcherVerdict::Keep},
        {"700 frames behind", pace(4300, true), 5000, 9100, false, WatcherVerdict::Keep},
        {"701 frames behind", pace(4299, true), 5000, 9100, false, WatcherVerdict::FellBehind},
        {"far behind, the match over", pace(100, true), 5000, 9100, true, WatcherVerdict::Keep},
        {"catching up, 30 s in", pace(100, false, 30900), 5000, 31000, false, WatcherVerdict::Keep},
        {"not caught up after 30 s", pace(100, false, 30900), 5000, 31001, false,
         WatcherVerdict::NeverCaughtUp},
        // Within 70 frames it counts as caught up, and is held to that.
        {"caught up at the last moment", pace(4930, false, 30900), 5000, 31001, false,
         WatcherVerdict::Keep},
    };
    for (const Case& c : cases) {
        WatcherPace p = c.pace;
        EXPECT_EQ(judgeWatcher(p, c.last, c.nowMs, c.ended), c.verdict) << c.name;
    }
    WatcherPace late = pace(4930, false);
    judgeWatcher(late, 5000, 9100, false);
    EXPECT_TRUE(late.caughtUp);
    late.played = 4200;
    EXPECT_EQ(judgeWatcher(late, 5000, 9100, false), WatcherVerdict::FellBehind);
    EXPECT_STREQ(verdictText(WatcherVerdict::FellBehind),
                 "it fell more than 10 s behind the match");

    // What is sent: a batch of 4, or fewer after 50 ms, or all at the end;
    // never more than 2,048 frames beyond what was played.
    WatcherPace sending;
    sending.sent = 100;
    sending.played = 100;
    sending.sentMs = 1000;
    EXPECT_EQ(watchFramesDue(sending, 100, 2000, false), 0U);
    EXPECT_EQ(watchFramesDue(sending, 103, 1049, false), 0U);
    EXPECT_EQ(watchFramesDue(sending, 103, 1050, false), 3U);
    EXPECT_EQ(watchFramesDue(sending, 103, 1001, true), 3U);
    EXPECT_EQ(watchFramesDue(sending, 104, 1001, false), 4U);
    EXPECT_EQ(watchFramesDue(sending, 9000, 1001, false), WATCH_FRAMES_AHEAD);
    sending.sent = 100 + WATCH_FRAMES_AHEAD;
    EXPECT_EQ(watchFramesDue(sending, 9000, 5000, true), 0U);
    sending.played = 150;
    EXPECT_EQ(watchFramesDue(sending, 9000, 5000, false), 50U);
}

}  // namespace
