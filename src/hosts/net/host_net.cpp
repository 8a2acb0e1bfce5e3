// One side of a network match, over UDP through ENet: the handshake, then a
// paced frame loop around the rollback session. Everything that is not a
// socket (the packets, the session, the hello) lives in run/net, where the
// tests reach it without a network. See docs/netplay.md.
#include <enet/enet.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "game/game.h"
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

namespace {

using Clock = std::chrono::steady_clock;

constexpr enet_uint8 CONTROL_CHANNEL = 0;  // reliable: the hello
constexpr enet_uint8 GAME_CHANNEL = 1;     // unsequenced: inputs and stops
// A peer that has said nothing for this long is gone: the match ends.
constexpr auto PEER_SILENCE = std::chrono::milliseconds(5000);
constexpr auto CONNECT_TIMEOUT = std::chrono::milliseconds(10000);
constexpr auto HOST_WAIT = std::chrono::seconds(300);
// Once the game has ended, how long this side keeps sending so the peer
// gets every input up to the end, and how long it goes on telling the peer
// why it stopped.
constexpr auto END_LINGER = std::chrono::milliseconds(2000);
constexpr auto STOP_LINGER = std::chrono::milliseconds(500);

ENetHost* netHost = nullptr;
ENetPeer* peer = nullptr;
std::uint64_t strangers = 0;
std::uint32_t measuredRtt = 0;

std::vector<std::uint8_t> localBytes;
bool localLeft = false;
KeySetTranslator keySets(1);

void collectLocalInput(const ScriptEvent& event) {
    if (event.mouse) {
        // Only the left button alone means anything to the game (it ends it).
        if (event.value == 1) localLeft = true;
    } else {
        keySets.push(static_cast<std::uint8_t>(event.value), localBytes);
    }
}

[[noreturn]] void leave(int code, const std::string& message) {
    if (!message.empty()) std::cerr << "dovu: " << message << '\n';
    if (peer != nullptr) {
        enet_peer_disconnect_now(peer, 0);
        enet_host_flush(netHost);
    }
    if (netHost != nullptr) enet_host_destroy(netHost);
    netHost = nullptr;
    enet_deinitialize();
    platformExit(code);
}

// Answers one event of the network; game packets go to `session` when there
// is one. Connections from anyone but the peer are refused.
template <typename OnGame>
void handle(const ENetEvent& event, bool& peerGone, OnGame&& onGame) {
    switch (event.type) {
        case ENET_EVENT_TYPE_CONNECT:
            if (event.peer != peer) {
                ++strangers;
                enet_peer_disconnect_now(event.peer, 0);
            }
            break;
        case ENET_EVENT_TYPE_RECEIVE:
            if (event.peer == peer)
                onGame(event.channelID, event.packet->data, event.packet->dataLength);
            else
                ++strangers;
            enet_packet_destroy(event.packet);
            break;
        case ENET_EVENT_TYPE_DISCONNECT:
            if (event.peer == peer) peerGone = true;
            break;
        default: break;
    }
}

void sendToPeer(enet_uint8 channel, const std::uint8_t* bytes, std::size_t size,
                enet_uint32 flags) {
    if (size == 0 || peer == nullptr) return;
    ENetPacket* packet = enet_packet_create(bytes, size, flags);
    if (packet != nullptr && enet_peer_send(peer, channel, packet) != 0)
        enet_packet_destroy(packet);
}

std::string describeAddress(const ENetAddress& address) {
    char name[64] = "?";
    enet_address_get_host_ip(&address, name, sizeof name);
    return std::string(name) + ":" + std::to_string(address.port);
}

// Connects (joiner) or waits for the one peer (host), then trades hellos.
// Returns the peer's hello; leaves with 75 or 76 when that cannot be done.
Hello connectAndGreet(Hello& mine, const NetWindow* window) {
    // The window stays alive (and can be closed) while this waits, and a
    // stop signal (Ctrl+C) ends the wait.
    auto pump = [window] {
        sessionCheckStop();
        if (window != nullptr) window->pumpInput();
    };
    if (enet_initialize() != 0) leave(EXIT_PEER_LOST, "cannot start the network library");
    ENetAddress address{};
    bool peerGone = false;
    if (options.netHost) {
        address.host = ENET_HOST_ANY;
        address.port = options.netPort;
        // Room for one stranger at a time, so that it can be told no.
        netHost = enet_host_create(&address, 2, 2, 0, 0);
        if (netHost == nullptr)
            leave(EXIT_USAGE,
                  "cannot listen on UDP port " + std::to_string(options.netPort) + " (in use?)");
        std::cerr << "dovu: waiting for a player to join on UDP port " << options.netPort << '\n';
        const auto until = Clock::now() + HOST_WAIT;
        ENetEvent event;
        while (peer == nullptr) {
            if (Clock::now() > until) leave(EXIT_PEER_LOST, "nobody joined within 300 s");
            pump();
            if (enet_host_service(netHost, &event, 50) > 0) {
                if (event.type == ENET_EVENT_TYPE_CONNECT) {
                    peer = event.peer;
                    std::cerr << "dovu: " << describeAddress(peer->address) << " joined\n";
                } else if (event.type == ENET_EVENT_TYPE_RECEIVE) {
                    enet_packet_destroy(event.packet);
                }
            }
        }
    } else {
        netHost = enet_host_create(nullptr, 1, 2, 0, 0);
        if (netHost == nullptr) leave(EXIT_PEER_LOST, "cannot open a UDP socket");
        if (enet_address_set_host(&address, options.netJoin.c_str()) != 0)
            leave(EXIT_USAGE, "cannot find the host " + options.netJoin);
        address.port = options.netPort;
        peer = enet_host_connect(netHost, &address, 2, 0);
        if (peer == nullptr) leave(EXIT_PEER_LOST, "cannot connect to " + options.netJoin);
        const auto until = Clock::now() + CONNECT_TIMEOUT;
        ENetEvent event;
        bool connected = false;
        while (!connected) {
            if (Clock::now() > until || peerGone)
                leave(EXIT_PEER_LOST, "no answer from " + options.netJoin + ":" +
                                          std::to_string(options.netPort) + " within 10 s");
            pump();
            if (enet_host_service(netHost, &event, 50) > 0) {
                if (event.type == ENET_EVENT_TYPE_CONNECT && event.peer == peer) connected = true;
                if (event.type == ENET_EVENT_TYPE_DISCONNECT) peerGone = true;
                if (event.type == ENET_EVENT_TYPE_RECEIVE) enet_packet_destroy(event.packet);
            }
        }
    }
    enet_peer_timeout(peer, 0, 2000,
                      static_cast<enet_uint32>(PEER_SILENCE / std::chrono::milliseconds(1)));
    const std::vector<std::uint8_t> helloBytes = encodeHello(mine);
    sendToPeer(CONTROL_CHANNEL, helloBytes.data(), helloBytes.size(), ENET_PACKET_FLAG_RELIABLE);

    std::optional<Hello> theirs;
    bool malformed = false;
    const auto until = Clock::now() + CONNECT_TIMEOUT;
    while (!theirs && !malformed) {
        if (Clock::now() > until || peerGone)
            leave(EXIT_PEER_LOST, "the other side said nothing within 10 s of connecting");
        pump();
        ENetEvent event;
        if (enet_host_service(netHost, &event, 20) <= 0) continue;
        handle(event, peerGone,
               [&](enet_uint8 channel, const std::uint8_t* bytes, std::size_t size) {
                   if (channel != CONTROL_CHANNEL)
                       return;  // game packets before the hello: too early
                   Hello hello;
                   if (decodeHello(bytes, size, hello))
                       theirs = hello;
                   else
                       malformed = true;
               });
    }
    if (malformed)
        leave(EXIT_NET_MISMATCH,
              "the other side does not speak this version of the dovu network "
              "protocol; nothing was started");
    const std::vector<std::string> differences = helloMismatches(mine, *theirs);
    if (!differences.empty()) {
        std::string message = "the two sides do not match, nothing was started:";
        for (const std::string& line : differences) message += "\n  " + line;
        // Let the peer have our hello, so that it can say the same.
        for (int i = 0; i < 10; ++i) {
            ENetEvent event;
            if (enet_host_service(netHost, &event, 20) > 0 && event.type == ENET_EVENT_TYPE_RECEIVE)
                enet_packet_destroy(event.packet);
        }
        leave(EXIT_NET_MISMATCH, message);
    }
    if (!options.netHost && theirs->token == 0)
        leave(EXIT_NET_MISMATCH, "the other side is not hosting a game; nothing was started");
    return *theirs;
}

void noteStats(const RollbackSession& session, double seconds, std::uint32_t delay) {
    const RollbackStats& stats = session.stats();
    const double span = std::max(seconds, 0.001);
    std::fprintf(stderr,
                 "dovu: net: player %d, frames %u, input delay %u, rtt %u ms, rollbacks %llu "
                 "(longest %u, frames replayed %llu), waits %llu, checkpoints compared %llu, "
                 "packets dropped %llu, strangers %llu, sent %.0f B/s, received %.0f B/s\n",
                 options.netHost ? 1 : 2, session.currentFrame(), delay, measuredRtt,
                 static_cast<unsigned long long>(stats.rollbacks), stats.longestRollback,
                 static_cast<unsigned long long>(stats.framesReplayed),
                 static_cast<unsigned long long>(stats.waits),
                 static_cast<unsigned long long>(stats.checkpointsCompared),
                 static_cast<unsigned long long>(stats.packets.dropped()),
                 static_cast<unsigned long long>(strangers), netHost->totalSentData / span,
                 netHost->totalReceivedData / span);
}

// Headless, the match's end is the left button, held at once: nobody is
// there to press it.
void idle() { deliverInputEvent(true, 1); }

// However the process ends while the match goes on (the window closed, a
// stop of the game), the peer hears that this side quit, at once, instead of
// waiting out the grace time.
RollbackSession* runningSession = nullptr;
void (*windowBeforeExit)(int) = nullptr;

void beforeExit(int exitCode) {
    if (runningSession != nullptr && netHost != nullptr && peer != nullptr) {
        runningSession->quit();
        std::uint8_t packet[MAX_PACKET_BYTES];
        sendToPeer(GAME_CHANNEL, packet, runningSession->writeStop(packet),
                   ENET_PACKET_FLAG_UNSEQUENCED);
        enet_host_flush(netHost);
    }
    if (windowBeforeExit != nullptr) {
        windowBeforeExit(exitCode);
    } else if (const int end = sessionFinish(exitCode); end != exitCode) {
        std::exit(end);
    }
}

}  // namespace

