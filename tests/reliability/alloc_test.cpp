// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

// The frame loop allocates nothing: counted here with the C allocator
// replaced (operator new comes down to malloc too). Built only without
// sanitizers, which bring allocators of their own.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "data.h"
#include "game/game.h"
#include "game/game_memory.h"
#include "machine/host_hooks.h"
#include "machine/machine.h"
#include "run/session.h"
#include "testkit/heap_counter.h"

using namespace fixtures;
using namespace reliability;

namespace {
void idle() {}
}  // namespace

// Start-up and the script are read first; then N frames, then N more, of
// seeded random play through the headless session, counting allocations.
TEST(Allocations, FrameLoopAllocatesNothing) {
    const auto dir = fixtures::freshDirectory("allocations");
    writeData(dir, fencedLevel());
    constexpr std::int64_t N = DOVU_ALLOC_FRAMES;
    const std::string script = randomScript(99, 2 * N);
    writeFile(dir / "random.txt", {script.begin(), script.end()});
    std::filesystem::current_path(dir);
    options = Options{};
    options.playFile = (dir / "random.txt").string();
    ASSERT_EQ(openSession(), 0);
    resetMachine();
    hostHooks = HostHooks{sessionFrameShown, sessionFrameStart, idle, nullptr};

    const std::uint64_t beforeStartUp = fixtures::heapCalls();
    startUp();
    beginGameRun();
    const std::uint64_t afterStartUp = fixtures::heapCalls();
    for (std::int64_t i = 0; i < N; ++i) ASSERT_TRUE(playFrame());
    const std::uint64_t afterN = fixtures::heapCalls();
    for (std::int64_t i = 0; i < N; ++i) ASSERT_TRUE(playFrame());
    const std::uint64_t after2N = fixtures::heapCalls();
    std::cout << "[ figures  ] start-up " << afterStartUp - beforeStartUp << " allocations; " << N
              << " frames " << afterN - afterStartUp << "; " << 2 * N << " frames "
              << after2N - afterStartUp << "\n";
    EXPECT_GT(afterStartUp, beforeStartUp);  // the counter does see the game's blocks
    EXPECT_EQ(afterN, afterStartUp);
    EXPECT_EQ(after2N, afterN);

    // Rollback and saving take a snapshot every frame: once made, neither
    // taking nor putting one back may call the heap.
    GameSnapshot snapshot;
    captureGame(snapshot);
    const std::uint64_t beforeSnapshots = fixtures::heapCalls();
    for (int i = 0; i < 100; ++i) {
        ASSERT_TRUE(playFrame());
        captureGame(snapshot);
        ASSERT_TRUE(playFrame());
        ASSERT_TRUE(restoreGame(snapshot));
    }
    EXPECT_EQ(fixtures::heapCalls(), beforeSnapshots);
}
