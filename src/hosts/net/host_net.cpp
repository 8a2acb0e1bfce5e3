// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

// One side of a network match: the handshake, then a paced frame loop
// around the rollback session, over a Link (link.h): today the direct ENet
// one (enet_link.h). Everything that is not a transport (the packets, the
// session, the hello, the link figures) lives in run/net, where the tests
// reach it without a network. See docs/netplay.md.
#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <functional>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "game/game.h"
#include "hosts/net/enet_link.h"
#include "hosts/net/net_match.h"
#include "hosts/net/net_waits.h"
#include "hosts/net/rejoin.h"
#include "hosts/net/watchers.h"
#include "hosts/net/watching.h"
#include "machine/host_hooks.h"
#include "machine/machine.h"
#include "machine/platform.h"
#include "run/hosts.h"
#include "run/net/handshake.h"
#include "run/net/key_sets.h"
#include "run/net/live_game.h"
#include "run/net/match_pace.h"
#include "run/net/match_reports.h"
#include "run/net/net_figures.h"
#include "run/net/rollback.h"
#include "run/options.h"
#include "run/session.h"

namespace {

using Clock = std::chrono::steady_clock;

std::unique_ptr<EnetLink> enetLink;
Link* theLink = nullptr;  // the match's: enetLink, or the online one
std::uint32_t measuredRtt = 0;
// The game's datagrams, without the transport's headers.
std::uint64_t bytesSent = 0;
std::uint64_t bytesReceived = 0;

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
    RollbackSession* session = nullptr;
    Clock::time_point started;
    bool noted = false;
};
MatchRecord match;

// The match's replay and desync report, from its first frame.
std::optional<MatchReports> reports;

std::string describePath(const LinkPath& path) {
    return path.kind + " (" + path.local + " - " + path.remote + ")";
}

std::uint64_t strangers() { return enetLink != nullptr ? enetLink->strangers() : 0; }

// The closing line of a match, once, however it ends.
void noteStats() {
    if (match.session == nullptr || match.noted || theLink == nullptr) return;
    match.noted = true;
    const RollbackSession& session = *match.session;
    const RollbackStats& stats = session.stats();
    const double span =
        std::max(std::chrono::duration<double>(Clock::now() - match.started).count(), 0.001);
    std::fprintf(stderr,
                 "dovu: net: player %d, frames %u, input delay %u, rtt %u ms, rollbacks %llu "
                 "(longest %u, frames replayed %llu), waits %llu, checkpoints compared %llu, "
                 "packets dropped %s, strangers %llu, sent %.0f B/s, received %.0f B/s, "
                 "datagrams every %u ms, lost of ours %u %%, path %s\n",
                 options.netHost ? 1 : 2, session.currentFrame(), session.inputDelay(), measuredRtt,
                 static_cast<unsigned long long>(stats.rollbacks), stats.longestRollback,
                 static_cast<unsigned long long>(stats.framesReplayed),
                 static_cast<unsigned long long>(stats.waits),
                 static_cast<unsigned long long>(stats.checkpointsCompared),
                 describeDrops(stats.packets).c_str(), static_cast<unsigned long long>(strangers()),
                 static_cast<double>(bytesSent) / span, static_cast<double>(bytesReceived) / span,
                 session.link().sendIntervalMs(), session.link().lossPercent(),
                 describePath(theLink->path()).c_str());
}

// The window the match plays in, or nullptr headless.
const NetWindow* netWindow = nullptr;

// `onScreen` is what the window keeps up until a key is pressed; empty:
// the message itself, as why the match could not start when it had not
// begun.
[[noreturn]] void leave(int code, const std::string& message, const std::string& onScreen = "") {
    noteStats();
    if (reports) reports->noteEnd(message, code);
    endWatchers(message, code);
    if (!message.empty()) std::cerr << "dovu: " << message << '\n';
    if (netWindow != nullptr && !message.empty()) {
        std::string said = message;
        said[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(said[0])));
        const std::string lines =
            !onScreen.empty() ? onScreen
                              : (match.session != nullptr ? "The match has ended:\n"
                                                          : "The match could not start:\n") +
                                    said;
        netWindow->holdMessage(lines.c_str());
    }
    if (theLink != nullptr) theLink->close();
    platformExit(code);
}

void sendToPeer(LinkChannel channel, const std::uint8_t* bytes, std::size_t size) {
    if (size == 0 || theLink == nullptr) return;
    bytesSent += size;
    theLink->send(channel, bytes, size);
}

