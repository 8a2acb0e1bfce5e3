// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later
// The lean online link: the same two WebRTC data channels as the webrtcbin
// link (webrtc_link.cpp), the same meeting, roles, path rule and pings, but
// built from the libraries directly, without GStreamer: libnice for ICE,
// OpenSSL for DTLS, usrsctp for SCTP. It speaks to the webrtcbin link and to
// a browser's RTCPeerConnection alike.
//
// Threads. One GLib loop thread holds the WebSocket to the meeting server
// (libsoup 3), the NiceAgent and the timers; whatever arrives from the other
// player is read on it straight through DTLS and SCTP into the inbox. The
// game's thread sends straight through SCTP, DTLS and ICE onto the socket.
// So a datagram costs no thread hop on the way out and one on the way in
// (loop to game), against one per GStreamer element in webrtcbin.
//
// usrsctp runs without threads of its own: its timers are driven from the
// loop (each packet in, and a slow timer). It is one global stack, so every
// call into it, and into the link's DTLS state (called from its output), is
// made under one process-wide lock.
//
// DTLS: a certificate made at start, self-signed; its SHA-256 fingerprint
// goes in the session description, and the other side's certificate must
// match the fingerprint in theirs, or the link is not opened. The DTLS
// roles follow a=setup: the offer says actpass, the answerer is the client.
//
// The channels are negotiated (fixed stream ids on both sides, as the
// webrtcbin link opens them): 0 control (ordered, reliable), 1 game
// (unordered, never retransmitted). A DCEP open that arrives anyway is
// acknowledged.
#include <arpa/inet.h>
#include <libsoup/soup.h>
#include <netdb.h>
#include <nice/agent.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <usrsctp.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/exit_codes.h"
#include "hosts/net/link.h"
#include "hosts/net/online_link.h"
#include "hosts/webrtc/lean_sdp.h"
#include "hosts/webrtc/meet_session.h"

namespace {

using namespace meet;
using json = nlohmann::json;

// A pair with a peer-reflexive end counts once its pongs have kept coming
// this long, and one whose pongs stop for STOPPED_AFTER before that is no
// path: behind a NAT that maps per destination ICE may open such a pair
// that carries a few pings and then nothing (the page's link waits so for
// every pair).
constexpr std::int64_t PROVEN_MICROS = 1'500'000;
constexpr std::int64_t STOPPED_AFTER_MICROS = 600'000;
// Once open, the loop's one timer: SCTP's timers (which packets in drive
// too) and the ping every fifth.
constexpr guint OPEN_TIMER_MS = 100;

// SCTP payload protocols of data channels (RFC 8831, 8832).
constexpr std::uint32_t PPID_DCEP = 50;
constexpr std::uint32_t PPID_BINARY = 53;
constexpr std::uint8_t DCEP_OPEN = 0x03;
constexpr std::uint8_t DCEP_ACK = 0x02;
constexpr std::uint16_t STREAM_CONTROL = 0;
constexpr std::uint16_t STREAM_GAME = 1;
constexpr std::uint16_t SCTP_PORT = 5000;
// Below every path's MTU once DTLS, UDP and a TURN header are added.
constexpr int LINK_MTU = 1200;

// DOVU_LEAN_DEBUG=1: each step of the connection on stderr.
void debug(const std::string& text) {
    static const bool on = std::getenv("DOVU_LEAN_DEBUG") != nullptr;
    if (on) std::fprintf(stderr, "lean: %s\n", text.c_str());
}

// Every call into usrsctp and into a link's SSL object is made under this
// lock; usrsctp calls back (output, receive) inside those calls.
std::recursive_mutex& stackLock() {
    static std::recursive_mutex lock;
    return lock;
}

class LeanLink;
// usrsctp's address of each association: a number, looked up here, so a
// late callback for an association already gone finds nothing.
std::map<std::uintptr_t, LeanLink*>& associations() {
    static std::map<std::uintptr_t, LeanLink*> map;
    return map;
}
std::uintptr_t nextAssociation = 1;

LeanLink* associationOf(void* address) {
    const auto found = associations().find(reinterpret_cast<std::uintptr_t>(address));
    return found != associations().end() ? found->second : nullptr;
}

// "HOST:PORT" after a "stun:"/"turn:" scheme, the query cut off, the host
// resolved to a numeric address (libnice takes only those).
struct ServerAddress {
    std::string ip;
    unsigned port = 0;
};
std::optional<ServerAddress> serverAddress(std::string url, const char* scheme,
                                           unsigned defaultPort) {
    const std::string prefix = std::string(scheme) + ":";
    if (url.rfind(prefix, 0) != 0) return std::nullopt;
    url = url.substr(prefix.size());
    if (const auto query = url.find('?'); query != std::string::npos) {
        if (url.find("transport=tcp", query) != std::string::npos) return std::nullopt;
        url = url.substr(0, query);
    }
    std::string host = url;
    unsigned port = defaultPort;
    if (!url.empty() && url[0] == '[') {
        const auto close = url.find(']');
        if (close == std::string::npos) return std::nullopt;
        host = url.substr(1, close - 1);
        if (close + 1 < url.size() && url[close + 1] == ':')
            port = static_cast<unsigned>(std::atoi(url.c_str() + close + 2));
    } else if (const auto colon = url.rfind(':'); colon != std::string::npos) {
        host = url.substr(0, colon);
        port = static_cast<unsigned>(std::atoi(url.c_str() + colon + 1));
    }
    if (host.empty() || port == 0 || port > 65535) return std::nullopt;
    addrinfo hints{};
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || found == nullptr)
        return std::nullopt;
    char text[INET6_ADDRSTRLEN] = {};
    const void* raw =
        found->ai_family == AF_INET6
            ? static_cast<const void*>(&reinterpret_cast<sockaddr_in6*>(found->ai_addr)->sin6_addr)
            : static_cast<const void*>(&reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr);
    inet_ntop(found->ai_family, raw, text, sizeof text);
    freeaddrinfo(found);
    return ServerAddress{text, port};
}

