// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later
// Online play (--online [ROOM]): the WebRTC link library loaded on demand,
// the meeting by room code, and the hellos over the link's Control channel.
// The match itself is host_net.cpp's, the same over every link.
#include <dlfcn.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "hosts/net/link.h"
#include "hosts/net/net_match.h"
#include "hosts/net/online_link.h"
#include "hosts/net/rejoin.h"
#include "hosts/net/watchers.h"
#include "run/net/watch_stream.h"
#include "run/options.h"
#include "run/session.h"

#ifndef DOVU_PRIVATE_LIBDIR_FROM_BINDIR
#define DOVU_PRIVATE_LIBDIR_FROM_BINDIR "../lib/dovu"
#endif

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto HELLO_WAIT = std::chrono::milliseconds(10000);
// A joiner that comes back asks again this often while the room is full:
// the host offers the place again only once it has missed the player.
constexpr auto REJOIN_RETRY = std::chrono::seconds(1);

// The room's code as the meeting server spells it: upper case, O read as
// 0, I and L as 1 (the dashes are gone already).
std::string normalisedRoom(const std::string& typed) {
    std::string code;
    for (const char c : typed) {
        const char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        code += upper == 'O' ? '0' : (upper == 'I' || upper == 'L') ? '1' : upper;
    }
    return code;
}

[[noreturn]] void leave(int code, const std::string& message) { leaveMatch(code, message); }

// The library, beside the binary (a build tree) or in the private library
// folder of an installed copy. Two links speak the same WebRTC to each
// other: the lean one (libnice, OpenSSL, usrsctp, no GStreamer; a third of
// webrtcbin's CPU) is taken first, webrtcbin's where the lean one is not
// there or does not load. DOVU_ONLINE_LINK=lean or =webrtcbin asks for one.
// `entry` is the C symbol asked for (both libraries have each).
OpenOnlineLink* loadLinkLibrary(const char* entry, std::string& why) {
    const char* asked = std::getenv("DOVU_ONLINE_LINK");
    const std::string chosenLink = asked != nullptr ? asked : "";
    std::vector<std::string> files;
    if (chosenLink != "webrtcbin") files.emplace_back(LEAN_ONLINE_LINK_LIBRARY);
    if (chosenLink != "lean") files.emplace_back(ONLINE_LINK_LIBRARY);
    std::vector<std::filesystem::path> candidates;
    if (const char* chosen = std::getenv("DOVU_WEBRTC_LIBRARY"); chosen != nullptr) {
        candidates.emplace_back(chosen);
    } else {
        std::error_code error;
        const auto binary = std::filesystem::read_symlink("/proc/self/exe", error);
        for (const std::string& file : files) {
            if (!error) {
                candidates.push_back(binary.parent_path() / file);
                candidates.push_back(binary.parent_path() / DOVU_PRIVATE_LIBDIR_FROM_BINDIR / file);
            }
#ifdef DOVU_PRIVATE_LIBDIR
            candidates.push_back(std::filesystem::path(DOVU_PRIVATE_LIBDIR) / file);
#endif
        }
    }
    for (const auto& path : candidates) {
        std::error_code error;
        if (!std::filesystem::exists(path, error)) continue;
        void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) {
            // Found, but what it needs (GStreamer, libnice, usrsctp, libsoup)
            // is not installed: the next one may do.
            const char* text = dlerror();
            if (why.empty()) why = text != nullptr ? text : path.string();
            continue;
        }
        if (auto* open = reinterpret_cast<OpenOnlineLink*>(dlsym(library, entry))) return open;
        if (why.empty()) why = path.string() + " is not dovu's WebRTC link";
    }
    if (why.empty()) why = files.back() + " is not installed";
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
    if (waiting->window != nullptr)
        waiting->window->showScreen((std::string("Waiting for the other player\n\nTell them "
                                                 "the room code:\n") +
                                     room + "\n\nThey run: dovu --online " + room +
                                     "\nWatchers run: dovu --online --spectate " +
                                     watchCodeFor(room) + "\nClosing the window gives up")
                                        .c_str());
}

