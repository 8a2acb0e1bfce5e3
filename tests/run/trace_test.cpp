// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

// A trace is written a line a frame through a buffer, so one failed write
// in the middle of a run may be followed by writes that succeed: the run
// must still end as one whose output could not be written. The failure is
// real: /dev/full is put under the trace's descriptor for a stretch of
// frames, then the file again.
#include "run/trace.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "core/exit_codes.h"
#include "core/game_state.h"
#include "game/game_memory.h"
#include "run/session.h"
#include "support/fixtures.h"

namespace {

namespace fs = std::filesystem;

// The descriptor this process holds on the file whose name starts so.
int descriptorOf(const std::string& namePrefix) {
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        const fs::path target = fs::read_symlink(entry.path(), error);
        if (!error && target.filename().string().rfind(namePrefix, 0) == 0)
            return std::stoi(entry.path().filename().string());
    }
    return -1;
}

// Traces `frames` frames, each with its own frame number.
void traceFrames(int frames) {
    for (int f = 0; f < frames; ++f) {
        ++game.frameCounter;
        traceFrame(static_cast<std::uint64_t>(game.frameCounter));
    }
}

// Frames 1-20 go to the trace, 21-60 to `device` under its descriptor,
// 61-80 to the trace again. 40 lines are far more than stdio's buffer.
void traceWithAStretchOn(const fs::path& trace, const char* device) {
    const int fd = descriptorOf("." + trace.filename().string() + ".");
    ASSERT_GE(fd, 0) << "no temporary file for " << trace;
    traceFrames(20);
    const int kept = ::dup(fd);
    const int other = ::open(device, O_WRONLY | O_CLOEXEC);
    ASSERT_GE(other, 0);
    ASSERT_EQ(::dup2(other, fd), fd);
    traceFrames(40);
    ASSERT_EQ(::dup2(kept, fd), fd);
    ::close(other);
    ::close(kept);
    traceFrames(20);
}

TEST(Trace, AWriteThatFailsOnceMidRunEndsTheRunWith73) {
    const fs::path dir = fixtures::freshDirectory("trace-fails-once");
    powerOnGame();

    // The same stretch on /dev/null loses the lines but fails nothing: the
    // trace is put in place.
    const fs::path quiet = dir / "quiet.trace";
    ASSERT_TRUE(openTrace(quiet.string()));
    traceWithAStretchOn(quiet, "/dev/null");
    ASSERT_TRUE(closeTrace());
    EXPECT_TRUE(fs::exists(quiet));

    options = Options{};
    const fs::path trace = dir / "run.trace";
    options.traceFile = trace.string();
    ASSERT_EQ(openSession(), 0);
    traceWithAStretchOn(trace, "/dev/full");
    ::testing::internal::CaptureStderr();
    const int end = sessionFinish(EXIT_NORMAL);
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(end, EXIT_OUTPUT_FAILED) << said;
    EXPECT_NE(said.find("cannot write the trace " + trace.string() + ": No space left on device"),
              std::string::npos)
        << said;
    // No cut trace in place, and no temporary file left behind.
    EXPECT_FALSE(fs::exists(trace));
    int left = 0;
    for (const auto& entry : fs::directory_iterator(dir))
        left += entry.path().filename() != "quiet.trace";
    EXPECT_EQ(left, 0);
    options = Options{};
    releaseGameMemory();
}

}  // namespace
