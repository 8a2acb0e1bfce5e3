// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later
// The clock's part of the match loop, over two sessions handed each other's
// packets in memory at the times the test names.
#include "run/net/match_pace.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>

#include "run/net/rollback.h"

namespace {

// A game whose frames change nothing and which the left button ends.
class StillGame final : public RollbackGame {
   public:
    void save(std::size_t) override {}
    void load(std::size_t) override {}
    bool play(std::uint32_t, const std::uint8_t*, std::size_t, bool leftButton) override {
        return !leftButton;
    }
    void digest(std::array<std::uint8_t, 8>& out) override { out.fill(7); }
    void confirmed(std::uint32_t, const std::uint8_t*, std::size_t, bool) override {}
};

constexpr std::uint64_t TOKEN = 0x1234;

struct Pair {
    StillGame games[2];
    RollbackSession host{RollbackConfig{1, 0, TOKEN}, games[0]};
    RollbackSession join{RollbackConfig{2, 0, TOKEN}, games[1]};
    // One packet from `from` to `to`, sent and taken at `nowMs`.
    static void pass(RollbackSession& from, RollbackSession& to, std::uint32_t nowMs) {
        std::uint8_t packet[MAX_PACKET_BYTES];
        const std::size_t size = from.writePacket(packet, nowMs);
        ASSERT_TRUE(to.receive(packet, size, nowMs));
    }
    void trade(std::uint32_t nowMs) {
        pass(host, join, nowMs);
        pass(join, host, nowMs + 1);
    }
};

TEST(MatchPace, ThePeerIsLostByTheCloseAtOnceAndBySilenceAfterTheGraceTime) {
    Pair pair;
    MatchPace pace(true, 70);
    pace.heard(100);
    EXPECT_EQ(pace.verdict(pair.host, 100 + PEER_SILENCE_MS, false), MatchVerdict::GoOn);
    EXPECT_EQ(pace.verdict(pair.host, 101 + PEER_SILENCE_MS, false), MatchVerdict::PeerLost);
    EXPECT_TRUE(pace.lostBySilence(101 + PEER_SILENCE_MS));
    EXPECT_EQ(pace.verdict(pair.host, 200, true), MatchVerdict::PeerLost);
    EXPECT_FALSE(pace.lostBySilence(200));
}

TEST(MatchPace, ASideThatWaitsForComebacksIsToldOfTheSilenceAndStillLosesByTheClose) {
    Pair pair;
    MatchPace pace(true, 70, true);
    pace.heard(100);
    EXPECT_EQ(pace.verdict(pair.host, 100 + PEER_SILENCE_MS, false), MatchVerdict::GoOn);
    EXPECT_EQ(pace.verdict(pair.host, 101 + PEER_SILENCE_MS, false), MatchVerdict::PeerSilent);
    // Silent and closed: the close decides.
    EXPECT_EQ(pace.verdict(pair.host, 101 + PEER_SILENCE_MS, true), MatchVerdict::PeerLost);
    // Heard again: the match goes on.
    pace.heard(200 + PEER_SILENCE_MS);
    EXPECT_EQ(pace.verdict(pair.host, 201 + PEER_SILENCE_MS, false), MatchVerdict::GoOn);
}

TEST(MatchPace, ASilenceIsNamedOnlyOnceTheMatchHasBegunAndOnlyFromASecond) {
    Pair pair;
    MatchPace pace(false, 70);
    EXPECT_EQ(pace.heard(5000), std::nullopt);  // still sampling
    EXPECT_TRUE(pace.endSampling(pair.host, 5000));
    EXPECT_FALSE(pace.endSampling(pair.host, 5001));  // ends once
    EXPECT_EQ(pace.heard(5000 + SILENCE_NAMED_MS - 1), std::nullopt);
    EXPECT_EQ(pace.heard(5000 + SILENCE_NAMED_MS - 1 + 2500), 2500U);
}

TEST(MatchPace, TheFirstFrameWaitsForRoundTripsOrTheSamplingTime) {
    {
        Pair pair;
        MatchPace pace(true, 70);
        EXPECT_FALSE(pace.endSampling(pair.host, 10));
        for (std::uint32_t at = 20; pair.host.link().samples() < SAMPLES_TO_START; at += 20) {
            ASSERT_LT(at, 2000U);
            EXPECT_FALSE(pace.endSampling(pair.host, at));
            pair.trade(at);
        }
        EXPECT_TRUE(pace.endSampling(pair.host, 2000));
    }
    {
        Pair pair;  // no answers at all
        MatchPace pace(true, 70);
        EXPECT_FALSE(pace.endSampling(pair.host, SAMPLING_WAIT_MS));
        EXPECT_TRUE(pace.endSampling(pair.host, SAMPLING_WAIT_MS + 1));
    }
}

TEST(MatchPace, TheDelayRisesAtOnceAndFallsOnlyAfterTheLowerWishHasHeld) {
    Pair pair;
    MatchPace pace(true, 70);
    // The joiner asks for 5 frames; the host, whose own round trip calls
    // for none, plays the larger wish at once.
    pair.join.askInputDelay(5);
    pair.trade(10);
    pace.chooseDelay(pair.host, 20);
    pair.host.settleInputDelay();
    EXPECT_EQ(pair.host.inputDelay(), 5U);
    // Then it asks for 1: the host keeps 5 while the lower wish is young,
    // and comes down a frame at a time once it has held.
    pair.join.askInputDelay(1);
    pair.join.settleInputDelay();
    auto frame = [&](std::uint32_t at) {
        pace.chooseDelay(pair.host, at);
        pair.host.update();
        pair.join.update();
        if (pair.host.canAdvance()) pair.host.advance(nullptr, 0, false);
        if (pair.join.canAdvance()) pair.join.advance(nullptr, 0, false);
        pair.trade(at + 1);
    };
    std::uint32_t at = 30;
    for (; at <= 30 + DELAY_DOWN_WAIT_MS; at += 50) {
        frame(at);
        ASSERT_EQ(pair.host.inputDelay(), 5U) << at;
    }
    for (; at < 30 + DELAY_DOWN_WAIT_MS + 1000; at += 50) frame(at);
    EXPECT_EQ(pair.host.inputDelay(), 1U);
}

TEST(MatchPace, FramesComeAPeriodApartAndAreNeverOwedForLong) {
    Pair pair;
    MatchPace pace(false, 50);  // 20 ms a frame
    EXPECT_TRUE(pace.frameDue(0));
    pace.frameTaken(pair.host, 0);
    EXPECT_FALSE(pace.frameDue(19));
    EXPECT_TRUE(pace.frameDue(20));
    // Two seconds late: the next frames are not raced through.
    pace.frameTaken(pair.host, 2000);
    EXPECT_TRUE(pace.frameDue(2000));
    pace.frameTaken(pair.host, 2000);
    EXPECT_FALSE(pace.frameDue(2019));
}

TEST(MatchPace, AnEndedGameEndsOnceThePeerHasEverythingOrIsGoneAndAQuitIsThePeers) {
    Pair pair;
    MatchPace hostPace(false, 70);
    pair.host.settleInputDelay();
    pair.join.settleInputDelay();
    const std::uint32_t start = 100;
    pair.host.advance(nullptr, 0, true);  // the host's left button ends the game
    pair.join.advance(nullptr, 0, false);
    for (std::uint32_t at = start; at < start + 200 && pair.host.status() == MatchStatus::Running;
         at += 10) {
        pair.trade(at);
        pair.host.update();
        pair.join.update();
        if (pair.host.canAdvance()) pair.host.advance(nullptr, 0, false);
        if (pair.join.canAdvance()) pair.join.advance(nullptr, 0, false);
    }
    ASSERT_EQ(pair.host.status(), MatchStatus::Ended);
    // Ended, but the peer may not hold every input yet: the host lingers,
    // at most END_LINGER_MS, unless the peer is gone.
    MatchPace gone(false, 70);
    EXPECT_EQ(gone.verdict(pair.host, 400, true), MatchVerdict::Ended);
    for (std::uint32_t at = 300; at < 400 && !pair.host.peerHasEverything(); at += 10)
        pair.trade(at);
    ASSERT_TRUE(pair.host.peerHasEverything());
    EXPECT_EQ(hostPace.verdict(pair.host, 400, false), MatchVerdict::Ended);

    Pair quitting;
    MatchPace pace(false, 70);
    quitting.host.quit();
    std::uint8_t packet[MAX_PACKET_BYTES];
    const std::size_t size = quitting.host.writeStop(packet);
    ASSERT_GT(size, 0U);
    quitting.join.receive(packet, size, 10);
    EXPECT_EQ(pace.verdict(quitting.join, 10, false), MatchVerdict::PeerQuit);
}

}  // namespace
