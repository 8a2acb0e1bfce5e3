// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later
#include "hosts/webrtc/meet_session.h"

#include <cstdio>
#include <cstring>
#include <deque>

#include "core/exit_codes.h"

namespace meet {

using json = nlohmann::json;

namespace {

// Holds the WebSocket conversation with a meeting server and builds links on it. Session connects,
// sends one opening request by role and turns the JSON that comes back into Events callbacks.
// MeetLink answers those on its loop thread by starting or stopping a peer connection, while its
// Hub carries watcher traffic between that loop and other threads; WatchLink uses the socket
// itself as the link. Other threads hand work to the loop and collect results from inboxes under a
// mutex. Context and loop are made before the thread starts and released after it is joined.
const char* errorMessage(const std::string& code) {
    if (code == "no-such-room") return "there is no room with that code (mistyped, or over)";
    if (code == "room-full") return "that room already has its two players";
    if (code == "room-expired") return "that room has expired; ask for a new code";
    if (code == "rate-limited") return "too many tries; wait a minute before trying again";
    if (code == "version") return "the meeting server speaks another version of its protocol";
    return nullptr;
}

}  // namespace

// Counts from the epoch of Clock, so a stamp means something only next to another one taken from
// the same clock.
std::uint64_t microsNow() {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::microseconds>(Clock::now().time_since_epoch())
            .count());
}

// Layout: four magic bytes, the type, then the stamp in eight bytes, lowest first. A stamp of
// 0x0102 puts 0x02 in ping[5] and 0x01 in ping[6]; pongStamp reads the same order back.
void makePing(std::uint8_t (&ping)[LINK_PING_BYTES]) {
    std::memcpy(ping, LINK_MAGIC, 4);
    ping[4] = PING;
    const std::uint64_t stamp = microsNow();
    for (int i = 0; i < 8; ++i) ping[5 + i] = static_cast<std::uint8_t>(stamp >> (8 * i));
}

// The size is compared first, so memcmp does not read past a short datagram. The type byte at
// index 4 is not looked at; a caller that must tell a ping from its answer has to do that itself.
bool isLinkPing(const std::uint8_t* bytes, std::size_t size) {
    return size == LINK_PING_BYTES && std::memcmp(bytes, LINK_MAGIC, 4) == 0;
}

// Reads bytes 5 to 12, so the caller must have made sure of the size beforehand, as isLinkPing
// does. The cast to 64 bits comes before the shift, because shifts of up to 56 would not fit an
// int.
std::uint64_t pongStamp(const std::uint8_t* bytes) {
    std::uint64_t sent = 0;
    for (int i = 0; i < 8; ++i) sent |= static_cast<std::uint64_t>(bytes[5 + i]) << (8 * i);
    return sent;
}

// What a meeting server sends at most in one frame: a watch stream payload
// of 64 KiB behind the host's u16 watcher id.
constexpr gssize MAX_INCOMING = 2 + 64 * 1024;

// An empty room means "create one", which makes this side the host. A watcher is not a host even
// when its code is empty.
Session::Session(std::string url, const std::string& room, Events events, bool watcher)
    : url_(std::move(url)),
      room_(room),
      host_(room.empty() && !watcher),
      watcher_(watcher),
      events_(std::move(events)) {}

// False until a created or joined message has filled ice_, and also when the server's list of
// relays is empty.
bool Session::relayNamed() const {
    return ice_.contains("turn") && ice_["turn"].is_array() && !ice_["turn"].empty();
}

bool Session::isOpen() const {
    return socket_ != nullptr &&
           soup_websocket_connection_get_state(socket_) == SOUP_WEBSOCKET_STATE_OPEN;
}

