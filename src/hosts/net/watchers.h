// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later
// The host's side of watching a match (run/net/watch_stream.h): watchers
// greet on the match's own port (or, online, through the meeting server's
// watch hub, link.h), and are sent the confirmed frames from the
// first, a bounded stretch ahead of what each has played. Nothing here
// waits for a watcher while the match goes on: a watcher that falls too far
// behind is told why and let go, one that leaves is forgotten.
#pragma once

#include <cstdint>
#include <string>

#include "hosts/net/enet_link.h"
#include "run/net/handshake.h"
#include "run/net/live_game.h"

// Once the host listens: watchers with the watch code of `joinCode` are
// taken on `link`, and answered with `host` (its version, data and nonce).
void serveWatchers(EnetLink& link, const Hello& host, const std::string& joinCode);
// Online (once the match is greeted): watchers come through the meeting
// server's `hub`, by the watch code of `room`, once the match has begun;
// `meetUrl` is the server's, for the watchers' command.
void serveOnlineWatchers(WatchHub& hub, const Hello& host, const std::string& room,
                         const std::string& meetUrl);
// "ADDRESS:PORT/CODE": what a watcher passes to --spectate, ADDRESS the
// host's as the watcher reaches it; empty before serveWatchers.
std::string watchInvitation();
// The match has begun: its confirmed frames come from `live`; player 2 is
// named as the host knows it.
void watchersFollow(LiveGame& live, const std::string& player2);
// Once a loop of the match: sends what is due, drops who is too far
// behind. `liveFrame` is the host's latest frame. Nothing to do, and
// nothing done, without watchers.
void tendWatchers(std::uint32_t liveFrame);
// The match is over (the first call counts): each watcher gets the frames
// it lacks and how the match ended, for at most a moment.
void endWatchers(const std::string& message, int exitCode);

// For the closing line and the benchmark.
struct WatcherFigures {
    std::uint64_t joined = 0;
    std::uint64_t dropped = 0;  // by the host, for falling behind or going silent
    std::uint64_t bytesSent = 0;
    double watcherSeconds = 0;  // the time each watcher was there, added up
    double secondsTending = 0;  // in tendWatchers, the host's cost
    std::uint64_t tends = 0;
};
const WatcherFigures& watcherFigures();
