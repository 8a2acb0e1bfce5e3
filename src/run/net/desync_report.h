// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later
// What a side leaves when the two games of a match part: one report bundle,
// a folder in desyncFolder() named DATE_playerK_frameF, made whole under a
// temporary name and renamed into place:
//   report.txt      "name: value" lines: version, data digest, player, peer,
//                   date, the first differing frame, who found it, both
//                   sides' digests of it (as far as this side heard the
//                   peer's), the last frame found equal and its digest, the
//                   digest of the three parts below
//   recording.txt   the match's replay (match_archive.h) up to that frame
//   state.bin       this side's state record (game/game_memory.h,
//                   writeStateRecord) as the play of that frame left it
//   map.bin         its 64,000 bytes of level map (zeros before there is one)
//   screen.bin      its 64,000 bytes of display memory
// The three parts are exactly what the checkpoint's digest is taken of
// (game_digest.h), so two sides' bundles of one frame differ where the games
// do. `dovu-tools desync-compare A B` names the first differing bytes.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "run/net/match_archive.h"
#include "run/net/packet.h"

constexpr std::size_t DESYNC_REPORTS_KEPT = 20;

// The parts of the latest checkpoint frames as their plays left them: the
// play that stands of a frame is its last, so each play of a due frame
// overwrites its slot. 16 slots reach back as far as the checkpoints'
// own rings (checkpoints.h), so every frame two checkpoints can be found
// to differ at is still here.
class CheckpointParts {
   public:
    static constexpr std::size_t SLOTS = 16;
    struct Parts {
        std::uint32_t frame = 0;
        std::vector<std::uint8_t> state, map, screen;
    };

    // Sizes every slot now, so that no frame allocates one.
    CheckpointParts();
    // Copies the game as it is now into the slot of `frame`.
    void take(std::uint32_t frame);
    // The parts of `frame`, or null when no longer (or never) kept.
    const Parts* of(std::uint32_t frame) const;

   private:
    std::array<Parts, SLOTS> slots_;
};

struct DesyncFacts {
    std::uint32_t frame = 0;  // the first frame whose checkpoints differ
    bool foundHere = false;
    std::optional<Checkpoint> mine;    // this side's checkpoint of `frame`
    std::optional<Checkpoint> theirs;  // the peer's, when this side has it
    std::optional<Checkpoint> lastSame;
    std::string peer;
};

// $XDG_STATE_HOME/dovu/desyncs (else ~/.local/state/dovu/desyncs); empty
// when neither variable is set.
std::string desyncFolder();

// Writes the bundle into `folder` (made if missing) and removes the oldest
// bundles beyond `keep`. The bundle's path, or empty after saying why on
// standard error.
std::string writeDesyncReport(const std::string& folder, const MatchArchive& archive,
                              const CheckpointParts& parts, const DesyncFacts& facts,
                              std::size_t keep = DESYNC_REPORTS_KEPT);

// The 8-byte digest as 16 hex digits.
std::string checkpointHex(const std::array<std::uint8_t, 8>& digest);

// The test hook that makes two games part on purpose: when the environment
// sets DOVU_TEST_DESYNC_AT_FRAME to N, the side it is set on adds 1 to
// player 1's score after every play of frame N (the first and any replay
// alike, so that side stays consistent with itself). 0 when unset.
std::uint32_t testDesyncFrame();
void plantTestDesync();
