// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

// Coming back to a match: the secret and its proof, the RESUME message and
// the file the joiner keeps the secret in.
#include "run/net/resume.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "run/net/packet.h"
#include "support/fixtures.h"

namespace {

ResumeSecret secretOf(std::uint8_t byte) {
    ResumeSecret secret;
    secret.fill(byte);
    return secret;
}

Nonce nonceOf(std::uint8_t byte) {
    Nonce nonce;
    nonce.fill(byte);
    return nonce;
}

// Only the joiner of the handshake the secret was sealed in reads it back;
// only a hello that proves it, for its own nonce, is the match's player.
TEST(NetResume, OnlyTheSealedForJoinerReadsTheSecretAndProvesIt) {
    const ResumeSecret secret = secretOf(0x42);
    const std::string code = "7KQ2M-XR9TD";
    const Proof sealed = sealResumeSecret(secret, code, nonceOf(1), nonceOf(2));
    EXPECT_NE(sealed, secret);
    EXPECT_EQ(sealResumeSecret(sealed, code, nonceOf(1), nonceOf(2)), secret);
    EXPECT_NE(sealResumeSecret(sealed, "ZZZZZ-ZZZZZ", nonceOf(1), nonceOf(2)), secret);
    EXPECT_NE(sealResumeSecret(sealed, code, nonceOf(3), nonceOf(2)), secret);

    Hello back;
    back.nonce = nonceOf(7);
    back.comeback = true;
    back.resume = resumeProof(secret, back.nonce);
    EXPECT_EQ(comebackRefusal(back, secret), nullptr);
    Hello replayed = back;  // the same proof with another nonce
    replayed.nonce = nonceOf(8);
    Hello plain = back;
    plain.comeback = false;
    Hello bare = back;  // the secret itself in place of the proof
    bare.resume = secret;
    for (const Hello* refused : {&replayed, &plain, &bare})
        EXPECT_NE(comebackRefusal(*refused, secret), nullptr);
    EXPECT_NE(comebackRefusal(back, secretOf(0x43)), nullptr);

    ResumeSecret drawn;
    EXPECT_FALSE(newResumeSecret(drawn, [](std::uint8_t* out, std::size_t size) {
        std::fill_n(out, size, 0);
        return true;
    }));
    EXPECT_FALSE(newResumeSecret(drawn, [](std::uint8_t*, std::size_t) { return false; }));
    EXPECT_TRUE(newResumeSecret(drawn));
}

// A host come back to the match its joiner kept: each side's proof holds
// only with the secret, for the nonces of this handshake; a new host that
// knows the code, or one that shows the joiner's own proof, is refused.
TEST(NetResume, AHostThatCameBackAndItsJoinerProveTheSecretToEachOther) {
    const ResumeSecret secret = secretOf(0x42);
    const std::string code = "7KQ2M-XR9TD";
    Hello keeper;
    keeper.programVersion = "1.0";
    keeper.nonce = nonceOf(5);
    keeper.hostBack = true;
    keeper.resume = resumeProof(secret, keeper.nonce);
    EXPECT_EQ(keeperRefusal(keeper, secret), nullptr);
    Hello plainJoiner = keeper;
    plainJoiner.hostBack = false;
    Hello otherSecret = keeper;
    otherSecret.resume = resumeProof(secretOf(0x43), keeper.nonce);
    for (const Hello* refused : {&plainJoiner, &otherSecret})
        EXPECT_NE(keeperRefusal(*refused, secret), nullptr);

    Hello host = keeper;
    host.role = HelloRole::Host;
    host.nonce = nonceOf(6);
    host.proof = hostProof(code, keeper.nonce, host.nonce);
    host.resume = hostResumeProof(secret, keeper.nonce, host.nonce);
    EXPECT_EQ(hostBackRefusal(keeper, host, code, secret), nullptr);
    auto hostWith = [&](auto change) {
        Hello changed = host;
        change(changed);
        return changed;
    };
    const std::vector<std::pair<const char*, Hello>> cases = {
        {"a joiner's hello", hostWith([](Hello& h) { h.role = HelloRole::Join; })},
        {"a new match", hostWith([](Hello& h) { h.hostBack = false; })},
        {"wrong code",
         hostWith([&](Hello& h) { h.proof = hostProof("ZZZZZ-ZZZZZ", keeper.nonce, h.nonce); })},
        {"no secret", hostWith([](Hello& h) { h.resume = Proof{}; })},
        {"the joiner's own proof", hostWith([&](Hello& h) { h.resume = keeper.resume; })},
        {"proof for other nonces",
         hostWith([&](Hello& h) { h.resume = hostResumeProof(secret, nonceOf(9), h.nonce); })},
        {"another version", hostWith([](Hello& h) { h.programVersion = "2.0"; })},
    };
    for (const auto& [name, theirs] : cases)
        EXPECT_NE(hostBackRefusal(keeper, theirs, code, secret), nullptr) << name;

    // Byte 2 of the comeback field goes through the hello and back.
    Hello decoded;
    const auto bytes = encodeHello(host);
    ASSERT_TRUE(decodeHello(bytes.data(), bytes.size(), decoded));
    EXPECT_TRUE(decoded.hostBack);
    EXPECT_FALSE(decoded.comeback);
}

// The host's file: keyed by its port and the code as given, the secret and
// the code the match uses, for its owner only; nothing else reads as one.
TEST(NetResume, TheHostKeepsItsSecretAndCodeByItsCommandLine) {
    const std::filesystem::path dir = fixtures::freshDirectory("host-kept");
    setenv("XDG_STATE_HOME", dir.c_str(), 1);
    const std::string path = hostKeptPath(7698, "");
    for (const std::string& other : {hostKeptPath(7699, ""), hostKeptPath(7698, "7KQ2M-XR9TD"),
                                     resumeSecretPath("127.0.0.1", 7698, "")})
        EXPECT_NE(other, path);
    EXPECT_FALSE(readHostMatch(path));
    ASSERT_TRUE(keepHostMatch(path, secretOf(0x61), "7KQ2M-XR9TD"));
    struct stat info {};
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600U);
    const auto kept = readHostMatch(path);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->secret, secretOf(0x61));
    EXPECT_EQ(kept->code, "7KQ2M-XR9TD");
    for (const std::string& bad : {std::string(16, 'a'), std::string(16, 'a') + "AB\nCD",
                                   std::string(16, 'a') + std::string(65, 'A')}) {
        std::ofstream(path, std::ios::binary | std::ios::trunc) << bad;
        EXPECT_FALSE(readHostMatch(path)) << bad.size();
    }
    forgetResumeSecret(path);
    EXPECT_FALSE(std::filesystem::exists(path));
    unsetenv("XDG_STATE_HOME");
}