// Starts the request and returns; the outcome arrives later in the callback, through libsoup, on
// the main context that was the calling thread's default. Call it from the thread that runs that
// context. A bad address is reported at once through events_.fail.
void Session::connect() {
    GUri* uri = g_uri_parse(url_.c_str(), G_URI_FLAGS_NONE, nullptr);
    if (uri == nullptr || (std::strcmp(g_uri_get_scheme(uri), "ws") != 0 &&
                           std::strcmp(g_uri_get_scheme(uri), "wss") != 0)) {
        if (uri != nullptr) g_uri_unref(uri);
        events_.fail(EXIT_USAGE,
                     "the meeting server's address " + url_ + " is not a ws:// or wss:// URL");
        return;
    }
    // The URI may have no host, and a std::string must not be built from a null pointer.
    const std::string hostName = g_uri_get_host(uri) != nullptr ? g_uri_get_host(uri) : "";
    loopbackOnly_ = hostName == "127.0.0.1" || hostName == "localhost" || hostName == "::1";
    g_uri_unref(uri);
    soup_ = soup_session_new_with_options("timeout", 10, nullptr);
    SoupMessage* message = soup_message_new("GET", url_.c_str());
    soup_session_websocket_connect_async(
        soup_, message, nullptr, nullptr, G_PRIORITY_DEFAULT, nullptr,
        [](GObject* session, GAsyncResult* result, gpointer data) {
            auto* self = static_cast<Session*>(data);
            GError* error = nullptr;
            self->socket_ =
                soup_session_websocket_connect_finish(SOUP_SESSION(session), result, &error);
            if (self->socket_ == nullptr) {
                self->events_.fail(EXIT_PEER_LOST,
                                   "the meeting server at " + self->url_ + " cannot be reached (" +
                                       (error != nullptr ? error->message : "?") + ")");
                if (error != nullptr) g_error_free(error);
                return;
            }
            // The limit comes to 65538 bytes. libsoup closes the connection on a larger message,
            // so the value has to grow with the largest frame the server may pass on.
            soup_websocket_connection_set_max_incoming_payload_size(self->socket_, MAX_INCOMING);
            // Both handlers get this session as their data pointer, which is also the key close()
            // uses to disconnect them.
            g_signal_connect(
                self->socket_, "message",
                G_CALLBACK(+[](SoupWebsocketConnection*, gint type, GBytes* bytes, gpointer me) {
                    auto* owner = static_cast<Session*>(me);
                    gsize size = 0;
                    const void* got = g_bytes_get_data(bytes, &size);
                    // Text frames hold JSON; the length is passed along because the bytes need not
                    // end in a NUL. Binary frames are watch data and are dropped when nobody set
                    // watchFrame.
                    if (type == SOUP_WEBSOCKET_DATA_TEXT)
                        owner->onMessage(std::string(static_cast<const char*>(got), size));
                    else if (owner->events_.watchFrame)
                        owner->events_.watchFrame(static_cast<const std::uint8_t*>(got), size);
                }),
                self);
            g_signal_connect(
                self->socket_, "closed", G_CALLBACK(+[](SoupWebsocketConnection*, gpointer me) {
                    auto* owner = static_cast<Session*>(me);
                    // Raised whenever the server's side closes, even long after the start. The
                    // receivers sort that out: MeetLink::fail ignores it once ready_ is set, and
                    // WatchLink once watching_ is.
                    owner->events_.fail(EXIT_PEER_LOST, owner->watcher_
                                                            ? "the meeting server closed the "
                                                              "connection before the watching began"
                                                            : "the meeting server closed the "
                                                              "connection before the match began");
                    // A message made up here, not sent by the server, so that a close reaches the
                    // watch callback by the same way as the server's own messages.
                    if (owner->events_.watch) owner->events_.watch({{"type", "closed"}});
                }),
                self);
            // The opening message settles the role for the whole connection. A watcher and a
            // joiner name the room; a host does not, and learns its code from the created answer.
            if (self->watcher_)
                self->send(
                    {{"type", "watch"}, {"version", PROTOCOL_VERSION}, {"room", self->room_}});
            else if (self->host_)
                self->send({{"type", "create"}, {"version", PROTOCOL_VERSION}});
            else
                self->send(
                    {{"type", "join"}, {"version", PROTOCOL_VERSION}, {"room", self->room_}});
        },
        this);
    // The session holds its own reference while the request runs, so this one can go.
    g_object_unref(message);
}

// A message is silently dropped when the socket is not open. Code that has to know, such as
// Hub::open and sendReopen, asks isOpen() first.
void Session::send(const json& message) {
    if (socket_ == nullptr ||
        soup_websocket_connection_get_state(socket_) != SOUP_WEBSOCKET_STATE_OPEN)
        return;
    soup_websocket_connection_send_text(socket_, message.dump().c_str());
}

void Session::sendBinary(const std::uint8_t* bytes, std::size_t size) {
    if (isOpen()) soup_websocket_connection_send_binary(socket_, bytes, size);
}

// The handlers go before the socket is released, so closing from this side raises no closed event
// and no failure. The pointers are cleared, which makes a second call harmless; WatchLink relies
// on that, closing once on request and again when its loop ends.
void Session::close() {
    if (socket_ != nullptr) {
        g_signal_handlers_disconnect_by_data(socket_, this);
        g_object_unref(socket_);
        socket_ = nullptr;
    }
    if (soup_ != nullptr) g_object_unref(soup_);
    soup_ = nullptr;
}