// Why a connection's first message is not the invited joiner's hello; null
// when it is.
const char* refusal(LinkChannel channel, const std::uint8_t* bytes, std::size_t size,
                    const std::string& code) {
    Hello hello;
    if (channel != LinkChannel::Control) return "game packets before any hello";
    if (isHelloOfOtherProtocol(bytes, size)) return "another version of the dovu protocol";
    if (!decodeHello(bytes, size, hello)) return "not the dovu protocol";
    if (hello.role != HelloRole::Join) return "a host's hello, not a joiner's";
    if (!sameProof(hello.proof, joinProof(code, hello.nonce))) return "a wrong join code";
    return nullptr;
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
    const std::string& code = options.netCode;
    std::optional<Hello> theirs;
    const std::string hostName = options.netJoin + ":" + std::to_string(options.netPort);
    if (options.netHost) {
        enetLink = EnetLink::listen(
            options.netPort,
            [code](LinkChannel channel, const std::uint8_t* bytes, std::size_t size) {
                const char* why = refusal(channel, bytes, size, code);
                Hello hello;
                // Back to a match its joiner kept: only that joiner.
                if (why == nullptr && hostCameBack() && decodeHello(bytes, size, hello))
                    why = keeperCheck(hello);
                return why;
            },
            encodeBusy());
        if (enetLink == nullptr)
            leave(EXIT_USAGE,
                  "cannot listen on UDP port " + std::to_string(options.netPort) + " (in use?)");
        serveWatchers(*enetLink, mine, code);
        const std::string invitation = "ADDRESS:" + std::to_string(options.netPort) + "/" + code;
        std::cerr << "dovu: waiting for a player to join on UDP port " << options.netPort
                  << ", join code " << code << "\ndovu: the other player types: dovu --join "
                  << invitation << "  (ADDRESS: this machine's, as they reach it)\n";
        if (window != nullptr)
            window->showScreen(("Waiting for the other player to join\n\nTell them to run:\n"
                                "dovu --join " +
                                invitation +
                                "\n(ADDRESS: this machine's address, as they reach it)\n\n"
                                "UDP port " +
                                std::to_string(options.netPort) + ", join code " + code +
                                "\nWatchers run: dovu --spectate " + watchInvitation() +
                                "\nClosing the window gives up")
                                   .c_str());
        // Back to a kept match: its joiner waits no longer than this, so a
        // file older than that wait is forgotten, and the next start is a
        // new match.
        const auto wait = hostCameBack() ? std::chrono::seconds(rejoinWaitSeconds()) : HOST_WAIT;
        const auto first = enetLink->awaitJoiner(Clock::now() + wait, pump);
        if (!first && hostCameBack()) {
            matchOver();
            leave(EXIT_PEER_LOST, "the player who kept the match did not come back within " +
                                      std::to_string(rejoinWaitSeconds()) +
                                      " s; the match is over, and this host's file for it is "
                                      "forgotten");
        }
        if (!first) leave(EXIT_PEER_LOST, "nobody joined within 300 s");
        Hello hello;
        decodeHello(first->data(), first->size(), hello);  // checked by refusal
        theirs = hello;
        mine.role = HelloRole::Host;
        mine.proof = hostProof(code, theirs->nonce, mine.nonce);
        if (hostCameBack())
            answerKeeper(mine, theirs->nonce);
        else
            sealResumeSecretFor(mine, code, theirs->nonce);
    } else {
        enetLink = EnetLink::open();
        if (enetLink == nullptr) leave(EXIT_PEER_LOST, "cannot open a UDP socket");
        if (!enetLink->setHost(options.netJoin, options.netPort))
            leave(EXIT_USAGE, "cannot find the host " + options.netJoin);
        if (window != nullptr)
            window->showScreen(("Connecting to " + options.netJoin + ":" +
                                std::to_string(options.netPort) +
                                " ...\n\nClosing the window gives up")
                                   .c_str());
        if (!enetLink->connect(Clock::now() + JOIN_WAIT, pump))
            leave(EXIT_PEER_LOST, "no answer from " + hostName + " within " +
                                      std::to_string(JOIN_WAIT.count()) + " s");
        mine.role = HelloRole::Join;
        mine.proof = joinProof(code, mine.nonce);
    }
    theLink = enetLink.get();
    const std::vector<std::uint8_t> helloBytes = encodeHello(mine);
    sendToPeer(LinkChannel::Control, helloBytes.data(), helloBytes.size());
    theLink->flush();

    // The joiner has spoken; now the host's answer.
    bool malformed = false;
    bool busy = false;
    bool kept = false;
    const auto until = Clock::now() + HELLO_WAIT;
    while (!theirs && !malformed && !busy && !kept) {
        if (theLink->state() == LinkState::Closed)
            leave(EXIT_NET_MISMATCH,
                  "the host at " + hostName +
                      " refused to start: a wrong join code, another version of dovu, or "
                      "another player joined first; nothing was started");
        if (Clock::now() > until)
            leave(EXIT_PEER_LOST, "the other side said nothing within 10 s of connecting");
        pump();
        theLink->poll(20, [&](LinkChannel channel, const std::uint8_t* bytes, std::size_t size) {
            if (channel != LinkChannel::Control) return;  // game packets before the hello
            Hello hello;
            if (theirs)
                holdEarlyMessage(bytes, size);
            else if (isBusyNotice(bytes, size))
                busy = true;
            else if (isKeptNotice(bytes, size))
                kept = true;
            else if (decodeHello(bytes, size, hello))
                theirs = hello;
            else
                malformed = true;
        });
    }
    if (busy)
        leave(EXIT_PEER_LOST,
              "the host at " + hostName + " already has a player; nothing was started");
    if (kept)
        leave(EXIT_PEER_LOST, "the host at " + hostName +
                                  " keeps its match for the player who left it, and only that "
                                  "player can come back to it; nothing was started");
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
        for (int i = 0; i < 10; ++i)
            theLink->poll(20, [](LinkChannel, const std::uint8_t*, std::size_t) {});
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

// The network figures for tests and tools (--net-stats FILE): one JSON line
// a second, and one at the end.
struct StatsFile {
    std::FILE* file = nullptr;
    Clock::time_point last;
    std::uint64_t rollbacks = 0;
    std::uint64_t sent = 0;
    std::uint64_t received = 0;
    std::uint64_t waits = 0;
};
StatsFile statsFile;

void writeStats(const RollbackSession& session, Clock::time_point now, const char* end) {
    if (statsFile.file == nullptr) return;
    const RollbackStats& stats = session.stats();
    const double span =
        std::max(std::chrono::duration<double>(now - statsFile.last).count(), 0.001);
    const double total =
        std::max(std::chrono::duration<double>(now - match.started).count(), 0.001);
    const LinkMeter& meter = session.link();
    std::fprintf(statsFile.file,
                 "{\"seconds\":%.3f,\"frame\":%u,\"confirmed\":%u,\"round_trip_ms\":%u,"
                 "\"round_trip_samples\":%llu,\"input_delay\":%u,\"peer_input_delay\":%u,"
                 "\"frames_ahead\":%.2f,\"rollbacks_per_second\":%.2f,\"longest_rollback\":%u,"
                 "\"waits\":%llu,\"waits_per_second\":%.2f,\"sent_bytes_per_second\":%.0f,"
                 "\"received_bytes_per_second\":%.0f,\"send_interval_ms\":%u,"
                 "\"lost_of_ours_percent\":%u",
                 total, session.currentFrame(), session.confirmedFrame(),
                 meter.roundTripMs().value_or(0), static_cast<unsigned long long>(meter.samples()),
                 session.inputDelay(), session.peerInputDelay(), session.framesAhead(),
                 static_cast<double>(stats.rollbacks - statsFile.rollbacks) / span,
                 stats.longestRollback, static_cast<unsigned long long>(stats.waits),
                 static_cast<double>(stats.waits - statsFile.waits) / span,
                 static_cast<double>(bytesSent - statsFile.sent) / span,
                 static_cast<double>(bytesReceived - statsFile.received) / span,
                 meter.sendIntervalMs(), meter.lossPercent());
    if (end != nullptr) std::fprintf(statsFile.file, ",\"end\":\"%s\"", end);
    std::fputs("}\n", statsFile.file);
    std::fflush(statsFile.file);
    statsFile.last = now;
    statsFile.rollbacks = stats.rollbacks;
    statsFile.sent = bytesSent;
    statsFile.received = bytesReceived;
    statsFile.waits = stats.waits;
}

// However the process ends while the match goes on (the window closed, a
// stop of the game), the peer hears that this side quit, at once, instead of
// waiting out the grace time.
RollbackSession* runningSession = nullptr;
void (*windowBeforeExit)(int) = nullptr;

bool dumpsAsked() {
    for (const std::string* path : {&options.dumpState, &options.dumpScreen, &options.dumpMap,
                                    &options.dumpPalette, &options.screenshot})
        if (!path->empty()) return true;
    return false;
}

void beforeExit(int exitCode) {
    noteStats();
    endWatchers(runningSession != nullptr ? "the host ended the match at frame " +
                                                std::to_string(runningSession->currentFrame())
                                          : "the host stopped before the match began",
                exitCode);
    if (reports) reports->finish(exitCode);
    if (runningSession != nullptr) {
        const MatchStatus status = runningSession->status();
        if (status != MatchStatus::Running) matchOver();
        if (theLink != nullptr && theLink->state() == LinkState::Open) {
            runningSession->quit();
            // The only word the peer gets of this end, in datagrams that may
            // be lost: said three times, so one lost copy does not leave the
            // peer to find out by its silence.
            std::uint8_t packet[MAX_PACKET_BYTES];
            for (int copy = 0; copy < 3; ++copy)
                sendToPeer(LinkChannel::Game, packet, runningSession->writeStop(packet));
            theLink->flush();
            // The WebRTC link sends from its own threads: a moment for the
            // stops to leave before the process does.
            if (options.online) std::this_thread::sleep_for(std::chrono::milliseconds(30));
        }
        // A match that ended without both sides keeps only what both sides
        // knew: the frames after it were played on a guess.
        if (status != MatchStatus::Ended && status != MatchStatus::Desync) {
            const std::uint32_t kept = runningSession->rewindToConfirmed();
            if (dumpsAsked())
                std::cerr << "dovu: the dumps hold frame " << kept
                          << ", the last one both sides' input were known for\n";
        }
        writeStats(*runningSession, Clock::now(),
                   status == MatchStatus::Ended    ? "ended"
                   : status == MatchStatus::Desync ? "desync"
                                                   : "lost");
    }
    // The link is left open: closing it now could overtake the stops (ENet
    // drops what it has not handed on when the peer's close comes).
    if (windowBeforeExit != nullptr) {
        windowBeforeExit(exitCode);
    } else if (const int end = sessionFinish(exitCode); end != exitCode) {
        std::exit(end);
    }
}

}  // namespace

