// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later
#include "hosts/net/watching.h"

#include <cctype>
#include <chrono>
#include <cstdio>
#include <deque>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "game/game.h"
#include "hosts/net/enet_link.h"
#include "hosts/net/net_waits.h"
#include "machine/host_hooks.h"
#include "machine/machine.h"
#include "machine/platform.h"
#include "run/net/handshake.h"
#include "run/net/live_game.h"
#include "run/net/watch_stream.h"
#include "run/options.h"
#include "run/session.h"

namespace {

using Clock = std::chrono::steady_clock;

// After the game's last frame, how long to wait for the host's word of how
// the match ended.
constexpr auto END_WAIT = std::chrono::seconds(3);
// The host sends something every second while the match goes on; this
// long without a word, it is gone.
constexpr auto HOST_SILENCE = std::chrono::seconds(10);
// How often the host hears how far this watcher has played.
constexpr auto PLAYED_EVERY = std::chrono::milliseconds(50);
// More frames than this waiting: play them at once (catching up), showing
// one now and then; fewer: at the match's pace, a little faster while more
// than a few wait, so the delay behind live stays small.
constexpr std::size_t CATCH_UP_FRAMES = 35;
constexpr std::size_t EASY_FRAMES = 4;

std::unique_ptr<EnetLink> hostLink;
const NetWindow* netWindow = nullptr;
std::string hostName;
// What came in the same poll as the host's hello, for after it.
std::vector<std::vector<std::uint8_t>> afterHello;

void ignoreInput(const ScriptEvent&) {}

void idle() { deliverInputEvent(true, 1); }

void beforeExit(int exitCode) {
    if (hostLink != nullptr) hostLink->close();
    if (netWindow != nullptr) {
        netWindow->beforeExit(exitCode);
    } else if (const int end = sessionFinish(exitCode); end != exitCode) {
        std::exit(end);
    }
}

[[noreturn]] void leave(int code, const std::string& message) {
    std::cerr << "dovu: " << message << '\n';
    if (netWindow != nullptr) {
        std::string said = message;
        said[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(said[0])));
        netWindow->holdMessage(said.c_str());
    }
    platformExit(code);
}

void pump() {
    sessionCheckStop();
    if (netWindow != nullptr) netWindow->pumpInput();
}

// The host's hello, checked: it knows the watch code and plays the same
// program; differing data is named from the WELCOME that follows.
Hello greet(const Hello& mine) {
    std::optional<Hello> theirs;
    bool malformed = false;
    const auto until = Clock::now() + HELLO_WAIT;
    while (!theirs && !malformed) {
        if (hostLink->state() == LinkState::Closed)
            leave(EXIT_NET_MISMATCH, "the host at " + hostName +
                                         " refused this watcher: a wrong watch code, or another "
                                         "version of dovu");
        if (Clock::now() > until)
            leave(EXIT_PEER_LOST, "the host at " + hostName + " said nothing within 10 s");
        pump();
        hostLink->poll(20, [&](LinkChannel channel, const std::uint8_t* bytes, std::size_t size) {
            if (channel != LinkChannel::Control) return;
            Hello hello;
            if (theirs || malformed)
                afterHello.emplace_back(bytes, bytes + size);
            else if (decodeHello(bytes, size, hello))
                theirs = hello;
            else
                malformed = true;
        });
    }
    if (malformed || theirs->role != HelloRole::Host)
        leave(EXIT_NET_MISMATCH, "the host at " + hostName +
                                     " does not speak this version of the dovu network protocol");
    if (!sameProof(theirs->proof, hostProof(options.netCode, mine.nonce, theirs->nonce)))
        leave(EXIT_NET_MISMATCH, "the host at " + hostName + " does not know this watch code");
    return *theirs;
}

}  // namespace