void runNetHost(const NetWindow* window) {
    // The match owns the run from here: its idle and end are set once, the
    // window's inside them when it lends them. The game's frame start and
    // frame shown are the rollback session's, from the match's start.
    hostHooks.idle = window != nullptr ? window->idle : idle;
    windowBeforeExit = window != nullptr ? window->beforeExit : nullptr;
    hostHooks.beforeExit = beforeExit;
    Hello mine;
    mine.programVersion = programVersion();
    std::string unreadable;
    if (!digestDataFiles(mine, unreadable))
        std::cerr << "dovu: cannot read " << unreadable << "; the handshake will name it\n";
    if (options.netHost && !randomToken(mine.token))
        leave(EXIT_PEER_LOST, "the system has no random source for the session token");
    // Keys pressed before the match (while waiting) go nowhere.
    sessionSetInputSink(collectLocalInput);
    const Hello theirs = connectAndGreet(mine, window);
    const std::uint64_t token = options.netHost ? mine.token : theirs.token;

    // The round trip ENet has measured while the hellos went back and forth.
    const std::uint32_t rtt = peer->roundTripTime;
    const int fps = options.fps.value_or(FRAMES_PER_SECOND);
    const std::uint32_t delay = options.inputDelay ? static_cast<std::uint32_t>(*options.inputDelay)
                                                   : inputDelayFor(rtt, fps);
    measuredRtt = rtt;
    std::cerr << "dovu: connected to " << describeAddress(peer->address) << ", round trip " << rtt
              << " ms, input delay " << delay << " frames; you are player "
              << (options.netHost ? 1 : 2) << '\n';

    keySets = KeySetTranslator(options.netHost ? 1 : 2);
    localBytes.clear();
    localLeft = false;
    const std::string peerName = describeAddress(peer->address);
    auto showTitle = [&](const RollbackSession& session) {
        if (window == nullptr) return;
        const std::string title =
            std::string("dovu - player ") + (options.netHost ? "1" : "2") + ", with " + peerName +
            ", round trip " + std::to_string(measuredRtt) + " ms, input delay " +
            std::to_string(delay) + (session.canAdvance() ? "" : " (waiting for the other side)");
        window->setTitle(title.c_str());
        const std::string line = std::string("Player ") + (options.netHost ? "1" : "2") + " with " +
                                 peerName + " / round trip " + std::to_string(measuredRtt) +
                                 " ms / input delay " + std::to_string(delay) +
                                 (session.canAdvance() ? "" : " / waiting");
        window->setStatusLine(line.c_str());
    };
    startUp();
    beginGameRun();
    LiveGame live;
    RollbackSession session(RollbackConfig{options.netHost ? 1 : 2, delay, token}, live);
    runningSession = &session;

    const auto started = Clock::now();
    const auto period =
        fps > 0 ? std::chrono::nanoseconds(1'000'000'000LL / fps) : std::chrono::nanoseconds(0);
    auto nextFrame = started;
    auto lastHeard = started;
    std::optional<Clock::time_point> stoppedAt;
    std::uint64_t localFrames = 0;
    bool peerGone = false;
    std::uint8_t packet[MAX_PACKET_BYTES];
    for (;;) {
        ENetEvent event;
        while (enet_host_service(netHost, &event, 0) > 0) {
            handle(event, peerGone,
                   [&](enet_uint8 channel, const std::uint8_t* bytes, std::size_t size) {
                       if (channel != GAME_CHANNEL) return;
                       lastHeard = Clock::now();
                       session.receive(bytes, size);
                   });
        }
        session.update();
        const auto now = Clock::now();
        if (!peerGone) measuredRtt = peer->roundTripTime;
        const MatchStatus status = session.status();
        if (status != MatchStatus::Running && !stoppedAt) stoppedAt = now;
        if (status == MatchStatus::Ended &&
            (session.peerHasEverything() || peerGone || now - *stoppedAt > END_LINGER)) {
            noteStats(session, std::chrono::duration<double>(now - started).count(), delay);
            std::cerr << "dovu: the game ended with frame " << session.statusFrame() << '\n';
            if (peer != nullptr) {
                enet_peer_disconnect_later(peer, 0);
                enet_host_flush(netHost);
            }
            finishGame();
        }
        if (status == MatchStatus::Desync && (peerGone || now - *stoppedAt > STOP_LINGER)) {
            noteStats(session, std::chrono::duration<double>(now - started).count(), delay);
            leave(EXIT_NET_MISMATCH,
                  "the two sides' games differ at frame " + std::to_string(session.statusFrame()) +
                      " (digests of screen, map and state); the trace and dumps say where");
        }
        if (status == MatchStatus::PeerQuit)
            leave(EXIT_PEER_LOST, "the other player ended the match at frame " +
                                      std::to_string(session.statusFrame()));
        if (status == MatchStatus::Running && (peerGone || now - lastHeard > PEER_SILENCE))
            leave(EXIT_PEER_LOST, "the other player was lost (nothing heard for 5 s) at frame " +
                                      std::to_string(session.currentFrame()));

        if (now < nextFrame) {
            std::this_thread::sleep_until(std::min(nextFrame, now + std::chrono::milliseconds(1)));
            continue;
        }
        if (window != nullptr) {
            window->pumpInput();
            if (session.currentFrame() % FRAMES_PER_SECOND == 0) showTitle(session);
        }
        if (session.canAdvance()) {
            sessionFrameStart();
            ++localFrames;
            // The match's frames are 32-bit: past MAX_MATCH_FRAMES it ends
            // as at a --frames bound.
            if ((options.frames && localFrames >= *options.frames) ||
                localFrames >= MAX_MATCH_FRAMES)
                localLeft = true;
            session.advance(localBytes.data(), localBytes.size(), localLeft);
            localBytes.clear();
            localLeft = false;
        } else if (status == MatchStatus::Running) {
            session.advance(nullptr, 0, false);  // counted as a wait
        }
        if (window != nullptr) window->frameShown();
        sendToPeer(GAME_CHANNEL, packet, session.writePacket(packet), ENET_PACKET_FLAG_UNSEQUENCED);
        sendToPeer(GAME_CHANNEL, packet, session.writeStop(packet), ENET_PACKET_FLAG_UNSEQUENCED);
        enet_host_flush(netHost);
        nextFrame +=
            std::chrono::duration_cast<std::chrono::nanoseconds>(period * session.paceFactor());
        if (nextFrame < now - std::chrono::milliseconds(250)) nextFrame = now;
    }
}
