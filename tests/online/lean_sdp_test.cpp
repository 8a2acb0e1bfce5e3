// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later
// The lean link's session descriptions: what it reads from the other side's
// decides whose certificate it trusts and which DTLS role it takes.
#include "hosts/webrtc/lean_sdp.h"

#include <gtest/gtest.h>

namespace {

// An answer as webrtcbin writes it (LF-only lines here, CRLF below).
constexpr const char* WEBRTCBIN_ANSWER =
    "v=0\n"
    "o=- 2317495139153215969 2 IN IP4 0.0.0.0\n"
    "s=-\n"
    "t=0 0\n"
    "a=group:BUNDLE 0\n"
    "m=application 9 UDP/DTLS/SCTP webrtc-datachannel\n"
    "c=IN IP4 0.0.0.0\n"
    "a=ice-ufrag:BT8QOAoIXM3utrL6vJl9/Z4ueg6+HTWP\n"
    "a=ice-pwd:pEDQaYaXOkOC36N57ci5j78hG8M/tZvA\n"
    "a=mid:0\n"
    "a=setup:active\n"
    "a=sctp-port:5000\n"
    "a=fingerprint:sha-256 5E:FA:04:F8:B7:EE:39:AE:18:41:D4:CC:E4:73:4E:1B:2F:7B:FA:7D:82:57:"
    "F9:B6:CC:A6:94:72:32:35:5B:3C\n";

// An offer of a browser's shape: CRLF, a SHA-1 fingerprint before the
// SHA-256 one, lower-case hex, candidates written in, its own mid and port.
constexpr const char* BROWSER_OFFER =
    "v=0\r\n"
    "o=- 46117 2 IN IP4 127.0.0.1\r\n"
    "s=-\r\n"
    "t=0 0\r\n"
    "a=group:BUNDLE data\r\n"
    "m=application 9 UDP/DTLS/SCTP webrtc-datachannel\r\n"
    "a=candidate:1 1 udp 2122260223 127.0.0.1 50000 typ host generation 0\r\n"
    "a=candidate:2 1 udp 1686052607 203.0.113.7 50001 typ srflx raddr 127.0.0.1 rport 50000\r\n"
    "a=ice-ufrag:Ab1c\r\n"
    "a=ice-pwd:0123456789abcdefghijklmn\r\n"
    "a=fingerprint:sha-1 00:11:22:33:44:55:66:77:88:99:AA:BB:CC:DD:EE:FF:00:11:22:33\r\n"
    "a=fingerprint:sha-256 ab:cd:ef:01:23:45:67:89:ab:cd:ef:01:23:45:67:89:ab:cd:ef:01:23:45:67:"
    "89:ab:cd:ef:01:23:45:67:89\r\n"
    "a=setup:actpass\r\n"
    "a=mid:data\r\n"
    "a=sctp-port:5001\r\n";

TEST(LeanSdp, ReadsWhatTheLinkNeedsFromEitherShape) {
    const lean::SessionDescription answer = lean::parseSdp(WEBRTCBIN_ANSWER);
    EXPECT_TRUE(answer.hasApplication);
    EXPECT_EQ(answer.iceUfrag, "BT8QOAoIXM3utrL6vJl9/Z4ueg6+HTWP");
    EXPECT_EQ(answer.icePwd, "pEDQaYaXOkOC36N57ci5j78hG8M/tZvA");
    EXPECT_EQ(answer.setup, "active");
    EXPECT_EQ(answer.mid, "0");
    EXPECT_EQ(answer.sctpPort, 5000);
    EXPECT_TRUE(answer.candidates.empty());
    EXPECT_EQ(answer.fingerprint,
              "5E:FA:04:F8:B7:EE:39:AE:18:41:D4:CC:E4:73:4E:1B:2F:7B:FA:7D:82:57:F9:B6:CC:A6:94:"
              "72:32:35:5B:3C");

    const lean::SessionDescription offer = lean::parseSdp(BROWSER_OFFER);
    EXPECT_EQ(offer.iceUfrag, "Ab1c");  // no carriage return left on it
    EXPECT_EQ(offer.setup, "actpass");
    EXPECT_EQ(offer.mid, "data");
    EXPECT_EQ(offer.sctpPort, 5001);
    // The SHA-256 one, not the SHA-1 one before it.
    EXPECT_EQ(offer.fingerprint,
              "AB:CD:EF:01:23:45:67:89:AB:CD:EF:01:23:45:67:89:AB:CD:EF:01:23:45:67:89:AB:CD:EF:"
              "01:23:45:67:89");
    ASSERT_EQ(offer.candidates.size(), 2U);
    EXPECT_EQ(offer.candidates[1],
              "candidate:2 1 udp 1686052607 203.0.113.7 50001 typ srflx raddr 127.0.0.1 rport "
              "50000");
}

TEST(LeanSdp, ADescriptionWithoutASha256FingerprintHasNone) {
    const lean::SessionDescription sdp = lean::parseSdp(
        "m=application 9 UDP/DTLS/SCTP webrtc-datachannel\r\n"
        "a=fingerprint:sha-1 00:11:22:33:44:55:66:77:88:99:AA:BB:CC:DD:EE:FF:00:11:22:33\r\n");
    EXPECT_TRUE(sdp.fingerprint.empty());
    // Nothing matches an absent fingerprint, not even another absent one.
    EXPECT_FALSE(lean::sameFingerprint(sdp.fingerprint, ""));
}

TEST(LeanSdp, WhatItWritesReadsBack) {
    lean::SessionDescription mine;
    mine.iceUfrag = "u+f/";
    mine.icePwd = "p4ssw0rd-of-twenty-two+";
    mine.fingerprint = "01:02:0A:FF";
    mine.setup = "passive";
    mine.mid = "data";
    mine.sctpPort = 5000;
    const std::string text = lean::makeSdp(mine, 42);
    EXPECT_EQ(text.find("v=0\r\n"), 0U);
    EXPECT_NE(text.find("a=group:BUNDLE data\r\n"), std::string::npos);
    const lean::SessionDescription back = lean::parseSdp(text);
    EXPECT_TRUE(back.hasApplication);
    EXPECT_EQ(back.iceUfrag, mine.iceUfrag);
    EXPECT_EQ(back.icePwd, mine.icePwd);
    EXPECT_EQ(back.fingerprint, mine.fingerprint);
    EXPECT_EQ(back.setup, mine.setup);
    EXPECT_EQ(back.mid, mine.mid);
    EXPECT_EQ(back.sctpPort, mine.sctpPort);
}

TEST(LeanSdp, FingerprintsCompareByValueNotByCase) {
    struct Case {
        const char* a;
        const char* b;
        bool same;
    };
    for (const Case& c : {Case{"AB:CD:01", "ab:cd:01", true}, Case{"AB:CD:01", "AB:CD:01", true},
                          Case{"AB:CD:01", "AB:CD:02", false}, Case{"AB:CD:01", "AB:CD", false},
                          Case{"", "", false}}) {
        SCOPED_TRACE(std::string(c.a) + " / " + c.b);
        EXPECT_EQ(lean::sameFingerprint(c.a, c.b), c.same);
    }
}

}  // namespace
