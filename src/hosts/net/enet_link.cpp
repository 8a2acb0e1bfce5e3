// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later
#include "hosts/net/enet_link.h"

#include <algorithm>
#include <iostream>
#include <string>

namespace {

// Carries a match between two players over ENet, with three kinds of connection: peer_ is the
// match's own, candidates_ are arrivals at a listening host whose first message is still awaited,
// and trial_ is a second attempt made beside peer_. A host goes through listen and awaitJoiner, a
// joiner through open, setHost and connect; after that both live on poll. ENet's events are sorted
// by connection in event(). Nothing runs in the background, so messages, hellos and their time
// limits move on only while the caller keeps calling in.
constexpr enet_uint8 CHANNELS = 2;
// The joiner, strangers and watchers at once: the host's ENet peers.
constexpr std::size_t MAX_CONNECTIONS = 64;
// Far beyond the match's grace time: ENet never gives the peer up first.
constexpr enet_uint32 ENET_PATIENCE_MS = 3'600'000;
constexpr enet_uint32 ENET_TIMEOUT_LIMIT = 1024;
// The first few strangers are named; a flood of them is only counted.
constexpr std::uint64_t STRANGERS_NAMED = 20;

// Must agree with event(), which reads channel 0 as Control and the other as Game.
enet_uint8 channelNumber(LinkChannel channel) { return channel == LinkChannel::Control ? 0 : 1; }

}  // namespace

// Gives the numeric address and the port, without a name lookup that could hold up the caller.
std::string describeAddress(const ENetAddress& address) {
    char name[64] = "?";
    enet_address_get_host_ip(&address, name, sizeof name);
    return std::string(name) + ":" + std::to_string(address.port);
}

// The host goes before the library it was made with. The pointer is null when enet_host_create
// failed, and then only the library is let go.
EnetLink::~EnetLink() {
    if (host_ != nullptr) enet_host_destroy(host_);
    enet_deinitialize();
}

std::unique_ptr<EnetLink> EnetLink::listen(std::uint16_t port, FirstMessageCheck check,
                                           std::vector<std::uint8_t> busy) {
    if (enet_initialize() != 0) return nullptr;
    // From here the link's destructor pairs with enet_initialize, so the early return below still
    // undoes it. When enet_initialize itself fails there is no link yet and nothing to undo.
    std::unique_ptr<EnetLink> link(new EnetLink);
    link->hosting_ = true;
    link->check_ = std::move(check);
    link->busy_ = std::move(busy);
    ENetAddress address{};
    address.host = ENET_HOST_ANY;
    address.port = port;
    link->host_ = enet_host_create(&address, MAX_CONNECTIONS, CHANNELS, 0, 0);
    if (link->host_ == nullptr) return nullptr;
    return link;
}

std::unique_ptr<EnetLink> EnetLink::open() {
    if (enet_initialize() != 0) return nullptr;
    std::unique_ptr<EnetLink> link(new EnetLink);
    // Two peers: the match's, and a second attempt while its host is away.
    link->host_ = enet_host_create(nullptr, 2, CHANNELS, 0, 0);
    if (link->host_ == nullptr) return nullptr;
    return link;
}

// Needed before connect and tryAgain, which both dial address_. A host name is looked up here,
// which may block; when that fails the port is left as it was.
bool EnetLink::setHost(const std::string& host, std::uint16_t port) {
    if (enet_address_set_host(&address_, host.c_str()) != 0) return false;
    address_.port = port;
    return true;
}

void EnetLink::configurePeer() {
    // The least and the greatest wait are the same 3,600,000 ms, one hour, so unanswered resends
    // alone cannot end the peer any sooner.
    enet_peer_timeout(peer_, ENET_TIMEOUT_LIMIT, ENET_PATIENCE_MS, ENET_PATIENCE_MS);
    // No throttle: with no deceleration it stays at its full scale, where
    // no unreliable datagram is held back.
    enet_peer_throttle_configure(peer_, ENET_PEER_PACKET_THROTTLE_INTERVAL, 0, 0);
    // The call above sets how the throttle changes, not where it stands now, so its present value
    // is set by hand.
    peer_->packetThrottle = ENET_PEER_PACKET_THROTTLE_SCALE;
}