// The certificate this process shows in DTLS: made once, self-signed; only
// its fingerprint, carried in the session description, makes it trusted.
struct Identity {
    EVP_PKEY* key = nullptr;
    X509* certificate = nullptr;
    std::string fingerprint;
};

std::string fingerprintOf(X509* certificate) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (X509_digest(certificate, EVP_sha256(), digest, &size) != 1) return "";
    std::string text;
    char hex[4];
    for (unsigned int i = 0; i < size; ++i) {
        std::snprintf(hex, sizeof hex, i == 0 ? "%02X" : ":%02X", digest[i]);
        text += hex;
    }
    return text;
}

const Identity* identity() {
    static const Identity made = [] {
        Identity id;
        id.key = EVP_EC_gen("prime256v1");
        id.certificate = X509_new();
        if (id.key == nullptr || id.certificate == nullptr) return id;
        X509_set_version(id.certificate, 2);
        std::uint32_t serial = 0;
        RAND_bytes(reinterpret_cast<unsigned char*>(&serial), sizeof serial);
        ASN1_INTEGER_set(X509_get_serialNumber(id.certificate), static_cast<long>(serial >> 1));
        X509_gmtime_adj(X509_getm_notBefore(id.certificate), -86400);
        X509_gmtime_adj(X509_getm_notAfter(id.certificate), 30L * 86400);
        X509_set_pubkey(id.certificate, id.key);
        X509_NAME* name = X509_get_subject_name(id.certificate);
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                   reinterpret_cast<const unsigned char*>("dovu"), -1, -1, 0);
        X509_set_issuer_name(id.certificate, name);
        if (X509_sign(id.certificate, id.key, EVP_sha256()) == 0) return id;
        id.fingerprint = fingerprintOf(id.certificate);
        return id;
    }();
    return made.fingerprint.empty() ? nullptr : &made;
}

int sctpOutput(void* address, void* buffer, std::size_t length, std::uint8_t, std::uint8_t);
int sctpReceive(struct socket*, union sctp_sockstore, void* data, std::size_t size,
                struct sctp_rcvinfo info, int flags, void* ulp);

void startSctpStack() {
    static std::once_flag once;
    std::call_once(once, [] {
        std::lock_guard lock(stackLock());
        usrsctp_init_nothreads(0, sctpOutput, nullptr);
        usrsctp_sysctl_set_sctp_ecn_enable(0);
        // Data channels' own defaults; a lost hello is sent again soon.
        usrsctp_sysctl_set_sctp_rto_min_default(200);
        usrsctp_sysctl_set_sctp_rto_initial_default(1000);
        usrsctp_sysctl_set_sctp_init_rto_max_default(1000);
    });
}

class LeanLink final : public MeetLink {
   public:
    LeanLink(std::string meetUrl, const std::string& room, bool relayOnly)
        : MeetLink(std::move(meetUrl), room, relayOnly, OPEN_TIMER_MS) {}

    ~LeanLink() override { shutdown(); }

    bool open(const OnlineRequest& request, OnlineResult& result);

    void send(LinkChannel channel, const std::uint8_t* bytes, std::size_t size) override {
        if (size == 0 || closed_.load()) return;
        std::lock_guard lock(stackLock());
        sctpSend(channel == LinkChannel::Control ? STREAM_CONTROL : STREAM_GAME, PPID_BINARY, bytes,
                 size);
    }

    void flush() override {}  // every send is on the wire at once

