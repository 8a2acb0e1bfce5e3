// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

// The real game under a rollback session: snapshots through the owner of the
// game's memory, frames through playFrame with the merged input delivered at
// its frame start, and confirmed frames written to the run's trace and
// recording.
//
// Making one is the hand-over of the machine's frameStart and showFrame
// hooks from the host to the match, once, when the match starts: from then
// on every frame start delivers the input of the frame being played (the
// merged bytes, and the left button as the mouse word), and no frame is
// shown from inside a play, since a play may be a replay; the network host
// presents the frame the session leaves once its call is done.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "game/compact_snapshot.h"
#include "run/net/game_digest.h"
#include "run/net/match_archive.h"
#include "run/net/rollback.h"
#include "run/net/watch_stream.h"

class CheckpointParts;

class LiveGame final : public RollbackGame {
   public:
    // Sizes every snapshot slot now, from the game as it is, so that no
    // frame of the match allocates one. The game must be started.
    LiveGame();

    void save(std::size_t slot) override;
    void load(std::size_t slot) override;
    bool play(std::uint32_t frame, const std::uint8_t* bytes, std::size_t count,
              bool leftButton) override;
    void digest(std::array<std::uint8_t, 8>& out) override;
    void played(std::uint32_t frame) override;
    void confirmed(std::uint32_t frame, const std::uint8_t* bytes, std::size_t count,
                   bool leftButton) override;

    // The match's replay and desync report (match_archive.h,
    // desync_report.h): every confirmed frame goes to `archive`, and the
    // parts of every checkpoint frame played to `parts`; either may be null.
    // `faultFrame` (0: none) is the test hook that parts the games on
    // purpose (testDesyncFrame).
    void keepForReports(MatchArchive* archive, CheckpointParts* parts, std::uint32_t faultFrame) {
        archive_ = archive;
        parts_ = parts;
        faultFrame_ = faultFrame;
    }

    // Every confirmed frame also goes to `log`, what watchers are sent.
    void keepForWatchers(ConfirmedLog* log) { watchLog_ = log; }

   private:
    static void deliverFrameInput();
    static LiveGame* playing_;
    std::vector<CompactSnapshot> slots_;
    // The input of the frame being played, for the frameStart hook.
    const std::uint8_t* bytes_ = nullptr;
    std::size_t count_ = 0;
    bool leftButton_ = false;
    GameDigest digest_;
    // The trace line of every frame played lately, kept until it is confirmed.
    std::vector<std::vector<char>> traceLines_;
    MatchArchive* archive_ = nullptr;
    CheckpointParts* parts_ = nullptr;
    std::uint32_t faultFrame_ = 0;
    ConfirmedLog* watchLog_ = nullptr;
};