void Session::onMessage(const std::string& text) {
    // With exceptions turned off, text that is not JSON gives a discarded value, which is no
    // object and so is ignored by the next test.
    const json message = json::parse(text, nullptr, false);
    if (!message.is_object() || !message.contains("type") || !message["type"].is_string()) return;
    const std::string type = message["type"];
    if (type == "error") {
        const std::string code = message.value("code", std::string());
        if (events_.watch) events_.watch(message);
        // Set before fail runs: MeetLink::fail reads it to recognise a server that does not know
        // reopen.
        lastError_ = code;
        const char* known = errorMessage(code);
        if (watcher_ && code == "no-such-room")
            known = "there is no online match to watch by that code (mistyped, or over)";
        else if (watcher_ && code == "room-full")
            known = "that match has all the watchers it takes";
        // The wording comes from the table above if the code is known, else from the server's
        // message, else it is the code itself. An unknown code "x" without a message reads "the
        // meeting server says: x (x)".
        std::string said = known != nullptr ? known : message.value("message", code);
        // For the host an expired room means that nobody came, so it ends with EXIT_PEER_LOST; a
        // joiner or watcher given the same code gets EXIT_NET_MISMATCH below.
        if (code == "room-expired" && host_) {
            events_.fail(EXIT_PEER_LOST,
                         "the room expired: nobody joined it in time (the meeting server "
                         "says: " +
                             message.value("message", code) + ")");
            return;
        }
        const int exitCode =
            (code == "no-such-room" || code == "room-full" || code == "room-expired")
                ? EXIT_NET_MISMATCH
                : EXIT_PEER_LOST;
        events_.fail(exitCode, "the meeting server says: " + said + " (" + code + ")");
    } else if (type == "created") {
        // Stored before the callback, so that relayNamed() already answers from the new list in
        // whatever the callback starts.
        ice_ = message.value("ice", json::object());
        events_.created(message.value("room", std::string()));
    } else if (type == "joined") {
        ice_ = message.value("ice", json::object());
        events_.joined(message.value("room", room_));
    } else if (type == "peer-joined" && host_) {
        events_.peerJoined();
    } else if (type == "peer-left") {
        events_.peerLeft();
    } else if (type == "watching" && watcher_) {
        // A watcher's success uses the joined callback too; a server that leaves out the room gets
        // the code this side asked for.
        events_.joined(message.value("room", room_));
    } else if (type == "watchable" || type == "watcher-joined" || type == "watcher-left") {
        if (events_.watch) events_.watch(message);
    } else if (type == "reopened" && host_) {
        events_.reopened();
    } else if (type == "signal" && message.contains("data") && message["data"].is_object()) {
        const json& data = message["data"];
        if (data.contains("sdp_type") && data["sdp_type"].is_string() && data.contains("sdp") &&
            data["sdp"].is_string()) {
            events_.remoteDescription(data["sdp_type"].get<std::string>(),
                                      data["sdp"].get<std::string>());
        } else if (data.contains("candidate") && data["candidate"].is_string()) {
            // The conditional yields a copy, which the const reference keeps alive to the end of
            // the block. A missing, negative or non-numeric mline counts as 0.
            const json& mline = data.contains("mline") ? data["mline"] : json();
            events_.remoteCandidate(data["candidate"].get<std::string>(),
                                    mline.is_number_unsigned() ? mline.get<unsigned>() : 0U);
        }
    }
}

// events() reads host_ while meet_ is being built, so host_ has to be declared ahead of meet_ in
// the class: members are initialised in that order, not in the order written here.
MeetLink::MeetLink(std::string meetUrl, const std::string& room, bool relayOnly,
                   unsigned openTimerMs)
    : room_(room),
      host_(room.empty()),
      alwaysRelay_(relayOnly),
      meet_(std::move(meetUrl), room, events()),
      openTimerMs_(openTimerMs) {}

// The peer connection and the socket are taken down on the loop thread, which is where they are
// used, and the quit comes last so that both are gone when the loop returns. The loop and context
// are released after the join, since runLoop uses them to its last line. Clearing loop_ makes a
// second call do nothing.
void MeetLink::stopLoop() {
    if (loop_ == nullptr) return;
    invoke([this] {
        stopPeer();
        meet_.close();
        g_main_loop_quit(loop_);
    });
    if (thread_.joinable()) thread_.join();
    g_main_loop_unref(loop_);
    g_main_context_unref(context_);
    loop_ = nullptr;
}

// Runs tick() every 20 ms until the link is ready, then trades that timer for the slower one of
// openTimerMs_. It is called at the start of the loop and again for a newcomer, when ready_ has
// been cleared.
void MeetLink::startTicking() {
    // A newcomer can arrive while the first timer still runs; a second one would double the ticks.
    if (ticking_) return;
    ticking_ = true;
    GSource* timer = g_timeout_source_new(20);
    g_source_set_callback(
        timer,
        [](gpointer data) -> gboolean {
            auto* self = static_cast<MeetLink*>(data);
            // Runs before mutex_ is taken, since fail() locks it, and a ready_ set in the meantime
            // is seen in this same round.
            self->tick();
            {
                std::lock_guard lock(self->mutex_);
                if (!self->ready_) return G_SOURCE_CONTINUE;
            }
            // Open, the loop has nothing left to watch but what the link
            // keeps time for: its own timer, rather than 50 wakeups a
            // second (made once; a newcomer's link keeps it).
            self->ticking_ = false;
            if (self->openTimer_ != nullptr) return G_SOURCE_REMOVE;
            self->openTimer_ = g_timeout_source_new(self->openTimerMs_);
            g_source_set_callback(
                self->openTimer_,
                [](gpointer link) -> gboolean {
                    static_cast<MeetLink*>(link)->onOpenTimer();
                    return G_SOURCE_CONTINUE;
                },
                self, nullptr);
            // Unlike the ticking timer, this one keeps the reference held by openTimer_, which
            // runLoop gives back.
            g_source_attach(self->openTimer_, self->context_);
            return G_SOURCE_REMOVE;
        },
        this, nullptr);
    // The context holds it until it removes itself, or ends with the loop.
    g_source_attach(timer, context_);
    g_source_unref(timer);
}