TEST(NetResume, TheMessageRoundTripsAndAnythingElseIsRefused) {
    ResumeState state;
    state.frame = 140;
    state.inputDelay = 3;
    state.stateHash.fill(0xAB);
    state.events = {{1, 0x53, false}, {1, 0xD3, false}, {90, 1, true}, {140, 0x48, false}};
    const auto good = encodeResume(state);
    ResumeState back;
    ASSERT_TRUE(decodeResume(good.data(), good.size(), back));
    EXPECT_EQ(back.frame, 140U);
    EXPECT_EQ(back.inputDelay, 3);
    EXPECT_EQ(back.stateHash, state.stateHash);
    EXPECT_EQ(back.events, state.events);

    auto with = [&](auto change) {
        ResumeState changed = state;
        change(changed);
        return encodeResume(changed);
    };
    auto bytesWith = [&](auto change) {
        auto bytes = good;
        change(bytes);
        return bytes;
    };
    constexpr std::size_t FIRST_KIND = 4 + 1 + 4 + 1 + 32 + 4 + 4;
    const std::vector<std::pair<const char*, std::vector<std::uint8_t>>> cases = {
        {"empty", {}},
        {"cut short", std::vector<std::uint8_t>(good.begin(), good.end() - 1)},
        {"trailing byte", bytesWith([](auto& b) { b.push_back(0); })},
        {"magic", bytesWith([](auto& b) { b[0] = 'X'; })},
        {"protocol", bytesWith([](auto& b) { b[4] = NET_PROTOCOL_VERSION + 1; })},
        {"unknown kind", bytesWith([](auto& b) { b[FIRST_KIND] = 2; })},
        {"input delay above the largest",
         with([](auto& s) { s.inputDelay = MAX_INPUT_DELAY + 1; })},
        {"event past the frame", with([](auto& s) { s.events.back().frame = 141; })},
        {"events out of order", with([](auto& s) { std::swap(s.events[1], s.events[2]); })},
        {"event at frame 0", with([](auto& s) { s.events.front().frame = 0; })},
    };
    for (const auto& [name, bytes] : cases)
        EXPECT_FALSE(decodeResume(bytes.data(), bytes.size(), back)) << name;
}

// Kept per invitation, readable by its owner only, and gone once forgotten;
// a file that is not one whole secret is no secret.
TEST(NetResume, TheSecretIsKeptPerInvitationForItsOwnerOnly) {
    const std::filesystem::path dir = fixtures::freshDirectory("resume-secret");
    setenv("XDG_STATE_HOME", dir.c_str(), 1);
    const std::string path = resumeSecretPath("203.0.113.20", 7698, "7KQ2M-XR9TD");
    EXPECT_EQ(path.rfind((dir / "dovu" / "rejoin").string() + "/", 0), 0U) << path;
    for (const std::string& other : {resumeSecretPath("203.0.113.21", 7698, "7KQ2M-XR9TD"),
                                     resumeSecretPath("203.0.113.20", 7699, "7KQ2M-XR9TD"),
                                     resumeSecretPath("203.0.113.20", 7698, "7KQ2M-XR9TE")})
        EXPECT_NE(other, path);
    EXPECT_FALSE(readResumeSecret(path));
    ASSERT_TRUE(keepResumeSecret(path, secretOf(0x61)));
    struct stat info {};
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600U);
    EXPECT_EQ(readResumeSecret(path), secretOf(0x61));
    std::ofstream(path, std::ios::app) << 'x';
    EXPECT_FALSE(readResumeSecret(path));
    forgetResumeSecret(path);
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / "dovu" / "rejoin"),
                            std::filesystem::directory_iterator()),
              0);
    unsetenv("XDG_STATE_HOME");
}

}  // namespace
