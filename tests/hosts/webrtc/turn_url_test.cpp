// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later
// The credentials of a turn:// URL: each escaped so that the URL splits
// back into scheme, user, password and server where webrtcbin splits it.
#include "hosts/webrtc/turn_url.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// %XX back to its byte; anything else as it is.
std::string unescaped(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

TEST(UriEscaped, EscapesWhatAUrlReservesAndKeepsTheUnreserved) {
    const struct Case {
        const char* what;
        std::string text;
        std::string escaped;
    } cases[] = {
        {"a time-limited user name", "1767225600:dovu", "1767225600%3Adovu"},
        {"a base64 password", "q/8+Zw==", "q%2F8%2BZw%3D%3D"},
        {"an at sign", "me@home", "me%40home"},
        {"a percent sign, escaped itself", "100%25", "100%2525"},
        {"a space and a question mark", "a b?", "a%20b%3F"},
        {"non-ASCII, byte by byte in capitals", "h\xC3\xA9\xFF", "h%C3%A9%FF"},
        {"a control byte and NUL", std::string("\t\0x", 3), "%09%00x"},
        {"the unreserved", "AZaz09-._~", "AZaz09-._~"},
        {"nothing", "", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(uriEscaped(c.text), c.escaped) << c.what;
}

TEST(UriEscaped, EveryByteComesOutUnreservedOrAsItsEscapeAndBack) {
    std::string all;
    for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
    const std::string escaped = uriEscaped(all);
    EXPECT_EQ(escaped.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                        "0123456789-._~%"),
              std::string::npos);
    EXPECT_EQ(unescaped(escaped), all);
    // 66 unreserved bytes kept, the other 190 three characters each.
    EXPECT_EQ(escaped.size(), 66 + 190 * 3U);
}

TEST(TurnUrlWithCredentials, SplitsBackAtItsOwnColonAndAtSign) {
    const struct Case {
        std::string scheme, user, password, server, url;
    } cases[] = {
        {"turn", "1767225600:dovu", "q/8+Zw==", "127.0.0.1:3478",
         "turn://1767225600%3Adovu:q%2F8%2BZw%3D%3D@127.0.0.1:3478"},
        {"turns", "a@b:c", "p:w@d%", "relay.example:5349",
         "turns://a%40b%3Ac:p%3Aw%40d%25@relay.example:5349"},
        {"turn", "", "", "[::1]:3478", "turn://:@[::1]:3478"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        const std::string url = turnUrlWithCredentials(c.scheme, c.user, c.password, c.server);
        ASSERT_EQ(url, c.url);
        // As a URL parser reads it: the user info ends at the first '@',
        // the user at its first ':'.
        const std::size_t start = url.find("://") + 3;
        const std::size_t at = url.find('@', start);
        const std::size_t colon = url.find(':', start);
        ASSERT_LT(colon, at);
        EXPECT_EQ(url.substr(0, start - 3), c.scheme);
        EXPECT_EQ(unescaped(url.substr(start, colon - start)), c.user);
        EXPECT_EQ(unescaped(url.substr(colon + 1, at - colon - 1)), c.password);
        EXPECT_EQ(url.substr(at + 1), c.server);
    }
}

}  // namespace