void leaveMatch(int code, const std::string& message) { leave(code, message); }

void useMatchLink(Link* link) { theLink = link; }

void runNetHost(const NetWindow* window) {
    if (!options.netSpectate.empty()) runSpectator(window);
    // The match owns the run from here: its idle and end are set once, the
    // window's inside them when it lends them. The game's frame start and
    // frame shown are the rollback session's, from the match's start.
    netWindow = window;
    hostHooks.idle = window != nullptr ? window->idle : idle;
    windowBeforeExit = window != nullptr ? window->beforeExit : nullptr;
    hostHooks.beforeExit = beforeExit;
    Hello mine;
    mine.programVersion = programVersion();
    std::string unreadable;
    if (!digestDataFiles(mine, unreadable))
        std::cerr << "dovu: cannot read " << unreadable << "; the handshake will name it\n";
    // A host that lost its match (killed) and is started again with the same
    // command line finds what it kept and comes back to it.
    const bool hostBack = options.netHost && !options.online && restoreHostMatch();
    if (hostBack)
        std::cerr << "dovu: this host lost a match on UDP port " << options.netPort
                  << " and comes back to it; waiting for the player who kept it\n";
    // No randomness, no match: a nonce (or a code) that is not random would
    // make a token a stranger can guess.
    if (!newNonce(mine.nonce) ||
        (options.netHost && options.netCode.empty() && !newJoinCode(options.netCode)) ||
        (options.netHost && !hostBack && !drawResumeSecret()))
        leave(EXIT_PEER_LOST,
              "the system's random source (getrandom) failed; no match was started");
    if (!options.netStatsFile.empty()) {
        statsFile.file = std::fopen(options.netStatsFile.c_str(), "w");
        if (statsFile.file == nullptr)
            leave(EXIT_OUTPUT_FAILED, "cannot write " + options.netStatsFile);
    }
    const bool automatic = !options.inputDelay.has_value();
    if (!automatic) mine.inputDelay = static_cast<std::uint8_t>(*options.inputDelay);
    // Keys pressed before the match (while waiting) go nowhere.
    sessionSetInputSink(collectLocalInput);
    std::uint64_t token = 0;
    std::string room;
    std::optional<ResumeState> resumed;
    if (options.online) {
        theLink = openOnlineAndGreet(window, mine, token, room, resumed);
    } else {
        if (!options.netHost) presentKeptSecret(mine);
        const Hello theirs = connectAndGreet(mine, window, token);
        if (options.netHost) keepHostMatchFile();
        if (hostBack)
            resumed = awaitResumeState(*theLink, [window] {
                sessionCheckStop();
                if (window != nullptr) window->pumpInput();
            });
        if (!options.netHost) {
            keepSecretFrom(theirs, mine);
            if (theirs.comeback)
                resumed = awaitResumeState(*theLink, [window] {
                    sessionCheckStop();
                    if (window != nullptr) window->pumpInput();
                });
        }
    }

    const int fps = options.fps.value_or(FRAMES_PER_SECOND);
    if (window != nullptr) window->showScreen("");
    keySets = KeySetTranslator(options.netHost ? 1 : 2);
    localBytes.clear();
    localLeft = false;
    const std::string peerName = theLink->path().remote;
    startUp();
    beginGameRun();
    LiveGame live;
    {
        MatchInfo info;
        info.programVersion = mine.programVersion;
        info.dataDigest = mine.dataDigest;
        // The hello carries no player names: each side is named by where
        // it plays from.
        info.playerNames[options.netHost ? 0 : 1] = "this machine";
        info.playerNames[options.netHost ? 1 : 0] = peerName;
        info.localPlayer = options.netHost ? 1 : 2;
        info.date = std::time(nullptr);
        reports.emplace(std::move(info), options.keepMatchReplay);
        reports->attach(live);
        watchersFollow(live, peerName);
    }
    RollbackSession session(RollbackConfig{options.netHost ? 1 : 2,
                                           automatic ? 0U : std::uint32_t{mine.inputDelay}, token},
                            live);
    std::uint64_t localFrames = 0;
    if (resumed) {
        // Back in a match this side lost: its frames so far, at full speed,
        // into the trace, the recording and the replay, then on from there.
        const auto from = Clock::now();
        if (!playUpTo(live, *resumed))
            leave(EXIT_NET_MISMATCH, "the match played up to frame " +
                                         std::to_string(resumed->frame) +
                                         " differs from the other side's; it cannot go on");
        session.rebase(resumed->frame, token, false,
                       automatic ? resumed->inputDelay : std::uint32_t{mine.inputDelay});
        localFrames = resumed->frame;
        std::fprintf(stderr,
                     "dovu: back in the match at frame %u (its %u frames played again in %.1f s)\n",
                     resumed->frame, resumed->frame,
                     std::chrono::duration<double>(Clock::now() - from).count());
    }
    runningSession = &session;
    match.session = &session;
    match.started = Clock::now();
    statsFile.last = match.started;

    // The window's title stays "dovu"; the match's figures go in its line.
    auto showStatus = [&]() {
        if (window == nullptr) return;
        const std::string delay = std::to_string(session.inputDelay());
        const std::string line = std::string("Player ") + (options.netHost ? "1" : "2") + " with " +
                                 peerName + " / round trip " + std::to_string(measuredRtt) +
                                 " ms / input delay " + delay +
                                 (session.canAdvance() ? "" : " / waiting");
        window->setStatusLine(line.c_str());
    };

    const auto started = Clock::now();
    auto millis = [&started](Clock::time_point t) {
        return static_cast<std::uint32_t>(
            std::chrono::duration_cast<std::chrono::milliseconds>(t - started).count());
    };
    // The silence, lingers, delay and pacing are the page's too; a side
    // silent past the grace time is waited for here, not lost.
    MatchPace pace(automatic, fps, true);
    auto nextStats = started + std::chrono::seconds(1);
    // The window's network line: the figures --net-stats writes, over the
    // second just gone.
    NetRates lineRates({0, session.stats().rollbacks, bytesSent, bytesReceived});
    auto showNetLine = [&](Clock::time_point at) {
        if (window == nullptr || window->setNetLine == nullptr) return;
        NetFigures figures;
        figures.roundTripMs = session.link().roundTripMs();
        figures.inputDelay = session.inputDelay();
        figures.framesAhead = session.framesAhead();
        figures.longestRollback = session.stats().longestRollback;
        lineRates.take({std::chrono::duration<double>(at - started).count(),
                        session.stats().rollbacks, bytesSent, bytesReceived},
                       figures);
        window->setNetLine(netLine(figures).c_str());
    };
    bool stopped = false;
    // Since when the other side has been away (silent past the grace time),
    // the match kept at its last confirmed frame for it to come back.
    std::optional<Clock::time_point> awaySince;
    auto nextAwayNote = started;
    const auto rejoinWait = std::chrono::seconds(rejoinWaitSeconds());
    if (options.netHost && enetLink != nullptr) enetLink->acceptComebacks(comebackCheck(mine));
    // The player coming back: same message, same rebase, over every link.
    auto comeBack = [&](const std::vector<std::uint8_t>& hello) {
        std::size_t sent = 0;
        const std::uint32_t frame =
            welcomeBack(*theLink, hello, mine, session, reports->archive(), token, sent);
        localFrames = frame;
        pace.heard(millis(Clock::now()));
        awaySince.reset();
        if (enetLink != nullptr) enetLink->setBusyNotice(encodeBusy());
        std::fprintf(stderr,
                     "dovu: the other player came back; the match goes on from frame %u, "
                     "the last both sides' input were known for (the match so far sent "
                     "to it: %zu bytes)\n",
                     frame, sent);
    };
    // Online, whoever took the place the host offered again speaks first on
    // the Control channel; during the match nothing else comes there.
    std::optional<std::vector<std::uint8_t>> newcomerHello;
    const bool takesNewcomers = options.online && options.netHost;
    // The joiner that kept the match: a host on the same address is asked
    // each second whether it is the match's, come back (a new connection;
    // the old one serves until the new one answers as it should).
    const bool seeksHost = !options.netHost && !options.online && enetLink != nullptr;
    const std::string hostName = options.netJoin + ":" + std::to_string(options.netPort);
    std::optional<Hello> asked;
    auto askedUntil = started;
    auto nextTry = started;
    auto refuseHost = [&](const std::string& why) {
        std::cerr << "dovu: refused the host that answered at " << hostName << ": " << why
                  << "; still waiting for this match's host\n";
        enetLink->dropTrial();
        asked.reset();
    };
    auto seekHost = [&](Clock::time_point now) {
        if (asked && enetLink->trialClosed()) refuseHost("it closed the connection");
        for (const std::vector<std::uint8_t>& message : enetLink->takeTrialMessages()) {
            if (!asked) break;
            Hello theirs;
            if (isKeptNotice(message.data(), message.size()) ||
                isBusyNotice(message.data(), message.size()))
                return refuseHost("it has a player or keeps a match of its own");
            if (!decodeHello(message.data(), message.size(), theirs))
                return refuseHost("it does not speak this version of the dovu protocol");
            if (const char* why = hostBackCheck(*asked, theirs)) return refuseHost(why);
            std::uint64_t fresh = 0;
            if (!sessionToken(options.netCode, asked->nonce, theirs.nonce, fresh))
                return refuseHost("the session token came out as 0");
            const ResumeState state = matchSoFar(session, reports->archive());
            enetLink->adoptTrial();
            token = fresh;
            session.rebase(state.frame, token, true, session.inputDelay());
            const std::vector<std::uint8_t> resume = encodeResume(state);
            theLink->send(LinkChannel::Control, resume.data(), resume.size());
            theLink->flush();
            localFrames = state.frame;
            pace.heard(millis(Clock::now()));
            awaySince.reset();
            asked.reset();
            std::fprintf(stderr,
                         "dovu: the host came back; the match goes on from frame %u, the last "
                         "both sides' input were known for (the match so far sent to it: %zu "
                         "bytes)\n",
                         state.frame, resume.size());
            return;
        }
        if (asked && now > askedUntil) refuseHost("it said nothing within 5 s");
        if (!asked && enetLink->trialConnected()) {
            Hello hello;
            if (!keeperHello(mine, hello)) return refuseHost("this side keeps no secret for it");
            asked = hello;
            const std::vector<std::uint8_t> bytes = encodeHello(hello);
            enetLink->sendTrial(bytes.data(), bytes.size());
            enetLink->flush();
            askedUntil = now + EnetLink::HELLO_WAIT;
        }
        if (!asked && now >= nextTry) {
            enetLink->tryAgain();
            enetLink->flush();
            nextTry = now + EnetLink::CONNECT_RETRY;
        }
    };
    std::uint8_t packet[MAX_PACKET_BYTES];
    int pollWaitMs = 0;
    for (;;) {
        theLink->poll(pollWaitMs, [&](LinkChannel channel, const std::uint8_t* bytes,
                                      std::size_t size) {
            if (channel == LinkChannel::Control && takesNewcomers && !newcomerHello)
                newcomerHello.emplace(bytes, bytes + size);
            if (channel != LinkChannel::Game) return;
            bytesReceived += size;
            // Only a datagram that decodes shows the peer is there:
            // garbage keeps no match waiting.
            const auto at = Clock::now();
            if (!session.receive(bytes, size, millis(at))) return;
            if (const auto silence = pace.heard(millis(at)))
                std::fprintf(stderr,
                             "dovu: the other side was silent for %.1f s, at frame %u; the match "
                             "goes on\n",
                             *silence / 1000.0, session.currentFrame());
            if (awaySince) {
                awaySince.reset();
                if (enetLink != nullptr) enetLink->setBusyNotice(encodeBusy());
                if (seeksHost) {
                    enetLink->dropTrial();
                    asked.reset();
                }
            }
        });
        pollWaitMs = 0;
        if (enetLink != nullptr && options.netHost && session.status() == MatchStatus::Running) {
            if (const auto hello = enetLink->takeComeback()) comeBack(*hello);
        }
        if (newcomerHello && session.status() == MatchStatus::Running) {
            const std::vector<std::uint8_t> hello = std::move(*newcomerHello);
            newcomerHello.reset();
            const char* why = refusal(LinkChannel::Control, hello.data(), hello.size(), room);
            if (why == nullptr)
                why = comebackCheck(mine)(LinkChannel::Control, hello.data(), hello.size());
            if (why == nullptr) {
                comeBack(hello);
            } else {
                // Told why it cannot play, as over the direct link; the
                // place is offered again.
                std::cerr << "dovu: the player who came into room " << room
                          << " dropped: the host already has a player (told so): " << why << '\n';
                const std::vector<std::uint8_t> notice = encodeKeptNotice();
                theLink->send(LinkChannel::Control, notice.data(), notice.size());
                theLink->flush();
                theLink->reopen();
            }
        }
        newcomerHello.reset();
        const bool peerGone = theLink->state() == LinkState::Closed;
        session.update();
        tendWatchers(session.currentFrame());
        const auto now = Clock::now();
        if (const auto rtt = session.link().roundTripMs()) measuredRtt = *rtt;
        const MatchStatus status = session.status();
        if (status != MatchStatus::Running && !stopped) {
            stopped = true;
            // An ended match has no place to come back to.
            if (enetLink != nullptr && options.netHost) enetLink->acceptComebacks({});
        }
        const MatchVerdict verdict = pace.verdict(session, millis(now), peerGone);
        if (verdict == MatchVerdict::Ended) {
            noteStats();
            writeStats(session, now, "ended");
            std::cerr << "dovu: the game ended with frame " << session.statusFrame() << '\n';
            reports->noteEnd("the game ended with frame " + std::to_string(session.statusFrame()),
                             0);
            endWatchers("the game ended with frame " + std::to_string(session.statusFrame()), 0);
            theLink->close();
            runningSession = nullptr;
            matchOver();
            finishGame();
        }
        if (verdict == MatchVerdict::Desync) {
            const std::string report = reports->reportDesync(session, peerName);
            leave(EXIT_NET_MISMATCH,
                  "the two sides' games differ at frame " + std::to_string(session.statusFrame()) +
                      " (digests of screen, map and state); the trace and dumps say where" +
                      (report.empty() ? std::string()
                                      : "; this side's desync report is in " + report));
        }
        if (verdict == MatchVerdict::PeerQuit)
            leave(EXIT_PEER_LOST,
                  "the other player ended the match at frame " +
                      std::to_string(session.statusFrame()),
                  "The other player left\n(they ended the match at frame " +
                      std::to_string(session.statusFrame()) + ")");
        if (verdict == MatchVerdict::PeerSilent && !awaySince) {
            // Kept, not ended: the frames played on a guess go, and the match
            // waits at the last one both sides knew for the player to come
            // back (a process stopped and continued, or a new one).
            awaySince = now;
            nextAwayNote = now;
            localFrames = session.rewindToConfirmed();
            if (enetLink != nullptr) enetLink->setBusyNotice(encodeKeptNotice());
            std::fprintf(stderr,
                         "dovu: nothing heard from the other side for 5 s; the match is kept at "
                         "frame %u, the last both sides' input were known for\n",
                         session.currentFrame());
            // Online, the room takes a new connection for the player's new
            // process; a link that cannot waits for the old one only.
            if (takesNewcomers && !theLink->reopen())
                std::cerr << "dovu: this online link cannot take a new connection: only the "
                             "other player's own process, stopped and continued, can come back\n";
        }
        if (awaySince && now >= nextAwayNote) {
            const auto left = std::chrono::duration_cast<std::chrono::seconds>(
                rejoinWait - (now - *awaySince) + std::chrono::milliseconds(999));
            const std::string note = "waiting for the other player to come back, " +
                                     std::to_string(std::max<long long>(left.count(), 0)) +
                                     " s left";
            // Said on stderr every 10 s, in the window's line every second.
            if ((now - *awaySince) % std::chrono::seconds(10) < std::chrono::seconds(1))
                std::cerr << "dovu: " << note << '\n';
            if (window != nullptr)
                window->setStatusLine(("The other player is away: " + note).c_str());
            nextAwayNote += std::chrono::seconds(1);
        }
        if (seeksHost && awaySince && status == MatchStatus::Running) seekHost(now);
        if (status == MatchStatus::Running && awaySince && now - *awaySince > rejoinWait)
            leave(EXIT_PEER_LOST,
                  "the other player was lost (nothing heard for 5 s) at frame " +
                      std::to_string(session.currentFrame()) + " and did not come back; waited " +
                      std::to_string(rejoinWaitSeconds()) +
                      " s for them; datagrams dropped unread: " +
                      describeDrops(session.stats().packets),
                  "The other player left\n(nothing heard from them, and they did not come back "
                  "within " +
                      std::to_string(rejoinWaitSeconds()) + " s)");
        if (verdict == MatchVerdict::PeerLost)
            leave(EXIT_PEER_LOST,
                  "the other player was lost (the connection closed) at frame " +
                      std::to_string(session.currentFrame()) +
                      "; datagrams dropped unread: " + describeDrops(session.stats().packets),
                  "The other player left\n(the connection closed at frame " +
                      std::to_string(session.currentFrame()) + ")");
        if (now >= nextStats) {
            writeStats(session, now, nullptr);
            showNetLine(now);
            nextStats = now + std::chrono::seconds(1);
        }

        if (!pace.frameDue(millis(now))) {
            // Until the frame is due the loop waits in the link's poll, so
            // that a datagram wakes it at once and nothing else does. The
            // pace counts whole milliseconds: a frame due at 14.3 ms is due
            // at 15, and waking at 14.3 would spin until then. Capped, so
            // that the watchers and the away notes are tended meanwhile.
            const auto dueMs = static_cast<std::int64_t>(std::ceil(pace.nextFrameMs()));
            pollWaitMs =
                static_cast<int>(std::clamp<std::int64_t>(dueMs - std::int64_t{millis(now)}, 1, 5));
            continue;
        }
        if (window != nullptr) {
            window->pumpInput();
            if (session.currentFrame() % FRAMES_PER_SECOND == 0 && !awaySince) showStatus();
        }
        pace.chooseDelay(session, millis(now));
        if (pace.sampling()) {
            // The first frame waits for a few round trips measured by the
            // session's own packets, never a transport's first guess.
            if (pace.endSampling(session, millis(now))) {
                if (options.online)
                    std::cerr << "dovu: connected in room " << room << " over "
                              << describePath(theLink->path());
                else
                    std::cerr << "dovu: connected to " << peerName;
                std::cerr << ", round trip " << measuredRtt << " ms, input delay "
                          << session.inputDelay() << " frames; you are player "
                          << (options.netHost ? 1 : 2) << '\n';
            }
        } else if (awaySince) {
            // Paused: keys pressed meanwhile go nowhere.
            localBytes.clear();
            localLeft = false;
        } else if (session.canAdvance()) {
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
        // Every datagram repeats all input the peer has not acknowledged, so
        // a link that carries fewer of them loses nothing but their number.
        const std::uint32_t sendAt = millis(Clock::now());
        if (session.link().sendDue(sendAt) || status != MatchStatus::Running)
            sendToPeer(LinkChannel::Game, packet, session.writePacket(packet, sendAt));
        sendToPeer(LinkChannel::Game, packet, session.writeStop(packet));
        theLink->flush();
        pace.frameTaken(session, millis(now));
    }
}
