// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later
#include "hosts/net/watching.h"

#include <cctype>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "game/game.h"
#include "hosts/net/enet_link.h"
#include "hosts/net/net_match.h"
#include "hosts/net/net_waits.h"
#include "machine/host_hooks.h"
#include "machine/machine.h"
#include "machine/platform.h"
#include "run/net/handshake.h"
#include "run/net/live_game.h"
#include "run/net/watch_follow.h"
#include "run/net/watch_stream.h"
#include "run/options.h"
#include "run/session.h"

namespace {

using Clock = std::chrono::steady_clock;

// Holds the direct connection for the whole run; it stays null in online play, where hostLink
// points at a link from openOnlineWatchLink instead.
std::unique_ptr<EnetLink> enetLink;
// Null until a link is chosen, so whatever can run before that, such as beforeExit, has to test it
// first.
Link* hostLink = nullptr;  // enetLink's, or the meeting server's
const NetWindow* netWindow = nullptr;
std::string hostName;
// What came in the same poll as the host's hello, for after it.
std::vector<std::vector<std::uint8_t>> afterHello;

// Steady time as a plain integer, the form WatchFollower takes. Only differences between two
// readings mean anything.
std::int64_t nowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
        .count();
}

// The game is fed from the host's frames, so input events of this session are swallowed here.
void ignoreInput(const ScriptEvent&) {}

void idle() { deliverInputEvent(true, 1); }

// The link is closed first, on either path. Without a window, sessionFinish may replace the exit
// code; the process then ends right here with the new one, otherwise the hook returns and the exit
// under way keeps its code.
void beforeExit(int exitCode) {
    if (hostLink != nullptr) hostLink->close();
    if (netWindow != nullptr) {
        netWindow->beforeExit(exitCode);
    } else if (const int end = sessionFinish(exitCode); end != exitCode) {
        std::exit(end);
    }
}

// The window gets a copy with a capital first letter, while stderr keeps the text as given behind
// "dovu: ". The cast to unsigned char is needed because toupper is undefined for negative char
// values.
[[noreturn]] void leave(int code, const std::string& message) {
    std::cerr << "dovu: " << message << '\n';
    if (netWindow != nullptr) {
        std::string said = message;
        said[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(said[0])));
        netWindow->holdMessage(said.c_str());
    }
    platformExit(code);
}

// Called on each turn of the waiting loops, so that a stop request or the window's input is still
// noticed while the host is silent.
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
        // The host closes the connection on a wrong watch code without sending a reason, so a
        // closed link is all there is to go by at this stage.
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
            // Tested before decoding: one poll can deliver several messages, and the host may send
            // its WELCOME right behind its hello. Those after the first are kept in order rather
            // than decoded as a second hello.
            if (theirs || malformed)
                afterHello.emplace_back(bytes, bytes + size);
            else if (decodeHello(bytes, size, hello))
                theirs = hello;
            else
                malformed = true;
        });
    }
    // The loop ends only with a hello or with malformed set, so testing malformed first keeps
    // theirs from being read while empty.
    if (malformed || theirs->role != HelloRole::Host)
        leave(EXIT_NET_MISMATCH, "the host at " + hostName +
                                     " does not speak this version of the dovu network protocol");
    // The proof covers the watch code and both nonces, so a reply recorded from another session
    // does not fit the fresh nonce sent this time.
    if (!sameProof(theirs->proof, hostProof(options.netCode, mine.nonce, theirs->nonce)))
        leave(EXIT_NET_MISMATCH, "the host at " + hostName + " does not know this watch code");
    return *theirs;
}

}  // namespace