void runSpectator(const NetWindow* window) {
    netWindow = window;
    hostHooks.idle = window != nullptr ? window->idle : idle;
    hostHooks.beforeExit = beforeExit;
    sessionSetInputSink(ignoreInput);
    hostName = options.netSpectate + ":" + std::to_string(options.netPort);

    Hello mine;
    mine.role = HelloRole::Watch;
    mine.programVersion = programVersion();
    std::string unreadable;
    if (!digestDataFiles(mine, unreadable))
        std::cerr << "dovu: cannot read " << unreadable << "; the handshake will name it\n";
    if (!newNonce(mine.nonce))
        leave(EXIT_PEER_LOST, "the system's random source (getrandom) failed; nothing was watched");
    mine.proof = joinProof(options.netCode, mine.nonce);

    hostLink = EnetLink::open();
    if (hostLink == nullptr) leave(EXIT_PEER_LOST, "cannot open a UDP socket");
    if (!hostLink->setHost(options.netSpectate, options.netPort))
        leave(EXIT_USAGE, "cannot find the host " + options.netSpectate);
    if (window != nullptr)
        window->showScreen(
            ("Connecting to " + hostName + " to watch ...\n\nClosing the window gives up").c_str());
    if (!hostLink->connect(Clock::now() + JOIN_WAIT, pump))
        leave(EXIT_PEER_LOST, "no answer from " + hostName + " within 20 s");
    const std::vector<std::uint8_t> hello = encodeHello(mine);
    hostLink->send(LinkChannel::Control, hello.data(), hello.size());
    hostLink->flush();
    const Hello theirs = greet(mine);

    // What the host sends, as it comes.
    std::optional<WatchMessage> welcome;
    std::optional<WatchMessage> end;
    std::optional<std::string> dropped;
    std::deque<WatchFrame> waiting;
    std::uint32_t received = 0;  // the last frame received
    std::uint32_t live = 0;
    auto heard = Clock::now();
    const auto take = [&](LinkChannel channel, const std::uint8_t* bytes, std::size_t size) {
        WatchMessage message;
        if (channel != LinkChannel::Control || !decodeWatchMessage(bytes, size, message)) return;
        heard = Clock::now();
        switch (message.kind) {
            case WatchKind::Welcome: welcome = std::move(message); break;
            case WatchKind::Frames:
                live = std::max(live, message.live);
                if (message.first != received + 1) break;  // the channel is in order
                for (const WatchFrame& frame : message.frames) waiting.push_back(frame);
                received += static_cast<std::uint32_t>(message.frames.size());
                break;
            case WatchKind::End: end = std::move(message); break;
            case WatchKind::Dropped: dropped = message.text; break;
            default: break;
        }
    };

    for (const std::vector<std::uint8_t>& message : afterHello)
        take(LinkChannel::Control, message.data(), message.size());
    afterHello.clear();
    if (window != nullptr)
        window->showScreen(("Watching the match at " + hostName +
                            "\n\nWaiting for it to begin\nClosing the window gives up")
                               .c_str());
    const auto startBy = Clock::now() + HOST_WAIT;
    while (!welcome) {
        if (end) leave(EXIT_PEER_LOST, "the match at " + hostName + " did not begin: " + end->text);
        if (hostLink->state() == LinkState::Closed)
            leave(EXIT_PEER_LOST, "the host at " + hostName +
                                      " closed the connection before the "
                                      "match began");
        if (Clock::now() > startBy)
            leave(EXIT_PEER_LOST, "the match at " + hostName + " did not begin within 300 s");
        pump();
        hostLink->poll(20, take);
    }
    {
        std::vector<std::string> differences = helloMismatches(mine, theirs);
        if (mine.dataDigest != theirs.dataDigest) {
            differences.clear();
            if (mine.programVersion != theirs.programVersion)
                differences = helloMismatches(mine, theirs);
            for (const std::string& line : dataFileDifferences(dataFileDigests(), welcome->files))
                differences.push_back(line);
        }
        if (!differences.empty()) {
            std::string message = "this watcher and the host do not match, nothing was watched:";
            for (const std::string& line : differences) message += "\n  " + line;
            leave(EXIT_NET_MISMATCH, message);
        }
    }
    const std::string names = "Player 1: " + welcome->playerNames[0] + " (" + options.netSpectate +
                              "), player 2: " + welcome->playerNames[1];
    std::cerr << "dovu: watching the match at " << hostName << "; " << names << '\n';

    if (window != nullptr) window->showScreen("");
    startUp();
    beginGameRun();
    LiveGame game;
    const int fps = options.fps.value_or(window != nullptr ? FRAMES_PER_SECOND : 0);
    const auto period =
        fps > 0 ? std::chrono::nanoseconds(1'000'000'000LL / fps) : std::chrono::nanoseconds(0);
    std::uint32_t played = 0;
    bool gameOver = false;
    std::optional<Clock::time_point> overAt;
    auto nextFrame = Clock::now();
    auto nextPlayed = Clock::now();
    auto nextStatus = Clock::now();
    const auto tellPlayed = [&] {
        const std::vector<std::uint8_t> bytes = encodePlayed(played);
        hostLink->send(LinkChannel::Game, bytes.data(), bytes.size());
        hostLink->flush();
    };
    for (;;) {
        hostLink->poll(0, take);
        sessionCheckStop();
        const auto now = Clock::now();
        if (dropped) leave(EXIT_PEER_LOST, "the host let this watcher go: " + *dropped);
        // How the match ended, once every frame of it has been played.
        if (end && waiting.empty() && (gameOver || played >= end->frame)) {
            tellPlayed();
            std::cerr << "dovu: the match ended (" << end->text << "); watched to frame " << played
                      << '\n';
            if (window != nullptr && !gameOver)
                window->holdMessage(("The match has ended:\n" + end->text).c_str());
            if (gameOver) finishGame();
            platformExit(EXIT_NORMAL);
        }
        if (gameOver && now - *overAt > END_WAIT) {
            std::cerr << "dovu: the game ended with frame " << played
                      << "; the host said no more\n";
            finishGame();
        }
        if (!end && now - heard > HOST_SILENCE)
            leave(EXIT_PEER_LOST, "nothing heard from the host for 10 s, at frame " +
                                      std::to_string(played) +
                                      "; the match may go on without "
                                      "this watcher");
        if (!end && hostLink->state() == LinkState::Closed)
            leave(EXIT_PEER_LOST, "the host closed the connection at frame " +
                                      std::to_string(played) + ", before the match ended");
        if (now >= nextPlayed) {
            tellPlayed();
            nextPlayed = now + PLAYED_EVERY;
        }
        if (window != nullptr && now >= nextStatus) {
            const std::uint32_t behind = live > played ? live - played : 0;
            // Short enough for the window's width: the host as this watcher
            // reaches it, the joiner as the host sees it.
            char delay[48];
            std::snprintf(delay, sizeof delay, " / %.1f s behind live",
                          static_cast<double>(behind) / FRAMES_PER_SECOND);
            window->setStatusLine(
                ("Watching P1 " + options.netSpectate + " vs P2 " + welcome->playerNames[1] + delay)
                    .c_str());
            nextStatus = now + std::chrono::seconds(1);
        }
        const bool catchingUp = waiting.size() > CATCH_UP_FRAMES;
        if (waiting.empty() || gameOver || (!catchingUp && now < nextFrame)) {
            if (window != nullptr) window->pumpInput();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            continue;
        }
        // A run of frames at a time while catching up, the window kept alive
        // between runs.
        const std::size_t run = catchingUp ? waiting.size() - EASY_FRAMES : 1;
        for (std::size_t i = 0; i < run && !gameOver && !dropped; ++i) {
            const WatchFrame frame = waiting.front();
            waiting.pop_front();
            ++played;
            gameOver = !game.play(played, frame.bytes.data(), frame.count, frame.leftButton);
            game.played(played);
            game.confirmed(played, frame.bytes.data(), frame.count, frame.leftButton);
            if (gameOver) overAt = Clock::now();
            if (window != nullptr && (i + 1 == run || i % CATCH_UP_FRAMES == 0)) {
                window->frameShown();
                window->pumpInput();
            }
            // On a machine too slow for the match a run never ends before
            // the host's patience does: it hears how far this watcher is
            // meanwhile (so that it is let go as behind, not as silent), and
            // this watcher hears it when it is let go.
            if (Clock::now() >= nextPlayed) {
                hostLink->poll(0, take);
                tellPlayed();
                nextPlayed = Clock::now() + PLAYED_EVERY;
            }
        }
        if (catchingUp) tellPlayed();
        const double pace = waiting.size() > EASY_FRAMES ? 0.9 : 1.0;
        nextFrame = std::max(
            nextFrame + std::chrono::duration_cast<std::chrono::nanoseconds>(period * pace),
            now - period);
    }
}
