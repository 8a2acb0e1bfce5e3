#include "run/net/packet.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

namespace {

constexpr std::uint64_t TOKEN = 0x1122334455667788ULL;
constexpr FrameWindow WIDE{1, 1000};

InputPacket sample() {
    InputPacket packet;
    packet.senderFrame = 120;
    packet.advantage = -6;
    packet.ack = 117;
    packet.hasCheckpoint = true;
    packet.checkpoint.frame = 112;
    packet.checkpoint.digest = {1, 2, 3, 4, 5, 6, 7, 8};
    packet.firstFrame = 118;
    packet.entryCount = 3;
    packet.entries[0].count = 2;
    packet.entries[0].bytes[0] = 0xE0;
    packet.entries[0].bytes[1] = 0x48;
    packet.entries[1].leftButton = true;
    packet.entries[2].count = MAX_FRAME_BYTES;
    for (std::size_t i = 0; i < MAX_FRAME_BYTES; ++i)
        packet.entries[2].bytes[i] = static_cast<std::uint8_t>(i * 7);
    return packet;
}

std::vector<std::uint8_t> encoded(const InputPacket& packet, std::uint64_t token = TOKEN) {
    std::vector<std::uint8_t> bytes(MAX_PACKET_BYTES);
    bytes.resize(encodeInput(token, packet, bytes.data()));
    return bytes;
}

TEST(NetPacket, InputRoundTrips) {
    const InputPacket packet = sample();
    const auto bytes = encoded(packet);
    InputPacket back;
    ASSERT_EQ(decodeInput(bytes.data(), bytes.size(), TOKEN, WIDE, back), DecodeResult::Ok);
    EXPECT_EQ(back.senderFrame, 120U);
    EXPECT_EQ(back.advantage, -6);
    EXPECT_EQ(back.ack, 117U);
    ASSERT_TRUE(back.hasCheckpoint);
    EXPECT_EQ(back.checkpoint.frame, 112U);
    EXPECT_EQ(back.checkpoint.digest, packet.checkpoint.digest);
    EXPECT_EQ(back.firstFrame, 118U);
    ASSERT_EQ(back.entryCount, 3);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(back.entries[i], packet.entries[i]) << i;
}

TEST(NetPacket, StopRoundTrips) {
    std::uint8_t bytes[MAX_PACKET_BYTES];
    const std::size_t size = encodeStop(TOKEN, {StopReason::Desync, 4096}, bytes);
    StopPacket back;
    ASSERT_EQ(decodeStop(bytes, size, TOKEN, back), DecodeResult::Ok);
    EXPECT_EQ(back.reason, StopReason::Desync);
    EXPECT_EQ(back.frame, 4096U);
}

// Each case damages a good packet one way and names what the decoder must
// say; none may be taken.
TEST(NetPacket, DamagedPacketsAreRefusedForTheirReason) {
    const auto good = encoded(sample());
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        FrameWindow window;
        DecodeResult expected;
    };
    auto with = [&](auto change) {
        auto bytes = good;
        change(bytes);
        return bytes;
    };
    const std::vector<Case> cases = {
        {"empty", {}, WIDE, DecodeResult::TooShort},
        {"header only", std::vector<std::uint8_t>(good.begin(), good.begin() + NET_HEADER_BYTES),
         WIDE, DecodeResult::TooShort},
        {"cut in the last entry", std::vector<std::uint8_t>(good.begin(), good.end() - 1), WIDE,
         DecodeResult::TooShort},
        {"one byte trailing", with([](auto& b) { b.push_back(0); }), WIDE, DecodeResult::TooLong},
        {"longer than any packet", std::vector<std::uint8_t>(MAX_PACKET_BYTES + 1, 0), WIDE,
         DecodeResult::TooLong},
        {"magic", with([](auto& b) { b[0] = 'X'; }), WIDE, DecodeResult::BadMagic},
        {"version", with([](auto& b) { b[4] = NET_PROTOCOL_VERSION + 1; }), WIDE,
         DecodeResult::BadVersion},
        {"token", encoded(sample(), TOKEN ^ 1), WIDE, DecodeResult::BadToken},
        {"type", with([](auto& b) { b[5] = 9; }), WIDE, DecodeResult::BadType},
        {"unknown flag", with([](auto& b) { b[NET_HEADER_BYTES + 10] |= 0x02; }), WIDE,
         DecodeResult::Malformed},
        {"no entries claimed but some sent",
         with([](auto& b) { b[NET_HEADER_BYTES + 11 + 12 + 4] = 0; }), WIDE, DecodeResult::TooLong},
        {"entry longer than allowed",
         with([](auto& b) { b[NET_HEADER_BYTES + 11 + 12 + 5] = MAX_FRAME_BYTES + 1; }), WIDE,
         DecodeResult::Malformed},
        {"first frame before the window", good, FrameWindow{119, 1000},
         DecodeResult::OutsideWindow},
        {"last frame beyond the window", good, FrameWindow{1, 119}, DecodeResult::OutsideWindow},
    };
    for (const Case& c : cases) {
        InputPacket out;
        EXPECT_EQ(decodeInput(c.bytes.data(), c.bytes.size(), TOKEN, c.window, out), c.expected)
            << c.name << ": " << decodeResultName(c.expected);
    }
}

