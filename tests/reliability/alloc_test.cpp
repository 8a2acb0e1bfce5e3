// The frame loop allocates nothing: counted here with the C allocator
// replaced (operator new comes down to malloc too). Built only without
// sanitizers, which bring allocators of their own.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "data.h"
#include "game/game.h"
#include "platform/machine.h"
#include "platform/session.h"

extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* pointer, std::size_t size);
void __libc_free(void* pointer);
}

namespace {
std::size_t allocations = 0;
}

extern "C" {
void* malloc(std::size_t size) {
    ++allocations;
    return __libc_malloc(size);
}
void* calloc(std::size_t count, std::size_t size) {
    ++allocations;
    return __libc_calloc(count, size);
}
void* realloc(void* pointer, std::size_t size) {
    ++allocations;
    return __libc_realloc(pointer, size);
}
void free(void* pointer) { __libc_free(pointer); }
}

using namespace fixtures;
using namespace reliability;

namespace {
void idle() {}
}  // namespace

// Start-up and the script are read first; then N frames, then N more, of
// seeded random play through the headless session, counting allocations.
TEST(Allocations, FrameLoopAllocatesNothing) {
    const auto dir = freshDirectory("allocations");
    writeData(dir, fencedLevel());
    constexpr std::int64_t N = DOVU_ALLOC_FRAMES;
    const std::string script = randomScript(99, 2 * N);
    writeFile(dir / "random.txt", {script.begin(), script.end()});
    std::filesystem::current_path(dir);
    options = Options{};
    options.playFile = (dir / "random.txt").string();
    ASSERT_TRUE(openSession());
    resetMachine();
    hostHooks = HostHooks{sessionFrameShown, sessionFrameStart, idle, nullptr};

    const std::size_t beforeStartUp = allocations;
    startUp();
    beginGameRun();
    const std::size_t afterStartUp = allocations;
    for (std::int64_t i = 0; i < N; ++i) ASSERT_TRUE(playFrame());
    const std::size_t afterN = allocations;
    for (std::int64_t i = 0; i < N; ++i) ASSERT_TRUE(playFrame());
    const std::size_t after2N = allocations;
    std::cout << "[ figures  ] start-up " << afterStartUp - beforeStartUp << " allocations; " << N
              << " frames " << afterN - afterStartUp << "; " << 2 * N << " frames "
              << after2N - afterStartUp << "\n";
    EXPECT_GT(afterStartUp, beforeStartUp);  // the counter does see the game's blocks
    EXPECT_EQ(afterN, afterStartUp);
    EXPECT_EQ(after2N, afterN);
}
