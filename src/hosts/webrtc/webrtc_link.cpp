// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later
// The online link: two WebRTC data channels to the other player, met through
// the meeting server (dovu-meet) by a room code. GStreamer's webrtcbin
// carries the channels (no media at all); libsoup 3 speaks the meeting
// protocol over a WebSocket; libnice, under webrtcbin, finds the path.
//
// Threads. libsoup must stay on the GLib main loop it was made on, so that
// loop runs on a thread of its own and everything that talks to the meeting
// server or drives webrtcbin's negotiation is marshalled onto it. webrtcbin
// calls back on its own threads, and delivers channel data on the SCTP
// thread: those callbacks only queue (datagrams for poll(), work for the
// loop). The game's thread sends straight into the channels and takes what
// poll() hands it.
//
// The path rule: first every candidate (host, server-reflexive, relay);
// when the Game channel has not carried one of the other side's pings
// within PROBE_WAIT, the host starts again relay-only (ice-transport-policy
// relay) with a new offer, which the joiner takes as the sign to do the
// same. Behind a NAT that maps per destination, ICE may open a pair that
// stops carrying anything a moment later: only a ping answered counts.
//
// The link's own pings ride the Game channel (a distinct magic, never handed
// up): they prove the path, and give the round trip.
#include <dlfcn.h>
#include <gst/gst.h>
#include <gst/sctp/sctpreceivemeta.h>
#include <gst/sdp/sdp.h>
#define GST_USE_UNSTABLE_API
#include <gst/webrtc/webrtc.h>
#include <libsoup/soup.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/exit_codes.h"
#include "hosts/net/link.h"
#include "hosts/net/online_link.h"
#include "hosts/webrtc/meet_session.h"
#include "hosts/webrtc/turn_url.h"

namespace {

using namespace meet;
using json = nlohmann::json;

// The SCTP payload protocol of a binary data-channel message (RFC 8831).
constexpr guint32 PPID_BINARY = 53;

// libnice's entry to gather on an address of our choosing; webrtcbin does
// not offer one before GStreamer 1.24, so it is found in the libnice that
// the nice plugin has loaded. NiceAddress is a union of socket addresses.
struct NiceAddressStorage {
    alignas(8) unsigned char bytes[64];
};
using NiceAddressInit = void (*)(NiceAddressStorage*);
using NiceAddressSetFromString = gboolean (*)(NiceAddressStorage*, const char*);
using NiceAgentAddLocalAddress = gboolean (*)(GObject*, NiceAddressStorage*);

bool addLocalAddress(GObject* agent, const char* address) {
    void* nice = dlopen("libnice.so.10", RTLD_NOW | RTLD_NOLOAD);
    if (nice == nullptr) nice = dlopen("libnice.so.10", RTLD_NOW);
    if (nice == nullptr) return false;
    const auto init = reinterpret_cast<NiceAddressInit>(dlsym(nice, "nice_address_init"));
    const auto set =
        reinterpret_cast<NiceAddressSetFromString>(dlsym(nice, "nice_address_set_from_string"));
    const auto add =
        reinterpret_cast<NiceAgentAddLocalAddress>(dlsym(nice, "nice_agent_add_local_address"));
    if (init == nullptr || set == nullptr || add == nullptr) return false;
    NiceAddressStorage storage{};
    init(&storage);
    return set(&storage, address) && add(agent, &storage);
}

// "turn:HOST:PORT?transport=udp" and its credentials as webrtcbin takes them.
std::optional<std::string> turnUrl(const json& server) {
    std::string url;
    if (server.contains("urls") && server["urls"].is_string()) {
        url = server["urls"].get<std::string>();
    } else if (server.contains("urls") && server["urls"].is_array() && !server["urls"].empty() &&
               server["urls"][0].is_string()) {
        url = server["urls"][0].get<std::string>();
    } else {
        return std::nullopt;
    }
    std::string scheme = "turn";
    if (url.rfind("turns:", 0) == 0) {
        scheme = "turns";
        url = url.substr(6);
    } else if (url.rfind("turn:", 0) == 0) {
        url = url.substr(5);
    } else {
        return std::nullopt;
    }
    if (const auto query = url.find('?'); query != std::string::npos) {
        // TCP relays are left out with TCP candidates.
        if (url.find("transport=tcp", query) != std::string::npos) return std::nullopt;
        url = url.substr(0, query);
    }
    const std::string user = server.value("username", std::string());
    const std::string password = server.value("credential", std::string());
    return turnUrlWithCredentials(scheme, user, password, url);
}

class WebrtcLink final : public MeetLink {
   public:
    WebrtcLink(std::string meetUrl, const std::string& room, bool relayOnly)
        : MeetLink(std::move(meetUrl), room, relayOnly,
                   static_cast<guint>(PING_EVERY_OPEN / std::chrono::milliseconds(1))) {}