void MeetLink::runLoop() {
    // libsoup delivers its results to the context that is the thread's default when the call is
    // made. Without this push, the callbacks of connect() would go to the global default context,
    // which this loop does not run.
    g_main_context_push_thread_default(context_);
    meet_.connect();
    startTicking();
    g_main_loop_run(loop_);
    // Destroying detaches the timer from the context; the unref then drops the reference kept
    // since startTicking.
    if (openTimer_ != nullptr) {
        g_source_destroy(openTimer_);
        g_source_unref(openTimer_);
    }
    g_main_context_pop_thread_default(context_);
}

// Builds the callbacks Session raises, which run on the loop thread. What meetAndConnect reads
// from its own thread, such as room_ and roomKnown_, is therefore changed under mutex_.
Events MeetLink::events() {
    Events events;
    events.fail = [this](int exitCode, const std::string& message) { fail(exitCode, message); };
    events.created = [this](const std::string& room) {
        std::lock_guard lock(mutex_);
        room_ = room;
        roomKnown_ = true;
        changed_.notify_all();
    };
    events.joined = [this](const std::string& room) {
        {
            std::lock_guard lock(mutex_);
            room_ = room;
        }
        // Starts the JOIN_WAIT count of pathRule, so it is set before the peer connection is
        // begun.
        joinedAt_ = Clock::now();
        peerJoined_ = true;
        startPeer(alwaysRelay_);
    };
    events.peerJoined = [this] {
        // The second condition keeps a newcomer who is already being connected from being
        // replaced: a further peer-joined falls through to the peerJoined_ test and is ignored.
        if (reopening_.load() && !newcomer_.load()) {
            // The place offered again is taken: the old peer connection
            // goes (its player did not come back on it), and the newcomer
            // gets one by the same path rule as the first.
            newcomer_ = true;
            {
                std::lock_guard lock(mutex_);
                ready_ = false;
            }
            // Nothing is proven with the newcomer yet. If they leave now, peerLeft calls fail(),
            // which offers the place again.
            gameProven_ = false;
            joinedAt_ = Clock::now();
            peerJoined_ = true;
            std::fprintf(stderr, "dovu: a player came into room %s; connecting to it\n",
                         room_.c_str());
            startPeer(alwaysRelay_);
            startTicking();
            return;
        }
        if (peerJoined_) return;
        peerJoined_ = true;
        joinedAt_ = Clock::now();
        startPeer(alwaysRelay_);
    };
    events.peerLeft = [this] {
        // Once the game is proven, leaving the meeting room says nothing about the match, which
        // runs over the peer connection.
        if (!gameProven_.load())
            fail(EXIT_PEER_LOST, "the other player left the room before the match began");
    };
    events.reopened = [this] {
        std::fprintf(stderr,
                     "dovu: room %s is open again, for the other player to come back with the "
                     "same command line\n",
                     room_.c_str());
    };
    events.remoteDescription = [this](const std::string& type, const std::string& sdp) {
        onRemoteDescription(type, sdp);
    };
    events.remoteCandidate = [this](const std::string& candidate, unsigned mline) {
        onRemoteCandidate(candidate, mline);
    };
    // A joiner has no watchers to serve, so both callbacks stay empty there; Session tests them
    // before calling.
    if (host_) {
        events.watch = [this](const json& message) { hub_.onMessage(message); };
        events.watchFrame = [this](const std::uint8_t* bytes, std::size_t size) {
            hub_.onFrame(bytes, size);
        };
    }
    return events;
}

void MeetLink::Hub::post(WatchHubEvent event) {
    std::lock_guard lock(mutex_);
    inbox_.push_back(std::move(event));
}

// The work is done on the loop thread, where asked_ and over_ are also read by the other Hub
// methods, so they need no lock. The code is captured by value because the caller's string may be
// gone by then.
void MeetLink::Hub::open(const std::string& watchCode) {
    link_.invoke([this, watchCode] {
        // The first request counts; a later call is ignored, even with another code.
        if (asked_) return;
        asked_ = true;
        // Session::send would drop the request without a word, and the caller would wait for an
        // answer that cannot come. An Unavailable event tells them instead.
        if (!link_.meet_.isOpen()) {
            over_ = true;
            post({WatchHubEvent::Kind::Unavailable,
                  0,
                  {},
                  "the meeting server's connection is closed"});
            return;
        }
        link_.meet_.send({{"type", "watchable"}, {"watch", watchCode}});
    });
}

