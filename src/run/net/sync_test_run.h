// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

// The sync test on the real game (dovu --headless --sync-test N): the run's
// frames played one after another as a headless run plays them, through the
// host's own hooks, each followed by the sync test of N frames (sync_test.h).
#pragma once

#include <cstdint>

// Plays from the game as it stands to its end. Returns 0 when every replay
// repeated its frame, or the first frame that did not, the game then as the
// first play of its latest frame left it. Says which on standard error.
std::uint32_t playWithSyncTest(std::uint32_t distance);

// The frame player of a headless run with --sync-test N (sessionSetFramePlayer):
// returns when the game has ended, or ends the run with EXIT_NET_MISMATCH
// (its outputs written) at the first frame that differs.
void playFramesWithSyncTest();
