// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later
// The replay every network match keeps: the confirmed input of both players,
// frame by frame, written at the match's end as an input script whose
// leading comments say what the match was. `dovu --play FILE` reads it like
// any script (the comments are skipped), so it replays to the same digests.
//
// A replay file:
//   # dovu input script, recorded
//   # dovu network match replay
//   # version: 0.1.0
//   # data digest: <64 hex digits>
//   # player 1: <name>
//   # player 2: <name>
//   # this side: player K
//   # date: 2026-12-25 20:30:00 UTC
//   # ended: <the closing message>, exit N, last confirmed frame F
//   # replay: dovu --headless --frames F --play FILE
//   FRAME byte 0xNN | FRAME mouse 1      (as --record writes them)
//
// Nothing here reads a clock: the host gives the date, as seconds since
// 1970. Files go to matchesFolder(), named by that date in UTC so that
// their names sort as they were played; only the newest MATCH_REPLAYS_KEPT
// are kept.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "run/data_files.h"

constexpr std::size_t MATCH_REPLAYS_KEPT = 50;

struct MatchInfo {
    std::string programVersion;
    DataDigest dataDigest{};
    // Player 1's and player 2's, as this side knows them.
    std::string playerNames[2];
    int localPlayer = 1;
    std::time_t date = 0;
};

class MatchArchive {
   public:
    explicit MatchArchive(MatchInfo info) : info_(std::move(info)) {}

    const MatchInfo& info() const { return info_; }

    // A frame both inputs of which are known, as the game got them; called
    // in frame order.
    void confirmed(std::uint32_t frame, const std::uint8_t* bytes, std::size_t count,
                   bool leftButton);
    std::uint32_t lastConfirmed() const { return last_; }

    // The replay as a script: the header with `ended` (empty while the match
    // goes on), and the events of frames up to `upTo`.
    std::string scriptText(const std::string& ended, std::uint32_t upTo) const;

    struct Event {
        std::uint32_t frame;
        std::uint16_t value;
        bool mouse;
    };
    // Every event so far, in frame order.
    const std::vector<Event>& events() const { return events_; }

   private:
    MatchInfo info_;
    std::vector<Event> events_;
    std::uint32_t last_ = 0;
};

// "2026-12-25 20:30:00 UTC"; and "2026-12-25_20-30-00" for file names.
std::string formatMatchDate(std::time_t date);
std::string matchDateStamp(std::time_t date);

// $XDG_STATE_HOME/dovu/matches (else ~/.local/state/dovu/matches); empty
// when neither variable is set.
std::string matchesFolder();

// Writes the replay into `folder` (made if missing) as
// DATE_playerK.txt (-2, -3, ... when taken), whole or not at all, then
// removes the oldest replays beyond `keep`; other files there are left
// alone. The path written, or empty after saying why on standard error.
std::string writeMatchReplay(const MatchArchive& archive, const std::string& folder,
                             const std::string& ended, std::size_t keep = MATCH_REPLAYS_KEPT);

// True for a name writeMatchReplay gives.
bool isMatchReplayName(const std::string& name);

// Removes from `folder` the oldest entries whose names `ours` accepts (the
// names begin with their date, so they sort by it), beyond the newest
// `keep`; anything else the player put there is left alone.
void keepNewest(const std::string& folder, bool (*ours)(const std::string&), std::size_t keep);
