// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later
// The meeting client both desktop online links share (the webrtcbin link
// and the lean one): the WebSocket to dovu-meet, create or join, the
// signals both ways, the other player coming and going, the server's errors
// as the player reads them; and what the two links agree on besides, so that
// they meet and prove a path to each other: the timing of the path rule and
// the format of the link's own pings.
//
// A Session lives on the link's GLib loop thread (libsoup stays on the loop
// it was made on) and calls the link back there.
#pragma once

#include <libsoup/soup.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "hosts/net/link.h"

namespace meet {

using Clock = std::chrono::steady_clock;

constexpr int PROTOCOL_VERSION = 1;
// How long every candidate gets to carry a ping both ways before the host
// tries relay-only, and how long relay-only gets.
constexpr auto PROBE_WAIT = std::chrono::milliseconds(5000);
constexpr auto RELAY_WAIT = std::chrono::milliseconds(10000);
// The joiner, from joining to a working path (both attempts).
constexpr auto JOIN_WAIT = std::chrono::milliseconds(25000);
constexpr auto CONNECT_WAIT = std::chrono::milliseconds(10000);
constexpr auto ROOM_WAIT = std::chrono::seconds(600);
constexpr auto PING_EVERY_PROBING = std::chrono::milliseconds(100);
constexpr auto PING_EVERY_OPEN = std::chrono::milliseconds(500);

// A ping on the Game channel: "DVLK", u8 kind (1 ping, 2 pong), u64 the
// pinging side's clock in microseconds (little-endian), echoed by the pong.
// Never handed up to the game.
constexpr std::uint8_t LINK_MAGIC[4] = {'D', 'V', 'L', 'K'};
constexpr std::size_t LINK_PING_BYTES = 13;
constexpr std::uint8_t PING = 1;
constexpr std::uint8_t PONG = 2;

std::uint64_t microsNow();
// A ping stamped now.
void makePing(std::uint8_t (&ping)[LINK_PING_BYTES]);
// Whether a Game channel message is one of the link's pings or pongs.
bool isLinkPing(const std::uint8_t* bytes, std::size_t size);
// The stamp a pong echoes.
std::uint64_t pongStamp(const std::uint8_t* bytes);

struct Datagram {
    LinkChannel channel;
    std::vector<std::uint8_t> bytes;
};

// What the meeting tells the link, on the loop thread.
struct Events {
    // The meeting cannot go on: an exit code and the player's message.
    std::function<void(int exitCode, const std::string& message)> fail;
    // The host's room, made: its code.
    std::function<void(const std::string& room)> created;
    // The joiner is in the room (its code as the server spells it): the
    // other player is there.
    std::function<void(const std::string& room)> joined;
    // The host's: the other player has come in.
    std::function<void()> peerJoined;
    std::function<void()> peerLeft;
    std::function<void(const std::string& type, const std::string& sdp)> remoteDescription;
    std::function<void(const std::string& candidate, unsigned mline)> remoteCandidate;
};

class Session {
   public:
    // An empty room makes one (the host); a code joins it.
    Session(std::string url, const std::string& room, Events events);
    ~Session() { close(); }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Opens the WebSocket and, once it is open, creates or joins.
    void connect();
    // Sent only while the WebSocket is open.
    void send(const nlohmann::json& message);
    // Drops the WebSocket and the session, calling nothing back.
    void close();

    const std::string& url() const { return url_; }
    // The meeting is on this machine: both players are on it, and the path
    // stays on the loopback.
    bool loopbackOnly() const { return loopbackOnly_; }
    // The STUN and TURN servers the server named ({"stun": [url...],
    // "turn": [{urls, username, credential}...]}), once created or joined.
    const nlohmann::json& ice() const { return ice_; }
    bool relayNamed() const;

   private:
    void onMessage(const std::string& text);

    const std::string url_;
    const std::string room_;  // the joiner's code as given
    const bool host_;
    Events events_;
    bool loopbackOnly_ = false;
    SoupSession* soup_ = nullptr;
    SoupWebsocketConnection* socket_ = nullptr;
    nlohmann::json ice_ = nlohmann::json::object();
};

}  // namespace meet
