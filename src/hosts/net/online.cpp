// SPDX-License-Identifier: GPL-2.0-or-later
// Online play (--online [ROOM]): the WebRTC link library loaded on demand,
// then the same handshake and the same paced loop around the rollback
// session as a LAN match, over the Link seam instead of ENet.
//
// playOverLink is host_net.cpp's handshake and loop written against a
// Link&; once that file runs its ENet connection through the same seam, the
// two become one.
#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "game/game.h"
#include "hosts/net/link.h"
#include "hosts/net/online_link.h"
#include "machine/host_hooks.h"
#include "machine/machine.h"
#include "machine/platform.h"
#include "run/hosts.h"
#include "run/net/handshake.h"
#include "run/net/key_sets.h"
#include "run/net/live_game.h"
#include "run/net/rollback.h"
#include "run/options.h"
#include "run/session.h"

#ifndef DOVU_PRIVATE_LIBDIR_FROM_BINDIR
#define DOVU_PRIVATE_LIBDIR_FROM_BINDIR "../lib/dovu"
#endif

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto PEER_SILENCE = std::chrono::milliseconds(5000);
constexpr auto HELLO_WAIT = std::chrono::milliseconds(10000);
constexpr auto END_LINGER = std::chrono::milliseconds(2000);
constexpr auto STOP_LINGER = std::chrono::milliseconds(500);

Link* activeLink = nullptr;
RollbackSession* runningSession = nullptr;
void (*windowBeforeExit)(int) = nullptr;
std::uint64_t sentBytes = 0;
std::uint64_t receivedBytes = 0;

std::vector<std::uint8_t> localBytes;
bool localLeft = false;
KeySetTranslator keySets(1);

void collectLocalInput(const ScriptEvent& event) {
    if (event.mouse) {
        if (event.value == 1) localLeft = true;
    } else {
        keySets.push(static_cast<std::uint8_t>(event.value), localBytes);
    }
}

struct MatchRecord {
    const RollbackSession* session = nullptr;
    Clock::time_point started;
    std::uint32_t delay = 0;
    std::uint32_t rtt = 0;
    bool noted = false;
};
MatchRecord match;

std::string describeDrops(const DropCounts& counts) {
    std::string text = std::to_string(counts.dropped());
    std::string reasons;
    for (std::size_t i = 1; i < DECODE_RESULTS; ++i) {
        const auto result = static_cast<DecodeResult>(i);
        if (counts.of(result) == 0) continue;
        reasons += (reasons.empty() ? "" : ", ") + std::string(decodeResultName(result)) + " " +
                   std::to_string(counts.of(result));
    }
    return reasons.empty() ? text : text + " (" + reasons + ")";
}

std::string describePath(const LinkPath& path) {
    return path.kind + " (" + path.local + " - " + path.remote + ")";
}

// The closing line, as a LAN match's, with the path ICE chose; the bytes are
// the game's own payload, without the channels' framing.
void noteStats() {
    if (match.session == nullptr || match.noted || activeLink == nullptr) return;
    match.noted = true;
    const RollbackSession& session = *match.session;
    const RollbackStats& stats = session.stats();
    const double span =
        std::max(std::chrono::duration<double>(Clock::now() - match.started).count(), 0.001);
    std::fprintf(stderr,
                 "dovu: net: player %d, frames %u, input delay %u, rtt %u ms, rollbacks %llu "
                 "(longest %u, frames replayed %llu), waits %llu, checkpoints compared %llu, "
                 "packets dropped %s, strangers 0, sent %.0f B/s, received %.0f B/s, path %s\n",
                 options.netHost ? 1 : 2, session.currentFrame(), match.delay, match.rtt,
                 static_cast<unsigned long long>(stats.rollbacks), stats.longestRollback,
                 static_cast<unsigned long long>(stats.framesReplayed),
                 static_cast<unsigned long long>(stats.waits),
                 static_cast<unsigned long long>(stats.checkpointsCompared),
                 describeDrops(stats.packets).c_str(), static_cast<double>(sentBytes) / span,
                 static_cast<double>(receivedBytes) / span,
                 describePath(activeLink->path()).c_str());
}

[[noreturn]] void leave(int code, const std::string& message) {
    noteStats();
    if (!message.empty()) std::cerr << "dovu: " << message << '\n';
    if (activeLink != nullptr) activeLink->close();
    platformExit(code);
}

void sendGame(const std::uint8_t* bytes, std::size_t size) {
    if (size == 0) return;
    activeLink->send(LinkChannel::Game, bytes, size);
    sentBytes += size;
}

