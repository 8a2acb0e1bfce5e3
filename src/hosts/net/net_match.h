// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later
// What online play (online.cpp) shares with the match of host_net.cpp: it
// makes the link and trades the hellos; the match over it, its ending and
// its messages are host_net's, the same for every link.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "hosts/net/link.h"
#include "run/hosts.h"
#include "run/net/handshake.h"
#include "run/net/resume.h"

// Says why on stderr (and in the window), closes the link, ends the process.
[[noreturn]] void leaveMatch(int code, const std::string& message);

// The link the match is over from now on: what leaveMatch closes.
void useMatchLink(Link* link);

// Meets the other player at the meeting server by room code, opens the
// WebRTC link to it and trades hellos; sets `token` and `room` (the code as
// the server spells it), and `resumed` when the joiner comes back to a match
// it kept a secret for; the host serves watchers through the meeting server.
// Leaves with the match's exit codes when it cannot.
Link* openOnlineAndGreet(const NetWindow* window, Hello& mine, std::uint64_t& token,
                         std::string& room, std::optional<ResumeState>& resumed);

// A watcher's connection to an online match by its watch code, through the
// meeting server (--online --spectate CODE); its Control channel carries
// the watch stream. Null, with the exit code and the reason, when it cannot
// be opened.
Link* openOnlineWatchLink(const NetWindow* window, const std::string& watchCode, int& exitCode,
                          std::string& message);
