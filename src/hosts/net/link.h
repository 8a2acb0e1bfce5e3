// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

// The one thing a network match needs of its transport: datagrams both ways
// to one peer, on two channels. Today's ENet connection (LAN and direct
// play) and the WebRTC data channels of online play sit behind it, so the
// handshake and the paced loop around the rollback session are written once.
//
// A link is made already connected to its one peer (the waiting for a
// joiner, strangers and the meeting server stay inside each kind of link);
// from then on it only carries bytes. It never decides that the peer is
// gone because the peer went quiet: that is the match's business, by its
// own decodable datagrams. state() turns Closed only when the transport
// itself knows the other end has closed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

enum class LinkChannel : std::uint8_t {
    Control,  // reliable and in order: the hello
    Game,     // unordered, never retransmitted: inputs and stops
};

enum class LinkState : std::uint8_t { Open, Closed };

// The path the datagrams take, for the closing line and the network line:
// `kind` is "direct" (ENet over UDP), or ICE's pair type, e.g. "host-host",
// "srflx-srflx", "relay".
struct LinkPath {
    std::string kind;
    std::string local;
    std::string remote;
};

// What the watchers of an online match are to its host: the meeting
// server fans the watch stream out to them (dovu-meet's "watchable"), so it
// never loads the players' own link. Each watcher is a small id, and its
// messages are whole, reliable and in order. Polled on the game's thread,
// like the link; nothing here waits.
struct WatchHubEvent {
    enum class Kind : std::uint8_t {
        Open,         // the server takes watchers by the watch code
        Unavailable,  // it does not (an older server, or the meeting closed): `text` says why
        Joined,
        Left,
        Message,  // `bytes`, from watcher `id`
    };
    Kind kind = Kind::Open;
    std::uint16_t id = 0;
    std::vector<std::uint8_t> bytes;
    std::string text;
};

class WatchHub {
   public:
    virtual ~WatchHub() = default;
    // Asks the server to let watchers in by `watchCode`, once.
    virtual void open(const std::string& watchCode) = 0;
    virtual void send(std::uint16_t id, const std::uint8_t* bytes, std::size_t size) = 0;
    // Closes the watcher's connection once what was sent to it is out.
    virtual void drop(std::uint16_t id) = 0;
    virtual void poll(const std::function<void(const WatchHubEvent&)>& take) = 0;
};

class Link {
   public:
    using Receive = std::function<void(LinkChannel, const std::uint8_t*, std::size_t)>;

    virtual ~Link() = default;
    virtual LinkState state() const = 0;
    // Queues one datagram; a full or closed link drops it (the game's own
    // traffic repeats what matters).
    virtual void send(LinkChannel channel, const std::uint8_t* bytes, std::size_t size) = 0;
    // Waits at most `waitMs` for the first thing to arrive, then hands every
    // datagram that has arrived to `receive`, on the calling thread.
    virtual void poll(int waitMs, const Receive& receive) = 0;
    // Puts what is queued on the wire now.
    virtual void flush() = 0;
    // The latest round trip the transport measured, when it has one of its
    // own (not a starting guess).
    virtual std::optional<std::uint32_t> roundTripMs() const = 0;
    virtual LinkPath path() const = 0;
    // Tells the peer this side is leaving, as far as the transport can.
    virtual void close() = 0;
    // The host's watchers, where the transport brings them itself (online
    // play); nullptr where watchers come some other way or not at all.
    virtual WatchHub* watchHub() { return nullptr; }
    // The host's, once its peer went silent: lets a new connection take the
    // peer's place (the player's new process, or anyone with the room's
    // code: the match checks its hello). The old peer may still come back
    // on this link until a newcomer is in. The link stays Open meanwhile and
    // hands up the newcomer's datagrams once its path is proved. Called
    // again, it turns away the newcomer it has and offers the place again.
    // False when this kind of link cannot take a new peer.
    virtual bool reopen() { return false; }
};
