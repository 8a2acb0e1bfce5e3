// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

// The direct link's side of coming back to a match (run/net/resume.h has the
// secret, the messages and the file): the host gives its joiner the resume
// secret, lets the match's own player take its place again in a new process
// and sends it the match so far; the joiner keeps the secret while the match
// lasts, shows it when it comes back, and plays the match up to where it
// goes on.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "hosts/net/enet_link.h"
#include "run/net/handshake.h"
#include "run/net/live_game.h"
#include "run/net/match_archive.h"
#include "run/net/resume.h"
#include "run/net/rollback.h"

// Host, before the handshake: draws the match's secret. False when the
// random source failed.
bool drawResumeSecret();
// Host, before the handshake: with a kept file for this command line (port
// and code as given), the match's secret and code are its, and this host
// comes back to the match its joiner kept. True when it does.
bool restoreHostMatch();
bool hostCameBack();
// Host that came back: null when the joiner's hello is the one that kept
// the match; its answer then proves the secret (both nonces).
const char* keeperCheck(const Hello& joiner);
void answerKeeper(Hello& hostHello, const Nonce& joiner);
// Host, once the match runs: its kept file (secret and code, never shown).
void keepHostMatchFile();
// Host: its hello to the joiner whose nonce is `joiner` carries the secret,
// sealed for it.
void sealResumeSecretFor(Hello& hostHello, const std::string& code, const Nonce& joiner);
// Host, once the match runs: who may take the joiner's place (`mine` is the
// host's hello, whose version and data the newcomer must match).
FirstMessageCheck comebackCheck(const Hello& mine);

// Online, before the hellos: the room's code stands for the invitation's
// (the host's as the server spells it; the joiner's normalised alike), and
// the joiner's kept secret is keyed by the meeting server's URL and the code.
void rejoinOnline(const std::string& meetUrl, const std::string& room);

// Joiner, before the handshake: with a secret kept for this invitation, its
// hello says it comes back and shows the proof. True when it does.
bool presentKeptSecret(Hello& mine);
// Joiner, after the handshake: keeps the secret the host's hello carried.
void keepSecretFrom(const Hello& host, const Hello& mine);
// The match is over (ended, quit, desync: not lost): the kept secret goes.
void matchOver();

// Joiner whose host went silent: the hello that asks a host on the same
// address whether it is the match's, come back (a fresh nonce, the proof
// of the kept secret); false when there is no secret or no randomness.
bool keeperHello(const Hello& mine, Hello& out);
// Why the host's answer to `asked` is not the match's host come back; null
// when it is.
const char* hostBackCheck(const Hello& asked, const Hello& host);

// The match so far, rewound to its last confirmed frame: what the side
// that kept it sends the side that comes back.
ResumeState matchSoFar(RollbackSession& session, const MatchArchive& archive);

// Joiner: a control message that came right behind the host's hello, in
// the same poll, kept for awaitResumeState.
void holdEarlyMessage(const std::uint8_t* bytes, std::size_t size);
// Joiner told by the host's hello that the match goes on: the RESUME
// message that follows. Leaves with 75 or 76 when none comes whole.
ResumeState awaitResumeState(Link& link, const std::function<void()>& pump);
// Joiner: plays the recording up to the state's frame into `live` at full
// speed, as the match played it; false when the game it leaves does not
// hash as the host's.
bool playUpTo(LiveGame& live, const ResumeState& state);

// Host: the player came back with `hello` (checked by comebackCheck): a new
// handshake (new nonce, proof and token), the session rewound to its last
// confirmed frame and rebased there, and the match so far sent. Returns that
// frame. `token` is the new one, `sent` the bytes of the RESUME message.
std::uint32_t welcomeBack(Link& link, const std::vector<std::uint8_t>& hello, Hello& mine,
                          RollbackSession& session, const MatchArchive& archive,
                          std::uint64_t& token, std::size_t& sent);
