// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later
// The direct link of LAN and internet play: ENet over UDP. Channel 0 is
// reliable and carries the hellos; channel 1 is unsequenced and never
// retransmitted, and carries the game's datagrams.
//
// The host listens and waits for the invited joiner; everyone else who
// connects is a stranger, given HELLO_WAIT to show in its first message
// that it is the invited joiner (the caller's check says whether it is),
// told nothing, dropped and counted. That goes on during the match: a
// stranger that knows the code then hears that the host already has a
// player. The joiner tries to connect again at a fixed interval until its
// deadline, so a host that starts late is still found.
//
// ENet's own keepalive never ends a match: once connected, its peer
// timeouts are an hour, far beyond the match's grace time, and its packet
// throttle (which drops unreliable datagrams when the round trip varies)
// is off. Whether the peer is there is the match's business, by its own
// decodable datagrams.
#pragma once

#include <enet/enet.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "hosts/net/link.h"

// Null when a connection's first message is the invited joiner's hello;
// else why it is not, for the host's log.
using FirstMessageCheck = std::function<const char*(LinkChannel, const std::uint8_t*, std::size_t)>;

class EnetLink final : public Link {
   public:
    using Clock = std::chrono::steady_clock;
    // What a connection has to say its first message in.
    static constexpr auto HELLO_WAIT = std::chrono::milliseconds(5000);
    // How often a joiner tries again while the host does not answer.
    static constexpr auto CONNECT_RETRY = std::chrono::milliseconds(1000);

    ~EnetLink() override;
    EnetLink(const EnetLink&) = delete;
    EnetLink& operator=(const EnetLink&) = delete;

    // The host's side, listening on every address; null when the port
    // cannot be had. `busy` is what a stranger that passes `check` during
    // the match is told before it is dropped.
    static std::unique_ptr<EnetLink> listen(std::uint16_t port, FirstMessageCheck check,
                                            std::vector<std::uint8_t> busy);
    // Waits until `until` for the invited joiner, calling `pump` between
    // polls; its first message, or none at the deadline.
    std::optional<std::vector<std::uint8_t>> awaitJoiner(Clock::time_point until,
                                                         const std::function<void()>& pump);

    // The joiner's side; null when no socket can be had.
    static std::unique_ptr<EnetLink> open();
    // False when `host` is no address or name that resolves.
    bool setHost(const std::string& host, std::uint16_t port);
    // Tries to connect every CONNECT_RETRY until `until`; false when the
    // host never answered.
    bool connect(Clock::time_point until, const std::function<void()>& pump);

    LinkState state() const override;
    void send(LinkChannel channel, const std::uint8_t* bytes, std::size_t size) override;
    void poll(int waitMs, const Receive& receive) override;
    void flush() override;
    std::optional<std::uint32_t> roundTripMs() const override;
    LinkPath path() const override;
    void close() override;

    // Connections dropped that were not the match's.
    std::uint64_t strangers() const { return strangers_; }

    // From now on, a connection whose first message passes the check of
    // listen() and then `comeback` (null: it is the match's own player
    // coming back) takes the peer's place; one that fails `comeback` is told
    // the busy notice and dropped for the reason it gives. Host only.
    void acceptComebacks(FirstMessageCheck comeback) { comeback_ = std::move(comeback); }
    // What a connection that knows the code but may not play is told.
    void setBusyNotice(std::vector<std::uint8_t> busy) { busy_ = std::move(busy); }
    // The first message of the player who came back, once, when one did:
    // the link's peer is that connection from then on.
    std::optional<std::vector<std::uint8_t>> takeComeback();
    // The host's other guests (the match's watchers): `side` sees each
    // connection's first message before the joiner's check, and every later
    // event of a connection it took; it returns true for an event it took.
    // It may send to its peers on this link's host, which poll services.
    using SideChannel = std::function<bool(const ENetEvent&)>;

    // The joiner's second connection to the host's address while the match
    // waits for a host that went silent: tried afresh on each call (the
    // attempt before it given up), answered or not, and taken as the link's
    // peer only once adopted; the old peer serves until then.
    void tryAgain();
    bool trialConnected() const { return trial_ != nullptr && trialUp_; }
    // True when the attempt in hand was refused or closed by the other side.
    bool trialClosed() const { return trialClosed_; }
    void sendTrial(const std::uint8_t* bytes, std::size_t size);
    // The reliable messages the attempt's host sent, oldest first; taken.
    std::vector<std::vector<std::uint8_t>> takeTrialMessages();
    void dropTrial();
    void adoptTrial();
    void setSideChannel(SideChannel side) { side_ = std::move(side); }

   private:
    EnetLink() = default;
    void event(const ENetEvent& event, const Receive* receive);
    void dropStranger(ENetPeer* who, const char* why, bool disconnect = true);
    void expireCandidates();
    void configurePeer();

    struct Candidate {
        ENetPeer* peer;
        Clock::time_point until;
    };
    ENetHost* host_ = nullptr;
    ENetPeer* peer_ = nullptr;
    ENetPeer* trial_ = nullptr;
    bool trialUp_ = false;
    bool trialClosed_ = false;
    std::vector<std::vector<std::uint8_t>> trialMessages_;
    ENetAddress address_{};
    bool hosting_ = false;
    bool closed_ = false;
    FirstMessageCheck check_;
    FirstMessageCheck comeback_;
    std::optional<std::vector<std::uint8_t>> comebackHello_;
    SideChannel side_;
    std::vector<std::uint8_t> busy_;
    std::vector<Candidate> candidates_;
    std::optional<std::vector<std::uint8_t>> joinerHello_;
    std::uint64_t strangers_ = 0;
};

// "192.168.1.20:7698".
std::string describeAddress(const ENetAddress& address);
