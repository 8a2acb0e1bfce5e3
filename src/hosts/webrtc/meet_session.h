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

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "hosts/net/link.h"
#include "hosts/net/online_link.h"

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
    // The host's second seat is offered again.
    std::function<void()> reopened;
    std::function<void(const std::string& type, const std::string& sdp)> remoteDescription;
    std::function<void(const std::string& candidate, unsigned mline)> remoteCandidate;
    // The watch stream's: the server's watch messages (watchable,
    // watcher-joined, watcher-left), its errors and its closing the socket
    // ({"type": "closed"}) whenever they come, and its binary frames.
    std::function<void(const nlohmann::json& message)> watch;
    std::function<void(const std::uint8_t* bytes, std::size_t size)> watchFrame;
};

// Runs `work` on the thread of `context`'s loop.
template <typename Work>
void invokeOn(GMainContext* context, Work work) {
    auto* boxed = new Work(std::move(work));
    g_main_context_invoke_full(
        context, G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            (*static_cast<Work*>(data))();
            return G_SOURCE_REMOVE;
        },
        boxed, [](gpointer data) { delete static_cast<Work*>(data); });
}

class Session {
   public:
    // An empty room makes one (the host); a code joins it, or with
    // `watcher` watches the match of that watch code.
    Session(std::string url, const std::string& room, Events events, bool watcher = false);
    ~Session() { close(); }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Opens the WebSocket and, once it is open, creates or joins.
    void connect();
    // Sent only while the WebSocket is open.
    void send(const nlohmann::json& message);
    void sendBinary(const std::uint8_t* bytes, std::size_t size);
    bool isOpen() const;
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
    // The code of the last error the server sent, or empty.
    const std::string& lastError() const { return lastError_; }

   private:
    void onMessage(const std::string& text);

    const std::string url_;
    const std::string room_;  // the joiner's code as given
    const bool host_;
    const bool watcher_;
    Events events_;
    bool loopbackOnly_ = false;
    SoupSession* soup_ = nullptr;
    SoupWebsocketConnection* socket_ = nullptr;
    nlohmann::json ice_ = nlohmann::json::object();
    std::string lastError_;
};

// What both links are around their peer connections: the meeting, the loop
// thread, the wait for a working path, and the inbox the game's thread
// polls. A link makes its peer connection in startPeer(), takes the other
// side's description and candidates, and turns ready_ once the Game
// channel has proved the path.
class MeetLink : public Link {
   public:
    WatchHub* watchHub() override { return host_ ? &hub_ : nullptr; }

    // While the host takes a new peer, the old one's end is no end.
    LinkState state() const override {
        return closed_.load() && !reopening_.load() ? LinkState::Closed : LinkState::Open;
    }

    bool reopen() override;

    void poll(int waitMs, const Receive& receive) override;

    std::optional<std::uint32_t> roundTripMs() const override {
        const std::int64_t rtt = rttMicros_.load();
        if (rtt < 0) return std::nullopt;
        return static_cast<std::uint32_t>((rtt + 500) / 1000);
    }

    LinkPath path() const override {
        std::lock_guard lock(mutex_);
        return path_;
    }

    // Starts the loop thread and runs the meeting and the negotiation to a
    // working path, pumping the caller meanwhile. False with `result`
    // filled when it cannot.
    bool meetAndConnect(const OnlineRequest& request, OnlineResult& result);

   protected:
    // Once open, the loop's one timer ticks every `openTimerMs`.
    MeetLink(std::string meetUrl, const std::string& room, bool relayOnly, unsigned openTimerMs);

    // Runs `work` on the loop's thread.
    template <typename Work>
    void invoke(Work work) {
        invokeOn(context_, std::move(work));
    }

    // The first failure, or none once ready, is what the player is told;
    // while the host takes a new peer, the newcomer is turned away instead.
    void fail(int exitCode, const std::string& message);

    // Whether this kind of link can stop its peer connection and make a new
    // one in the same object (reopen()).
    virtual bool takesNewPeers() const { return false; }
    // The loop's 20 ms timer, until the link is ready; then the open timer.
    void startTicking();
    // The host's loop thread: a newcomer's path is proved.
    void newcomerReady();

    // The path rule's deadlines, once the other player is in the room and
    // no path is proved: the host goes relay-only after PROBE_WAIT (when
    // the server named a relay), and gives up RELAY_WAIT into relay-only;
    // the joiner gives up JOIN_WAIT after joining.
    void pathRule(Clock::time_point now, Clock::time_point attemptStarted, bool relayOnly);
    // Relay-only and not one candidate gathered: the relay refused this
    // side's credentials (wrong, or expired) or did not answer.
    void failRelayGatheredNothing();

