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