// Dials until the connection is up or the time is over. Each turn waits at most 20 ms for ENet, so
// pump is called often enough to keep a window alive. Only a connect event of the current attempt
// counts as success.
bool EnetLink::connect(Clock::time_point until, const std::function<void()>& pump) {
    // ENet backs off between the retries of one attempt; a fresh attempt
    // each CONNECT_RETRY finds a host that came up late within that time.
    auto nextTry = Clock::now();
    while (Clock::now() < until) {
        pump();
        if (Clock::now() >= nextTry) {
            // The abandoned attempt gives its slot back first; the host made by open has only two,
            // and a few retries would use them up.
            if (peer_ != nullptr) enet_peer_reset(peer_);
            peer_ = enet_host_connect(host_, &address_, CHANNELS, 0);
            if (peer_ == nullptr) return false;
            nextTry = Clock::now() + CONNECT_RETRY;
        }
        ENetEvent event;
        if (enet_host_service(host_, &event, 20) <= 0) continue;
        if (event.type == ENET_EVENT_TYPE_CONNECT && event.peer == peer_) {
            configurePeer();
            return true;
        }
        // A refusal or a lost attempt: the next try comes at its time.
        if (event.type == ENET_EVENT_TYPE_RECEIVE) enet_packet_destroy(event.packet);
    }
    return false;
}

// Counts and reports a connection that is turned away; the caller still has to take it out of
// candidates_. The count goes up first, so the 20th is named and followed by the notice, and from
// the 21st on nothing is printed.
void EnetLink::dropStranger(ENetPeer* who, const char* why, bool disconnect) {
    ++strangers_;
    if (strangers_ <= STRANGERS_NAMED)
        std::cerr << "dovu: " << describeAddress(who->address) << " dropped: " << why << " ("
                  << strangers_ << " dropped so far)\n";
    if (strangers_ == STRANGERS_NAMED)
        std::cerr << "dovu: further connections dropped are only counted\n";
    // Callers pass false where the connection has already ended, or where a goodbye still waits to
    // be sent, which an immediate disconnect would throw away.
    if (disconnect) enet_peer_disconnect_now(who, 0);
}

void EnetLink::expireCandidates() {
    const auto now = Clock::now();
    std::erase_if(candidates_, [&](const Candidate& c) {
        if (now <= c.until) return false;
        dropStranger(c.peer, "no hello within 5 s");
        return true;
    });
}