// Frames without input, most of them, go in runs of one byte each; a
// packet written any other way is refused, so each has one encoding.
TEST(NetPacket, EmptyFramesGoInRunsAndOnlyOneEncodingIsTaken) {
    InputPacket packet;
    packet.firstFrame = 10;
    packet.entryCount = MAX_ENTRIES;
    packet.entries[3].count = 1;
    packet.entries[3].bytes[0] = 0x1E;  // 3 empty, A, then 60 empty
    const auto bytes = encoded(packet);
    const std::size_t entriesAt = NET_HEADER_BYTES + 11 + 5;
    ASSERT_EQ(bytes.size(), entriesAt + 4);
    EXPECT_EQ(bytes[entriesAt], 0x43);
    EXPECT_EQ(bytes[entriesAt + 3], 0x40 | 60);
    InputPacket back;
    ASSERT_EQ(decodeInput(bytes.data(), bytes.size(), TOKEN, WIDE, back), DecodeResult::Ok);
    for (std::uint32_t i = 0; i < MAX_ENTRIES; ++i)
        EXPECT_EQ(back.entries[i], packet.entries[i]) << i;

    auto entries = [&](std::uint8_t count, std::vector<std::uint8_t> tail) {
        std::vector<std::uint8_t> b(bytes.begin(), bytes.begin() + static_cast<long>(entriesAt));
        b[entriesAt - 1] = count;
        b.insert(b.end(), tail.begin(), tail.end());
        return b;
    };
    const std::vector<std::pair<const char*, std::vector<std::uint8_t>>> refused = {
        {"a run of none", entries(1, {0x40})},
        {"a run with the left button", entries(2, {0xC2})},
        {"a run past the count", entries(2, {0x43})},
        {"a run split in two", entries(3, {0x41, 0x42})},
        {"an empty frame not as a run", entries(1, {0x00})},
    };
    for (const auto& [name, damaged] : refused) {
        EXPECT_EQ(decodeInput(damaged.data(), damaged.size(), TOKEN, WIDE, back),
                  DecodeResult::Malformed)
            << name;
    }
    const auto longest = entries(64, {0x7F, 0x41});  // 63 then 1: as long as runs go
    EXPECT_EQ(decodeInput(longest.data(), longest.size(), TOKEN, WIDE, back), DecodeResult::Ok);
}