    void close() override {
        if (closing_.exchange(true)) return;
        {
            // Resetting both outgoing streams closes the other side's
            // channels, and its link turns Closed at once.
            std::lock_guard lock(stackLock());
            if (sctp_ != nullptr && sctpUp_.load()) {
                const std::size_t size = sizeof(sctp_reset_streams) + 2 * sizeof(std::uint16_t);
                std::vector<std::uint8_t> storage(size);
                auto* reset = reinterpret_cast<sctp_reset_streams*>(storage.data());
                reset->srs_flags = SCTP_STREAM_RESET_OUTGOING;
                reset->srs_number_streams = 2;
                reset->srs_stream_list[0] = STREAM_CONTROL;
                reset->srs_stream_list[1] = STREAM_GAME;
                usrsctp_setsockopt(sctp_, IPPROTO_SCTP, SCTP_RESET_STREAMS, reset,
                                   static_cast<socklen_t>(size));
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }

    // Called by usrsctp, under the stack lock.
    void sctpOut(const void* buffer, std::size_t length) {
        if (ssl_ == nullptr || !dtlsDone_) return;
        SSL_write(ssl_, buffer, static_cast<int>(length));
    }
    void sctpIn(const std::uint8_t* data, std::size_t size, const sctp_rcvinfo& info, int flags);

    // The DTLS records this side writes, one datagram each, onto ICE.
    void iceSend(const void* bytes, int size) {
        NiceAgent* agent = agent_;
        if (agent != nullptr && size > 0)
            nice_agent_send(agent, stream_, 1, static_cast<guint>(size),
                            static_cast<const gchar*>(bytes));
    }

   private:
    bool takesNewPeers() const override { return true; }
    void startPeer(bool relayOnly) override;
    void stopPeer() override;
    void gather();
    void addRemoteCandidate(const std::string& candidate);
    void onRemoteDescription(const std::string& type, const std::string& sdp) override;
    void onRemoteCandidate(const std::string& candidate, unsigned mline) override;
    void makeDtls();
    void startHandshake();
    void onIceData(const std::uint8_t* bytes, std::size_t size);
    void afterHandshake();
    void startSctp();
    void sctpTimers();
    bool sctpSend(std::uint16_t stream, std::uint32_t ppid, const std::uint8_t* bytes,
                  std::size_t size);
    void tick() override;
    void onOpenTimer() override;
    bool sendPing();
    void onChannelData(bool isGame, const std::uint8_t* bytes, std::size_t size);
    void readPath();
    bool pairMayStop() const;
    void shutdown();
    std::string localDescription(const char* setup);

    // Replaced only by the loop thread, under the stack lock.
    std::atomic<NiceAgent*> agent_{nullptr};
    guint stream_ = 0;
    bool iceConnected_ = false;
    SSL_CTX* dtlsContext_ = nullptr;
    SSL* ssl_ = nullptr;
    BIO* dtlsIn_ = nullptr;
    bool dtlsClient_ = false;
    bool handshakeStarted_ = false;
    bool dtlsDone_ = false;
    struct socket* sctp_ = nullptr;
    std::uintptr_t association_ = 0;
    std::atomic<bool> sctpUp_{false};
    Clock::time_point timersAt_;
    std::vector<std::uint8_t> partial_[2];  // a message in pieces, per stream
    // Replies made while usrsctp delivers (pongs, DCEP acks), sent after.
    std::vector<std::pair<std::uint16_t, std::vector<std::uint8_t>>> replies_;

    lean::SessionDescription remote_;
    std::vector<std::string> pendingCandidates_;  // before the description
    int attempt_ = 0;
    int candidates_ = 0;
    bool relayOnly_ = false;
    bool haveRemote_ = false;
    Clock::time_point attemptStarted_;
    Clock::time_point lastPing_;
    unsigned openTicks_ = 0;

    // This attempt's first and latest pong, microsNow(); -1 before one.
    std::atomic<std::int64_t> firstPong_{-1};
    std::atomic<std::int64_t> lastPong_{-1};
};

int sctpOutput(void* address, void* buffer, std::size_t length, std::uint8_t, std::uint8_t) {
    if (LeanLink* link = associationOf(address)) link->sctpOut(buffer, length);
    return 0;
}

int sctpReceive(struct socket*, union sctp_sockstore, void* data, std::size_t size,
                struct sctp_rcvinfo info, int flags, void* ulp) {
    if (data == nullptr) return 1;
    if (LeanLink* link = associationOf(ulp))
        link->sctpIn(static_cast<const std::uint8_t*>(data), size, info, flags);
    std::free(data);
    return 1;
}

// DTLS's writing end: each record flight DTLS writes is one datagram.
BIO_METHOD* iceBio() {
    static BIO_METHOD* method = [] {
        BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "dovu-ice");
        BIO_meth_set_write(m, [](BIO* bio, const char* bytes, int size) -> int {
            static_cast<LeanLink*>(BIO_get_data(bio))->iceSend(bytes, size);
            return size;
        });
        BIO_meth_set_ctrl(m, [](BIO*, int command, long, void*) -> long {
            switch (command) {
                case BIO_CTRL_FLUSH: return 1;
                case BIO_CTRL_DGRAM_QUERY_MTU: return LINK_MTU;
                default: return 0;
            }
        });
        BIO_meth_set_create(m, [](BIO* bio) -> int {
            BIO_set_init(bio, 1);
            return 1;
        });
        return m;
    }();
    return method;
}

void LeanLink::onOpenTimer() {
    {
        std::lock_guard lock(stackLock());
        sctpTimers();
    }
    if (++openTicks_ % (PING_EVERY_OPEN.count() / OPEN_TIMER_MS) == 0) sendPing();
}

void LeanLink::onRemoteCandidate(const std::string& candidate, unsigned) {
    if (agent_ == nullptr) return;
    debug("remote candidate " + candidate);
    if (haveRemote_)
        addRemoteCandidate(candidate);
    else
        pendingCandidates_.push_back(candidate);
}

void LeanLink::startPeer(bool relayOnly) {
    stopPeer();
    ++attempt_;
    relayOnly_ = relayOnly;
    haveRemote_ = false;
    pendingCandidates_.clear();
    candidates_ = 0;
    attemptStarted_ = Clock::now();
    firstPong_ = -1;
    lastPong_ = -1;
    NiceAgent* agent =
        nice_agent_new_full(context_, NICE_COMPATIBILITY_RFC5245, NICE_AGENT_OPTION_ICE_TRICKLE);
    if (agent == nullptr) {
        fail(EXIT_PEER_LOST, "libnice made no ICE agent");
        return;
    }
    // No UPnP discovery multicast on the home network, no TCP; the host
    // offers, so it controls.
    g_object_set(agent, "upnp", FALSE, "ice-tcp", FALSE, "controlling-mode", host_ ? TRUE : FALSE,
                 "force-relay", relayOnly ? TRUE : FALSE, nullptr);
    if (meet_.loopbackOnly()) {
        NiceAddress address;
        nice_address_init(&address);
        if (nice_address_set_from_string(&address, "127.0.0.1"))
            nice_agent_add_local_address(agent, &address);
    }
    if (meet_.ice().contains("stun") && meet_.ice()["stun"].is_array()) {
        for (const json& url : meet_.ice()["stun"]) {
            if (!url.is_string()) continue;
            if (const auto server = serverAddress(url.get<std::string>(), "stun", 3478)) {
                g_object_set(agent, "stun-server", server->ip.c_str(), "stun-server-port",
                             server->port, nullptr);
                break;  // libnice takes one
            }
        }
    }
    stream_ = nice_agent_add_stream(agent, 1);
    nice_agent_set_stream_name(agent, stream_, "application");
    if (meet_.ice().contains("turn") && meet_.ice()["turn"].is_array()) {
        for (const json& server : meet_.ice()["turn"]) {
            if (!server.is_object()) continue;
            std::string url;
            if (server.contains("urls") && server["urls"].is_string())
                url = server["urls"].get<std::string>();
            else if (server.contains("urls") && server["urls"].is_array() &&
                     !server["urls"].empty() && server["urls"][0].is_string())
                url = server["urls"][0].get<std::string>();
            if (const auto relay = serverAddress(url, "turn", 3478))
                nice_agent_set_relay_info(agent, stream_, 1, relay->ip.c_str(), relay->port,
                                          server.value("username", std::string()).c_str(),
                                          server.value("credential", std::string()).c_str(),
                                          NICE_RELAY_TYPE_TURN_UDP);
        }
    }
    nice_agent_attach_recv(
        agent, stream_, 1, context_,
        [](NiceAgent*, guint, guint, guint size, gchar* bytes, gpointer self) {
            static_cast<LeanLink*>(self)->onIceData(reinterpret_cast<const std::uint8_t*>(bytes),
                                                    size);
        },
        this);
    g_signal_connect(
        agent, "new-candidate-full",
        G_CALLBACK(+[](NiceAgent* a, NiceCandidate* candidate, gpointer data) {
            auto* self = static_cast<LeanLink*>(data);
            if (a != self->agent_.load()) return;
            gchar* line = nice_agent_generate_local_candidate_sdp(a, candidate);
            if (line == nullptr) return;
            std::string text = line;
            g_free(line);
            if (text.rfind("a=", 0) == 0) text = text.substr(2);
            ++self->candidates_;
            self->meet_.send({{"type", "signal"}, {"data", {{"candidate", text}, {"mline", 0}}}});
        }),
        this);
    g_signal_connect(agent, "candidate-gathering-done",
                     G_CALLBACK(+[](NiceAgent* a, guint, gpointer data) {
                         auto* self = static_cast<LeanLink*>(data);
                         if (a != self->agent_.load() || !self->relayOnly_ || self->candidates_ > 0)
                             return;
                         self->failRelayGatheredNothing();
                     }),
                     this);
    g_signal_connect(
        agent, "component-state-changed",
        G_CALLBACK(+[](NiceAgent* a, guint, guint, guint state, gpointer data) {
            auto* self = static_cast<LeanLink*>(data);
            if (a != self->agent_.load()) return;
            debug("ICE state " + std::to_string(state));
            if (state == NICE_COMPONENT_STATE_CONNECTED || state == NICE_COMPONENT_STATE_READY) {
                self->iceConnected_ = true;
                self->startHandshake();
            }
        }),
        this);
    {
        std::lock_guard lock(stackLock());
        agent_ = agent;
    }
    if (host_) {
        meet_.send({{"type", "signal"},
                    {"data", {{"sdp_type", "offer"}, {"sdp", localDescription("actpass")}}}});
        gather();
    }
}

std::string LeanLink::localDescription(const char* setup) {
    lean::SessionDescription mine;
    gchar* ufrag = nullptr;
    gchar* pwd = nullptr;
    nice_agent_get_local_credentials(agent_, stream_, &ufrag, &pwd);
    mine.iceUfrag = ufrag != nullptr ? ufrag : "";
    mine.icePwd = pwd != nullptr ? pwd : "";
    g_free(ufrag);
    g_free(pwd);
    mine.fingerprint = identity()->fingerprint;
    mine.setup = setup;
    mine.mid = host_ ? "0" : remote_.mid;
    mine.sctpPort = SCTP_PORT;
    std::uint64_t session = 0;
    RAND_bytes(reinterpret_cast<unsigned char*>(&session), sizeof session);
    return lean::makeSdp(mine, session >> 2);
}

void LeanLink::gather() {
    if (!nice_agent_gather_candidates(agent_, stream_))
        fail(EXIT_PEER_LOST, "libnice cannot gather ICE candidates");
}

void LeanLink::addRemoteCandidate(const std::string& candidate) {
    // TCP candidates are not gathered here, and not tried; nor are a
    // browser's mDNS names, which libnice does not resolve.
    if (candidate.empty() || candidate.find(" tcp ") != std::string::npos ||
        candidate.find(" TCP ") != std::string::npos ||
        candidate.find(".local ") != std::string::npos)
        return;
    const std::string line = candidate.rfind("a=", 0) == 0 ? candidate : "a=" + candidate;
    NiceCandidate* parsed = nice_agent_parse_remote_candidate_sdp(agent_, stream_, line.c_str());
    if (parsed == nullptr) return;
    GSList* list = g_slist_append(nullptr, parsed);
    nice_agent_set_remote_candidates(agent_, stream_, 1, list);
    g_slist_free(list);
    nice_candidate_free(parsed);
}

void LeanLink::stopPeer() {
    NiceAgent* agent = agent_;
    if (agent == nullptr) return;
    {
        std::lock_guard lock(stackLock());
        if (sctp_ != nullptr) {
            usrsctp_close(sctp_);
            sctp_ = nullptr;
        }
        if (association_ != 0) {
            usrsctp_deregister_address(reinterpret_cast<void*>(association_));
            associations().erase(association_);
            association_ = 0;
        }
        if (ssl_ != nullptr) SSL_free(ssl_);
        ssl_ = nullptr;
        dtlsIn_ = nullptr;
        agent_ = nullptr;
    }
    sctpUp_ = false;
    dtlsDone_ = false;
    handshakeStarted_ = false;
    iceConnected_ = false;
    partial_[0].clear();
    partial_[1].clear();
    nice_agent_attach_recv(agent, stream_, 1, context_, nullptr, nullptr);
    g_signal_handlers_disconnect_by_data(agent, this);
    g_object_unref(agent);
}

void LeanLink::onRemoteDescription(const std::string& type, const std::string& text) {
    if (type == "offer") {
        if (host_) return;
        // A second offer: the host found no working path and tries
        // relay-only; so does this side.
        if (haveRemote_ || agent_ == nullptr) startPeer(haveRemote_ || relayOnly_ || alwaysRelay_);
        if (agent_ == nullptr) return;
    } else if (type != "answer" || !host_ || haveRemote_ || agent_ == nullptr) {
        return;
    }
    debug("remote " + type + ":\n" + text);
    remote_ = lean::parseSdp(text);
    if (!remote_.hasApplication || remote_.iceUfrag.empty() || remote_.icePwd.empty() ||
        remote_.fingerprint.empty() || remote_.sctpPort <= 0 || remote_.sctpPort > 65535) {
        fail(EXIT_PEER_LOST,
             "the other side's session description has no data channel, ICE credentials or "
             "SHA-256 fingerprint");
        return;
    }
    nice_agent_set_remote_credentials(agent_, stream_, remote_.iceUfrag.c_str(),
                                      remote_.icePwd.c_str());
    haveRemote_ = true;
    if (type == "offer") {
        // The answerer takes the client's part unless the offer insists.
        dtlsClient_ = remote_.setup != "active";
        makeDtls();
        meet_.send({{"type", "signal"},
                    {"data",
                     {{"sdp_type", "answer"},
                      {"sdp", localDescription(dtlsClient_ ? "active" : "passive")}}}});
        gather();
    } else {
        dtlsClient_ = remote_.setup == "passive";
        makeDtls();
    }
    for (const std::string& candidate : remote_.candidates) addRemoteCandidate(candidate);
    for (const std::string& candidate : pendingCandidates_) addRemoteCandidate(candidate);
    pendingCandidates_.clear();
    startHandshake();
}

void LeanLink::makeDtls() {
    const Identity* me = identity();
    std::lock_guard lock(stackLock());
    if (dtlsContext_ == nullptr) {
        dtlsContext_ = SSL_CTX_new(DTLS_method());
        SSL_CTX_set_min_proto_version(dtlsContext_, DTLS1_2_VERSION);
        SSL_CTX_use_certificate(dtlsContext_, me->certificate);
        SSL_CTX_use_PrivateKey(dtlsContext_, me->key);
        // The other side's certificate is self-signed: what makes it
        // trusted is its fingerprint, checked once the handshake is done.
        SSL_CTX_set_verify(dtlsContext_, SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT,
                           [](int, X509_STORE_CTX*) -> int { return 1; });
        SSL_CTX_set_options(dtlsContext_, SSL_OP_NO_QUERY_MTU);
        SSL_CTX_set_read_ahead(dtlsContext_, 1);
        // No media goes this way, but webrtcbin's DTLS refuses a handshake
        // that negotiated no SRTP profile, data channels or not.
        SSL_CTX_set_tlsext_use_srtp(dtlsContext_, "SRTP_AES128_CM_SHA1_80:SRTP_AEAD_AES_128_GCM");
    }
    ssl_ = SSL_new(dtlsContext_);
    dtlsIn_ = BIO_new(BIO_s_mem());
    BIO_set_mem_eof_return(dtlsIn_, -1);
    BIO* out = BIO_new(iceBio());
    BIO_set_data(out, this);
    SSL_set_bio(ssl_, dtlsIn_, out);
    SSL_set_options(ssl_, SSL_OP_NO_QUERY_MTU);
    DTLS_set_link_mtu(ssl_, LINK_MTU);
    if (dtlsClient_)
        SSL_set_connect_state(ssl_);
    else
        SSL_set_accept_state(ssl_);
}

// The client speaks first, once ICE has a pair that works.
void LeanLink::startHandshake() {
    std::lock_guard lock(stackLock());
    if (ssl_ == nullptr || !dtlsClient_ || !iceConnected_ || handshakeStarted_) return;
    handshakeStarted_ = true;
    SSL_do_handshake(ssl_);
}

void LeanLink::onIceData(const std::uint8_t* bytes, std::size_t size) {
    // DTLS records only (content types 20-63); STUN never reaches here.
    if (size == 0 || bytes[0] < 20 || bytes[0] > 63) return;
    bool proven = false;
    std::vector<std::pair<std::uint16_t, std::vector<std::uint8_t>>> replies;
    {
        std::lock_guard lock(stackLock());
        if (ssl_ == nullptr) return;
        BIO_write(dtlsIn_, bytes, static_cast<int>(size));
        if (!dtlsDone_) {
            handshakeStarted_ = true;
            if (SSL_do_handshake(ssl_) != 1) {
                const int error = SSL_get_error(ssl_, -1);
                if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE) {
                    char reason[256];
                    ERR_error_string_n(ERR_peek_error(), reason, sizeof reason);
                    debug(std::string("DTLS failed: ") + reason);
                }
                if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE)
                    fail(EXIT_PEER_LOST, "the DTLS handshake with the other side failed");
                ERR_clear_error();
                return;
            }
            afterHandshake();
            if (ssl_ == nullptr) return;  // refused: not the certificate named
        }
        std::uint8_t plain[16384];
        for (;;) {
            const int got = SSL_read(ssl_, plain, sizeof plain);
            if (got <= 0) {
                const int error = SSL_get_error(ssl_, got);
                if (error == SSL_ERROR_ZERO_RETURN && gameProven_.load()) closed_ = true;
                ERR_clear_error();
                break;
            }
            if (association_ != 0)
                usrsctp_conninput(reinterpret_cast<void*>(association_), plain,
                                  static_cast<std::size_t>(got), 0);
        }
        sctpTimers();
        replies.swap(replies_);
        for (const auto& [stream, reply] : replies)
            sctpSend(stream, stream == STREAM_GAME ? PPID_BINARY : PPID_DCEP, reply.data(),
                     reply.size());
        proven = gameProven_.load();
    }
    if (proven) {
        bool ready = false;
        {
            std::lock_guard lock(mutex_);
            ready = ready_;
        }
        if (!ready) tick();
    }
}