// The hellos over the Control channel: the joiner speaks first with its
// proof of the room code, the host answers only such a hello. No strangers
// reach a link: it is open to the one player the meeting server paired.
void greet(Link& over, Hello& mine, const std::string& code, const Waiting& waiting,
           std::uint64_t& token, std::optional<ResumeState>& resumed) {
    std::optional<Hello> theirs;
    bool malformed = false;
    bool kept = false;
    const char* refusedWhy = nullptr;
    auto take = [&](LinkChannel channel, const std::uint8_t* bytes, std::size_t size) {
        if (malformed || kept || channel != LinkChannel::Control) return;
        // The match so far, right behind a host's hello to a player who
        // came back.
        if (theirs) {
            holdEarlyMessage(bytes, size);
            return;
        }
        Hello hello;
        if (!options.netHost && isKeptNotice(bytes, size)) {
            kept = true;
        } else if (isHelloOfOtherProtocol(bytes, size)) {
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
    while (!theirs && !malformed && !kept && refusedWhy == nullptr) {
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
    if (kept)
        leave(EXIT_PEER_LOST, "the host of room " + code +
                                  " keeps its match for the player who left it, and only that "
                                  "player can come back to it; nothing was started");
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
        sealResumeSecretFor(mine, code, theirs->nonce);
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
    if (!options.netHost) {
        keepSecretFrom(*theirs, mine);
        if (theirs->comeback)
            resumed = awaitResumeState(
                over, [&waiting] { pumpWhileWaiting(const_cast<Waiting*>(&waiting)); });
    }
}

}  // namespace

Link* openOnlineAndGreet(const NetWindow* window, Hello& mine, std::uint64_t& token,
                         std::string& room, std::optional<ResumeState>& resumed) {
    if (options.meetUrl.empty())
        leave(EXIT_USAGE,
              "online play needs a meeting server: --meet ws://HOST:PORT (or wss://...), or "
              "meet = \"...\" under [online] in the settings");
    std::string why;
    OpenOnlineLink* open = loadLinkLibrary(ONLINE_LINK_ENTRY, why);
    if (open == nullptr)
        leave(EXIT_NO_DISPLAY, "online play needs GStreamer's WebRTC (" + why +
                                   "): install the Debian packages " + ONLINE_PACKAGES +
                                   " and dovu-online");
    Waiting waiting{window};
    if (window != nullptr)
        window->showScreen(options.netHost ? "Asking the meeting server for a room ...\n\n"
                                             "Closing the window gives up"
                                           : ("Joining room " + options.onlineRoom +
                                              " ...\n\nClosing the window gives up")
                                                 .c_str());
    OnlineRequest request{options.meetUrl.c_str(),
                          options.onlineRoom.c_str(),
                          pumpWhileWaiting,
                          announceRoom,
                          &waiting,
                          options.relayOnly};
    bool comingBack = false;
    if (!options.netHost) {
        rejoinOnline(options.meetUrl, normalisedRoom(options.onlineRoom));
        comingBack = presentKeptSecret(mine);
    }
    // A player coming back may find the room still full (the host has not
    // missed it yet) or its joins limited: it asks again every second, as
    // long as the host keeps a match for it.
    const auto giveUp = Clock::now() + std::chrono::seconds(rejoinWaitSeconds());
    OnlineResult result;
    for (bool said = false;; said = true) {
        result = OnlineResult{};
        open(&request, &result);
        const std::string message = result.message;
        const bool again = result.link == nullptr && comingBack && Clock::now() < giveUp &&
                           (message.find("(room-full)") != std::string::npos ||
                            message.find("(rate-limited)") != std::string::npos);
        if (!again) break;
        if (!said)
            std::cerr << "dovu: coming back to room " << options.onlineRoom
                      << (message.find("(room-full)") != std::string::npos
                              ? ": the room is still full"
                              : ": joins from here are limited for now")
                      << "; asking again every second for " << rejoinWaitSeconds() << " s\n";
        const auto next = Clock::now() + REJOIN_RETRY;
        while (Clock::now() < next) {
            pumpWhileWaiting(&waiting);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    if (result.link == nullptr) leave(result.exitCode, result.message);
    room = result.room;
    rejoinOnline(options.meetUrl, room);
    useMatchLink(result.link);
    greet(*result.link, mine, room, waiting, token, resumed);
    if (WatchHub* hub = result.link->watchHub(); hub != nullptr && options.netHost)
        serveOnlineWatchers(*hub, mine, room, options.meetUrl);
    return result.link;
}

Link* openOnlineWatchLink(const NetWindow* window, const std::string& watchCode, int& exitCode,
                          std::string& message) {
    if (options.meetUrl.empty()) {
        exitCode = EXIT_USAGE;
        message =
            "watching an online match needs its meeting server: --meet ws://HOST:PORT (or "
            "wss://...), or meet = \"...\" under [online] in the settings";
        return nullptr;
    }
    std::string why;
    OpenOnlineLink* open = loadLinkLibrary(WATCH_LINK_ENTRY, why);
    if (open == nullptr) {
        exitCode = EXIT_NO_DISPLAY;
        message = "watching an online match needs the online link (" + why +
                  "): install the Debian packages " + ONLINE_PACKAGES + " and dovu-online";
        return nullptr;
    }
    Waiting waiting{window};
    OnlineRequest request{
        options.meetUrl.c_str(), watchCode.c_str(), pumpWhileWaiting, nullptr, &waiting, false};
    OnlineResult result;
    open(&request, &result);
    exitCode = result.exitCode;
    message = result.message;
    return result.link;
}
