// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later
#include "run/net/match_reports.h"

#include <iostream>

// Gathers what a match leaves behind and writes it out as files. attach hands the live game
// pointers to the archive and the checkpoint parts, so it has to come before either writer has
// anything to work from, and this object must stay put while the game uses them. reportDesync adds
// the session's own checkpoints to that material; finish writes the archive alone, with the ending
// noteEnd recorded.
MatchReports::MatchReports(MatchInfo info, bool keepReplay)
    : archive_(std::move(info)), keepReplay_(keepReplay) {}

void MatchReports::attach(LiveGame& live) {
    live.keepForReports(&archive_, &parts_, testDesyncFrame());
}

void MatchReports::noteEnd(const std::string& message, int exitCode) {
    // The stored text ends in the exit code and so is never empty, which lets it double as the
    // "already noted" flag.
    if (!ended_.empty()) return;
    // The first line of a message is what it says; the rest are details.
    ended_ = message.substr(0, message.find('\n')) + " (exit " + std::to_string(exitCode) + ")";
}

std::string MatchReports::reportDesync(const RollbackSession& session, const std::string& peer) {
    const Checkpoints& checks = session.checkpoints();
    DesyncFacts facts;
    facts.frame = session.statusFrame();
    facts.foundHere = session.stoppedHere();
    facts.peer = peer;
    // A checkpoint that is not found leaves its fact at the default.
    if (const Checkpoint* mine = checks.localOf(facts.frame)) facts.mine = *mine;
    if (const Checkpoint* theirs = checks.remoteOf(facts.frame)) facts.theirs = *theirs;
    if (const Checkpoint* same = checks.lastSame()) facts.lastSame = *same;
    const std::string folder = desyncFolder();
    if (folder.empty()) {
        std::cerr << "dovu: no desync report written (set XDG_STATE_HOME or HOME)\n";
        return {};
    }
    return writeDesyncReport(folder, archive_, parts_, facts);
}

void MatchReports::finish(int exitCode) {
    if (finished_) return;
    // Set before the early returns, so a later call does nothing even if no replay was written.
    finished_ = true;
    if (!keepReplay_) return;
    if (ended_.empty()) ended_ = "this side stopped (exit " + std::to_string(exitCode) + ")";
    const std::string folder = matchesFolder();
    if (folder.empty()) {
        std::cerr << "dovu: no replay of the match kept (set XDG_STATE_HOME or HOME)\n";
        return;
    }
    const std::string path = writeMatchReplay(archive_, folder, ended_);
    if (!path.empty()) std::cerr << "dovu: the match's replay is in " << path << '\n';
}