void LeanLink::afterHandshake() {
    X509* theirs = SSL_get1_peer_certificate(ssl_);
    const std::string seen = theirs != nullptr ? fingerprintOf(theirs) : "";
    if (theirs != nullptr) X509_free(theirs);
    if (!lean::sameFingerprint(seen, remote_.fingerprint)) {
        fail(EXIT_PEER_LOST,
             "the other side's DTLS certificate does not match the fingerprint in its session "
             "description; not connecting");
        SSL_free(ssl_);
        ssl_ = nullptr;
        dtlsIn_ = nullptr;
        return;
    }
    dtlsDone_ = true;
    debug(std::string("DTLS done, ") + (dtlsClient_ ? "client" : "server"));
    startSctp();
}

void LeanLink::startSctp() {
    startSctpStack();
    association_ = nextAssociation++;
    associations()[association_] = this;
    void* address = reinterpret_cast<void*>(association_);
    usrsctp_register_address(address);
    sctp_ = usrsctp_socket(AF_CONN, SOCK_STREAM, IPPROTO_SCTP, sctpReceive, nullptr, 0, address);
    if (sctp_ == nullptr) {
        fail(EXIT_PEER_LOST, "usrsctp made no socket");
        return;
    }
    usrsctp_set_non_blocking(sctp_, 1);
    linger noLinger{1, 0};
    usrsctp_setsockopt(sctp_, SOL_SOCKET, SO_LINGER, &noLinger, sizeof noLinger);
    sctp_assoc_value reset{};
    reset.assoc_id = SCTP_ALL_ASSOC;
    reset.assoc_value = SCTP_ENABLE_RESET_STREAM_REQ | SCTP_ENABLE_CHANGE_ASSOC_REQ;
    usrsctp_setsockopt(sctp_, IPPROTO_SCTP, SCTP_ENABLE_STREAM_RESET, &reset, sizeof reset);
    const int one = 1;
    usrsctp_setsockopt(sctp_, IPPROTO_SCTP, SCTP_NODELAY, &one, sizeof one);
    usrsctp_setsockopt(sctp_, IPPROTO_SCTP, SCTP_RECVRCVINFO, &one, sizeof one);
    for (const int type : {SCTP_ASSOC_CHANGE, SCTP_STREAM_RESET_EVENT}) {
        sctp_event event{};
        event.se_assoc_id = SCTP_ALL_ASSOC;
        event.se_on = 1;
        event.se_type = static_cast<std::uint16_t>(type);
        usrsctp_setsockopt(sctp_, IPPROTO_SCTP, SCTP_EVENT, &event, sizeof event);
    }
    sctp_initmsg init{};
    init.sinit_num_ostreams = 1024;
    init.sinit_max_instreams = 1024;
    usrsctp_setsockopt(sctp_, IPPROTO_SCTP, SCTP_INITMSG, &init, sizeof init);
    sockaddr_conn local{};
    local.sconn_family = AF_CONN;
    local.sconn_port = htons(SCTP_PORT);
    local.sconn_addr = address;
    if (usrsctp_bind(sctp_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
        fail(EXIT_PEER_LOST, "usrsctp cannot bind its socket");
        return;
    }
    sockaddr_conn remote = local;
    remote.sconn_port = htons(static_cast<std::uint16_t>(remote_.sctpPort));
    timersAt_ = Clock::now();
    // Both sides connect; SCTP settles the crossing INITs.
    usrsctp_connect(sctp_, reinterpret_cast<sockaddr*>(&remote), sizeof remote);
    sctp_paddrparams params{};
    std::memcpy(&params.spp_address, &remote, sizeof remote);
    params.spp_flags = SPP_PMTUD_DISABLE;
    params.spp_pathmtu = LINK_MTU - 100;  // room for DTLS's record
    usrsctp_setsockopt(sctp_, IPPROTO_SCTP, SCTP_PEER_ADDR_PARAMS, &params, sizeof params);
}

void LeanLink::sctpTimers() {
    if (sctp_ == nullptr) return;
    const auto now = Clock::now();
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(now - timersAt_).count();
    if (elapsed <= 0) return;
    timersAt_ += std::chrono::milliseconds(elapsed);
    usrsctp_handle_timers(static_cast<std::uint32_t>(elapsed));
}

bool LeanLink::sctpSend(std::uint16_t stream, std::uint32_t ppid, const std::uint8_t* bytes,
                        std::size_t size) {
    if (sctp_ == nullptr || !sctpUp_.load()) return false;
    sctp_sendv_spa spa{};
    spa.sendv_flags = SCTP_SEND_SNDINFO_VALID;
    spa.sendv_sndinfo.snd_sid = stream;
    spa.sendv_sndinfo.snd_ppid = htonl(ppid);
    if (stream == STREAM_GAME) {
        spa.sendv_flags |= SCTP_SEND_PRINFO_VALID;
        spa.sendv_sndinfo.snd_flags = SCTP_UNORDERED;
        spa.sendv_prinfo.pr_policy = SCTP_PR_SCTP_RTX;
        spa.sendv_prinfo.pr_value = 0;
    }
    // A full send buffer refuses it: dropped, as the seam says.
    return usrsctp_sendv(sctp_, bytes, size, nullptr, 0, &spa, sizeof spa, SCTP_SENDV_SPA, 0) >= 0;
}

void LeanLink::sctpIn(const std::uint8_t* data, std::size_t size, const sctp_rcvinfo& info,
                      int flags) {
    if ((flags & MSG_NOTIFICATION) != 0) {
        const auto* note = reinterpret_cast<const sctp_notification*>(data);
        if (size < sizeof note->sn_header) return;
        if (note->sn_header.sn_type == SCTP_ASSOC_CHANGE) {
            const auto state = note->sn_assoc_change.sac_state;
            debug("SCTP association state " + std::to_string(state));
            if (state == SCTP_COMM_UP) {
                sctpUp_ = true;
            } else if (state == SCTP_COMM_LOST || state == SCTP_SHUTDOWN_COMP ||
                       state == SCTP_CANT_STR_ASSOC) {
                if (gameProven_.load()) closed_ = true;
            }
        } else if (note->sn_header.sn_type == SCTP_STREAM_RESET_EVENT) {
            // The other side reset its streams: it closed its channels.
            if ((note->sn_strreset_event.strreset_flags & SCTP_STREAM_RESET_INCOMING_SSN) != 0 &&
                gameProven_.load())
                closed_ = true;
        }
        return;
    }
    const std::uint16_t stream = info.rcv_sid;
    if (stream != STREAM_CONTROL && stream != STREAM_GAME) return;
    const std::uint32_t ppid = ntohl(info.rcv_ppid);
    std::vector<std::uint8_t>& partial = partial_[stream];
    const bool whole = (flags & MSG_EOR) != 0;
    if (!whole || !partial.empty()) {
        partial.insert(partial.end(), data, data + size);
        if (!whole) return;
    }
    const std::uint8_t* bytes = partial.empty() ? data : partial.data();
    const std::size_t length = partial.empty() ? size : partial.size();
    if (ppid == PPID_DCEP) {
        if (length > 0 && bytes[0] == DCEP_OPEN) replies_.push_back({stream, {DCEP_ACK}});
    } else if (ppid == PPID_BINARY) {
        onChannelData(stream == STREAM_GAME, bytes, length);
    }
    partial.clear();
}

void LeanLink::onChannelData(bool isGame, const std::uint8_t* bytes, std::size_t size) {
    if (isGame && isLinkPing(bytes, size)) {
        if (bytes[4] == PING) {
            std::vector<std::uint8_t> pong(bytes, bytes + size);
            pong[4] = PONG;
            replies_.push_back({STREAM_GAME, std::move(pong)});
        } else if (bytes[4] == PONG) {
            const std::uint64_t sent = pongStamp(bytes);
            const std::uint64_t now = microsNow();
            if (now >= sent) rttMicros_ = static_cast<std::int64_t>(now - sent);
            const auto at = static_cast<std::int64_t>(now);
            if (firstPong_.load() < 0) firstPong_ = at;
            lastPong_ = at;
            // The old peer, heard again before a newcomer took its place:
            // it goes on here, and a newcomer later finds the place taken.
            if (reopening_.load() && !newcomer_.load() && !onTrial_.load()) reopening_ = false;
            if (at - firstPong_.load() >= PROVEN_MICROS) gameProven_ = true;
        }
        return;
    }
    if (isGame) onTrial_ = false;
    std::lock_guard lock(mutex_);
    inbox_.push_back(
        {isGame ? LinkChannel::Game : LinkChannel::Control, std::vector(bytes, bytes + size)});
    changed_.notify_all();
}

void LeanLink::tick() {
    if (agent_ == nullptr && (!host_ || !peerJoined_)) return;
    const auto now = Clock::now();
    {
        std::lock_guard lock(mutex_);
        if (failed_) return;
    }
    {
        std::lock_guard lock(stackLock());
        if (ssl_ != nullptr && !dtlsDone_ && handshakeStarted_) DTLSv1_handle_timeout(ssl_);
        sctpTimers();
    }
    if (now - lastPing_ >= (gameProven_.load() ? PING_EVERY_OPEN : PING_EVERY_PROBING) &&
        sendPing())
        lastPing_ = now;
    {
        std::lock_guard lock(mutex_);
        if (ready_) return;
    }
    const std::int64_t lastPong = lastPong_.load();
    const bool stopped =
        lastPong >= 0 && static_cast<std::int64_t>(microsNow()) - lastPong > STOPPED_AFTER_MICROS;
    // Only a pair with a peer-reflexive end has been seen to stop: any other
    // counts from its first pong.
    if (!gameProven_.load() && lastPong >= 0 && !stopped && !pairMayStop()) gameProven_ = true;
    if (gameProven_.load() && sctpUp_.load()) {
        readPath();
        newcomerReady();
        std::lock_guard lock(mutex_);
        ready_ = true;
        changed_.notify_all();
        return;
    }
    if (!peerJoined_) return;
    if (host_ && !relayOnly_ && stopped && meet_.relayNamed()) {
        std::fprintf(stderr,
                     "dovu: the path found stopped carrying after %lld ms; trying through "
                     "the relay only\n",
                     static_cast<long long>((lastPong - firstPong_.load()) / 1000));
        startPeer(true);
        return;
    }
    pathRule(now, attemptStarted_, relayOnly_);
}

bool LeanLink::sendPing() {
    std::uint8_t ping[LINK_PING_BYTES];
    makePing(ping);
    std::lock_guard lock(stackLock());
    return sctpSend(STREAM_GAME, PPID_BINARY, ping, sizeof ping);
}

const char* candidateType(const NiceCandidate* candidate) {
    switch (candidate->type) {
        case NICE_CANDIDATE_TYPE_HOST: return "host";
        case NICE_CANDIDATE_TYPE_SERVER_REFLEXIVE: return "srflx";
        case NICE_CANDIDATE_TYPE_PEER_REFLEXIVE: return "prflx";
        case NICE_CANDIDATE_TYPE_RELAYED: return "relay";
    }
    return "?";
}

std::string addressText(const NiceAddress& address) {
    char text[NICE_ADDRESS_STRING_LEN] = {};
    nice_address_to_string(&address, text);
    return std::string(text) + ":" + std::to_string(nice_address_get_port(&address));
}

bool LeanLink::pairMayStop() const {
    NiceCandidate* local = nullptr;
    NiceCandidate* remote = nullptr;
    if (agent_ == nullptr || !nice_agent_get_selected_pair(agent_, stream_, 1, &local, &remote) ||
        local == nullptr || remote == nullptr)
        return true;
    return local->type == NICE_CANDIDATE_TYPE_PEER_REFLEXIVE ||
           remote->type == NICE_CANDIDATE_TYPE_PEER_REFLEXIVE;
}

void LeanLink::readPath() {
    LinkPath path{relayOnly_ ? "relay" : "?", "", ""};
    NiceCandidate* local = nullptr;
    NiceCandidate* remote = nullptr;
    if (agent_ != nullptr && nice_agent_get_selected_pair(agent_, stream_, 1, &local, &remote) &&
        local != nullptr && remote != nullptr) {
        path.kind = std::string(candidateType(local)) + "-" + candidateType(remote);
        path.local = addressText(local->addr);
        path.remote = addressText(remote->addr);
    }
    std::lock_guard lock(mutex_);
    path_ = path;
}

bool LeanLink::open(const OnlineRequest& request, OnlineResult& result) {
    if (identity() == nullptr) {
        result.exitCode = EXIT_PEER_LOST;
        std::snprintf(result.message, sizeof result.message,
                      "OpenSSL made no certificate for DTLS");
        return false;
    }
    return meetAndConnect(request, result);
}

void LeanLink::shutdown() {
    stopLoop();
    if (dtlsContext_ != nullptr) SSL_CTX_free(dtlsContext_);
    dtlsContext_ = nullptr;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) void dovu_open_online_link(
    const OnlineRequest* request, OnlineResult* result) {
    meet::openMeetLink<LeanLink>(request, result, &LeanLink::open);
}
