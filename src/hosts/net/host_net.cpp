// One side of a network match, over UDP through ENet: the handshake, then a
// paced frame loop around the rollback session. Everything that is not a
// socket (the packets, the session, the hello) lives in run/net, where the
// tests reach it without a network. See docs/netplay.md.
//
// One job, though a long file: every line here speaks to the one ENet
// connection (waiting for the invited joiner and dropping strangers, the
// hello both ways, the paced loop that feeds the session and sends its
// packets, the ways a match ends). Split along the transport seam when a
// second link comes, not before.
#include <enet/enet.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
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
// What a connection to the host has to say its hello in; a real joiner
// sends it the moment it is connected.
constexpr auto HELLO_WAIT = std::chrono::milliseconds(5000);
// The joiner and strangers at once: the host's ENet peers.
constexpr std::size_t MAX_CONNECTIONS = 8;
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

// The match being played, for the closing line on every way out of it.
struct MatchRecord {
    const RollbackSession* session = nullptr;
    Clock::time_point started;
    std::uint32_t delay = 0;
    bool noted = false;
};
MatchRecord match;

// "523 (not ours 520, too short 3)": every datagram of the peer's that was
// not taken, by why.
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

// The closing line of a match, once, however it ends.
void noteStats() {
    if (match.session == nullptr || match.noted || netHost == nullptr) return;
    match.noted = true;
    const RollbackSession& session = *match.session;
    const RollbackStats& stats = session.stats();
    const double span =
        std::max(std::chrono::duration<double>(Clock::now() - match.started).count(), 0.001);
    std::fprintf(stderr,
                 "dovu: net: player %d, frames %u, input delay %u, rtt %u ms, rollbacks %llu "
                 "(longest %u, frames replayed %llu), waits %llu, checkpoints compared %llu, "
                 "packets dropped %s, strangers %llu, sent %.0f B/s, received %.0f B/s\n",
                 options.netHost ? 1 : 2, session.currentFrame(), match.delay, measuredRtt,
                 static_cast<unsigned long long>(stats.rollbacks), stats.longestRollback,
                 static_cast<unsigned long long>(stats.framesReplayed),
                 static_cast<unsigned long long>(stats.waits),
                 static_cast<unsigned long long>(stats.checkpointsCompared),
                 describeDrops(stats.packets).c_str(), static_cast<unsigned long long>(strangers),
                 netHost->totalSentData / span, netHost->totalReceivedData / span);
}

