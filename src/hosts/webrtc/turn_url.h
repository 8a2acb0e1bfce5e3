// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

// The credentials of a turn:// URL as webrtcbin takes them. Time-limited
// user names are "EXPIRY:user" and their passwords base64, both with
// characters a URL reserves (':', '/', '+', '='), so each is escaped on its
// own before the two are joined.
#pragma once

#include <string>
#include <string_view>

// Every byte but the unreserved ones (letters, digits, '-', '.', '_', '~')
// as %XX in capitals, non-ASCII bytes one by one: what GLib's
// g_uri_escape_string gives with no reserved characters allowed and no
// UTF-8 let through.
inline std::string uriEscaped(std::string_view text) {
    static constexpr char HEX[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        const bool unreserved = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                                (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' ||
                                byte == '_' || byte == '~';
        if (unreserved) {
            out += c;
        } else {
            out += '%';
            out += HEX[byte >> 4];
            out += HEX[byte & 0x0F];
        }
    }
    return out;
}

// "SCHEME://USER:PASSWORD@HOSTPORT", the user and password escaped;
// `hostPort` is the server's "HOST:PORT" as it gave it.
inline std::string turnUrlWithCredentials(std::string_view scheme, std::string_view user,
                                          std::string_view password, std::string_view hostPort) {
    std::string url(scheme);
    url += "://";
    url += uriEscaped(user);
    url += ':';
    url += uriEscaped(password);
    url += '@';
    url += hostPort;
    return url;
}
