// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "hosts/net/rejoin.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <iostream>
#include <optional>

#include "hosts/net/net_match.h"
#include "run/hosts.h"
#include "run/options.h"
#include "run/session.h"

namespace {

using Clock = std::chrono::steady_clock;

// From the host's hello to the RESUME message, as long as a hello may take.
constexpr auto RESUME_WAIT = std::chrono::milliseconds(10000);

ResumeSecret hostSecret{};
// The host's own kept file; empty until the match runs or was restored.
std::string hostPath;
bool hostBack = false;
// The join code as the host's command line gave it (empty: drawn).
std::string codeGiven;
// The joiner's file for this invitation; empty when it keeps none.
std::string secretPath;
std::string onlineRoom;

const std::string& invitationCode() { return options.online ? onlineRoom : options.netCode; }

std::vector<std::vector<std::uint8_t>> early;

// The kept secret's file, open and locked (flock) while this process plays
// the match: another dovu of the same player with the same command line
// finds it locked and knows the player who left is still here. A process
// that is killed lets go of it with its last breath.
int lockedSecret = -1;

// False when another process holds the file's lock.
bool lockSecretFile() {
    if (lockedSecret >= 0) ::close(lockedSecret);
    lockedSecret = ::open(secretPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (lockedSecret < 0) return true;  // nothing kept: nobody to share it with
    if (::flock(lockedSecret, LOCK_EX | LOCK_NB) == 0) return true;
    const bool held = errno == EWOULDBLOCK;
    ::close(lockedSecret);
    lockedSecret = -1;
    return !held;
}

}  // namespace

bool drawResumeSecret() { return newResumeSecret(hostSecret); }

bool restoreHostMatch() {
    codeGiven = options.netCode;
    const std::string path = hostKeptPath(options.netPort, codeGiven);
    const std::optional<HostKept> kept = readHostMatch(path);
    if (!kept) return false;
    hostSecret = kept->secret;
    options.netCode = kept->code;
    hostPath = path;
    hostBack = true;
    return true;
}

bool hostCameBack() { return hostBack; }

const char* keeperCheck(const Hello& joiner) { return keeperRefusal(joiner, hostSecret); }

void answerKeeper(Hello& hostHello, const Nonce& joiner) {
    hostHello.hostBack = true;
    hostHello.resume = hostResumeProof(hostSecret, joiner, hostHello.nonce);
}

void keepHostMatchFile() {
    if (hostBack || options.online) return;  // kept already / online: not yet
    // Keyed by the code as the command line gave it: none when it was drawn.
    const std::string path = hostKeptPath(options.netPort, codeGiven);
    if (path.empty()) return;
    if (keepHostMatch(path, hostSecret, options.netCode)) hostPath = path;
}

bool keeperHello(const Hello& mine, Hello& out) {
    const std::optional<ResumeSecret> kept = readResumeSecret(secretPath);
    if (!kept) return false;
    out = mine;
    out.role = HelloRole::Join;
    out.comeback = false;
    out.hostBack = true;
    if (!newNonce(out.nonce)) return false;
    out.proof = joinProof(invitationCode(), out.nonce);
    out.resume = resumeProof(*kept, out.nonce);
    return true;
}

const char* hostBackCheck(const Hello& asked, const Hello& host) {
    const std::optional<ResumeSecret> kept = readResumeSecret(secretPath);
    if (!kept) return "this side keeps no secret for the match";
    return hostBackRefusal(asked, host, invitationCode(), *kept);
}

ResumeState matchSoFar(RollbackSession& session, const MatchArchive& archive) {
    ResumeState state;
    state.frame = session.rewindToConfirmed();
    state.inputDelay = static_cast<std::uint8_t>(session.inputDelay());
    hashGameState(state.stateHash);
    for (const MatchArchive::Event& event : archive.events()) {
        if (event.frame > state.frame) break;
        state.events.push_back({event.frame, event.value, event.mouse});
    }
    return state;
}

void sealResumeSecretFor(Hello& hostHello, const std::string& code, const Nonce& joiner) {
    hostHello.resume = sealResumeSecret(hostSecret, code, joiner, hostHello.nonce);
}

FirstMessageCheck comebackCheck(const Hello& mine) {
    return [mine](LinkChannel, const std::uint8_t* bytes, std::size_t size) -> const char* {
        Hello hello;
        if (!decodeHello(bytes, size, hello)) return "not the dovu protocol";
        if (!helloMismatches(mine, hello).empty()) return "another version or other data files";
        return comebackRefusal(hello, hostSecret);
    };
}

void rejoinOnline(const std::string& meetUrl, const std::string& room) {
    onlineRoom = room;
    if (!options.netHost) secretPath = resumeSecretPathFor(meetUrl + "/" + room);
}

bool presentKeptSecret(Hello& mine) {
    if (!options.online)
        secretPath = resumeSecretPath(options.netJoin, options.netPort, invitationCode());
    if (!secretPath.empty() && !lockSecretFile()) {
        std::cerr << "dovu: another dovu on this machine plays this match as the player who "
                     "keeps its secret; this one joins as somebody else\n";
        secretPath.clear();
    }
    const std::optional<ResumeSecret> kept = readResumeSecret(secretPath);
    mine.comeback = kept.has_value();
    if (kept) mine.resume = resumeProof(*kept, mine.nonce);
    return mine.comeback;
}

void keepSecretFrom(const Hello& host, const Hello& mine) {
    if (secretPath.empty()) return;
    if (keepResumeSecret(secretPath,
                         sealResumeSecret(host.resume, invitationCode(), mine.nonce, host.nonce)))
        lockSecretFile();  // the file is a new one
}

void matchOver() {
    forgetResumeSecret(secretPath);
    secretPath.clear();
    forgetResumeSecret(hostPath);
    hostPath.clear();
}

void holdEarlyMessage(const std::uint8_t* bytes, std::size_t size) {
    early.emplace_back(bytes, bytes + size);
}

ResumeState awaitResumeState(Link& link, const std::function<void()>& pump) {
    std::optional<ResumeState> state;
    bool malformed = false;
    for (const std::vector<std::uint8_t>& message : early) {
        if (state) break;
        ResumeState decoded;
        if (decodeResume(message.data(), message.size(), decoded))
            state = std::move(decoded);
        else
            malformed = true;
    }
    early.clear();
    const auto until = Clock::now() + RESUME_WAIT;
    while (!state && !malformed) {
        if (link.state() == LinkState::Closed)
            leaveMatch(EXIT_PEER_LOST,
                       "the other side closed the connection before it sent the match");
        if (Clock::now() > until)
            leaveMatch(EXIT_PEER_LOST,
                       "the other side did not send the match within 10 s of "
                       "taking this side back");
        pump();
        link.poll(20, [&](LinkChannel channel, const std::uint8_t* bytes, std::size_t size) {
            // Game packets before the match is set up again are sent again.
            if (channel != LinkChannel::Control || state) return;
            ResumeState decoded;
            if (decodeResume(bytes, size, decoded))
                state = std::move(decoded);
            else
                malformed = true;
        });
    }
    if (malformed)
        leaveMatch(EXIT_NET_MISMATCH,
                   "the other side sent a match this side cannot read; "
                   "nothing was started");
    return *state;
}

bool playUpTo(LiveGame& live, const ResumeState& state) {
    std::vector<std::uint8_t> bytes;
    std::size_t next = 0;
    for (std::uint32_t frame = 1; frame <= state.frame; ++frame) {
        bytes.clear();
        bool leftButton = false;
        for (; next < state.events.size() && state.events[next].frame == frame; ++next) {
            if (state.events[next].mouse)
                leftButton = true;
            else
                bytes.push_back(static_cast<std::uint8_t>(state.events[next].value));
        }
        // A frame the match went on after: the game cannot have ended here.
        live.play(frame, bytes.data(), bytes.size(), leftButton);
        live.played(frame);
        live.confirmed(frame, bytes.data(), bytes.size(), leftButton);
    }
    StateHash mine{};
    return hashGameState(mine) && mine == state.stateHash;
}

std::uint32_t welcomeBack(Link& link, const std::vector<std::uint8_t>& helloBytes, Hello& mine,
                          RollbackSession& session, const MatchArchive& archive,
                          std::uint64_t& token, std::size_t& sent) {
    Hello theirs;
    decodeHello(helloBytes.data(), helloBytes.size(), theirs);  // checked by comebackCheck
    const std::string& code = invitationCode();
    Nonce nonce;
    std::uint64_t fresh = 0;
    if (!newNonce(nonce) || !sessionToken(code, theirs.nonce, nonce, fresh))
        leaveMatch(EXIT_PEER_LOST,
                   "the system's random source (getrandom) failed; the match cannot go on");
    mine.nonce = nonce;
    mine.role = HelloRole::Host;
    mine.comeback = true;
    mine.hostBack = false;  // a host that came back once takes its joiner back as any host
    mine.proof = hostProof(code, theirs.nonce, mine.nonce);
    sealResumeSecretFor(mine, code, theirs.nonce);
    token = fresh;

    const ResumeState state = matchSoFar(session, archive);
    session.rebase(state.frame, token, true, session.inputDelay());

    const std::vector<std::uint8_t> hello = encodeHello(mine);
    link.send(LinkChannel::Control, hello.data(), hello.size());
    const std::vector<std::uint8_t> resume = encodeResume(state);
    link.send(LinkChannel::Control, resume.data(), resume.size());
    link.flush();
    sent = resume.size();
    return state.frame;
}