// The library, beside the binary (a build tree) or in the private library
// folder of an installed copy.
OpenOnlineLink* loadLinkLibrary(std::string& why) {
    std::vector<std::filesystem::path> candidates;
    if (const char* chosen = std::getenv("DOVU_WEBRTC_LIBRARY"); chosen != nullptr) {
        candidates.emplace_back(chosen);
    } else {
        std::error_code error;
        const auto binary = std::filesystem::read_symlink("/proc/self/exe", error);
        if (!error) {
            candidates.push_back(binary.parent_path() / ONLINE_LINK_LIBRARY);
            candidates.push_back(binary.parent_path() / DOVU_PRIVATE_LIBDIR_FROM_BINDIR /
                                 ONLINE_LINK_LIBRARY);
        }
#ifdef DOVU_PRIVATE_LIBDIR
        candidates.push_back(std::filesystem::path(DOVU_PRIVATE_LIBDIR) / ONLINE_LINK_LIBRARY);
#endif
    }
    for (const auto& path : candidates) {
        std::error_code error;
        if (!std::filesystem::exists(path, error)) continue;
        void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) {
            // Found, but what it needs (GStreamer, libsoup) is not installed.
            const char* text = dlerror();
            why = text != nullptr ? text : path.string();
            return nullptr;
        }
        if (auto* entry = reinterpret_cast<OpenOnlineLink*>(dlsym(library, ONLINE_LINK_ENTRY)))
            return entry;
        why = path.string() + " is not dovu's WebRTC link";
        return nullptr;
    }
    why = std::string(ONLINE_LINK_LIBRARY) + " is not installed";
    return nullptr;
}

struct Waiting {
    const NetWindow* window;
};

void pumpWhileWaiting(void* context) {
    sessionCheckStop();
    const auto* waiting = static_cast<const Waiting*>(context);
    if (waiting->window != nullptr) waiting->window->pumpInput();
}

void announceRoom(void* context, const char* room) {
    const auto* waiting = static_cast<const Waiting*>(context);
    std::cerr << "dovu: room " << room << " is open; the other player types: dovu --online " << room
              << '\n';
    if (waiting->window != nullptr) {
        const std::string title =
            std::string("dovu - online room ") + room + ", waiting for the other player";
        waiting->window->setTitle(title.c_str());
        const std::string line = std::string("Room ") + room + " / the other player types it";
        waiting->window->setStatusLine(line.c_str());
    }
}

void idle() { deliverInputEvent(true, 1); }

void beforeExit(int exitCode) {
    noteStats();
    if (runningSession != nullptr && activeLink != nullptr) {
        runningSession->quit();
        std::uint8_t packet[MAX_PACKET_BYTES];
        for (int copy = 0; copy < 3; ++copy) sendGame(packet, runningSession->writeStop(packet));
        activeLink->flush();
        // The stops go out before the channels close.
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        activeLink->close();
    }
    if (windowBeforeExit != nullptr) {
        windowBeforeExit(exitCode);
    } else if (const int end = sessionFinish(exitCode); end != exitCode) {
        std::exit(end);
    }
}