// An outbox that was not empty already has a drain() on its way. Three frames queued before the
// loop gets to run thus cost one wakeup and leave together, in order. The lock is released before
// invoke, as drain() takes it too.
void MeetLink::Hub::queue(Outgoing outgoing) {
    bool wake = false;
    {
        std::lock_guard lock(outMutex_);
        wake = outbox_.empty();
        outbox_.push_back(std::move(outgoing));
    }
    // One wakeup of the loop for all that is queued before it runs.
    if (wake) link_.invoke([this] { drain(); });
}

void MeetLink::Hub::drain() {
    std::vector<Outgoing> out;
    {
        std::lock_guard lock(outMutex_);
        // The whole queue is taken in one swap, so threads calling queue() do not wait while the
        // socket is written to.
        out.swap(outbox_);
    }
    for (const Outgoing& outgoing : out) {
        // What is still queued when the hub has ended is thrown away.
        if (over_) break;
        if (outgoing.drop)
            link_.meet_.send({{"type", "drop-watcher"}, {"id", outgoing.id}});
        else
            link_.meet_.sendBinary(outgoing.frame.data(), outgoing.frame.size());
    }
}

// Puts the watcher's id in front, low byte first: id 0x0102 becomes 02 01. The bytes are copied,
// so the caller may reuse its buffer at once.
void MeetLink::Hub::send(std::uint16_t id, const std::uint8_t* bytes, std::size_t size) {
    std::vector<std::uint8_t> frame(2 + size);
    frame[0] = static_cast<std::uint8_t>(id);
    frame[1] = static_cast<std::uint8_t>(id >> 8);
    std::memcpy(frame.data() + 2, bytes, size);
    queue({false, id, std::move(frame)});
}

// Shares the queue with the frames, so those sent to this watcher before the drop still go out
// ahead of it.
void MeetLink::Hub::drop(std::uint16_t id) { queue({true, id, {}}); }

// Returns at once when nothing has come. The events are handed over after the lock is released, so
// a slow callback does not hold up the loop thread in post(). The event passed to take is gone
// once this returns.
void MeetLink::Hub::poll(const std::function<void(const WatchHubEvent&)>& take) {
    {
        std::lock_guard lock(mutex_);
        if (inbox_.empty()) return;
        taken_.swap(inbox_);
    }
    for (const WatchHubEvent& event : taken_) take(event);
    taken_.clear();
}

void MeetLink::Hub::onMessage(const json& message) {
    // Errors that come before watching was asked for belong to the room itself and reach the
    // caller through fail(). After the end, nothing more is reported, so Unavailable is posted
    // once.
    if (!asked_ || over_) return;
    const std::string type = message.value("type", std::string());
    const json& id = message.contains("id") ? message["id"] : json();
    // An id must fit 16 bits: 70000 is refused, where the cast below would have turned it into
    // 4464, perhaps another watcher's id.
    const bool hasId = id.is_number_unsigned() && id.get<unsigned>() <= 0xFFFF;
    const auto watcher = static_cast<std::uint16_t>(hasId ? id.get<unsigned>() : 0);
    if (type == "watchable") {
        post({WatchHubEvent::Kind::Open, 0, {}, {}});
    } else if (type == "watcher-joined" && hasId) {
        post({WatchHubEvent::Kind::Joined, watcher, {}, {}});
    } else if (type == "watcher-left" && hasId) {
        post({WatchHubEvent::Kind::Left, watcher, {}, {}});
    } else if (type == "error" || type == "closed") {
        // The server closes the socket after an error: no watcher can come,
        // and those there are closed with it.
        over_ = true;
        post({WatchHubEvent::Kind::Unavailable,
              0,
              {},
              type == "closed" ? "the meeting server closed the connection"
                               : "the meeting server says: " +
                                     message.value("message", std::string("an error")) + " (" +
                                     message.value("code", std::string("?")) + ")"});
    }
}

// The reverse of send(): the first two bytes give the id and the rest is the message. A frame of
// exactly two bytes is a valid empty message; a shorter one is dropped.
void MeetLink::Hub::onFrame(const std::uint8_t* bytes, std::size_t size) {
    if (!asked_ || over_ || size < 2) return;
    const auto id = static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8));
    post(
        {WatchHubEvent::Kind::Message, id, std::vector<std::uint8_t>(bytes + 2, bytes + size), {}});
}

// Waits up to waitMs for a datagram; zero or less means no waiting. changed_ is also signalled for
// room and failure news, so the predicate looks at the inbox alone. The receiver runs without the
// lock, and the bytes it gets are valid only during its call.
void MeetLink::poll(int waitMs, const Receive& receive) {
    {
        std::unique_lock lock(mutex_);
        if (inbox_.empty() && waitMs > 0)
            changed_.wait_for(lock, std::chrono::milliseconds(waitMs),
                              [this] { return !inbox_.empty(); });
        if (inbox_.empty()) return;
        // Two lists traded back and forth: nothing allocated per poll once
        // both have grown to a frame's datagrams.
        taken_.swap(inbox_);
    }
    for (const Datagram& d : taken_) receive(d.channel, d.bytes.data(), d.bytes.size());
    taken_.clear();
}

