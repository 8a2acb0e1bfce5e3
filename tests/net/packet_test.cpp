// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "run/net/packet.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <tuple>
#include <vector>

namespace {

constexpr std::uint64_t TOKEN = 0x1122334455667788ULL;
constexpr FrameWindow WIDE{1, 1000};
// Where the fields after the ack start: the link's, then the flags.
constexpr std::size_t LINK_AT = NET_HEADER_BYTES + 10;
constexpr std::size_t FLAGS_AT = LINK_AT + 10;

InputPacket sample() {
    InputPacket packet;
    packet.senderFrame = 120;
    packet.advantage = -6;
    packet.ack = 117;
    packet.sequence = 0xFFFE;
    packet.stamp = 61234;
    packet.echo = 60999;
    packet.held = 17;
    packet.heard = HEARD_SPAN;
    packet.inputDelay = MAX_INPUT_DELAY;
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
    EXPECT_EQ(
        std::tie(back.sequence, back.stamp, back.echo, back.held, back.heard, back.inputDelay),
        std::tie(packet.sequence, packet.stamp, packet.echo, packet.held, packet.heard,
                 packet.inputDelay));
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
        {"unknown flag", with([](auto& b) { b[FLAGS_AT] |= 0x02; }), WIDE, DecodeResult::Malformed},
        {"more heard than the span", with([](auto& b) { b[LINK_AT + 8] = HEARD_SPAN + 1; }), WIDE,
         DecodeResult::Malformed},
        {"input delay above the largest",
         with([](auto& b) { b[LINK_AT + 9] = MAX_INPUT_DELAY + 1; }), WIDE,
         DecodeResult::Malformed},
        {"no entries claimed but some sent", with([](auto& b) { b[FLAGS_AT + 1 + 12 + 4] = 0; }),
         WIDE, DecodeResult::TooLong},
        {"entry longer than allowed",
         with([](auto& b) { b[FLAGS_AT + 1 + 12 + 5] = MAX_FRAME_BYTES + 1; }), WIDE,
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
    const std::size_t entriesAt = FLAGS_AT + 1 + 5;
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
        for (std::uint8_t byte : tail) b.push_back(byte);  // not insert: GCC 12 warns wrongly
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

TEST(NetPacket, DropsAreDescribedByReasonInTheEnumerationsOrder) {
    DropCounts none;
    none.count(DecodeResult::Ok);
    EXPECT_EQ(describeDrops(none), "0");
    DropCounts some;
    for (int i = 0; i < 3; ++i) some.count(DecodeResult::TooShort);
    for (int i = 0; i < 520; ++i) some.count(DecodeResult::BadMagic);
    some.count(DecodeResult::Ok);
    EXPECT_EQ(describeDrops(some), "523 (too short 3, not ours 520)");
    DropCounts last;
    last.count(DecodeResult::OutsideWindow);
    EXPECT_EQ(describeDrops(last), "1 (frame outside the window 1)");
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

// Of a side's bytes only its own player's five bindings are kept, with or
// without the prefix, makes and breaks; nothing of the other player's, and
// no other key.
TEST(KeySets, EachSideKeepsOnlyItsOwnPlayersKeys) {
    struct Case {
        int player;
        std::vector<std::uint8_t> in;
        std::vector<std::uint8_t> kept;
    };
    const std::vector<Case> cases = {
        {1, {0x11, 0x9F, 0x1E, 0xA0, 0x19}, {0x11, 0x9F, 0x1E, 0xA0, 0x19}},
        {1, {0xE0, 0x11, 0xE0, 0x91}, {0xE0, 0x11, 0xE0, 0x91}},    // a prefix changes nothing
        {1, {0xE0, 0x48, 0x50, 0xE0, 0xCB, 0xCD, 0xE0, 0x53}, {}},  // player 2's, every form
        {1, {0x01, 0x2A, 0xAA, 0x1C, 0xE0, 0x1C, 0xE1, 0x1D, 0x45}, {}},  // keys no player has
        {1, {0xE0, 0xE0, 0x11, 0xE0}, {0xE0, 0x11}},  // a prefix alone is dropped
        {2,
         {0xE0, 0x48, 0xE0, 0xC8, 0x50, 0xD0, 0xE0, 0x53},
         {0xE0, 0x48, 0xE0, 0xC8, 0x50, 0xD0, 0xE0, 0x53}},
        {2, {0x11, 0x91, 0xE0, 0x1F, 0xE0, 0x9E, 0x20, 0xE0, 0x19, 0x99}, {}},  // player 1's
        {2, {0x11, 0xE0, 0x4D, 0x9F}, {0xE0, 0x4D}},
        {2, {0xE0}, {}},
        {0, {0x11, 0x48}, {}},
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> out(c.in.size() + 1, 0xFF);
        out.resize(keepPlayerKeys(c.player, c.in.data(), c.in.size(), out.data()));
        EXPECT_EQ(out, c.kept) << "player " << c.player << ", " << c.in.size() << " bytes from "
                               << int(c.in.empty() ? 0 : c.in[0]);
    }
}

}  // namespace

#include "core/game_state.h"
#include "input/input.h"
#include "machine/machine.h"
#include "run/net/rollback.h"
#include "run/net/snapshot_ring.h"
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

// A stop that does not decode, from another session or damaged on the way,
// leaves the match running and is counted; the peer's real stop still ends
// it afterwards.
TEST(NetSession, AStopThatDoesNotDecodeNeverEndsAMatch) {
    NoGame games[2];
    RollbackSession a(RollbackConfig{1, 0, TOKEN}, games[0]);
    RollbackSession b(RollbackConfig{2, 0, TOKEN}, games[1]);
    std::uint8_t packet[MAX_PACKET_BYTES];
    for (int frame = 0; frame < 10; ++frame) {
        a.advance(nullptr, 0, false);
        b.advance(nullptr, 0, false);
        b.receive(packet, a.writePacket(packet));
        a.receive(packet, b.writePacket(packet));
    }
    std::uint8_t stopBytes[MAX_PACKET_BYTES];
    auto stopOf = [&](std::uint64_t token, StopReason reason) {
        const std::size_t size = encodeStop(token, StopPacket{reason, 9}, stopBytes);
        return std::vector<std::uint8_t>(stopBytes, stopBytes + size);
    };
    const auto good = stopOf(TOKEN, StopReason::Quit);
    auto with = [&](auto change) {
        auto bytes = good;
        change(bytes);
        return bytes;
    };
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        DecodeResult counted;
    };
    const std::vector<Case> cases = {
        {"another session's quit", stopOf(TOKEN ^ 0x100, StopReason::Quit), DecodeResult::BadToken},
        {"another session's desync", stopOf(TOKEN + 1, StopReason::Desync), DecodeResult::BadToken},
        {"no reason", with([](auto& v) { v[NET_HEADER_BYTES] = 0; }), DecodeResult::Malformed},
        {"unknown reason", with([](auto& v) { v[NET_HEADER_BYTES] = 3; }), DecodeResult::Malformed},
        {"cut in the frame", std::vector<std::uint8_t>(good.begin(), good.end() - 1),
         DecodeResult::TooShort},
        {"header alone", std::vector<std::uint8_t>(good.begin(), good.begin() + NET_HEADER_BYTES),
         DecodeResult::TooShort},
        {"trailing byte", with([](auto& v) { v.push_back(0); }), DecodeResult::TooLong},
        {"damaged magic", with([](auto& v) { v[2] ^= 0x20; }), DecodeResult::BadMagic},
        {"damaged version", with([](auto& v) { v[4] ^= 0x01; }), DecodeResult::BadVersion},
        {"damaged token", with([](auto& v) { v[13] ^= 0x80; }), DecodeResult::BadToken},
        {"read as an input", with([](auto& v) { v[5] = 1; }), DecodeResult::TooShort},
    };
    for (const Case& c : cases) {
        const std::uint64_t before = b.stats().packets.of(c.counted);
        EXPECT_FALSE(b.receive(c.bytes.data(), c.bytes.size())) << c.name;
        EXPECT_EQ(b.status(), MatchStatus::Running) << c.name;
        EXPECT_EQ(b.stats().packets.of(c.counted), before + 1) << c.name;
    }
    EXPECT_TRUE(b.canAdvance());
    EXPECT_TRUE(b.receive(good.data(), good.size()));
    EXPECT_EQ(b.status(), MatchStatus::PeerQuit);
    EXPECT_EQ(b.statusFrame(), 9U);
}

// The game's own keyboard handler and its KeyTable, and nothing else of
// the game, kept in the snapshots.
class KeyboardGame final : public RollbackGame {
   public:
    KeyboardGame() : vector_(machine.keyboardVector) {
        machine.keyboardVector = keyboardInterrupt;
        KeyTable.fill(0);
    }
    ~KeyboardGame() override { machine.keyboardVector = vector_; }
    void save(std::size_t slot) override { slots_[slot] = KeyTable; }
    void load(std::size_t slot) override { KeyTable = slots_[slot]; }
    bool play(std::uint32_t, const std::uint8_t* bytes, std::size_t count, bool) override {
        for (std::size_t i = 0; i < count; ++i) deliverKeyboardByte(bytes[i]);
        return true;
    }
    void digest(std::array<std::uint8_t, 8>& out) override { out.fill(7); }
    void confirmed(std::uint32_t, const std::uint8_t*, std::size_t, bool) override {}

   private:
    KeyboardVector vector_;
    std::array<std::array<std::uint8_t, 128>, SNAPSHOT_SLOTS> slots_{};
};

// The joiner's program sends player 1's keys in every form: none reaches
// player 1's entries of the host's KeyTable, neither a press while the host
// holds nothing nor a release while it holds all five; the joiner's own
// keys, with and without the prefix, still do.
TEST(NetSession, APeerPressesOnlyItsOwnPlayersKeys) {
    const ControlKeys& one = KeyBindings[1];
    const std::uint8_t playerOne[] = {one.up, one.down, one.left, one.right, one.start};
    std::vector<std::vector<std::uint8_t>> makes;
    std::vector<std::vector<std::uint8_t>> breaks;
    for (std::uint8_t key : playerOne) {
        const auto up = static_cast<std::uint8_t>(key | 0x80);
        makes.push_back({key});
        makes.push_back({0xE0, key});
        makes.push_back({0xE0, 0xE0, key});
        makes.push_back({0xE1, key});
        breaks.push_back({up});
        breaks.push_back({0xE0, up});
        breaks.push_back({0xE0, 0xE0, up});
    }
    // All at once too, and split across two frames after a prefix.
    std::vector<std::uint8_t> all;
    for (const auto& form : makes) all.insert(all.end(), form.begin(), form.end());
    makes.push_back(all);
    makes.push_back({0xE0});
    makes.push_back({one.up});

    KeyboardGame keyboard;
    NoGame peerGame;
    RollbackSession host(RollbackConfig{1, 0, TOKEN}, keyboard);
    RollbackSession joiner(RollbackConfig{2, 0, TOKEN}, peerGame);
    std::uint8_t packet[MAX_PACKET_BYTES];
    auto tick = [&](const std::vector<std::uint8_t>& fromJoiner,
                    const std::vector<std::uint8_t>& fromHost) {
        joiner.update();
        joiner.advance(fromJoiner.data(), fromJoiner.size(), false);
        host.receive(packet, joiner.writePacket(packet));
        host.update();
        host.advance(fromHost.data(), fromHost.size(), false);
        joiner.receive(packet, host.writePacket(packet));
    };
    auto held = [&] {
        int count = 0;
        for (std::uint8_t key : playerOne) count += KeyTable[key];
        return count;
    };
    for (const auto& form : makes) {
        tick(form, {});
        EXPECT_EQ(held(), 0) << "a press of " << form.size() << " bytes from " << int(form[0]);
    }
    tick({}, {one.up, one.down, one.left, one.right, one.start});
    ASSERT_EQ(held(), 5);
    for (const auto& form : breaks) {
        tick(form, {});
        EXPECT_EQ(held(), 5) << "a release of " << form.size() << " bytes from " << int(form[0]);
    }
    EXPECT_EQ(host.stats().rollbacks, 0U);  // each frame was played with the real input
    EXPECT_EQ(host.stats().packets.dropped(), 0U);

    const ControlKeys& two = KeyBindings[2];
    tick({0xE0, two.up, two.left}, {});
    EXPECT_EQ(KeyTable[two.up], 1);
    EXPECT_EQ(KeyTable[two.left], 1);
    tick({0xE0, static_cast<std::uint8_t>(two.up | 0x80)}, {});
    EXPECT_EQ(KeyTable[two.up], 0);
    EXPECT_EQ(held(), 5);
}

// Only a datagram that decodes counts as heard: garbage is refused.
TEST(NetSession, OnlyADecodedDatagramIsTaken) {
    NoGame games[2];
    RollbackSession a(RollbackConfig{1, 0, TOKEN}, games[0]);
    RollbackSession b(RollbackConfig{2, 0, TOKEN}, games[1]);
    std::uint8_t packet[MAX_PACKET_BYTES];
    a.advance(nullptr, 0, false);
    const std::size_t size = a.writePacket(packet);
    std::vector<std::uint8_t> garbage(packet, packet + size);
    std::mt19937 random(5);
    for (int i = 0; i < 200; ++i) {
        for (auto& byte : garbage) byte = static_cast<std::uint8_t>(random());
        EXPECT_FALSE(b.receive(garbage.data(), garbage.size()));
    }
    EXPECT_EQ(b.stats().packets.dropped(), 200U);
    EXPECT_TRUE(b.receive(packet, size));
}

}  // namespace

#include "run/net/handshake.h"

namespace {

Hello someHello() {
    Hello hello;
    hello.role = HelloRole::Host;
    hello.programVersion = "0.1.0";
    for (std::size_t i = 0; i < hello.dataDigest.size(); ++i)
        hello.dataDigest[i] = static_cast<std::uint8_t>(i + 1);
    hello.nonce.fill(0x5A);
    hello.proof.fill(0xC3);
    hello.inputDelay = 2;
    hello.comeback = true;
    hello.resume.fill(0x96);
    return hello;
}

TEST(NetHello, RoundTripsAndNamesEveryDifference) {
    const Hello mine = someHello();
    const auto bytes = encodeHello(mine);
    Hello back;
    ASSERT_TRUE(decodeHello(bytes.data(), bytes.size(), back));
    EXPECT_EQ(back.role, HelloRole::Host);
    EXPECT_EQ(back.programVersion, "0.1.0");
    EXPECT_EQ(back.nonce, mine.nonce);
    EXPECT_EQ(back.proof, mine.proof);
    EXPECT_EQ(back.inputDelay, 2);
    EXPECT_TRUE(back.comeback);
    EXPECT_EQ(back.resume, mine.resume);
    EXPECT_TRUE(helloMismatches(mine, back).empty());

    Hello theirs = mine;
    theirs.programVersion = "0.2.0";
    theirs.dataDigest[31] ^= 1;
    theirs.fileDigests[2][0] ^= 1;
    const auto lines = helloMismatches(mine, theirs);
    ASSERT_EQ(lines.size(), 2U);
    EXPECT_EQ(lines[0], "program version 0.1.0 here, 0.2.0 on the other side");
    EXPECT_EQ(lines[1], "the data file levels.bmp differs between the two sides");
    // More than one file, and a side that could read none to tell apart.
    theirs.fileDigests[0][5] ^= 1;
    EXPECT_EQ(helloMismatches(mine, theirs)[1],
              "the data files dovu.fmp and levels.bmp differ between the two sides");
    theirs.fileDigests = mine.fileDigests;
    EXPECT_EQ(helloMismatches(mine, theirs)[1],
              "the data files (dovu.fmp, dovu.fms, levels.bmp) differ between the two sides");
}

// A hello whose version text is `text` and whose length byte says so, every
// other field sound: only the text decides.
std::vector<std::uint8_t> helloWithVersion(const std::string& text) {
    Hello hello = someHello();
    hello.programVersion = "x";
    auto bytes = encodeHello(hello);
    constexpr std::size_t LENGTH_AT = 6;
    bytes[LENGTH_AT] = static_cast<std::uint8_t>(text.size());
    bytes.erase(bytes.begin() + LENGTH_AT + 1);
    bytes.insert(bytes.begin() + LENGTH_AT + 1, text.begin(), text.end());
    return bytes;
}

TEST(NetHello, AnythingButOneWholeHelloIsRefused) {
    const auto good = encodeHello(someHello());
    auto with = [&](auto change) {
        auto bytes = good;
        change(bytes);
        return bytes;
    };
    Hello out;
    // The hello ends with each data file's digest.
    constexpr std::size_t FILE_DIGESTS = DATA_FILE_COUNT * sizeof(DataDigest);
    // The crafted texts of the cases below do decode at a length that is
    // allowed, so what refuses them is their length alone.
    const auto longest = helloWithVersion(std::string(32, 'v'));
    ASSERT_TRUE(decodeHello(longest.data(), longest.size(), out));
    EXPECT_EQ(out.programVersion, std::string(32, 'v'));
    // The third role, a watcher's, is one.
    const auto watcher = with([](auto& b) { b[5] = static_cast<std::uint8_t>(HelloRole::Watch); });
    ASSERT_TRUE(decodeHello(watcher.data(), watcher.size(), out));
    EXPECT_EQ(out.role, HelloRole::Watch);
    const std::vector<std::pair<const char*, std::vector<std::uint8_t>>> cases = {
        {"empty", {}},
        {"cut short", std::vector<std::uint8_t>(good.begin(), good.end() - 1)},
        {"trailing byte", with([](auto& b) { b.push_back(0); })},
        {"magic", with([](auto& b) { b[1] = 'X'; })},
        {"protocol", with([](auto& b) { b[4] = 99; })},
        {"no role", with([](auto& b) { b[5] = 0; })},
        {"unknown role", with([](auto& b) { b[5] = 4; })},
        {"version text longer than sent", with([](auto& b) { b[6] = 6; })},
        {"empty version text", helloWithVersion("")},
        {"version text of 33", helloWithVersion(std::string(33, 'v'))},
        {"version text of 255", helloWithVersion(std::string(255, 'v'))},
        {"unprintable version", with([](auto& b) { b[7] = '\n'; })},
        {"input delay above the largest",
         with([](auto& b) { b[b.size() - 2 - PROOF_BYTES - FILE_DIGESTS] = MAX_INPUT_DELAY + 1; })},
        {"comeback neither 0, 1 nor 2",
         with([](auto& b) { b[b.size() - 1 - PROOF_BYTES - FILE_DIGESTS] = 3; })},
    };
    for (const auto& [name, bytes] : cases)
        EXPECT_FALSE(decodeHello(bytes.data(), bytes.size(), out)) << name;
    // Another protocol's hello is told apart, for the host's message.
    const auto other = with([](auto& b) { b[4] = NET_PROTOCOL_VERSION + 1; });
    EXPECT_TRUE(isHelloOfOtherProtocol(other.data(), other.size()));
    EXPECT_FALSE(isHelloOfOtherProtocol(good.data(), good.size()));
    EXPECT_FALSE(isHelloOfOtherProtocol(good.data(), 4));
}

TEST(NetInvitation, JoinCodesAreReadAsTyped) {
    struct Case {
        const char* typed;
        const char* shown;  // null: refused
    };
    const Case cases[] = {
        {"7KQ2M-XR9TD", "7KQ2M-XR9TD"},
        {"7kq2mxr9td", "7KQ2M-XR9TD"},
        {" 7kq2m - xr9td ", "7KQ2M-XR9TD"},
        {"OIL00-11111", "01100-11111"},  // the look-alikes are read as digits
        {"7KQ2M-XR9T", nullptr},         // one short
        {"7KQ2M-XR9TDD", nullptr},       // one more
        {"7KQ2M-XR9TU", nullptr},        // U is no letter of the code
        {"7KQ2M-XR9T!", nullptr},
        {"", nullptr},
    };
    for (const Case& c : cases) {
        std::string code = "left over";
        const bool read = normalJoinCode(c.typed, code);
        EXPECT_EQ(read, c.shown != nullptr) << c.typed;
        EXPECT_EQ(code, c.shown != nullptr ? c.shown : "") << c.typed;
    }
}

// Each proof and the token hang on the code and on both nonces; none of them
// can stand for another.
TEST(NetInvitation, ProofsAndTokenNeedTheCodeAndBothNonces) {
    const std::string code = "7KQ2M-XR9TD";
    const std::string other = "7KQ2M-XR9TE";
    Nonce joiner;
    Nonce host;
    joiner.fill(1);
    host.fill(2);
    Nonce joiner2 = joiner;
    joiner2[15] ^= 1;
    EXPECT_TRUE(sameProof(joinProof(code, joiner), joinProof(code, joiner)));
    EXPECT_FALSE(sameProof(joinProof(code, joiner), joinProof(other, joiner)));
    EXPECT_FALSE(sameProof(joinProof(code, joiner), joinProof(code, joiner2)));
    EXPECT_FALSE(sameProof(hostProof(code, joiner, host), hostProof(other, joiner, host)));
    EXPECT_FALSE(sameProof(hostProof(code, joiner, host), hostProof(code, joiner2, host)));
    EXPECT_FALSE(sameProof(hostProof(code, joiner, host), hostProof(code, host, joiner)));
    std::uint64_t token = 0;
    ASSERT_TRUE(sessionToken(code, joiner, host, token));
    EXPECT_NE(token, 0U);
    std::uint64_t again = 0;
    ASSERT_TRUE(sessionToken(code, joiner, host, again));
    EXPECT_EQ(again, token);
    for (const auto& [c, j, h] : {std::tuple{other, joiner, host}, std::tuple{code, joiner2, host},
                                  std::tuple{code, host, joiner}}) {
        std::uint64_t changed = 0;
        ASSERT_TRUE(sessionToken(c, j, h, changed));
        EXPECT_NE(changed, token);
    }
    // What the wire shows of the token: nothing; the proofs are not it.
    Proof tokenBytes{};
    for (std::size_t i = 0; i < 8; ++i) tokenBytes[i] = static_cast<std::uint8_t>(token >> (8 * i));
    const Proof proof = joinProof(code, joiner);
    EXPECT_NE(std::vector<std::uint8_t>(tokenBytes.begin(), tokenBytes.begin() + 8),
              std::vector<std::uint8_t>(proof.begin(), proof.begin() + 8));
}

// Random sources for the tests: one that fails after scribbling on the
// buffer, one that gives only zeros, one that counts up.
bool failingRandom(std::uint8_t* out, std::size_t size) {
    std::memset(out, 0xA5, size);
    return false;
}
bool zeroRandom(std::uint8_t* out, std::size_t size) {
    std::memset(out, 0, size);
    return true;
}
bool countingRandom(std::uint8_t* out, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<std::uint8_t>(i * 37 + 11);
    return true;
}

// No failure of the random source ever leaves a nonce or a code to use:
// what it scribbled is not taken.
TEST(NetInvitation, AFailedRandomSourceGivesNoNonceAndNoCode) {
    Nonce nonce;
    nonce.fill(0x77);
    EXPECT_FALSE(newNonce(nonce, failingRandom));
    EXPECT_EQ(nonce, Nonce{});
    nonce.fill(0x77);
    EXPECT_FALSE(newNonce(nonce, zeroRandom));
    EXPECT_EQ(nonce, Nonce{});
    std::string code = "left over";
    EXPECT_FALSE(newJoinCode(code, failingRandom));
    EXPECT_EQ(code, "");

    ASSERT_TRUE(newNonce(nonce, countingRandom));
    EXPECT_EQ(nonce[1], 48);
    ASSERT_TRUE(newJoinCode(code, countingRandom));
    std::string read;
    EXPECT_TRUE(normalJoinCode(code, read));
    EXPECT_EQ(read, code);
    EXPECT_EQ(code, "BGNTZ-49EKR");  // 11, 48, 85, ... taken modulo 32
    // The system's own source gives a fresh nonce each time.
    Nonce first;
    Nonce second;
    ASSERT_TRUE(newNonce(first));
    ASSERT_TRUE(newNonce(second));
    EXPECT_NE(first, second);
}

}  // namespace