[[noreturn]] void leave(int code, const std::string& message) {
    noteStats();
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

std::string describeAddress(const ENetAddress& address) {
    char name[64] = "?";
    enet_address_get_host_ip(&address, name, sizeof name);
    return std::string(name) + ":" + std::to_string(address.port);
}

// A connection that is not the match's: told no at once, and counted. The
// first few are named; a flood of them is only counted.
constexpr std::uint64_t STRANGERS_NAMED = 20;
void dropStranger(ENetPeer* who, const char* why, bool disconnect = true) {
    ++strangers;
    if (strangers <= STRANGERS_NAMED)
        std::cerr << "dovu: " << describeAddress(who->address) << " dropped: " << why << " ("
                  << strangers << " dropped so far)\n";
    if (strangers == STRANGERS_NAMED)
        std::cerr << "dovu: further connections dropped are only counted\n";
    if (disconnect) enet_peer_disconnect_now(who, 0);
}

// Answers one event of the network; game packets go to `session` when there
// is one. Connections from anyone but the peer are refused.
template <typename OnGame>
void handle(const ENetEvent& event, bool& peerGone, OnGame&& onGame) {
    switch (event.type) {
        case ENET_EVENT_TYPE_CONNECT:
            if (event.peer != peer) dropStranger(event.peer, "a match is being played");
            break;
        case ENET_EVENT_TYPE_RECEIVE:
            if (event.peer == peer)
                onGame(event.channelID, event.packet->data, event.packet->dataLength);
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

// Why a connection's first message is not the invited joiner's hello; null
// when it is.
const char* refusal(enet_uint8 channel, const std::uint8_t* bytes, std::size_t size,
                    const std::string& code, Hello& hello) {
    if (channel != CONTROL_CHANNEL) return "game packets before any hello";
    if (isHelloOfOtherProtocol(bytes, size)) return "another version of the dovu protocol";
    if (!decodeHello(bytes, size, hello)) return "not the dovu protocol";
    if (hello.role != HelloRole::Join) return "a host's hello, not a joiner's";
    if (!sameProof(hello.proof, joinProof(code, hello.nonce))) return "a wrong join code";
    return nullptr;
}

// Waits for the invited joiner: every connection gets HELLO_WAIT to show,
// in its hello, that it speaks this protocol and knows the join code, and
// hears nothing from here until it has. One that fails is dropped and
// counted, and the wait goes on. Returns the joiner's hello; `peer` is it.
Hello awaitJoiner(const std::string& code, const std::function<void()>& pump) {
    struct Candidate {
        ENetPeer* peer;
        Clock::time_point until;
    };
    std::vector<Candidate> candidates;
    const auto until = Clock::now() + HOST_WAIT;
    std::optional<Hello> theirs;
    while (!theirs) {
        const auto now = Clock::now();
        if (now > until) leave(EXIT_PEER_LOST, "nobody joined within 300 s");
        pump();
        std::erase_if(candidates, [&](const Candidate& c) {
            if (now <= c.until) return false;
            dropStranger(c.peer, "no hello within 5 s");
            return true;
        });
        ENetEvent event;
        if (enet_host_service(netHost, &event, 20) <= 0) continue;
        const auto found = std::find_if(candidates.begin(), candidates.end(),
                                        [&](const Candidate& c) { return c.peer == event.peer; });
        switch (event.type) {
            case ENET_EVENT_TYPE_CONNECT:
                candidates.push_back({event.peer, Clock::now() + HELLO_WAIT});
                break;
            case ENET_EVENT_TYPE_DISCONNECT:
                if (found != candidates.end()) {
                    dropStranger(found->peer, "left before its hello", false);
                    candidates.erase(found);
                }
                break;
            case ENET_EVENT_TYPE_RECEIVE: {
                if (found != candidates.end()) {
                    Hello hello;
                    const char* why = refusal(event.channelID, event.packet->data,
                                              event.packet->dataLength, code, hello);
                    if (why != nullptr) {
                        dropStranger(found->peer, why);
                    } else {
                        peer = found->peer;
                        theirs = hello;
                    }
                    candidates.erase(found);
                }
                enet_packet_destroy(event.packet);
                break;
            }
            default: break;
        }
    }
    for (const Candidate& c : candidates) dropStranger(c.peer, "another player joined first");
    std::cerr << "dovu: " << describeAddress(peer->address) << " joined\n";
    return *theirs;
}

// Connects (joiner) or waits for the invited peer (host), then trades
// hellos. Returns the peer's hello and sets `token`; leaves with 75 or 76
// when that cannot be done.
Hello connectAndGreet(Hello& mine, const NetWindow* window, std::uint64_t& token) {
    // The window stays alive (and can be closed) while this waits, and a
    // stop signal (Ctrl+C) ends the wait.
    const std::function<void()> pump = [window] {
        sessionCheckStop();
        if (window != nullptr) window->pumpInput();
    };
    if (enet_initialize() != 0) leave(EXIT_PEER_LOST, "cannot start the network library");
    const std::string& code = options.netCode;
    ENetAddress address{};
    bool peerGone = false;
    std::optional<Hello> theirs;
    if (options.netHost) {
        address.host = ENET_HOST_ANY;
        address.port = options.netPort;
        // Room for a few strangers at once beside the joiner, each given its
        // few seconds to say hello.
        netHost = enet_host_create(&address, MAX_CONNECTIONS, 2, 0, 0);
        if (netHost == nullptr)
            leave(EXIT_USAGE,
                  "cannot listen on UDP port " + std::to_string(options.netPort) + " (in use?)");
        const std::string invitation = "ADDRESS:" + std::to_string(options.netPort) + "/" + code;
        std::cerr << "dovu: waiting for a player to join on UDP port " << options.netPort
                  << ", join code " << code << "\ndovu: the other player types: dovu --join "
                  << invitation << "  (ADDRESS: this machine's, as they reach it)\n";
        if (window != nullptr)
            window->setTitle(("dovu - waiting on UDP port " + std::to_string(options.netPort) +
                              ", join code " + code)
                                 .c_str());
        theirs = awaitJoiner(code, pump);
        mine.role = HelloRole::Host;
        mine.proof = hostProof(code, theirs->nonce, mine.nonce);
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
        mine.role = HelloRole::Join;
        mine.proof = joinProof(code, mine.nonce);
    }
    enet_peer_timeout(peer, 0, 2000,
                      static_cast<enet_uint32>(PEER_SILENCE / std::chrono::milliseconds(1)));
    const std::vector<std::uint8_t> helloBytes = encodeHello(mine);
    sendToPeer(CONTROL_CHANNEL, helloBytes.data(), helloBytes.size(), ENET_PACKET_FLAG_RELIABLE);

    // The joiner has spoken; now the host's answer.
    const std::string hostName = options.netJoin + ":" + std::to_string(options.netPort);
    bool malformed = false;
    const auto until = Clock::now() + CONNECT_TIMEOUT;
    while (!theirs && !malformed) {
        if (peerGone)
            leave(EXIT_NET_MISMATCH,
                  "the host at " + hostName +
                      " refused to start: a wrong join code, another version of dovu, or "
                      "another player joined first; nothing was started");
        if (Clock::now() > until)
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
    if (!options.netHost && theirs->role != HelloRole::Host)
        leave(EXIT_NET_MISMATCH, "the other side is not hosting a game; nothing was started");
    if (!options.netHost && !sameProof(theirs->proof, hostProof(code, mine.nonce, theirs->nonce)))
        leave(EXIT_NET_MISMATCH,
              "the host at " + hostName + " does not know the join code; nothing was started");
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
    const Nonce& joinerNonce = options.netHost ? theirs->nonce : mine.nonce;
    const Nonce& hostNonce = options.netHost ? mine.nonce : theirs->nonce;
    if (!sessionToken(code, joinerNonce, hostNonce, token))
        leave(EXIT_NET_MISMATCH, "the session token came out as 0; nothing was started");
    return *theirs;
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
    noteStats();
    if (runningSession != nullptr && netHost != nullptr && peer != nullptr) {
        runningSession->quit();
        // The only word the peer gets of this end, in datagrams that may be
        // lost: said three times, so one lost copy does not leave the peer
        // to find out by its silence.
        std::uint8_t packet[MAX_PACKET_BYTES];
        for (int copy = 0; copy < 3; ++copy)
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
    if (options.online) runOnlineHost(window);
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
    // No randomness, no match: a nonce (or a code) that is not random would
    // make a token a stranger can guess.
    if (!newNonce(mine.nonce) ||
        (options.netHost && options.netCode.empty() && !newJoinCode(options.netCode)))
        leave(EXIT_PEER_LOST,
              "the system's random source (getrandom) failed; no match was started");
    // Keys pressed before the match (while waiting) go nowhere.
    sessionSetInputSink(collectLocalInput);
    std::uint64_t token = 0;
    connectAndGreet(mine, window, token);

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
    match.session = &session;
    match.started = Clock::now();
    match.delay = delay;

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
                       // Only a datagram that decodes shows the peer is
                       // there: garbage keeps no match waiting.
                       if (channel == GAME_CHANNEL && session.receive(bytes, size))
                           lastHeard = Clock::now();
                   });
        }
        session.update();
        const auto now = Clock::now();
        if (!peerGone) measuredRtt = peer->roundTripTime;
        const MatchStatus status = session.status();
        if (status != MatchStatus::Running && !stoppedAt) stoppedAt = now;
        if (status == MatchStatus::Ended &&
            (session.peerHasEverything() || peerGone || now - *stoppedAt > END_LINGER)) {
            noteStats();
            std::cerr << "dovu: the game ended with frame " << session.statusFrame() << '\n';
            if (peer != nullptr) {
                enet_peer_disconnect_later(peer, 0);
                enet_host_flush(netHost);
            }
            finishGame();
        }
        if (status == MatchStatus::Desync && (peerGone || now - *stoppedAt > STOP_LINGER)) {
            leave(EXIT_NET_MISMATCH,
                  "the two sides' games differ at frame " + std::to_string(session.statusFrame()) +
                      " (digests of screen, map and state); the trace and dumps say where");
        }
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
