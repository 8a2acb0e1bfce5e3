// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later
#include "hosts/net/watchers.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <thread>
#include <vector>

#include "run/net/watch_stream.h"

namespace {

using Clock = std::chrono::steady_clock;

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
// Watchers are tended at most this often.
constexpr auto TEND_EVERY = std::chrono::milliseconds(1);
// The first few watchers' comings and goings are named.
constexpr std::uint64_t WATCHERS_NAMED = 40;

// The host's clock in milliseconds, as the watchers' pace counts it.
std::uint64_t millisecondsAt(Clock::time_point at) {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch()).count());
}

// Where a watcher is reached: a peer of the match's own ENet port, or an id
// of the meeting server's hub (online play). Only deliver, release and
// forget know which; the stream below is one for both.
struct Reach {
    ENetPeer* peer = nullptr;
    std::uint16_t hubId = 0;
    bool operator==(const Reach&) const = default;
};

struct Watcher {
    Reach reach;
    std::string name;
    WatcherPace pace;
    Clock::time_point joined;
    Clock::time_point lastSent;
    Clock::time_point leftAt;
    bool welcomed = false;
    bool endSent = false;
    bool leaving = false;  // told why; its disconnection is awaited
};

struct Serving {
    bool on = false;  // serveWatchers or serveOnlineWatchers was called
    EnetLink* link = nullptr;
    WatchHub* hub = nullptr;
    bool hubOver = false;  // the meeting server will pass no more
    std::string meetUrl;
    Hello host;
    std::string watchCode;
    std::array<DataDigest, DATA_FILE_COUNT> files{};
    std::string names[2];
    bool following = false;
    bool ended = false;
    std::vector<std::uint8_t> end;
    std::vector<Watcher> watchers;
    Clock::time_point lastTend;
    ConfirmedLog log;
    WatcherFigures figures;
};
Serving serving;

void say(const Watcher& watcher, const std::string& what) {
    if (serving.figures.joined <= WATCHERS_NAMED)
        std::cerr << "dovu: watcher " << watcher.name << ' ' << what << '\n';
}

void deliver(const Reach& reach, const std::vector<std::uint8_t>& bytes) {
    if (reach.peer == nullptr) {
        if (!serving.hubOver) serving.hub->send(reach.hubId, bytes.data(), bytes.size());
        return;
    }
    ENetPacket* packet = enet_packet_create(bytes.data(), bytes.size(), ENET_PACKET_FLAG_RELIABLE);
    if (packet != nullptr && enet_peer_send(reach.peer, 0, packet) != 0)
        enet_packet_destroy(packet);
}

// Its connection closed: once what was sent is out (`now` false), or at
// once. The meeting server always sends what is queued first.
void release(const Reach& reach, bool now) {
    if (reach.peer == nullptr) {
        if (!serving.hubOver) serving.hub->drop(reach.hubId);
    } else if (now) {
        enet_peer_disconnect_now(reach.peer, 0);
    } else {
        enet_peer_disconnect_later(reach.peer, 0);
    }
}

// Released and not gone by itself: nothing more is kept for it.
void forget(const Reach& reach) {
    if (reach.peer != nullptr) enet_peer_reset(reach.peer);
}

void send(Watcher& watcher, const std::vector<std::uint8_t>& bytes) {
    deliver(watcher.reach, bytes);
    serving.figures.bytesSent += bytes.size();
    watcher.lastSent = Clock::now();
    watcher.pace.sentMs = millisecondsAt(watcher.lastSent);
}