// The order of the tests decides whose event it is: the trial's, the match peer's, then side_'s,
// and last the candidates'. Each of these ways out destroys a received packet exactly once, so
// whoever wants to keep the bytes must copy them.
void EnetLink::event(const ENetEvent& event, const Receive* receive) {
    if (trial_ != nullptr && event.peer == trial_) {
        if (event.type == ENET_EVENT_TYPE_CONNECT) {
            trialUp_ = true;
        } else if (event.type == ENET_EVENT_TYPE_DISCONNECT) {
            trial_ = nullptr;
            trialUp_ = false;
            trialClosed_ = true;
        } else if (event.type == ENET_EVENT_TYPE_RECEIVE) {
            // Only Control messages of a trial are kept; its Game datagrams are dropped.
            if (event.channelID == 0)
                trialMessages_.emplace_back(event.packet->data,
                                            event.packet->data + event.packet->dataLength);
            enet_packet_destroy(event.packet);
        }
        return;
    }
    if (peer_ != nullptr && event.peer == peer_) {
        if (event.type == ENET_EVENT_TYPE_RECEIVE) {
            if (receive != nullptr)
                (*receive)(event.channelID == 0 ? LinkChannel::Control : LinkChannel::Game,
                           event.packet->data, event.packet->dataLength);
        } else if (event.type == ENET_EVENT_TYPE_DISCONNECT) {
            closed_ = true;
        }
        if (event.type == ENET_EVENT_TYPE_RECEIVE) enet_packet_destroy(event.packet);
        return;
    }
    const auto found = std::find_if(candidates_.begin(), candidates_.end(),
                                    [&](const Candidate& c) { return c.peer == event.peer; });
    // side_ may claim anything but a connect. A candidate it claims leaves the list without being
    // counted as a stranger, and its hello time no longer runs.
    if (event.type != ENET_EVENT_TYPE_CONNECT && side_ && side_(event)) {
        if (found != candidates_.end()) candidates_.erase(found);
        if (event.type == ENET_EVENT_TYPE_RECEIVE) enet_packet_destroy(event.packet);
        return;
    }
    switch (event.type) {
        case ENET_EVENT_TYPE_CONNECT:
            // The time for the hello starts at the connect. A link that is not hosting takes in no
            // arrivals.
            if (hosting_) candidates_.push_back({event.peer, Clock::now() + HELLO_WAIT});
            break;
        case ENET_EVENT_TYPE_DISCONNECT:
            if (found != candidates_.end()) {
                dropStranger(found->peer, "left before its hello", false);
                candidates_.erase(found);
            }
            break;
        case ENET_EVENT_TYPE_RECEIVE:
            if (found != candidates_.end()) {
                // The first message settles a candidate's fate: null from check_ lets it through,
                // a text is the reason to drop it. Whatever the outcome, it leaves candidates_
                // below.
                const char* why =
                    check_(event.channelID == 0 ? LinkChannel::Control : LinkChannel::Game,
                           event.packet->data, event.packet->dataLength);
                if (why != nullptr) {
                    dropStranger(found->peer, why);
                } else if (peer_ == nullptr) {
                    peer_ = found->peer;
                    // Setting this ends the loop in awaitJoiner, which then configures the peer.
                    // The bytes are copied because the packet is destroyed below.
                    joinerHello_.emplace(event.packet->data,
                                         event.packet->data + event.packet->dataLength);
                } else if (comeback_ && (why = comeback_(LinkChannel::Control, event.packet->data,
                                                         event.packet->dataLength)) == nullptr) {
                    // The match's player, in a new process: the old peer is
                    // let go without a word (it is gone, or stale).
                    enet_peer_reset(peer_);
                    peer_ = found->peer;
                    // The old connection may have ended already; without this, send would discard
                    // everything and state would stay Closed for the new one.
                    closed_ = false;
                    configurePeer();
                    comebackHello_.emplace(event.packet->data,
                                           event.packet->data + event.packet->dataLength);
                } else {
                    // Another player with the code: it hears why before it
                    // is let go, and the match goes on.
                    ENetPacket* packet =
                        enet_packet_create(busy_.data(), busy_.size(), ENET_PACKET_FLAG_RELIABLE);
                    // ENet owns the packet only once the send succeeds; after a failure it is
                    // still ours to destroy.
                    if (packet != nullptr && enet_peer_send(found->peer, 0, packet) != 0)
                        enet_packet_destroy(packet);
                    // The later kind of disconnect waits until the queued refusal has gone out.
                    enet_peer_disconnect_later(found->peer, 0);
                    std::string reason = "the host already has a player (told so)";
                    // Null here means that no comeback_ is set; otherwise this is its reason for
                    // the refusal.
                    if (why != nullptr) reason += std::string(": ") + why;
                    dropStranger(found->peer, reason.c_str(), false);
                }
                candidates_.erase(found);
            }
            enet_packet_destroy(event.packet);
            break;
        default: break;
    }
}

std::optional<std::vector<std::uint8_t>> EnetLink::awaitJoiner(Clock::time_point until,
                                                               const std::function<void()>& pump) {
    while (!joinerHello_) {
        if (Clock::now() > until) return std::nullopt;
        pump();
        expireCandidates();
        ENetEvent event;
        // One event a turn, so the loop stops at the first accepted hello. There is no receiver
        // yet, hence nullptr.
        if (enet_host_service(host_, &event, 20) > 0) this->event(event, nullptr);
    }
    // Arrivals still waiting are turned away now, rather than left to run out their time during
    // the match.
    for (const Candidate& c : candidates_) dropStranger(c.peer, "another player joined first");
    candidates_.clear();
    configurePeer();
    std::cerr << "dovu: " << describeAddress(peer_->address) << " joined\n";
    return joinerHello_;
}

std::optional<std::vector<std::uint8_t>> EnetLink::takeComeback() {
    std::optional<std::vector<std::uint8_t>> hello = std::move(comebackHello_);
    // An optional that was moved from still counts as filled, so without the reset the same
    // comeback would be reported again.
    comebackHello_.reset();
    if (hello) std::cerr << "dovu: " << describeAddress(peer_->address) << " came back\n";
    return hello;
}

LinkState EnetLink::state() const {
    return closed_ || peer_ == nullptr ? LinkState::Closed : LinkState::Open;
}