    ~WebrtcLink() override { shutdown(); }

    void send(LinkChannel channel, const std::uint8_t* bytes, std::size_t size) override {
        GstWebRTCDataChannel* target = channel == LinkChannel::Control ? control_ : game_;
        if (target == nullptr || size == 0 || closed_.load()) return;
        GBytes* data = g_bytes_new(bytes, size);
        // A full or closing channel refuses it: dropped, as the seam says.
        gst_webrtc_data_channel_send_data_full(target, data, nullptr);
        g_bytes_unref(data);
        sentBytes_ += size;
    }

    void flush() override {}  // every send is on its way at once

    void close() override {
        if (closing_.exchange(true)) return;
        invoke([this] {
            // Closing a channel resets its SCTP stream: the other side's
            // channel closes too, and its link turns Closed at once.
            for (GstWebRTCDataChannel* channel : {game_.load(), control_.load()})
                if (channel != nullptr) gst_webrtc_data_channel_close(channel);
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }

   private:
    // The loop thread's side.
    void startPeer(bool relayOnly) override;
    void stopPeer() override;
    void makeOffer();
    void onRemoteDescription(const std::string& type, const std::string& sdp) override;
    void onRemoteCandidate(const std::string& candidate, unsigned mline) override;
    void tick() override;
    void onOpenTimer() override;
    bool sendPing();
    void onChannelData(bool isGame, const std::uint8_t* bytes, std::size_t size);
    static void onSctpPad(GstElement*, GstPad* pad, gpointer self);
    void readPath();
    void gatheringDone(int attempt);
    void shutdown();

    static void onNegotiationNeeded(GstElement*, gpointer self);
    static void onIceCandidate(GstElement*, guint mline, gchar* candidate, gpointer self);

    GstElement* pipeline_ = nullptr;
    GstElement* webrtc_ = nullptr;
    // Read by the game thread and the SCTP thread, replaced only by the loop.
    std::atomic<GstWebRTCDataChannel*> control_{nullptr};
    std::atomic<GstWebRTCDataChannel*> game_{nullptr};
    int attempt_ = 0;                 // 1: every candidate, 2: relay-only
    std::atomic<int> candidates_{0};  // gathered in this attempt
    bool relayOnly_ = false;
    bool haveRemote_ = false;
    Clock::time_point attemptStarted_;
    Clock::time_point lastPing_;

    std::atomic<bool> controlOpen_{false};
    std::atomic<std::uint64_t> sentBytes_{0};
};

void WebrtcLink::onOpenTimer() { sendPing(); }

void WebrtcLink::onRemoteCandidate(const std::string& candidate, unsigned mline) {
    if (webrtc_ == nullptr) return;
    // TCP candidates are not gathered here, and not tried.
    if (candidate.find(" tcp ") != std::string::npos ||
        candidate.find(" TCP ") != std::string::npos)
        return;
    g_signal_emit_by_name(webrtc_, "add-ice-candidate", static_cast<guint>(mline),
                          candidate.c_str());
}

void WebrtcLink::startPeer(bool relayOnly) {
    stopPeer();
    ++attempt_;
    relayOnly_ = relayOnly;
    haveRemote_ = false;
    attemptStarted_ = Clock::now();
    pipeline_ = gst_pipeline_new(nullptr);
    webrtc_ = gst_element_factory_make("webrtcbin", nullptr);
    if (pipeline_ == nullptr || webrtc_ == nullptr) {
        fail(EXIT_PEER_LOST,
             std::string("GStreamer's webrtcbin is missing: install ") + ONLINE_PACKAGES);
        return;
    }
    gst_bin_add(GST_BIN(pipeline_), webrtc_);
    g_object_set(
        webrtc_, "bundle-policy", GST_WEBRTC_BUNDLE_POLICY_MAX_BUNDLE, "ice-transport-policy",
        relayOnly ? GST_WEBRTC_ICE_TRANSPORT_POLICY_RELAY : GST_WEBRTC_ICE_TRANSPORT_POLICY_ALL,
        nullptr);
    GObject* ice = nullptr;
    g_object_get(webrtc_, "ice-agent", &ice, nullptr);
    if (ice != nullptr) {
        g_object_set(ice, "ice-tcp", FALSE, nullptr);
        GObject* agent = nullptr;
        g_object_get(ice, "agent", &agent, nullptr);
        if (agent != nullptr) {
            // No UPnP discovery multicast on the home network, no TCP.
            g_object_set(agent, "upnp", FALSE, "ice-tcp", FALSE, nullptr);
            if (meet_.loopbackOnly()) addLocalAddress(agent, "127.0.0.1");
            g_object_unref(agent);
        }
        g_object_unref(ice);
    }
    if (meet_.ice().contains("stun") && meet_.ice()["stun"].is_array()) {
        for (const json& url : meet_.ice()["stun"]) {
            if (!url.is_string()) continue;
            std::string text = url;
            if (text.rfind("stun:", 0) != 0) continue;
            text = "stun://" + text.substr(5);
            g_object_set(webrtc_, "stun-server", text.c_str(), nullptr);
            break;  // webrtcbin takes one
        }
    }
    if (meet_.ice().contains("turn") && meet_.ice()["turn"].is_array()) {
        for (const json& server : meet_.ice()["turn"]) {
            if (!server.is_object()) continue;
            if (const auto url = turnUrl(server)) {
                gboolean added = FALSE;
                g_signal_emit_by_name(webrtc_, "add-turn-server", url->c_str(), &added);
            }
        }
    }
    g_signal_connect(webrtc_, "on-negotiation-needed", G_CALLBACK(onNegotiationNeeded), this);
    g_signal_connect(webrtc_, "on-ice-candidate", G_CALLBACK(onIceCandidate), this);
    candidates_ = 0;
    g_signal_connect(webrtc_, "notify::ice-gathering-state",
                     G_CALLBACK(+[](GstElement* element, GParamSpec*, gpointer self) {
                         GstWebRTCICEGatheringState state = GST_WEBRTC_ICE_GATHERING_STATE_NEW;
                         g_object_get(element, "ice-gathering-state", &state, nullptr);
                         if (state != GST_WEBRTC_ICE_GATHERING_STATE_COMPLETE) return;
                         auto* link = static_cast<WebrtcLink*>(self);
                         const int attempt = link->attempt_;
                         link->invoke([link, attempt] { link->gatheringDone(attempt); });
                     }),
                     this);
    g_signal_connect(
        pipeline_, "deep-element-added",
        G_CALLBACK(+[](GstBin*, GstBin*, GstElement* element, gpointer self) {
            GstElementFactory* factory = gst_element_get_factory(element);
            if (factory != nullptr && std::strcmp(GST_OBJECT_NAME(factory), "sctpdec") == 0)
                g_signal_connect(element, "pad-added", G_CALLBACK(onSctpPad), self);
        }),
        this);
    gst_element_set_state(pipeline_, GST_STATE_PLAYING);

    // Both channels are negotiated (fixed ids on both sides): nothing waits
    // for an announcement from the other side.
    auto makeChannel = [this](const char* label, int id, bool reliable) {
        GstStructure* init =
            reliable ? gst_structure_new("application/data-channel", "ordered", G_TYPE_BOOLEAN,
                                         TRUE, "negotiated", G_TYPE_BOOLEAN, TRUE, "id", G_TYPE_INT,
                                         id, nullptr)
                     : gst_structure_new("application/data-channel", "ordered", G_TYPE_BOOLEAN,
                                         FALSE, "max-retransmits", G_TYPE_INT, 0, "negotiated",
                                         G_TYPE_BOOLEAN, TRUE, "id", G_TYPE_INT, id, nullptr);
        GstWebRTCDataChannel* channel = nullptr;
        g_signal_emit_by_name(webrtc_, "create-data-channel", label, init, &channel);
        gst_structure_free(init);
        if (channel == nullptr) return channel;
        // webrtcbin queues an "on-buffered-amount-low" onto its own thread
        // each time the amount falls to the threshold, which at the default
        // of 0 is after every message sent: a thread woken 70 times a second
        // for a signal nobody takes. No amount reaches this threshold.
        g_object_set(channel, "buffered-amount-low-threshold", G_MAXUINT64, nullptr);
        g_signal_connect(channel, "on-message-data",
                         G_CALLBACK(+[](GstWebRTCDataChannel* c, GBytes* data, gpointer self) {
                             auto* link = static_cast<WebrtcLink*>(self);
                             gsize size = 0;
                             const auto* bytes =
                                 static_cast<const std::uint8_t*>(g_bytes_get_data(data, &size));
                             link->onChannelData(c == link->game_, bytes, size);
                         }),
                         this);
        g_signal_connect(channel, "on-close", G_CALLBACK(+[](GstWebRTCDataChannel*, gpointer self) {
                             auto* link = static_cast<WebrtcLink*>(self);
                             if (link->gameProven_.load()) link->closed_ = true;
                         }),
                         this);
        g_signal_connect(channel, "on-error",
                         G_CALLBACK(+[](GstWebRTCDataChannel*, GError*, gpointer self) {
                             auto* link = static_cast<WebrtcLink*>(self);
                             if (link->gameProven_.load()) link->closed_ = true;
                         }),
                         this);
        return channel;
    };
    GstWebRTCDataChannel* control = makeChannel("control", 0, true);
    GstWebRTCDataChannel* game = makeChannel("game", 1, false);
    if (control == nullptr || game == nullptr) {
        fail(EXIT_PEER_LOST, "webrtcbin made no data channel (is libnice there? install " +
                                 std::string(ONLINE_PACKAGES) + ")");
        return;
    }
    g_signal_connect(control, "on-open", G_CALLBACK(+[](GstWebRTCDataChannel*, gpointer self) {
                         static_cast<WebrtcLink*>(self)->controlOpen_ = true;
                     }),
                     this);
    control_ = control;
    game_ = game;
    if (host_) makeOffer();
}

void WebrtcLink::stopPeer() {
    if (pipeline_ == nullptr) return;
    GstElement* pipeline = pipeline_;
    GstWebRTCDataChannel* control = control_;
    GstWebRTCDataChannel* game = game_;
    control_ = nullptr;
    game_ = nullptr;
    pipeline_ = nullptr;
    for (GstWebRTCDataChannel* channel : {control, game})
        if (channel != nullptr) g_signal_handlers_disconnect_by_data(channel, this);
    g_signal_handlers_disconnect_by_data(webrtc_, this);
    webrtc_ = nullptr;
    gst_element_set_state(pipeline, GST_STATE_NULL);
    for (GstWebRTCDataChannel* channel : {control, game})
        if (channel != nullptr) g_object_unref(channel);
    gst_object_unref(pipeline);
    controlOpen_ = false;
}

void WebrtcLink::onNegotiationNeeded(GstElement*, gpointer) {
    // The host offers once its channels exist (makeOffer), the joiner only
    // answers; webrtcbin's own prompt is not needed.
}

void WebrtcLink::makeOffer() {
    const int attempt = attempt_;
    struct Offer {
        WebrtcLink* self;
        int attempt;
    };
    GstPromise* promise = gst_promise_new_with_change_func(
        [](GstPromise* done, gpointer data) {
            const Offer offer = *static_cast<Offer*>(data);
            const GstStructure* reply = gst_promise_get_reply(done);
            GstWebRTCSessionDescription* description = nullptr;
            if (reply != nullptr)
                gst_structure_get(reply, "offer", GST_TYPE_WEBRTC_SESSION_DESCRIPTION, &description,
                                  nullptr);
            gst_promise_unref(done);
            if (description == nullptr) {
                offer.self->fail(EXIT_PEER_LOST, "webrtcbin made no offer");
                return;
            }
            offer.self->invoke([self = offer.self, attempt = offer.attempt, description] {
                if (attempt == self->attempt_ && self->webrtc_ != nullptr) {
                    g_signal_emit_by_name(self->webrtc_, "set-local-description", description,
                                          nullptr);
                    gchar* sdp = gst_sdp_message_as_text(description->sdp);
                    self->meet_.send(
                        {{"type", "signal"}, {"data", {{"sdp_type", "offer"}, {"sdp", sdp}}}});
                    g_free(sdp);
                }
                gst_webrtc_session_description_free(description);
            });
        },
        new Offer{this, attempt}, [](gpointer data) { delete static_cast<Offer*>(data); });
    g_signal_emit_by_name(webrtc_, "create-offer", nullptr, promise);
}

void WebrtcLink::onRemoteDescription(const std::string& type, const std::string& text) {
    if (type == "offer") {
        if (host_) return;
        // A second offer: the host found no working path and tries
        // relay-only; so does this side.
        if (haveRemote_ || webrtc_ == nullptr) startPeer(haveRemote_ || relayOnly_ || alwaysRelay_);
    } else if (type != "answer" || !host_ || haveRemote_ || webrtc_ == nullptr) {
        return;
    }
    GstSDPMessage* sdp = nullptr;
    if (gst_sdp_message_new_from_text(text.c_str(), &sdp) != GST_SDP_OK) {
        fail(EXIT_PEER_LOST, "the other side's session description does not parse");
        return;
    }
    GstWebRTCSessionDescription* description = gst_webrtc_session_description_new(
        type == "offer" ? GST_WEBRTC_SDP_TYPE_OFFER : GST_WEBRTC_SDP_TYPE_ANSWER, sdp);
    g_signal_emit_by_name(webrtc_, "set-remote-description", description, nullptr);
    gst_webrtc_session_description_free(description);
    haveRemote_ = true;
    if (type != "offer") return;
    const int attempt = attempt_;
    struct Answer {
        WebrtcLink* self;
        int attempt;
    };
    GstPromise* promise = gst_promise_new_with_change_func(
        [](GstPromise* done, gpointer data) {
            const Answer answer = *static_cast<Answer*>(data);
            const GstStructure* reply = gst_promise_get_reply(done);
            GstWebRTCSessionDescription* made = nullptr;
            if (reply != nullptr)
                gst_structure_get(reply, "answer", GST_TYPE_WEBRTC_SESSION_DESCRIPTION, &made,
                                  nullptr);
            gst_promise_unref(done);
            if (made == nullptr) {
                answer.self->fail(EXIT_PEER_LOST, "webrtcbin made no answer");
                return;
            }
            answer.self->invoke([self = answer.self, attempt = answer.attempt, made] {
                if (attempt == self->attempt_ && self->webrtc_ != nullptr) {
                    g_signal_emit_by_name(self->webrtc_, "set-local-description", made, nullptr);
                    gchar* mine = gst_sdp_message_as_text(made->sdp);
                    self->meet_.send(
                        {{"type", "signal"}, {"data", {{"sdp_type", "answer"}, {"sdp", mine}}}});
                    g_free(mine);
                }
                gst_webrtc_session_description_free(made);
            });
        },
        new Answer{this, attempt}, [](gpointer data) { delete static_cast<Answer*>(data); });
    g_signal_emit_by_name(webrtc_, "create-answer", nullptr, promise);
}

void WebrtcLink::onIceCandidate(GstElement*, guint mline, gchar* candidate, gpointer data) {
    auto* self = static_cast<WebrtcLink*>(data);
    ++self->candidates_;
    std::string text = candidate;
    const int attempt = self->attempt_;
    self->invoke([self, mline, text, attempt] {
        if (attempt != self->attempt_) return;
        self->meet_.send({{"type", "signal"}, {"data", {{"candidate", text}, {"mline", mline}}}});
    });
}

// Takes a stream's binary messages where the SCTP decoder hands them out, on
// its thread: webrtcbin would queue each one to its own thread to emit
// "on-message-data" there, one more wakeup a message. Anything else (a
// string, an empty message, the channel protocol) goes on to webrtcbin.
void WebrtcLink::onSctpPad(GstElement*, GstPad* pad, gpointer self) {
    if (GST_PAD_DIRECTION(pad) != GST_PAD_SRC) return;
    // Source pads are "src_STREAM"; the channels are negotiated as streams
    // 0 (control) and 1 (game).
    gchar* name = gst_pad_get_name(pad);
    const std::string padName = name != nullptr ? name : "";
    g_free(name);
    if (padName != "src_0" && padName != "src_1") return;
    struct Stream {
        WebrtcLink* self;
        bool isGame;
    };
    gst_pad_add_probe(
        pad, GST_PAD_PROBE_TYPE_BUFFER,
        [](GstPad*, GstPadProbeInfo* info, gpointer data) -> GstPadProbeReturn {
            const auto* stream = static_cast<Stream*>(data);
            GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
            // The meta's type is found by name: its functions are in
            // libgstsctp, which the SCTP plugin has loaded, not this library.
            const GType receiveApi = g_type_from_name("GstSctpReceiveMetaAPI");
            const auto* meta = receiveApi != 0 ? reinterpret_cast<const GstSctpReceiveMeta*>(
                                                     gst_buffer_get_meta(buffer, receiveApi))
                                               : nullptr;
            if (meta == nullptr || meta->ppid != PPID_BINARY) return GST_PAD_PROBE_OK;
            GstMapInfo map = GST_MAP_INFO_INIT;
            if (!gst_buffer_map(buffer, &map, GST_MAP_READ)) return GST_PAD_PROBE_OK;
            stream->self->onChannelData(stream->isGame, map.data, map.size);
            gst_buffer_unmap(buffer, &map);
            return GST_PAD_PROBE_DROP;
        },
        new Stream{static_cast<WebrtcLink*>(self), padName == "src_1"},
        [](gpointer data) { delete static_cast<Stream*>(data); });
}

void WebrtcLink::onChannelData(bool isGame, const std::uint8_t* bytes, std::size_t size) {
    if (bytes == nullptr) return;
    if (isGame && isLinkPing(bytes, size)) {
        if (bytes[4] == PING) {
            std::vector<std::uint8_t> pong(bytes, bytes + size);
            pong[4] = PONG;
            invoke([this, pong] {
                if (game_ != nullptr) send(LinkChannel::Game, pong.data(), pong.size());
            });
        } else if (bytes[4] == PONG) {
            const std::uint64_t sent = pongStamp(bytes);
            const std::uint64_t now = microsNow();
            if (now >= sent) rttMicros_ = static_cast<std::int64_t>(now - sent);
            if (!gameProven_.exchange(true)) invoke([this] { tick(); });
        }
        return;
    }
    std::lock_guard lock(mutex_);
    inbox_.push_back(
        {isGame ? LinkChannel::Game : LinkChannel::Control, std::vector(bytes, bytes + size)});
    changed_.notify_all();
}

void WebrtcLink::tick() {
    if (webrtc_ == nullptr) {
        if (!host_ || !peerJoined_) return;
    }
    const auto now = Clock::now();
    {
        std::lock_guard lock(mutex_);
        if (failed_) return;
    }
    if (now - lastPing_ >= (gameProven_.load() ? PING_EVERY_OPEN : PING_EVERY_PROBING) &&
        sendPing())
        lastPing_ = now;
    bool ready = false;
    {
        std::lock_guard lock(mutex_);
        ready = ready_;
    }
    if (ready) return;
    if (gameProven_.load() && controlOpen_.load()) {
        readPath();
        std::lock_guard lock(mutex_);
        ready_ = true;
        changed_.notify_all();
        return;
    }
    if (!peerJoined_) return;
    pathRule(now, attemptStarted_, relayOnly_);
}

bool WebrtcLink::sendPing() {
    if (webrtc_ == nullptr || game_ == nullptr) return false;
    GstWebRTCDataChannelState channelState = GST_WEBRTC_DATA_CHANNEL_STATE_CLOSED;
    g_object_get(game_, "ready-state", &channelState, nullptr);
    if (channelState != GST_WEBRTC_DATA_CHANNEL_STATE_OPEN) return false;
    std::uint8_t ping[LINK_PING_BYTES];
    makePing(ping);
    send(LinkChannel::Game, ping, sizeof ping);
    return true;
}

// Relay-only and not one candidate gathered: the relay refused this side's
// credentials (wrong, or expired) or did not answer. Nothing can open.
void WebrtcLink::gatheringDone(int attempt) {
    if (attempt != attempt_ || !relayOnly_ || candidates_.load() > 0) return;
    failRelayGatheredNothing();
}

// The pair ICE chose, read where a data-channel-only webrtcbin keeps it: its
// statistics hold no candidate pairs and its ICE state stays "new", so the
// way is SCTP transport -> DTLS transport -> ICE transport -> its stream.
void WebrtcLink::readPath() {
    LinkPath path{relayOnly_ ? "relay" : "?", "", ""};
    GObject* sctp = nullptr;
    g_object_get(webrtc_, "sctp-transport", &sctp, nullptr);
    GObject* dtls = nullptr;
    if (sctp != nullptr) g_object_get(sctp, "transport", &dtls, nullptr);
    GObject* transport = nullptr;
    if (dtls != nullptr) g_object_get(dtls, "transport", &transport, nullptr);
    GstWebRTCICE* ice = nullptr;
    g_object_get(webrtc_, "ice-agent", &ice, nullptr);
    if (transport != nullptr && ice != nullptr &&
        std::strcmp(G_OBJECT_TYPE_NAME(transport), "GstWebRTCNiceTransport") == 0) {
        // GstWebRTCNiceTransport (gst/webrtc/nice/nicetransport.h, whose
        // header needs libnice's): the ICE transport, then its stream.
        struct NiceTransportLayout {
            GstWebRTCICETransport parent;
            GstWebRTCICEStream* stream;
        };
        GstWebRTCICEStream* stream = reinterpret_cast<NiceTransportLayout*>(transport)->stream;
        GstWebRTCICECandidateStats* local = nullptr;
        GstWebRTCICECandidateStats* remote = nullptr;
        if (stream != nullptr && gst_webrtc_ice_get_selected_pair(ice, stream, &local, &remote) &&
            local != nullptr && remote != nullptr) {
            path.kind = std::string(local->type != nullptr ? local->type : "?") + "-" +
                        (remote->type != nullptr ? remote->type : "?");
            path.local = std::string(local->ipaddr != nullptr ? local->ipaddr : "?") + ":" +
                         std::to_string(local->port);
            path.remote = std::string(remote->ipaddr != nullptr ? remote->ipaddr : "?") + ":" +
                          std::to_string(remote->port);
        }
        if (local != nullptr) gst_webrtc_ice_candidate_stats_free(local);
        if (remote != nullptr) gst_webrtc_ice_candidate_stats_free(remote);
    }
    for (GObject* object : {transport, dtls, sctp})
        if (object != nullptr) g_object_unref(object);
    if (ice != nullptr) gst_object_unref(ice);
    std::lock_guard lock(mutex_);
    path_ = path;
}

void WebrtcLink::shutdown() { stopLoop(); }

}  // namespace

extern "C" __attribute__((visibility("default"))) void dovu_open_online_link(
    const OnlineRequest* request, OnlineResult* result) {
    if (!gst_init_check(nullptr, nullptr, nullptr)) {
        result->exitCode = EXIT_PEER_LOST;
        std::snprintf(result->message, sizeof result->message, "GStreamer does not start");
        return;
    }
    GstElementFactory* factory = gst_element_factory_find("webrtcbin");
    GstElementFactory* sctp = gst_element_factory_find("sctpenc");
    if (factory == nullptr || sctp == nullptr) {
        result->exitCode = EXIT_PEER_LOST;
        std::snprintf(result->message, sizeof result->message,
                      "online play needs GStreamer's WebRTC plugins: install %s", ONLINE_PACKAGES);
        if (factory != nullptr) gst_object_unref(factory);
        if (sctp != nullptr) gst_object_unref(sctp);
        return;
    }
    gst_object_unref(factory);
    gst_object_unref(sctp);
    meet::openMeetLink<WebrtcLink>(request, result, &WebrtcLink::meetAndConnect);
}
