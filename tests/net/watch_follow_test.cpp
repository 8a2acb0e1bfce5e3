// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

// A watcher's decisions on its clock: what it keeps of the host's stream,
// how many frames it plays when (a run while catching up, then the match's
// pace), when it tells the host how far it is, and when it is done.
#include "run/net/watch_follow.h"

#include <gtest/gtest.h>

namespace {

constexpr std::int64_t MS = 1'000'000;
constexpr std::int64_t PERIOD = 1'000'000'000LL / 70;

// A log of `frames` frames, frame f holding the byte f % 256 on every
// tenth frame.
ConfirmedLog logOf(std::uint32_t frames) {
    ConfirmedLog log;
    for (std::uint32_t f = 1; f <= frames; ++f) {
        const auto byte = static_cast<std::uint8_t>(f % 256);
        log.confirmed(f, &byte, f % 10 == 0 ? 1 : 0, false);
    }
    return log;
}

bool takeVector(WatchFollower& follower, const std::vector<std::uint8_t>& bytes, std::int64_t now) {
    return follower.take(bytes.data(), bytes.size(), now);
}

TEST(WatchFollow, KeepsTheFramesInOrderAndTheHostsWordsAndRefusesAnythingElse) {
    const ConfirmedLog log = logOf(300);
    WatchFollower follower(70, 0);
    EXPECT_TRUE(takeVector(follower, encodeWelcome("h", "joiner", {}), 1));
    ASSERT_TRUE(follower.welcome());
    EXPECT_EQ(follower.welcome()->playerNames[1], "joiner");
    EXPECT_TRUE(takeVector(follower, log.frames(1, 100, 300), 2));
    // Not the next frames: the live frame is taken, the frames are not.
    EXPECT_TRUE(takeVector(follower, log.frames(150, 10, 310), 3));
    EXPECT_TRUE(takeVector(follower, log.frames(101, 200, 305), 4));
    const std::uint8_t garbage[] = {'D', 'V', 'N', 'W', 9};
    EXPECT_FALSE(follower.take(garbage, sizeof garbage, 20'000 * MS));
    EXPECT_EQ(follower.received(), 300U);
    EXPECT_EQ(follower.live(), 310U);
    for (std::uint32_t f = 1; f <= 300; ++f) {
        const WatchFrame frame = follower.next();
        ASSERT_EQ(frame.count, f % 10 == 0 ? 1 : 0) << f;
        if (frame.count == 1) {
            EXPECT_EQ(frame.bytes[0], f % 256) << f;
        }
    }
    EXPECT_EQ(follower.played(), 300U);
    // Silence is counted from the last message that decoded, never garbage.
    EXPECT_FALSE(follower.hostSilent(4 + WATCH_HOST_SILENCE_NS));
    EXPECT_TRUE(follower.hostSilent(5 + WATCH_HOST_SILENCE_NS));
    EXPECT_FALSE(follower.over(false));
    EXPECT_TRUE(takeVector(follower, encodeWatchEnd(300, 0, "the game ended with frame 300"), 6));
    EXPECT_FALSE(follower.hostSilent(100 + WATCH_HOST_SILENCE_NS));
    EXPECT_TRUE(follower.over(false));
    EXPECT_TRUE(takeVector(follower, encodeWatchDropped("nothing heard from it for 5 s"), 7));
    EXPECT_EQ(follower.dropped(), "nothing heard from it for 5 s");
}

TEST(WatchFollow, CatchesUpInOneRunThenFollowsAtTheMatchsPace) {
    const ConfirmedLog log = logOf(1000);
    WatchFollower follower(70, 0);
    std::int64_t now = 0;
    EXPECT_EQ(follower.due(now), 0U);  // nothing yet
    takeVector(follower, log.frames(1, 900, 900), now);
    ASSERT_TRUE(follower.catchingUp());
    EXPECT_EQ(follower.due(now), 900 - WATCH_EASY_FRAMES);
    for (std::size_t i = 0; i < 900 - WATCH_EASY_FRAMES; ++i) follower.next();
    follower.ran(now);
    EXPECT_FALSE(follower.catchingUp());
    // The few left and the ones that come play one a turn, each due a
    // frame's time after the last; a little sooner while more than a few
    // wait.
    takeVector(follower, log.frames(901, 3, 903), now);
    EXPECT_EQ(follower.waiting(), 7U);
    std::vector<std::int64_t> playedAt;
    for (std::int64_t t = now; t < now + 200 * MS && follower.waiting() > 0; t += MS) {
        const std::size_t due = follower.due(t);
        ASSERT_LE(due, 1U);
        if (due == 0) continue;
        follower.next();
        playedAt.push_back(t);
        follower.ran(t);
    }
    ASSERT_EQ(playedAt.size(), 7U);
    for (std::size_t i = 1; i < playedAt.size(); ++i) {
        const std::int64_t gap = playedAt[i] - playedAt[i - 1];
        // 6, 5, 4 ... wait once frame i - 1 is played: 0.9 of a period
        // to the next while more than 4 do, one period after.
        const std::int64_t expected = 7 - i > WATCH_EASY_FRAMES ? PERIOD * 9 / 10 : PERIOD;
        EXPECT_NEAR(static_cast<double>(gap), static_cast<double>(expected), MS) << i;
    }
    EXPECT_EQ(follower.played(), 903U);
    // A slow turn (half a second) owes a frame or two more at once, not a
    // burst of the 35 its time would hold.
    takeVector(follower, log.frames(904, 10, 913), now);
    const std::int64_t late = playedAt.back() + 500 * MS;
    int atOnce = 0;
    for (std::int64_t t = late; follower.due(t) == 1 && atOnce < 10; t += MS / 10) {
        follower.next();
        follower.ran(t);
        ++atOnce;
    }
    EXPECT_GE(atOnce, 1);
    EXPECT_LE(atOnce, 3);
}

TEST(WatchFollow, HeadlessPlaysAsTheFramesComeAndTellsTheHostEvery50Ms) {
    const ConfirmedLog log = logOf(10);
    WatchFollower follower(0, 0);
    takeVector(follower, log.frames(1, 3, 3), 0);
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(follower.due(0), 1U);
        follower.next();
        follower.ran(0);
    }
    EXPECT_EQ(follower.due(0), 0U);
    EXPECT_TRUE(follower.playedDue(0));
    EXPECT_FALSE(follower.playedDue(WATCH_PLAYED_EVERY_NS - 1));
    EXPECT_TRUE(follower.playedDue(WATCH_PLAYED_EVERY_NS));
    // The game ending first ends the watching once the host's end comes,
    // whatever frame it names.
    takeVector(follower, encodeWatchEnd(10, 0, "x"), 1);
    EXPECT_FALSE(follower.over(false));
    EXPECT_TRUE(follower.over(true));
}

TEST(WatchFollow, TheStatusLineNamesBothPlayersAndTheDelayAndRefusalsNameTheFiles) {
    const ConfirmedLog log = logOf(200);
    WatchFollower follower(70, 0);
    takeVector(follower, encodeWelcome("the host", "127.0.0.1:5000", {}), 0);
    takeVector(follower, log.frames(1, 200, 200), 0);
    for (int i = 0; i < 60; ++i) follower.next();
    EXPECT_EQ(follower.statusLine("online"),
              "Watching P1 online vs P2 127.0.0.1:5000 / 2.0 s behind live");

    Hello mine;
    mine.programVersion = "1";
    Hello host = mine;
    std::array<DataDigest, DATA_FILE_COUNT> files{};
    EXPECT_TRUE(watchRefusals(mine, host, files, files).empty());
    std::array<DataDigest, DATA_FILE_COUNT> other = files;
    other[DATA_FILE_COUNT - 1][0] = 1;
    host.dataDigest[0] = 1;
    const std::vector<std::string> refusals = watchRefusals(mine, host, files, other);
    ASSERT_EQ(refusals.size(), 1U);
    EXPECT_EQ(refusals[0], std::string("the data file ") + DATA_FILE_NAMES[DATA_FILE_COUNT - 1] +
                               " differs from the host's");
    host.programVersion = "2";
    const std::vector<std::string> both = watchRefusals(mine, host, files, other);
    ASSERT_FALSE(both.empty());
    EXPECT_EQ(both[0], "program version 1 here, 2 on the other side");
    EXPECT_EQ(both.back(), refusals[0]);
}

}  // namespace