// True means that the request is on its way, not that the server agreed; a refusal comes later
// through fail() and cannotReopen. reopening_ is set before the loop is called, so that such a
// failure is treated as part of the reopening and not as the end of the link.
bool MeetLink::reopen() {
    if (!host_ || !takesNewPeers() || !reopenable_.load()) return false;
    reopening_ = true;
    invoke([this] { sendReopen(); });
    return true;
}

void MeetLink::sendReopen() {
    if (!meet_.isOpen()) {
        cannotReopen("its connection is closed");
        return;
    }
    // A newcomer the match refused, or one that found no path, goes before
    // the place is offered again.
    if (newcomer_.exchange(false) || onTrial_.exchange(false)) stopPeer();
    peerJoined_ = false;
    meet_.send({{"type", "reopen"}});
}

void MeetLink::cannotReopen(const std::string& why) {
    // The exchange lets the first reason through and drops later ones, so the notice is printed
    // once. From here on reopen() returns false.
    if (!reopenable_.exchange(false)) return;
    std::fprintf(stderr,
                 "dovu: the meeting server cannot let the other player back into the room (%s); "
                 "only the old connection can bring them back\n",
                 why.c_str());
    // The old peer connection is still there when no newcomer took it.
    if (!newcomer_.load()) reopening_ = false;
}

// Moves a newcomer from connecting to on trial. Ending reopening_ puts fail() back on its ordinary
// course, and onTrial_ tells sendReopen to take this connection down should the match refuse the
// player. Does nothing when no newcomer was being connected.
void MeetLink::newcomerReady() {
    if (!newcomer_.exchange(false)) return;
    onTrial_ = true;
    closed_ = false;
    reopening_ = false;
}

// Has two courses. While a place is being offered again, a failure does not end the link: it
// either gives up reopening or drops the newcomer and offers the place once more. Otherwise it
// records the failure for meetAndConnect to return. It locks mutex_ itself, so it must not be
// called with that lock held.
void MeetLink::fail(int exitCode, const std::string& message) {
    if (reopening_.load()) {
        // On the loop thread: the meeting server's answer to reopen, or the
        // newcomer's attempt.
        if (meet_.lastError() == "bad-request")
            cannotReopen("it does not know reopen: an older dovu-meet");
        else if (!meet_.isOpen())
            cannotReopen("its connection is closed");
        else if (newcomer_.exchange(false)) {
            std::fprintf(stderr,
                         "dovu: the player who came into room %s could not be reached (%s); the "
                         "place is offered again\n",
                         room_.c_str(), message.c_str());
            // Once the callback that failed is done with the peer connection.
            invoke([this] {
                stopPeer();
                sendReopen();
            });
        }
        return;
    }
    std::lock_guard lock(mutex_);
    // The first failure is the one reported, and one that comes after the link is ready no longer
    // counts.
    if (failed_ || ready_) return;
    failed_ = true;
    failCode_ = exitCode;
    failMessage_ = message;
    changed_.notify_all();
}

// The host decides when to change paths: a direct attempt that outlasts PROBE_WAIT is followed by
// one through the relay, which gets RELAY_WAIT. The joiner does not switch by itself. Its limit
// runs from joinedAt_ and not from the attempt, so it spans both of the host's tries and is not
// extended by a new one.
void MeetLink::pathRule(Clock::time_point now, Clock::time_point attemptStarted, bool relayOnly) {
    if (host_) {
        if (!relayOnly && now - attemptStarted > PROBE_WAIT) {
            if (meet_.relayNamed()) {
                std::fprintf(stderr,
                             "dovu: no direct path to the other player within 5 s; trying "
                             "through the relay only\n");
                startPeer(true);
            } else {
                fail(EXIT_PEER_LOST,
                     "no path to the other player within 5 s, and the meeting server named no "
                     "relay (TURN) to try");
            }
        } else if (relayOnly && now - attemptStarted > RELAY_WAIT) {
            fail(EXIT_PEER_LOST,
                 "no path to the other player, not even through the relay: the relay (TURN) "
                 "refused this side's credentials or cannot be reached");
        }
    } else if (now - joinedAt_ > JOIN_WAIT) {
        fail(EXIT_PEER_LOST,
             relayOnly ? "no path to the other player, not even through the relay: the relay "
                         "(TURN) refused this side's credentials or cannot be reached"
                       : "no path to the other player within 25 s");
    }
}

// Tells apart a relay that was named but gave nothing from a server that named none, since the
// remedy is different for each.
void MeetLink::failRelayGatheredNothing() {
    fail(EXIT_PEER_LOST,
         meet_.relayNamed()
             ? "the relay (TURN) refused this side's credentials (wrong or expired) or cannot "
               "be reached; no path to the other player"
             : "relay-only, but the meeting server named no relay (TURN)");
}