// Bytes for a missing or closed peer are dropped silently, as are empty messages.
void EnetLink::send(LinkChannel channel, const std::uint8_t* bytes, std::size_t size) {
    if (size == 0 || peer_ == nullptr || closed_) return;
    // Game data may be lost or arrive out of order, and a late datagram holds up no other. The
    // fragment flag matters for large ones, which ENet would otherwise send as reliable fragments.
    const enet_uint32 flags =
        channel == LinkChannel::Control
            ? ENET_PACKET_FLAG_RELIABLE
            : ENET_PACKET_FLAG_UNSEQUENCED | ENET_PACKET_FLAG_UNRELIABLE_FRAGMENT;
    ENetPacket* packet = enet_packet_create(bytes, size, flags);
    if (packet != nullptr && enet_peer_send(peer_, channelNumber(channel), packet) != 0)
        enet_packet_destroy(packet);
}

// Only the first look for an event waits. With waitMs 5 it takes up to 5 ms, then whatever is
// ready is handled without waiting, 1024 events at most; a negative wait counts as 0.
void EnetLink::poll(int waitMs, const Receive& receive) {
    expireCandidates();
    ENetEvent event;
    // Bounded: a flood cannot keep the caller here.
    for (int n = 0; n < 1024 && enet_host_service(
                                    host_, &event,
                                    n == 0 ? static_cast<enet_uint32>(std::max(waitMs, 0)) : 0) > 0;
         ++n)
        this->event(event, &receive);
}

void EnetLink::flush() { enet_host_flush(host_); }

// Dials the same address again while peer_ stays in place. Dropping the former trial first frees
// its slot. If no attempt can be started, trial_ is null and sendTrial does nothing.
void EnetLink::tryAgain() {
    dropTrial();
    trialClosed_ = false;
    trial_ = enet_host_connect(host_, &address_, CHANNELS, 0);
}

void EnetLink::sendTrial(const std::uint8_t* bytes, std::size_t size) {
    if (trial_ == nullptr || !trialUp_) return;
    ENetPacket* packet = enet_packet_create(bytes, size, ENET_PACKET_FLAG_RELIABLE);
    if (packet != nullptr && enet_peer_send(trial_, 0, packet) != 0) enet_packet_destroy(packet);
}

// Hands over the messages in the order they came, each once.
std::vector<std::vector<std::uint8_t>> EnetLink::takeTrialMessages() {
    std::vector<std::vector<std::uint8_t>> taken = std::move(trialMessages_);
    trialMessages_.clear();
    return taken;
}

// A trial that is up tells the other side it is leaving; one still dialling is simply forgotten.
// trialClosed_ is not set here, as it stands for an end that ENet reported.
void EnetLink::dropTrial() {
    if (trial_ != nullptr) {
        if (trialUp_)
            enet_peer_disconnect_now(trial_, 0);
        else
            enet_peer_reset(trial_);
    }
    trial_ = nullptr;
    trialUp_ = false;
    trialMessages_.clear();
}

void EnetLink::adoptTrial() {
    if (trial_ == nullptr) return;
    // The old peer is let go without a word: its host is gone.
    if (peer_ != nullptr) enet_peer_reset(peer_);
    peer_ = trial_;
    // With trial_ cleared, event() takes this connection for the match's and passes its messages
    // to poll's receiver. Those collected earlier stay for takeTrialMessages.
    trial_ = nullptr;
    trialUp_ = false;
    closed_ = false;
    configurePeer();
}

std::optional<std::uint32_t> EnetLink::roundTripMs() const {
    // ENet starts from a guess of its own; only a changed value is a
    // measurement.
    if (peer_ == nullptr || peer_->roundTripTime == ENET_PEER_DEFAULT_ROUND_TRIP_TIME)
        return std::nullopt;
    return peer_->roundTripTime;
}

LinkPath EnetLink::path() const {
    LinkPath path;
    path.kind = "direct";
    if (peer_ != nullptr) path.remote = describeAddress(peer_->address);
    ENetAddress local{};
    if (host_ != nullptr && enet_socket_get_address(host_->socket, &local) == 0)
        path.local = describeAddress(local);
    return path;
}

void EnetLink::close() {
    if (peer_ == nullptr || closed_) return;
    enet_peer_disconnect_now(peer_, 0);
    enet_host_flush(host_);
    // ENet reports no event for a disconnect made on this side, so the mark is set by hand; it
    // also makes a second close do nothing.
    closed_ = true;
}