// The hellos over the Control channel: the joiner speaks first with its
// proof of the room code, the host answers only such a hello. No strangers
// reach a link: it is open to the one player the meeting server paired.
void greet(Link& over, Hello& mine, const std::string& code, const Waiting& waiting,
           std::uint64_t& token) {
    std::optional<Hello> theirs;
    bool malformed = false;
    const char* refusedWhy = nullptr;
    auto take = [&](LinkChannel channel, const std::uint8_t* bytes, std::size_t size) {
        if (theirs || malformed || channel != LinkChannel::Control) return;
        Hello hello;
        if (isHelloOfOtherProtocol(bytes, size)) {
            refusedWhy = "another version of the dovu protocol";
        } else if (!decodeHello(bytes, size, hello)) {
            malformed = true;
        } else {
            theirs = hello;
        }
    };
    if (options.netHost) {
        mine.role = HelloRole::Host;
    } else {
        mine.role = HelloRole::Join;
        mine.proof = joinProof(code, mine.nonce);
        const std::vector<std::uint8_t> bytes = encodeHello(mine);
        over.send(LinkChannel::Control, bytes.data(), bytes.size());
        over.flush();
    }
    const auto until = Clock::now() + HELLO_WAIT;
    while (!theirs && !malformed && refusedWhy == nullptr) {
        if (over.state() == LinkState::Closed)
            leave(EXIT_NET_MISMATCH,
                  options.netHost ? "the other player left before its hello; nothing was started"
                                  : "the other player refused to start: another version of "
                                    "dovu, or not this room's code; nothing was started");
        if (Clock::now() > until)
            leave(EXIT_PEER_LOST, "the other side said nothing within 10 s of connecting");
        pumpWhileWaiting(const_cast<Waiting*>(&waiting));
        over.poll(20, take);
    }
    if (refusedWhy != nullptr || malformed)
        leave(EXIT_NET_MISMATCH,
              "the other side does not speak this version of the dovu network protocol; nothing "
              "was started");
    if (options.netHost) {
        if (theirs->role != HelloRole::Join ||
            !sameProof(theirs->proof, joinProof(code, theirs->nonce)))
            leave(EXIT_NET_MISMATCH,
                  "the other player's hello does not prove this room's code; nothing was started");
        mine.proof = hostProof(code, theirs->nonce, mine.nonce);
        const std::vector<std::uint8_t> bytes = encodeHello(mine);
        over.send(LinkChannel::Control, bytes.data(), bytes.size());
        over.flush();
    } else {
        if (theirs->role != HelloRole::Host)
            leave(EXIT_NET_MISMATCH, "the other side is not hosting a game; nothing was started");
        if (!sameProof(theirs->proof, hostProof(code, mine.nonce, theirs->nonce)))
            leave(EXIT_NET_MISMATCH,
                  "the other player does not know this room's code; nothing was started");
    }
    const std::vector<std::string> differences = helloMismatches(mine, *theirs);
    if (!differences.empty()) {
        std::string message = "the two sides do not match, nothing was started:";
        for (const std::string& line : differences) message += "\n  " + line;
        // Let the peer have our hello, so that it can say the same.
        over.poll(200, [](LinkChannel, const std::uint8_t*, std::size_t) {});
        leave(EXIT_NET_MISMATCH, message);
    }
    const Nonce& joinerNonce = options.netHost ? theirs->nonce : mine.nonce;
    const Nonce& hostNonce = options.netHost ? mine.nonce : theirs->nonce;
    if (!sessionToken(code, joinerNonce, hostNonce, token))
        leave(EXIT_NET_MISMATCH, "the session token came out as 0; nothing was started");
}

