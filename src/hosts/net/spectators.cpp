// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later
#include "hosts/net/spectators.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <vector>

#include "run/net/watch_stream.h"

namespace {

using Clock = std::chrono::steady_clock;

// What a watcher may be sent beyond what it has played: its share of the
// host's memory and of the link, whoever it is.
constexpr std::uint32_t FRAMES_AHEAD = 2048;
// A watcher that has caught up and then falls this far behind the match
// (10 s at 70 frames a second) is let go; so is one that has not caught
// up this long after it came, and one silent for the players' grace time.
constexpr std::uint32_t FRAMES_BEHIND = 700;
constexpr std::uint32_t CAUGHT_UP = 70;
constexpr auto CATCH_UP_WAIT = std::chrono::seconds(30);
constexpr auto SILENCE = std::chrono::seconds(5);
// A following watcher is sent its frames a few at a time: fewer, larger
// messages, for a delay it never notices.
constexpr std::uint32_t BATCH_FRAMES = 4;
constexpr auto BATCH_WAIT = std::chrono::milliseconds(50);
// Something goes to each watcher at least this often, so that it can tell
// a quiet match from a host that is gone.
constexpr auto KEEPALIVE = std::chrono::seconds(1);
// A watcher let go that has not acknowledged it by then is forgotten
// without a word more.
constexpr auto LEAVE_WAIT = std::chrono::seconds(5);
// Whether a watcher is there is decided here, by its PLAYED messages, not
// by ENet's keepalive (the same patience as the joiner's).
constexpr enet_uint32 ENET_PATIENCE_MS = 3'600'000;
constexpr enet_uint32 ENET_TIMEOUT_LIMIT = 1024;
// At the end, how long the host waits for its watchers to have it all.
constexpr auto END_WAIT = std::chrono::milliseconds(3000);
// The first few watchers' comings and goings are named.
constexpr std::uint64_t WATCHERS_NAMED = 40;

struct Watcher {
    ENetPeer* peer = nullptr;
    std::string name;
    Clock::time_point joined;
    Clock::time_point heard;
    Clock::time_point lastSent;
    Clock::time_point leftAt;
    std::uint32_t sent = 0;    // the last frame sent
    std::uint32_t played = 0;  // the last frame it says it played
    bool welcomed = false;
    bool caughtUp = false;
    bool endSent = false;
    bool leaving = false;  // told why; its disconnection is awaited
};

struct Serving {
    EnetLink* link = nullptr;
    Hello host;
    std::string watchCode;
    std::array<DataDigest, DATA_FILE_COUNT> files{};
    std::string names[2];
    bool following = false;
    bool ended = false;
    std::vector<std::uint8_t> end;
    std::vector<Watcher> watchers;
    ConfirmedLog log;
    WatcherFigures figures;
};
Serving serving;

void say(const Watcher& watcher, const std::string& what) {
    if (serving.figures.joined <= WATCHERS_NAMED)
        std::cerr << "dovu: watcher " << watcher.name << ' ' << what << '\n';
}

void send(Watcher& watcher, const std::vector<std::uint8_t>& bytes) {
    ENetPacket* packet = enet_packet_create(bytes.data(), bytes.size(), ENET_PACKET_FLAG_RELIABLE);
    if (packet != nullptr && enet_peer_send(watcher.peer, 0, packet) != 0)
        enet_packet_destroy(packet);
    serving.figures.bytesSent += bytes.size();
    watcher.lastSent = Clock::now();
}

void letGo(Watcher& watcher, const std::string& why) {
    if (watcher.leaving) return;
    send(watcher, encodeWatchDropped(why));
    enet_peer_disconnect_later(watcher.peer, 0);
    watcher.leaving = true;
    watcher.leftAt = Clock::now();
    ++serving.figures.dropped;
    say(watcher, "dropped at frame " + std::to_string(serving.log.last()) + ": " + why);
}

void gone(const Watcher& watcher, Clock::time_point now) {
    serving.figures.watcherSeconds += std::chrono::duration<double>(now - watcher.joined).count();
}

void welcome(Watcher& watcher) {
    send(watcher, encodeWelcome(serving.names[0], serving.names[1], serving.files));
    watcher.welcomed = true;
}

// A watcher's hello: taken (true) whatever it holds once it is a watcher's.
bool greet(ENetPeer* peer, const std::uint8_t* bytes, std::size_t size) {
    Hello theirs;
    if (!decodeHello(bytes, size, theirs) || theirs.role != HelloRole::Watch) return false;
    Watcher watcher;
    watcher.peer = peer;
    watcher.name = describeAddress(peer->address);
    watcher.joined = watcher.heard = Clock::now();
    ++serving.figures.joined;
    if (!sameProof(theirs.proof, joinProof(serving.watchCode, theirs.nonce))) {
        // Told nothing: a wrong code learns nothing of the match.
        say(watcher, "dropped: a wrong watch code");
        enet_peer_disconnect_now(peer, 0);
        return true;
    }
    enet_peer_timeout(peer, ENET_TIMEOUT_LIMIT, ENET_PATIENCE_MS, ENET_PATIENCE_MS);
    Hello mine = serving.host;
    mine.role = HelloRole::Host;
    mine.proof = hostProof(serving.watchCode, theirs.nonce, serving.host.nonce);
    send(watcher, encodeHello(mine));
    const std::vector<std::string> differences = helloMismatches(serving.host, theirs);
    if (!differences.empty()) {
        // It hears the host's hello and data digests, which say what
        // differs, and goes.
        welcome(watcher);
        serving.watchers.push_back(watcher);
        std::string lines;
        for (const std::string& line : differences) lines += (lines.empty() ? "" : "; ") + line;
        letGo(serving.watchers.back(), "refused: " + lines);
        return true;
    }
    if (serving.following) welcome(watcher);
    say(watcher, "came to watch at frame " + std::to_string(serving.log.last()));
    serving.watchers.push_back(watcher);
    return true;
}

bool event(const ENetEvent& event) {
    const auto found =
        std::find_if(serving.watchers.begin(), serving.watchers.end(),
                     [&](const Watcher& watcher) { return watcher.peer == event.peer; });
    if (found == serving.watchers.end())
        return event.type == ENET_EVENT_TYPE_RECEIVE && event.channelID == 0 &&
               greet(event.peer, event.packet->data, event.packet->dataLength);
    if (event.type == ENET_EVENT_TYPE_DISCONNECT) {
        if (!found->leaving)
            say(*found, "left, having played to frame " + std::to_string(found->played));
        gone(*found, Clock::now());
        serving.watchers.erase(found);
    } else if (event.type == ENET_EVENT_TYPE_RECEIVE) {
        WatchMessage message;
        if (decodeWatchMessage(event.packet->data, event.packet->dataLength, message) &&
            message.kind == WatchKind::Played && message.frame <= found->sent) {
            found->played = std::max(found->played, message.frame);
            found->heard = Clock::now();
        }
    }
    return true;
}

void tend(Watcher& watcher, std::uint32_t liveFrame, Clock::time_point now) {
    if (!watcher.welcomed) return;
    if (watcher.leaving) {
        if (now - watcher.leftAt > LEAVE_WAIT) enet_peer_reset(watcher.peer);
        return;
    }
    const std::uint32_t last = serving.log.last();
    if (!watcher.caughtUp && watcher.played + CAUGHT_UP >= last) watcher.caughtUp = true;
    if (now - watcher.heard > SILENCE) return letGo(watcher, "nothing heard from it for 5 s");
    if (!serving.ended) {
        if (watcher.caughtUp && last - watcher.played > FRAMES_BEHIND)
            return letGo(watcher, "it fell more than 10 s behind the match");
        if (!watcher.caughtUp && now - watcher.joined > CATCH_UP_WAIT)
            return letGo(watcher, "it did not catch up with the match within 30 s");
    }
    const bool due = last - watcher.sent >= BATCH_FRAMES || now - watcher.lastSent >= BATCH_WAIT ||
                     serving.ended;
    while (due && watcher.sent < last && watcher.sent - watcher.played < FRAMES_AHEAD) {
        const std::vector<std::uint8_t> frames = serving.log.frames(
            watcher.sent + 1, FRAMES_AHEAD - (watcher.sent - watcher.played), liveFrame);
        send(watcher, frames);
        watcher.sent += std::min<std::uint32_t>(
            {last - watcher.sent, FRAMES_AHEAD - (watcher.sent - watcher.played),
             static_cast<std::uint32_t>(WATCH_FRAMES_PER_MESSAGE)});
    }
    if (now - watcher.lastSent > KEEPALIVE)
        send(watcher, serving.log.frames(watcher.sent + 1, 0, liveFrame));
    if (serving.ended && watcher.sent == last && !watcher.endSent) {
        send(watcher, serving.end);
        watcher.endSent = true;
    }
}

}  // namespace