// Runs on the caller's thread while the loop thread does the connecting. It wakes at every change
// or after 20 ms, looks at the shared state under the lock and returns true once ready_ is set. On
// false, the exit code and message are in result.
bool MeetLink::meetAndConnect(const OnlineRequest& request, OnlineResult& result) {
    context_ = g_main_context_new();
    loop_ = g_main_loop_new(context_, FALSE);
    thread_ = std::thread([this] { runLoop(); });
    const auto started = Clock::now();
    for (;;) {
        std::unique_lock lock(mutex_);
        // No predicate is needed: an early wakeup merely goes round once more. The short limit
        // keeps request.pump called regularly.
        changed_.wait_for(lock, std::chrono::milliseconds(20));
        if (failed_) {
            result.exitCode = failCode_;
            std::snprintf(result.message, sizeof result.message, "%s", failMessage_.c_str());
            return false;
        }
        if (ready_) break;
        // roomAnnounced_ makes sure the caller hears of the room code once, although this loop
        // sees roomKnown_ in each later round.
        const bool announce = roomKnown_ && !roomAnnounced_;
        roomAnnounced_ = roomAnnounced_ || announce;
        const std::string room = room_;
        const bool roomKnown = roomKnown_;
        // Released before the callbacks, which may take long, and before fail(), which locks the
        // same mutex.
        lock.unlock();
        if (announce) {
            std::snprintf(result.room, sizeof result.room, "%s", room.c_str());
            if (request.roomCreated != nullptr) request.roomCreated(request.context, room.c_str());
        }
        const auto waited = Clock::now() - started;
        // A host has heard from the server once its room is known, a joiner once peerJoined_ is
        // set. fail() just records the failure; the next round finds failed_ and returns.
        if (!roomKnown && !peerJoined_ && waited > CONNECT_WAIT + std::chrono::seconds(2))
            fail(EXIT_PEER_LOST,
                 "the meeting server at " + meet_.url() + " said nothing within 12 s");
        if (waited > ROOM_WAIT) fail(EXIT_PEER_LOST, "nobody joined the room within 600 s");
        if (request.pump != nullptr) request.pump(request.context);
    }
    {
        std::lock_guard lock(mutex_);
        std::snprintf(result.room, sizeof result.room, "%s", room_.c_str());
    }
    // The socket to the meeting server stays open while the match is played
    // (it carries nothing of it): the room stays full, so a third player is
    // told so, and it ends when both have left.
    return true;
}

namespace {

// A watcher's connection to an online match: its WebSocket to the meeting
// server, on a loop thread of its own. The server passes the host's watch
// stream to it in binary frames, and what it sends to the host; both are
// the Link's Control channel (a WebSocket is reliable and in order).
class WatchLink final : public Link {
   public:
    // events() runs before the members declared after meet_ exist. That works because its lambdas
    // just keep the this pointer and are first called from the thread that open() starts.
    WatchLink(std::string url, const std::string& watchCode)
        : meet_(std::move(url), watchCode, events(), true) {}
    // The loop thread must have ended before the members it uses are destroyed.
    ~WatchLink() override { stopLoop(); }
    WatchLink(const WatchLink&) = delete;
    WatchLink& operator=(const WatchLink&) = delete;

    // Closed once what came before the close is taken.
    LinkState state() const override {
        std::lock_guard lock(mutex_);
        return closed_.load() && inbox_.empty() ? LinkState::Closed : LinkState::Open;
    }

    // The channel is ignored, as everything shares one socket. The bytes are copied because the
    // sending happens later on the loop thread; empty messages are dropped, as are those after the
    // close.
    void send(LinkChannel, const std::uint8_t* bytes, std::size_t size) override {
        if (size == 0 || closed_.load()) return;
        invokeOn(context_, [this, copy = std::vector<std::uint8_t>(bytes, bytes + size)] {
            meet_.sendBinary(copy.data(), copy.size());
        });
    }

    // Same exchange of lists as in MeetLink::poll: the receiver runs without the lock, and its
    // bytes are gone when the call returns.
    void poll(int waitMs, const Receive& receive) override {
        {
            std::unique_lock lock(mutex_);
            if (inbox_.empty() && waitMs > 0)
                changed_.wait_for(lock, std::chrono::milliseconds(waitMs),
                                  [this] { return !inbox_.empty(); });
            taken_.swap(inbox_);
        }
        for (const std::vector<std::uint8_t>& bytes : taken_)
            receive(LinkChannel::Control, bytes.data(), bytes.size());
        taken_.clear();
    }

    // libsoup writes as soon as the loop runs.
    void flush() override {}
    std::optional<std::uint32_t> roundTripMs() const override { return std::nullopt; }
    LinkPath path() const override { return {"meeting", "", meet_.url()}; }