void letGo(Watcher& watcher, const std::string& why) {
    if (watcher.leaving) return;
    send(watcher, encodeWatchDropped(why));
    release(watcher.reach, false);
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
bool greet(const Reach& reach, const std::uint8_t* bytes, std::size_t size) {
    Hello theirs;
    if (!decodeHello(bytes, size, theirs) || theirs.role != HelloRole::Watch) return false;
    Watcher watcher;
    watcher.reach = reach;
    watcher.name = reach.peer != nullptr ? describeAddress(reach.peer->address)
                                         : "#" + std::to_string(reach.hubId) + " (online)";
    watcher.joined = Clock::now();
    watcher.pace.joinedMs = watcher.pace.heardMs = millisecondsAt(watcher.joined);
    ++serving.figures.joined;
    if (!sameProof(theirs.proof, joinProof(serving.watchCode, theirs.nonce))) {
        // Told nothing: a wrong code learns nothing of the match.
        say(watcher, "dropped: a wrong watch code");
        release(reach, true);
        return true;
    }
    if (reach.peer != nullptr)
        enet_peer_timeout(reach.peer, ENET_TIMEOUT_LIMIT, ENET_PATIENCE_MS, ENET_PATIENCE_MS);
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

std::vector<Watcher>::iterator find(const Reach& reach) {
    return std::find_if(serving.watchers.begin(), serving.watchers.end(),
                        [&](const Watcher& watcher) { return watcher.reach == reach; });
}

void left(std::vector<Watcher>::iterator watcher) {
    if (!watcher->leaving)
        say(*watcher, "left, having played to frame " + std::to_string(watcher->pace.played));
    gone(*watcher, Clock::now());
    serving.watchers.erase(watcher);
}

void heard(Watcher& watcher, const std::uint8_t* bytes, std::size_t size) {
    WatchMessage message;
    if (decodeWatchMessage(bytes, size, message) && message.kind == WatchKind::Played &&
        message.frame <= watcher.pace.sent) {
        watcher.pace.played = std::max(watcher.pace.played, message.frame);
        watcher.pace.heardMs = millisecondsAt(Clock::now());
    }
}

bool event(const ENetEvent& event) {
    const Reach reach{event.peer, 0};
    const auto found = find(reach);
    if (found == serving.watchers.end())
        return event.type == ENET_EVENT_TYPE_RECEIVE && event.channelID == 0 &&
               greet(reach, event.packet->data, event.packet->dataLength);
    if (event.type == ENET_EVENT_TYPE_DISCONNECT)
        left(found);
    else if (event.type == ENET_EVENT_TYPE_RECEIVE)
        heard(*found, event.packet->data, event.packet->dataLength);
    return true;
}

void hubEvent(const WatchHubEvent& event) {
    const Reach reach{nullptr, event.id};
    switch (event.kind) {
        case WatchHubEvent::Kind::Open:
            std::cerr << "dovu: watchers type: dovu --online --spectate " << serving.watchCode
                      << " --meet " << serving.meetUrl << '\n';
            break;
        case WatchHubEvent::Kind::Unavailable: {
            if (serving.hubOver) break;
            serving.hubOver = true;
            std::cerr << "dovu: no watchers through the meeting server (" << event.text
                      << "); the match goes on without them\n";
            const auto now = Clock::now();
            for (const Watcher& watcher : serving.watchers) gone(watcher, now);
            serving.watchers.clear();
            break;
        }
        case WatchHubEvent::Kind::Joined: break;  // a watcher once its hello comes
        case WatchHubEvent::Kind::Left:
            if (const auto found = find(reach); found != serving.watchers.end()) left(found);
            break;
        case WatchHubEvent::Kind::Message:
            if (const auto found = find(reach); found != serving.watchers.end())
                heard(*found, event.bytes.data(), event.bytes.size());
            else if (!greet(reach, event.bytes.data(), event.bytes.size()))
                release(reach, true);  // not a watcher's hello
            break;
    }
}

void pollHub() {
    if (serving.hub != nullptr && !serving.hubOver) serving.hub->poll(hubEvent);
}

void tend(Watcher& watcher, std::uint32_t liveFrame, Clock::time_point now) {
    if (!watcher.welcomed) return;
    if (watcher.leaving) {
        if (now - watcher.leftAt > LEAVE_WAIT) forget(watcher.reach);
        return;
    }
    const std::uint32_t last = serving.log.last();
    const std::uint64_t nowMs = millisecondsAt(now);
    WatcherPace& pace = watcher.pace;
    const WatcherVerdict verdict = judgeWatcher(pace, last, nowMs, serving.ended);
    if (verdict != WatcherVerdict::Keep) return letGo(watcher, verdictText(verdict));
    for (std::uint32_t due = watchFramesDue(pace, last, nowMs, serving.ended); due > 0;) {
        const auto piece = std::min(due, static_cast<std::uint32_t>(WATCH_FRAMES_PER_MESSAGE));
        send(watcher, serving.log.frames(pace.sent + 1, piece, liveFrame));
        pace.sent += piece;
        due -= piece;
    }
    if (now - watcher.lastSent > KEEPALIVE)
        send(watcher, serving.log.frames(pace.sent + 1, 0, liveFrame));
    if (serving.ended && pace.sent == last && !watcher.endSent) {
        send(watcher, serving.end);
        watcher.endSent = true;
    }
}

}  // namespace

void serveWatchers(EnetLink& link, const Hello& host, const std::string& joinCode) {
    serving.on = true;
    serving.link = &link;
    serving.host = host;
    serving.watchCode = watchCodeFor(joinCode);
    serving.files = dataFileDigests();
    link.setSideChannel(event);
    std::cerr << "dovu: watchers type: dovu --spectate " << watchInvitation() << '\n';
}

void serveOnlineWatchers(WatchHub& hub, const Hello& host, const std::string& room,
                         const std::string& meetUrl) {
    serving.on = true;
    serving.hub = &hub;
    serving.host = host;
    serving.watchCode = watchCodeFor(room);
    serving.meetUrl = meetUrl;
    serving.files = dataFileDigests();
}

std::string watchInvitation() {
    if (serving.link == nullptr) return {};
    const std::string local = serving.link->path().local;
    return "ADDRESS:" + local.substr(local.rfind(':') + 1) + "/" + serving.watchCode;
}

void watchersFollow(LiveGame& live, const std::string& player2) {
    if (!serving.on) return;
    live.keepForWatchers(&serving.log);
    // As the match replays name them: by where each plays from.
    serving.names[0] = "the host";
    serving.names[1] = player2;
    serving.following = true;
    for (Watcher& watcher : serving.watchers)
        if (!watcher.welcomed && !watcher.leaving) welcome(watcher);
    // Online, watchers come only once the match has begun.
    if (serving.hub != nullptr) serving.hub->open(serving.watchCode);
}

void tendWatchers(std::uint32_t liveFrame) {
    if (serving.watchers.empty() && (serving.hub == nullptr || serving.hubOver)) return;
    // The match's loop may come round a thousand times a frame; nothing of
    // a watcher's is due sooner than this.
    if (const auto now = Clock::now(); now - serving.lastTend >= TEND_EVERY)
        serving.lastTend = now;
    else
        return;
    pollHub();
    if (serving.watchers.empty()) return;
    // After what the watchers said was taken: a watcher heard is never
    // heard later than now.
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
    if (!serving.on || serving.ended) return;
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
                                      (watcher.endSent && watcher.pace.played >= last);
                           });
    };
    // Only the watchers are listened to now: the match itself is over.
    const Link::Receive ignore = [](LinkChannel, const std::uint8_t*, std::size_t) {};
    bool released = false;
    while (Clock::now() < until) {
        tendWatchers(last);
        if (serving.link != nullptr) serving.link->flush();
        // Having played to the end is not having heard how it ended: the
        // END may still be on its way again after a loss. Each is let go
        // once all it was sent is through (ENet's disconnection waits for
        // that; the meeting server's drop sends what it holds first), and
        // the host waits to see them go.
        if (!released && done()) {
            released = true;
            const auto now = Clock::now();
            for (Watcher& watcher : serving.watchers) {
                if (watcher.leaving) continue;
                release(watcher.reach, false);
                watcher.leaving = true;
                watcher.leftAt = now;
            }
        }
        if (released && serving.watchers.empty()) break;
        if (serving.link != nullptr)
            serving.link->poll(5, ignore);
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const auto now = Clock::now();
    for (Watcher& watcher : serving.watchers) {
        release(watcher.reach, false);
        gone(watcher, now);
    }
    if (serving.link != nullptr) serving.link->flush();
    const WatcherFigures& figures = serving.figures;
    if (figures.joined == 0) return;
    std::fprintf(stderr,
                 "dovu: watchers: %llu came, %llu dropped; sent them %llu B, %.0f B/s a watcher; "
                 "%.1f us a frame of the match serving them; their log of the match %zu B\n",
                 static_cast<unsigned long long>(figures.joined),
                 static_cast<unsigned long long>(figures.dropped),
                 static_cast<unsigned long long>(figures.bytesSent),
                 figures.watcherSeconds > 0
                     ? static_cast<double>(figures.bytesSent) / figures.watcherSeconds
                     : 0.0,
                 last > 0 ? figures.secondsTending * 1e6 / last : 0.0, serving.log.bytesHeld());
}

const WatcherFigures& watcherFigures() { return serving.figures; }
