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
// up this long after it came, or that has said nothing for as long.
constexpr std::uint32_t FRAMES_BEHIND = 700;
constexpr std::uint32_t CAUGHT_UP = 70;
constexpr auto CATCH_UP_WAIT = std::chrono::seconds(30);
constexpr auto SILENCE = std::chrono::seconds(10);
// At the end, how long the host waits for its watchers to have it all.
constexpr auto END_WAIT = std::chrono::milliseconds(3000);
// The first few watchers' comings and goings are named.
constexpr std::uint64_t WATCHERS_NAMED = 40;

struct Watcher {
    ENetPeer* peer = nullptr;
    std::string name;
    Clock::time_point joined;
    Clock::time_point heard;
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
}

void letGo(Watcher& watcher, const std::string& why) {
    if (watcher.leaving) return;
    send(watcher, encodeWatchDropped(why));
    enet_peer_disconnect_later(watcher.peer, 0);
    watcher.leaving = true;
    ++serving.figures.dropped;
    say(watcher, "dropped at frame " + std::to_string(serving.log.last()) + ": " + why);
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
    if (watcher.leaving || !watcher.welcomed) return;
    const std::uint32_t last = serving.log.last();
    if (!watcher.caughtUp && watcher.played + CAUGHT_UP >= last) watcher.caughtUp = true;
    if (now - watcher.heard > SILENCE) return letGo(watcher, "nothing heard from it for 10 s");
    if (!serving.ended) {
        if (watcher.caughtUp && last - watcher.played > FRAMES_BEHIND)
            return letGo(watcher, "it fell more than 10 s behind the match");
        if (!watcher.caughtUp && now - watcher.joined > CATCH_UP_WAIT)
            return letGo(watcher, "it did not catch up with the match within 30 s");
    }
    while (watcher.sent < last && watcher.sent - watcher.played < FRAMES_AHEAD) {
        const std::vector<std::uint8_t> frames = serving.log.frames(
            watcher.sent + 1, FRAMES_AHEAD - (watcher.sent - watcher.played), liveFrame);
        send(watcher, frames);
        watcher.sent += std::min<std::uint32_t>(
            {last - watcher.sent, FRAMES_AHEAD - (watcher.sent - watcher.played),
             static_cast<std::uint32_t>(WATCH_FRAMES_PER_MESSAGE)});
    }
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
    std::cerr << "dovu: watchers type: dovu --spectate ADDRESS:"
              << link.path().local.substr(link.path().local.rfind(':') + 1) << "/"
              << serving.watchCode << '\n';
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
    serving.figures.secondsTending += std::chrono::duration<double>(Clock::now() - started).count();
    ++serving.figures.tends;
}

void endWatchers(const std::string& message, int exitCode) {
    if (serving.link == nullptr || serving.ended) return;
    serving.ended = true;
    const std::uint32_t last = serving.log.last();
    serving.end = encodeWatchEnd(last, static_cast<std::uint8_t>(exitCode), message);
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
    for (Watcher& watcher : serving.watchers) enet_peer_disconnect_later(watcher.peer, 0);
    serving.link->flush();
}

const WatcherFigures& watcherFigures() { return serving.figures; }