    void close() override {
        // There is no context before open() or after stopLoop(), and then nothing to close.
        if (context_ != nullptr)
            invokeOn(context_, [this] {
                meet_.close();
                // Set by hand, since Session::close disconnects its handlers first and no closed
                // event will come to do it.
                closed_ = true;
            });
    }

    // Connects and asks to watch; false with `result` filled when the
    // server cannot be reached or refuses.
    bool open(const OnlineRequest& request, OnlineResult& result) {
        context_ = g_main_context_new();
        loop_ = g_main_loop_new(context_, FALSE);
        thread_ = std::thread([this] {
            g_main_context_push_thread_default(context_);
            meet_.connect();
            g_main_loop_run(loop_);
            // Closed on the loop's own thread, before the join in stopLoop. After an earlier
            // close() this finds nothing left to do.
            meet_.close();
            g_main_context_pop_thread_default(context_);
        });
        const auto until = Clock::now() + CONNECT_WAIT + std::chrono::seconds(2);
        for (;;) {
            {
                std::unique_lock lock(mutex_);
                changed_.wait_for(lock, std::chrono::milliseconds(20));
                if (failed_) {
                    result.exitCode = failCode_;
                    std::snprintf(result.message, sizeof result.message, "%s",
                                  failMessage_.c_str());
                    // The loop thread is still running here; the caller has to delete the link,
                    // whose destructor stops it.
                    return false;
                }
                if (watching_) {
                    std::snprintf(result.room, sizeof result.room, "%s", code_.c_str());
                    return true;
                }
            }
            if (Clock::now() > until) {
                result.exitCode = EXIT_PEER_LOST;
                std::snprintf(result.message, sizeof result.message,
                              "the meeting server at %s said nothing within 12 s",
                              meet_.url().c_str());
                return false;
            }
            if (request.pump != nullptr) request.pump(request.context);
        }
    }

   private:
    Events events() {
        Events events;
        events.fail = [this](int exitCode, const std::string& message) {
            std::lock_guard lock(mutex_);
            // Failures count while open() is waiting. Once watching has begun, a lost connection
            // shows through closed_ instead.
            if (watching_ || failed_) return;
            failed_ = true;
            failCode_ = exitCode;
            failMessage_ = message;
            changed_.notify_all();
        };
        events.joined = [this](const std::string& code) {
            std::lock_guard lock(mutex_);
            watching_ = true;
            code_ = code;
            changed_.notify_all();
        };
        // After the watching began: the server closing the socket (the
        // match is over, or this watcher fell behind) closes the link.
        events.watch = [this](const json& message) {
            if (message.value("type", std::string()) == "closed") closed_ = true;
        };
        events.watchFrame = [this](const std::uint8_t* bytes, std::size_t size) {
            std::lock_guard lock(mutex_);
            inbox_.emplace_back(bytes, bytes + size);
            changed_.notify_all();
        };
        // Session calls most of these without testing them, and an empty std::function throws when
        // called. reopened can stay unset, because Session raises it for a host alone.
        events.created = [](const std::string&) {};
        events.peerJoined = [] {};
        events.peerLeft = [] {};
        events.remoteDescription = [](const std::string&, const std::string&) {};
        events.remoteCandidate = [](const std::string&, unsigned) {};
        return events;
    }

    // Joins before releasing the loop and context, which the thread uses to its end. Clearing both
    // pointers makes a second call do nothing and lets close() see that no loop is left.
    void stopLoop() {
        if (loop_ == nullptr) return;
        invokeOn(context_, [this] { g_main_loop_quit(loop_); });
        if (thread_.joinable()) thread_.join();
        g_main_loop_unref(loop_);
        g_main_context_unref(context_);
        loop_ = nullptr;
        context_ = nullptr;
    }

    Session meet_;
    GMainContext* context_ = nullptr;
    GMainLoop* loop_ = nullptr;
    std::thread thread_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    // Filled by the loop thread and swapped with taken_ by poll(), under mutex_.
    std::vector<std::vector<std::uint8_t>> inbox_;
    std::vector<std::vector<std::uint8_t>> taken_;  // the game thread's only
    bool watching_ = false;
    bool failed_ = false;
    int failCode_ = 0;
    std::string failMessage_;
    std::string code_;
    // Atomic because the loop thread sets it while send() reads it without the lock.
    std::atomic<bool> closed_{false};
};

}  // namespace

}  // namespace meet

// Both link libraries carry it: a watcher needs no WebRTC at all.
extern "C" __attribute__((visibility("default"))) void dovu_open_watch_link(
    const OnlineRequest* request, OnlineResult* result) {
    // A missing room becomes an empty code, as a std::string cannot be made from null; meetUrl has
    // no such fallback and must be given.
    auto* link =
        new meet::WatchLink(request->meetUrl, request->room != nullptr ? request->room : "");
    // On failure the reason is already in result, its link field is left as it was, and deleting
    // the link also ends its thread.
    if (!link->open(*request, *result)) {
        delete link;
        return;
    }
    // From here the link belongs to the caller, with its loop thread running.
    result->link = link;
}