void serveWatchers(EnetLink& link, const Hello& host, const std::string& joinCode) {
    serving.link = &link;
    serving.host = host;
    serving.watchCode = watchCodeFor(joinCode);
    serving.files = dataFileDigests();
    link.setSideChannel(event);
    std::cerr << "dovu: watchers type: dovu --spectate " << watchInvitation() << '\n';
}

std::string watchInvitation() {
    if (serving.link == nullptr) return {};
    const std::string local = serving.link->path().local;
    return "ADDRESS:" + local.substr(local.rfind(':') + 1) + "/" + serving.watchCode;
}

void watchersFollow(LiveGame& live, const std::string& player2) {
    if (serving.link == nullptr) return;
    live.keepForWatchers(&serving.log);
    // As the match replays name them: by where each plays from.
    serving.names[0] = "the host";
    serving.names[1] = player2;
    serving.following = true;
    for (Watcher& watcher : serving.watchers)
        if (!watcher.welcomed && !watcher.leaving) welcome(watcher);
}

void tendWatchers(std::uint32_t liveFrame) {
    if (serving.watchers.empty()) return;
    const auto started = Clock::now();
    for (Watcher& watcher : serving.watchers) tend(watcher, liveFrame, started);
    std::erase_if(serving.watchers, [&](const Watcher& watcher) {
        if (!watcher.leaving || started - watcher.leftAt <= LEAVE_WAIT) return false;
        gone(watcher, started);
        return true;
    });
    serving.figures.secondsTending += std::chrono::duration<double>(Clock::now() - started).count();
    ++serving.figures.tends;
}