[[noreturn]] void playOverLink(Link& over, const NetWindow* window, const std::string& code,
                               const Waiting& waiting) {
    Hello mine;
    mine.programVersion = programVersion();
    std::string unreadable;
    if (!digestDataFiles(mine, unreadable))
        std::cerr << "dovu: cannot read " << unreadable << "; the handshake will name it\n";
    if (!newNonce(mine.nonce))
        leave(EXIT_PEER_LOST,
              "the system's random source (getrandom) failed; no match was started");
    std::uint64_t token = 0;
    greet(over, mine, code, waiting, token);

    const std::uint32_t rtt = over.roundTripMs().value_or(0);
    const int fps = options.fps.value_or(FRAMES_PER_SECOND);
    const std::uint32_t delay = options.inputDelay ? static_cast<std::uint32_t>(*options.inputDelay)
                                                   : inputDelayFor(rtt, fps);
    const LinkPath path = over.path();
    std::cerr << "dovu: connected in room " << code << " over " << describePath(path)
              << ", round trip " << rtt << " ms, input delay " << delay
              << " frames; you are player " << (options.netHost ? 1 : 2) << '\n';

    keySets = KeySetTranslator(options.netHost ? 1 : 2);
    localBytes.clear();
    localLeft = false;
    std::uint32_t measuredRtt = rtt;
    auto showTitle = [&](const RollbackSession& session) {
        if (window == nullptr) return;
        const std::string title = std::string("dovu - player ") + (options.netHost ? "1" : "2") +
                                  ", online room " + code + " (" + path.kind + "), round trip " +
                                  std::to_string(measuredRtt) + " ms, input delay " +
                                  std::to_string(delay) +
                                  (session.canAdvance() ? "" : " (waiting for the other side)");
        window->setTitle(title.c_str());
        const std::string line = std::string("Player ") + (options.netHost ? "1" : "2") +
                                 " / room " + code + " / round trip " +
                                 std::to_string(measuredRtt) + " ms / input delay " +
                                 std::to_string(delay) + (session.canAdvance() ? "" : " / waiting");
        window->setStatusLine(line.c_str());
    };
    startUp();
    beginGameRun();
    LiveGame live;
    RollbackSession session(RollbackConfig{options.netHost ? 1 : 2, delay, token}, live);
    runningSession = &session;
    match.session = &session;
    match.started = Clock::now();
    match.delay = delay;
    match.rtt = rtt;

    const auto period =
        fps > 0 ? std::chrono::nanoseconds(1'000'000'000LL / fps) : std::chrono::nanoseconds(0);
    auto nextFrame = Clock::now();
    auto lastHeard = nextFrame;
    std::optional<Clock::time_point> stoppedAt;
    std::uint64_t localFrames = 0;
    std::uint8_t packet[MAX_PACKET_BYTES];
    const auto take = [&](LinkChannel channel, const std::uint8_t* bytes, std::size_t size) {
        receivedBytes += size;
        // Only a datagram that decodes shows the peer is there.
        if (channel == LinkChannel::Game && session.receive(bytes, size)) lastHeard = Clock::now();
    };
    for (;;) {
        over.poll(0, take);
        session.update();
        const auto now = Clock::now();
        const bool peerGone = over.state() == LinkState::Closed;
        if (const auto measured = over.roundTripMs()) measuredRtt = *measured;
        match.rtt = measuredRtt;
        const MatchStatus status = session.status();
        if (status != MatchStatus::Running && !stoppedAt) stoppedAt = now;
        if (status == MatchStatus::Ended &&
            (session.peerHasEverything() || peerGone || now - *stoppedAt > END_LINGER)) {
            noteStats();
            std::cerr << "dovu: the game ended with frame " << session.statusFrame() << '\n';
            // The peer may still be waiting on this side's last inputs: no
            // close here, the other side ends on its own.
            runningSession = nullptr;
            finishGame();
        }
        if (status == MatchStatus::Desync && (peerGone || now - *stoppedAt > STOP_LINGER))
            leave(EXIT_NET_MISMATCH,
                  "the two sides' games differ at frame " + std::to_string(session.statusFrame()) +
                      " (digests of screen, map and state); the trace and dumps say where");
        if (status == MatchStatus::PeerQuit)
            leave(EXIT_PEER_LOST, "the other player ended the match at frame " +
                                      std::to_string(session.statusFrame()));
        if (status == MatchStatus::Running && (peerGone || now - lastHeard > PEER_SILENCE))
            leave(EXIT_PEER_LOST,
                  std::string("the other player was lost (") +
                      (peerGone ? "the connection dropped" : "nothing heard for 5 s") +
                      ") at frame " + std::to_string(session.currentFrame()) +
                      "; datagrams dropped unread: " + describeDrops(session.stats().packets));

        if (now < nextFrame) {
            // The link's poll returns as soon as a datagram arrives, so this
            // side sleeps until its next frame or the peer's next word, not
            // in steps of a millisecond.
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(nextFrame - now).count();
            if (left >= 1)
                over.poll(static_cast<int>(left), take);
            else
                std::this_thread::sleep_until(nextFrame);
            continue;
        }
        if (window != nullptr) {
            window->pumpInput();
            if (session.currentFrame() % FRAMES_PER_SECOND == 0) showTitle(session);
        }
        if (session.canAdvance()) {
            sessionFrameStart();
            ++localFrames;
            if ((options.frames && localFrames >= *options.frames) ||
                localFrames >= MAX_MATCH_FRAMES)
                localLeft = true;
            session.advance(localBytes.data(), localBytes.size(), localLeft);
            localBytes.clear();
            localLeft = false;
        } else if (status == MatchStatus::Running) {
            session.advance(nullptr, 0, false);
        }
        if (window != nullptr) window->frameShown();
        sendGame(packet, session.writePacket(packet));
        sendGame(packet, session.writeStop(packet));
        over.flush();
        nextFrame +=
            std::chrono::duration_cast<std::chrono::nanoseconds>(period * session.paceFactor());
        if (nextFrame < now - std::chrono::milliseconds(250)) nextFrame = now;
    }
}

}  // namespace

void runOnlineHost(const NetWindow* window) {
    hostHooks.idle = window != nullptr ? window->idle : idle;
    windowBeforeExit = window != nullptr ? window->beforeExit : nullptr;
    hostHooks.beforeExit = beforeExit;
    sessionSetInputSink(collectLocalInput);
    if (options.meetUrl.empty())
        leave(EXIT_USAGE,
              "online play needs a meeting server: --meet ws://HOST:PORT (or wss://...), or "
              "meet = \"...\" under [online] in the settings");
    std::string why;
    OpenOnlineLink* open = loadLinkLibrary(why);
    if (open == nullptr)
        leave(EXIT_NO_DISPLAY, "online play needs GStreamer's WebRTC (" + why +
                                   "): install the Debian packages " + ONLINE_PACKAGES +
                                   " and dovu-online");
    Waiting waiting{window};
    if (window != nullptr)
        window->setTitle(options.netHost ? "dovu - asking the meeting server for a room"
                                         : "dovu - joining the room");
    OnlineRequest request{options.meetUrl.c_str(),
                          options.onlineRoom.c_str(),
                          pumpWhileWaiting,
                          announceRoom,
                          &waiting,
                          options.relayOnly};
    OnlineResult result;
    open(&request, &result);
    if (result.link == nullptr) leave(result.exitCode, result.message);
    activeLink = result.link;
    playOverLink(*activeLink, window, result.room, waiting);
}