    // Ends the peer connection and the meeting on the loop thread, then the
    // loop. The link's destructor calls it, while the link is whole.
    void stopLoop();

    // The loop thread's side. tick() comes every 20 ms until the link is
    // ready, onOpenTimer() after.
    virtual void tick() = 0;
    virtual void stopPeer() = 0;
    virtual void onOpenTimer() = 0;
    virtual void startPeer(bool relayOnly) = 0;
    virtual void onRemoteDescription(const std::string& type, const std::string& sdp) = 0;
    virtual void onRemoteCandidate(const std::string& candidate, unsigned mline) = 0;

    std::string room_;
    const bool host_;
    const bool alwaysRelay_;

    GMainContext* context_ = nullptr;
    GMainLoop* loop_ = nullptr;
    std::thread thread_;
    Session meet_;
    Clock::time_point joinedAt_;
    std::atomic<bool> peerJoined_{false};

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Datagram> inbox_;
    std::vector<Datagram> taken_;  // the game thread's only
    bool roomAnnounced_ = false;
    bool roomKnown_ = false;
    bool ready_ = false;
    bool failed_ = false;
    int failCode_ = 0;
    std::string failMessage_;
    LinkPath path_;

    std::atomic<bool> gameProven_{false};
    std::atomic<bool> closed_{false};
    std::atomic<bool> closing_{false};
    std::atomic<std::int64_t> rttMicros_{-1};
    // The host's, from reopen() until a newcomer's path is proved or the
    // old peer is heard again; newcomer_ while a newcomer's is negotiated.
    std::atomic<bool> reopening_{false};
    std::atomic<bool> newcomer_{false};
    // A newcomer whose path is proved but who has sent no game datagram:
    // the match has not taken it, and turns it away by reopening again.
    std::atomic<bool> onTrial_{false};
    std::atomic<bool> reopenable_{true};

   private:
    // The host's watchers, through its open socket to the meeting server.
    class Hub final : public WatchHub {
       public:
        explicit Hub(MeetLink& link) : link_(link) {}
        void open(const std::string& watchCode) override;
        void send(std::uint16_t id, const std::uint8_t* bytes, std::size_t size) override;
        void drop(std::uint16_t id) override;
        void poll(const std::function<void(const WatchHubEvent&)>& take) override;
        // The loop thread's side.
        void onMessage(const nlohmann::json& message);
        void onFrame(const std::uint8_t* bytes, std::size_t size);

       private:
        // A frame for a watcher, or (`drop`) its dropping, in the order the
        // game gave them.
        struct Outgoing {
            bool drop;
            std::uint16_t id;
            std::vector<std::uint8_t> frame;
        };
        void post(WatchHubEvent event);
        void queue(Outgoing outgoing);
        void drain();  // on the loop thread

        MeetLink& link_;
        bool asked_ = false;  // the loop thread's
        bool over_ = false;   // the loop thread's
        std::mutex mutex_;
        std::vector<WatchHubEvent> inbox_;
        std::vector<WatchHubEvent> taken_;  // the game thread's only
        std::mutex outMutex_;
        std::vector<Outgoing> outbox_;
    };

    void runLoop();
    Events events();
    void sendReopen();
    void cannotReopen(const std::string& why);

    const unsigned openTimerMs_;
    GSource* openTimer_ = nullptr;
    Hub hub_{*this};
    bool ticking_ = false;  // the 20 ms timer is attached
};

// The module's entry point, once its own set-up is done: a link of kind L
// made for the request, meeting and connecting (`connect`), handed over in
// `result` or deleted with the reason written there.
template <class L>
void openMeetLink(const OnlineRequest* request, OnlineResult* result,
                  bool (L::*connect)(const OnlineRequest&, OnlineResult&)) {
    // libnice warns, when the first attempt's agent goes for a relay-only
    // one, that its TURN refreshes were still alive: they end with it.
    g_log_set_handler(
        "libnice", G_LOG_LEVEL_WARNING, [](const gchar*, GLogLevelFlags, const gchar*, gpointer) {},
        nullptr);
    auto* link =
        new L(request->meetUrl, request->room != nullptr ? request->room : "", request->relayOnly);
    if (!(link->*connect)(*request, *result)) {
        delete link;
        return;
    }
    result->link = link;
}

}  // namespace meet
