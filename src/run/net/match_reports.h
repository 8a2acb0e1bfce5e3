// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later
// What a network match leaves for later, whatever transport carried it: the
// replay of every match (match_archive.h) and, when the two games part, this
// side's desync report (desync_report.h). The host makes one when the match
// starts, names how the match ended, and calls finish on the way out; it
// takes no clock and no socket of its own.
#pragma once

#include <cstdint>
#include <string>

#include "run/net/desync_report.h"
#include "run/net/live_game.h"
#include "run/net/match_archive.h"
#include "run/net/rollback.h"

class MatchReports {
   public:
    // `keepReplay` false (--no-match-replay) writes no replay; desync
    // reports are written either way.
    MatchReports(MatchInfo info, bool keepReplay);

    // From the match's first frame, `live` feeds the replay and the parts
    // of each checkpoint frame, and plants the test hook's fault if set.
    void attach(LiveGame& live);

    // How the match ended, in the words the player was told; the first
    // call counts.
    void noteEnd(const std::string& message, int exitCode);

    // The session stopped on a desync: writes this side's report. Its path,
    // or empty after saying why.
    std::string reportDesync(const RollbackSession& session, const std::string& peer);

    const MatchArchive& archive() const { return archive_; }

    // Writes the replay (once) and says where on standard error.
    void finish(int exitCode);

   private:
    MatchArchive archive_;
    CheckpointParts parts_;
    bool keepReplay_;
    bool finished_ = false;
    std::string ended_;
};