// Random bytes, and random changes of a good packet, never read outside the
// buffer (the sanitizer build watches) and never pass a wrong token.
TEST(NetPacket, NoiseIsNeverTakenForAnotherSession) {
    std::mt19937 random(7);
    const auto good = encoded(sample());
    int accepted = 0;
    for (int n = 0; n < 20000; ++n) {
        std::vector<std::uint8_t> bytes = good;
        if (n % 2 == 0) {
            bytes.resize(random() % (MAX_PACKET_BYTES + 8));
            for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
        } else {
            bytes[NET_HEADER_BYTES + random() % (bytes.size() - NET_HEADER_BYTES)] ^=
                static_cast<std::uint8_t>(1 + random() % 255);
        }
        InputPacket out;
        if (decodeInput(bytes.data(), bytes.size(), TOKEN ^ 0xFF, WIDE, out) == DecodeResult::Ok)
            ADD_FAILURE() << "a packet of another session was taken";
        if (decodeInput(bytes.data(), bytes.size(), TOKEN, WIDE, out) == DecodeResult::Ok)
            ++accepted;
    }
    // Some changes of the good packet stay well-formed (a changed key byte);
    // that is the peer's input, which only the digests can question.
    EXPECT_GT(accepted, 0);
    EXPECT_LT(accepted, 10000);
}

}  // namespace

#include "run/net/key_sets.h"

namespace {

// Each side plays its own player with either key set: the other set's keys
// become its own, with or without E0h as its own keys send them.
TEST(NetPacket, EveryResultHasItsOwnNameAndItsOwnCount) {
    // In the order of the enumeration.
    const char* const documented[] = {
        "accepted",
        "too short",
        "too long",
        "not ours",
        "other protocol version",
        "other session",
        "unknown type",
        "malformed",
        "frame outside the window",
    };
    ASSERT_EQ(std::size(documented), DECODE_RESULTS);
    DropCounts counts;
    std::uint64_t dropped = 0;
    for (std::size_t i = 0; i < DECODE_RESULTS; ++i) {
        const auto result = static_cast<DecodeResult>(i);
        EXPECT_STREQ(decodeResultName(result), documented[i]);
        for (std::size_t k = 0; k < i; ++k)
            EXPECT_STRNE(decodeResultName(result), decodeResultName(static_cast<DecodeResult>(k)));
        // Each result counted a different number of times, so that a count
        // landing on another result shows.
        for (std::size_t n = 0; n <= i; ++n) counts.count(result);
        if (result != DecodeResult::Ok) dropped += i + 1;
    }
    EXPECT_STREQ(decodeResultName(static_cast<DecodeResult>(DECODE_RESULTS)), "?");
    for (std::size_t i = 0; i < DECODE_RESULTS; ++i)
        EXPECT_EQ(counts.of(static_cast<DecodeResult>(i)), i + 1) << documented[i];
    EXPECT_EQ(counts.dropped(), dropped);
}

TEST(KeySets, TheOtherSetsKeysBecomeTheLocalPlayers) {
    struct Case {
        int player;
        std::vector<std::uint8_t> in;
        std::vector<std::uint8_t> out;
    };
    const std::vector<Case> cases = {
        {1, {0x11, 0x91}, {0x11, 0x91}},                          // W is player 1's already
        {1, {0xE0, 0x48, 0xE0, 0xC8}, {0x11, 0x91}},              // grey up becomes W
        {1, {0x48, 0xC8}, {0x11, 0x91}},                          // keypad 8 too
        {1, {0xE0, 0x53}, {0x19}},                                // Del becomes P
        {1, {0xE0, 0x1C}, {0xE0, 0x1C}},                          // keypad Enter is no game key
        {2, {0x1E, 0x9E}, {0xE0, 0x4B, 0xE0, 0xCB}},              // A becomes grey left
        {2, {0x19}, {0xE0, 0x53}},                                // P becomes Del
        {2, {0xE0, 0x4D, 0x4D}, {0xE0, 0x4D, 0x4D}},              // player 2's own, either way
        {2, {0x2A, 0xE0, 0xE0, 0x11}, {0x2A, 0xE0, 0xE0, 0x11}},  // shift; E0h W is no P1 key
    };
    for (const Case& c : cases) {
        KeySetTranslator translator(c.player);
        std::vector<std::uint8_t> out;
        for (std::uint8_t byte : c.in) translator.push(byte, out);
        EXPECT_EQ(out, c.out) << "player " << c.player << ", first byte " << int(c.in[0]);
    }
}

}  // namespace