void endWatchers(const std::string& message, int exitCode) {
    if (serving.link == nullptr || serving.ended) return;
    serving.ended = true;
    const std::uint32_t last = serving.log.last();
    serving.end = encodeWatchEnd(last, static_cast<std::uint8_t>(exitCode), message);
    // Those the match never began for hear only how it ended.
    for (Watcher& watcher : serving.watchers)
        if (!watcher.welcomed && !watcher.leaving) {
            send(watcher, serving.end);
            watcher.endSent = true;
        }
    const auto until = Clock::now() + END_WAIT;
    const auto done = [last] {
        return std::all_of(serving.watchers.begin(), serving.watchers.end(),
                           [last](const Watcher& watcher) {
                               return watcher.leaving || !watcher.welcomed ||
                                      (watcher.endSent && watcher.played >= last);
                           });
    };
    // Only the watchers are listened to now: the match itself is over.
    const Link::Receive ignore = [](LinkChannel, const std::uint8_t*, std::size_t) {};
    while (Clock::now() < until) {
        tendWatchers(last);
        serving.link->flush();
        if (done()) break;
        serving.link->poll(5, ignore);
    }
    const auto now = Clock::now();
    for (Watcher& watcher : serving.watchers) {
        enet_peer_disconnect_later(watcher.peer, 0);
        gone(watcher, now);
    }
    serving.link->flush();
    const WatcherFigures& figures = serving.figures;
    if (figures.joined == 0) return;
    std::fprintf(stderr,
                 "dovu: watchers: %llu came, %llu dropped; sent them %llu B, %.0f B/s a watcher; "
                 "%.1f us a frame of the match serving them\n",
                 static_cast<unsigned long long>(figures.joined),
                 static_cast<unsigned long long>(figures.dropped),
                 static_cast<unsigned long long>(figures.bytesSent),
                 figures.watcherSeconds > 0
                     ? static_cast<double>(figures.bytesSent) / figures.watcherSeconds
                     : 0.0,
                 last > 0 ? figures.secondsTending * 1e6 / last : 0.0);
}

const WatcherFigures& watcherFigures() { return serving.figures; }
