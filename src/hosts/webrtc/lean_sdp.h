// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later
// The session descriptions of the lean link: one data-channel m-line
// (UDP/DTLS/SCTP), nothing else. Only what the lean link needs is read
// from the other side's: the ICE credentials, the DTLS fingerprint and role,
// the m-line's mid, the SCTP port and any candidates written in it.
#pragma once

#include <string>
#include <vector>

namespace lean {

struct SessionDescription {
    std::string iceUfrag;
    std::string icePwd;
    std::string fingerprint;  // SHA-256, "AB:CD:..." upper case; empty if none
    std::string setup;        // actpass, active, passive
    std::string mid = "0";
    int sctpPort = 5000;
    std::vector<std::string> candidates;  // "candidate:..." lines
    bool hasApplication = false;          // an m=application line was there
};

// Reads an SDP text; lines it does not know are passed over. A fingerprint
// of another hash than SHA-256 is not taken (the link checks SHA-256 only).
SessionDescription parseSdp(const std::string& text);

// The offer (setup "actpass") or the answer ("active" or "passive").
std::string makeSdp(const SessionDescription& mine, unsigned long long sessionId);

// The same fingerprint, whatever the case of its hexadecimal digits.
bool sameFingerprint(const std::string& a, const std::string& b);

}  // namespace lean