// Connects, exchanges hellos, waits for the WELCOME, compares data files and then plays the host's
// frames. The final loop has no break: the run ends through leave, platformExit or finishGame.
void runSpectator(const NetWindow* window) {
    netWindow = window;
    hostHooks.idle = window != nullptr ? window->idle : idle;
    // Set before the first call that can leave, so that an early failure finds the hook in place.
    hostHooks.beforeExit = beforeExit;
    sessionSetInputSink(ignoreInput);
    hostName = options.online ? options.meetUrl
                              : options.netSpectate + ":" + std::to_string(options.netPort);
    // Player 1, as the window and the closing line name where it plays.
    const std::string hostPlace = options.online ? "online" : options.netSpectate;

    Hello mine;
    mine.role = HelloRole::Watch;
    mine.programVersion = programVersion();
    std::string unreadable;
    if (!digestDataFiles(mine, unreadable))
        std::cerr << "dovu: cannot read " << unreadable << "; the handshake will name it\n";
    if (!newNonce(mine.nonce))
        leave(EXIT_PEER_LOST, "the system's random source (getrandom) failed; nothing was watched");
    // Has to follow newNonce, since the proof is computed from the nonce that travels with it.
    mine.proof = joinProof(options.netCode, mine.nonce);

    if (window != nullptr)
        window->showScreen(
            ("Connecting to " + hostName + " to watch ...\n\nClosing the window gives up").c_str());
    if (options.online) {
        int exitCode = 0;
        std::string why;
        hostLink = openOnlineWatchLink(window, options.netCode, exitCode, why);
        if (hostLink == nullptr) leave(exitCode, why);
    } else {
        enetLink = EnetLink::open();
        if (enetLink == nullptr) leave(EXIT_PEER_LOST, "cannot open a UDP socket");
        if (!enetLink->setHost(options.netSpectate, options.netPort))
            leave(EXIT_USAGE, "cannot find the host " + options.netSpectate);
        // pump is passed in so that the window and stop requests are served while the connection
        // is being made.
        if (!enetLink->connect(Clock::now() + JOIN_WAIT, pump))
            leave(EXIT_PEER_LOST, "no answer from " + hostName + " within 20 s");
        hostLink = enetLink.get();
    }
    const std::vector<std::uint8_t> hello = encodeHello(mine);
    hostLink->send(LinkChannel::Control, hello.data(), hello.size());
    hostLink->flush();
    const Hello theirs = greet(mine);

    // What the host sends, as it comes, and what to do with it
    // (run/net/watch_follow.h).
    const int fps = options.fps.value_or(window != nullptr ? FRAMES_PER_SECOND : 0);
    WatchFollower follower(fps, nowNs());
    const auto take = [&](LinkChannel channel, const std::uint8_t* bytes, std::size_t size) {
        // The host's stream is read from the Control channel alone; each message is stamped with
        // its time of arrival.
        if (channel == LinkChannel::Control) follower.take(bytes, size, nowNs());
    };

    // Replayed before the next poll, so the follower sees messages in the order they came. The
    // WELCOME may be among them.
    for (const std::vector<std::uint8_t>& message : afterHello)
        take(LinkChannel::Control, message.data(), message.size());
    afterHello.clear();
    if (window != nullptr)
        window->showScreen(("Watching the match at " + hostName +
                            "\n\nWaiting for it to begin\nClosing the window gives up")
                               .c_str());
    const auto startBy = Clock::now() + HOST_WAIT;
    while (!follower.welcome()) {
        // A match that ends before it begins sends its END with no WELCOME. This is tested before
        // the closed link so that the host's reason is the one reported.
        if (follower.end())
            leave(EXIT_PEER_LOST,
                  "the match at " + hostName + " did not begin: " + follower.end()->text);
        if (hostLink->state() == LinkState::Closed)
            leave(EXIT_PEER_LOST, "the host at " + hostName +
                                      " closed the connection before the "
                                      "match began");
        if (Clock::now() > startBy)
            leave(EXIT_PEER_LOST, "the match at " + hostName + " did not begin within 300 s");
        pump();
        hostLink->poll(20, take);
    }
    const WatchMessage& welcome = *follower.welcome();
    // A host that refuses a watcher over differing data still sends its hello and WELCOME first,
    // so the differing files can be named here.
    if (const std::vector<std::string> differences =
            watchRefusals(mine, theirs, dataFileDigests(), welcome.files);
        !differences.empty()) {
        std::string message = "this watcher and the host do not match, nothing was watched:";
        for (const std::string& line : differences) message += "\n  " + line;
        leave(EXIT_NET_MISMATCH, message);
    }
    const std::string names = "Player 1: " + welcome.playerNames[0] + " (" + hostPlace +
                              "), player 2: " + welcome.playerNames[1];
    std::cerr << "dovu: watching the match at " << hostName << "; " << names << '\n';

    if (window != nullptr) window->showScreen("");
    startUp();
    beginGameRun();
    LiveGame game;
    bool gameOver = false;
    std::optional<std::int64_t> overAt;
    auto nextStatus = Clock::now();
    // The host sends frames only a bounded stretch ahead of the last frame reported here, so these
    // reports are what keeps the stream moving.
    const auto tellPlayed = [&] {
        const std::vector<std::uint8_t> bytes = encodePlayed(follower.played());
        hostLink->send(LinkChannel::Game, bytes.data(), bytes.size());
        hostLink->flush();
    };
    for (;;) {
        hostLink->poll(0, take);
        sessionCheckStop();
        const std::int64_t now = nowNs();
        // Tested before the closed link below, because the host disconnects right after saying why
        // it let a watcher go.
        if (follower.dropped())
            leave(EXIT_PEER_LOST, "the host let this watcher go: " + *follower.dropped());
        // How the match ended, once every frame of it has been played.
        if (follower.over(gameOver)) {
            // A last report lets the host see that its final frame was played, so it can release
            // this watcher without using up its whole end wait.
            tellPlayed();
            const std::string& how = follower.end()->text;
            std::cerr << "dovu: the match ended (" << how << "); watched to frame "
                      << follower.played() << '\n';
            if (window != nullptr && !gameOver)
                window->holdMessage(("The match has ended:\n" + how).c_str());
            if (gameOver) finishGame();
            platformExit(EXIT_NORMAL);
        }
        // gameOver is set together with overAt, so the dereference holds. The game finished here
        // by itself, and the host gets a limited time to send its END.
        if (gameOver && now - *overAt > WATCH_END_WAIT_NS) {
            std::cerr << "dovu: the game ended with frame " << follower.played()
                      << "; the host said no more\n";
            finishGame();
        }
        // A quiet host still sends an empty message about once a second, so a silence this long
        // means many missed in a row.
        if (follower.hostSilent(now))
            leave(EXIT_PEER_LOST, "nothing heard from the host for 10 s, at frame " +
                                      std::to_string(follower.played()) +
                                      "; the match may go on without "
                                      "this watcher");
        // Once the END is in, a closed link is no error: the host may stop waiting while frames
        // already received are still being played here.
        if (!follower.end() && hostLink->state() == LinkState::Closed)
            leave(EXIT_PEER_LOST, "the host closed the connection at frame " +
                                      std::to_string(follower.played()) +
                                      ", before the match ended");
        if (follower.playedDue(now)) tellPlayed();
        if (window != nullptr && Clock::now() >= nextStatus) {
            window->setStatusLine(follower.statusLine(hostPlace).c_str());
            nextStatus = Clock::now() + std::chrono::seconds(1);
        }
        // No frame is played past the game's own end; the loop then goes on only to wait for the
        // END.
        const std::size_t run = gameOver ? 0 : follower.due(now);
        if (run == 0) {
            if (window != nullptr) window->pumpInput();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            continue;
        }
        // A run of frames at a time while catching up, the window kept alive
        // between runs.
        const bool catchingUp = follower.catchingUp();
        for (std::size_t i = 0; i < run && !gameOver && !follower.dropped(); ++i) {
            const WatchFrame frame = follower.next();
            const std::uint32_t played = follower.played();
            gameOver = !game.play(played, frame.bytes.data(), frame.count, frame.leftButton);
            game.played(played);
            // The host sends only confirmed frames, so the input confirmed is the very one just
            // played.
            game.confirmed(played, frame.bytes.data(), frame.count, frame.leftButton);
            if (gameOver) overAt = nowNs();
            // Shows the first frame of a run, each multiple of WATCH_CATCH_UP_FRAMES and the last.
            // A run of 1 has i = 0 and i + 1 = 1, so its single frame is shown once.
            if (window != nullptr && (i + 1 == run || i % WATCH_CATCH_UP_FRAMES == 0)) {
                window->frameShown();
                window->pumpInput();
            }
            // On a machine too slow for the match a run never ends before
            // the host's patience does: it hears how far this watcher is
            // meanwhile (so that it is let go as behind, not as silent), and
            // this watcher hears it when it is let go.
            if (follower.playedDue(nowNs())) {
                // May bring a drop notice, which the loop condition tests before the next frame.
                hostLink->poll(0, take);
                tellPlayed();
            }
        }
        // Reported at once, without waiting for playedDue, so the host can send the next stretch
        // while this watcher is still behind.
        if (catchingUp) tellPlayed();
        // Gets the time this turn began, the same reading that due was asked with, not the time
        // after the frames were played.
        follower.ran(now);
    }
}