#include "run/net/rollback.h"
#include "testkit/no_game.h"

namespace {

using fixtures::NoGame;

// A side that quits says so once; the peer stops naming the frame, and
// says nothing back. A stop with another token changes nothing.
TEST(NetSession, AQuitReachesThePeerAndOnlyWithTheToken) {
    NoGame games[2];
    RollbackSession a(RollbackConfig{1, 0, TOKEN}, games[0]);
    RollbackSession b(RollbackConfig{2, 0, TOKEN}, games[1]);
    RollbackSession stranger(RollbackConfig{1, 0, TOKEN ^ 9}, games[0]);
    std::uint8_t packet[MAX_PACKET_BYTES];
    for (int frame = 0; frame < 20; ++frame) {
        a.advance(nullptr, 0, false);
        b.advance(nullptr, 0, false);
        b.receive(packet, a.writePacket(packet));
        a.receive(packet, b.writePacket(packet));
    }
    EXPECT_EQ(a.writeStop(packet), 0U);  // nothing to say while playing
    stranger.quit();
    b.receive(packet, stranger.writeStop(packet));
    EXPECT_EQ(b.status(), MatchStatus::Running);
    EXPECT_EQ(b.stats().packets.of(DecodeResult::BadToken), 1U);
    a.quit();
    const std::size_t size = a.writeStop(packet);
    ASSERT_GT(size, 0U);
    b.receive(packet, size);
    EXPECT_EQ(b.status(), MatchStatus::PeerQuit);
    EXPECT_EQ(b.statusFrame(), a.currentFrame());
    EXPECT_EQ(b.writeStop(packet), 0U);
    EXPECT_FALSE(b.canAdvance());
}

}  // namespace

#include "run/net/handshake.h"

namespace {

Hello someHello() {
    Hello hello;
    hello.programVersion = "0.1.0";
    for (std::size_t i = 0; i < hello.dataDigest.size(); ++i)
        hello.dataDigest[i] = static_cast<std::uint8_t>(i + 1);
    hello.token = TOKEN;
    hello.inputDelay = 2;
    return hello;
}

TEST(NetHello, RoundTripsAndNamesEveryDifference) {
    const Hello mine = someHello();
    const auto bytes = encodeHello(mine);
    Hello back;
    ASSERT_TRUE(decodeHello(bytes.data(), bytes.size(), back));
    EXPECT_EQ(back.programVersion, "0.1.0");
    EXPECT_EQ(back.token, TOKEN);
    EXPECT_TRUE(helloMismatches(mine, back).empty());

    Hello theirs = mine;
    theirs.programVersion = "0.2.0";
    theirs.dataDigest[31] ^= 1;
    const auto lines = helloMismatches(mine, theirs);
    ASSERT_EQ(lines.size(), 2U);
    EXPECT_EQ(lines[0], "program version 0.1.0 here, 0.2.0 on the other side");
    EXPECT_EQ(lines[1],
              "the data files (dovu.fmp, dovu.fms, levels.bmp) differ between the two sides");
}

TEST(NetHello, AnythingButOneWholeHelloIsRefused) {
    const auto good = encodeHello(someHello());
    auto with = [&](auto change) {
        auto bytes = good;
        change(bytes);
        return bytes;
    };
    const std::vector<std::pair<const char*, std::vector<std::uint8_t>>> cases = {
        {"empty", {}},
        {"cut short", std::vector<std::uint8_t>(good.begin(), good.end() - 1)},
        {"trailing byte", with([](auto& b) { b.push_back(0); })},
        {"magic", with([](auto& b) { b[1] = 'X'; })},
        {"protocol", with([](auto& b) { b[4] = 99; })},
        {"version text longer than sent", with([](auto& b) { b[5] = 6; })},
        {"unprintable version", with([](auto& b) { b[6] = '\n'; })},
        {"input delay above 3", with([](auto& b) { b.back() = 4; })},
    };
    for (const auto& [name, bytes] : cases) {
        Hello out;
        EXPECT_FALSE(decodeHello(bytes.data(), bytes.size(), out)) << name;
    }
}

}  // namespace
