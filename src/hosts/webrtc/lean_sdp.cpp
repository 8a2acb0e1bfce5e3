// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later
#include "hosts/webrtc/lean_sdp.h"

#include <cctype>
#include <sstream>

namespace lean {

namespace {

// Turns SDP text into a SessionDescription and writes one back out. Reading goes line by line,
// matching known prefixes and keeping what follows them; writing fills the caller's values into a
// fixed layout with a single data-channel section. Fingerprints are put in upper case when read
// and again when compared, so the case the other side chose does not matter.
bool startsWith(const std::string& text, const char* prefix, std::string& rest) {
    const std::string p = prefix;
    if (text.compare(0, p.size(), p) != 0) return false;
    rest = text.substr(p.size());
    return true;
}

std::string upper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

}  // namespace

SessionDescription parseSdp(const std::string& text) {
    SessionDescription sdp;
    sdp.setup.clear();
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        // getline splits at the newline alone, so the carriage return of a CRLF ending would
        // otherwise become part of the stored value.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::string rest;
        if (startsWith(line, "m=application ", rest)) {
            sdp.hasApplication = true;
        } else if (startsWith(line, "a=ice-ufrag:", rest)) {
            sdp.iceUfrag = rest;
        } else if (startsWith(line, "a=ice-pwd:", rest)) {
            sdp.icePwd = rest;
        } else if (startsWith(line, "a=fingerprint:", rest)) {
            const auto space = rest.find(' ');
            if (space != std::string::npos && upper(rest.substr(0, space)) == "SHA-256")
                sdp.fingerprint = upper(rest.substr(space + 1));
        } else if (startsWith(line, "a=setup:", rest)) {
            sdp.setup = rest;
        } else if (startsWith(line, "a=mid:", rest)) {
            sdp.mid = rest;
        } else if (startsWith(line, "a=sctp-port:", rest)) {
            // stoi throws when no number leads the text or it does not fit an int; the port is
            // then 0 and parsing goes on.
            try {
                sdp.sctpPort = std::stoi(rest);
            } catch (...) {
                sdp.sctpPort = 0;
            }
        } else if (startsWith(line, "a=candidate:", rest)) {
            sdp.candidates.push_back("candidate:" + rest);
        }
    }
    return sdp;
}

// The mid goes out twice, in the BUNDLE group and in a=mid, and the two must agree. The candidates
// in mine are not written.
std::string makeSdp(const SessionDescription& mine, unsigned long long sessionId) {
    std::ostringstream out;
    out << "v=0\r\n"
        << "o=- " << sessionId << " 2 IN IP4 127.0.0.1\r\n"
        << "s=-\r\n"
        << "t=0 0\r\n"
        << "a=group:BUNDLE " << mine.mid << "\r\n"
        << "m=application 9 UDP/DTLS/SCTP webrtc-datachannel\r\n"
        << "c=IN IP4 0.0.0.0\r\n"
        << "a=ice-ufrag:" << mine.iceUfrag << "\r\n"
        << "a=ice-pwd:" << mine.icePwd << "\r\n"
        << "a=ice-options:trickle\r\n"
        << "a=fingerprint:sha-256 " << mine.fingerprint << "\r\n"
        << "a=setup:" << mine.setup << "\r\n"
        << "a=mid:" << mine.mid << "\r\n"
        << "a=sctp-port:" << mine.sctpPort << "\r\n"
        << "a=max-message-size:262144\r\n";
    return out.str();
}

bool sameFingerprint(const std::string& a, const std::string& b) {
    // Two missing fingerprints must not count as equal, hence the test for empty.
    return !a.empty() && upper(a) == upper(b);
}

}  // namespace lean
