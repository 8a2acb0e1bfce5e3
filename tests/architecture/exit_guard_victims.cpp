// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

// Tests that end their own process in every way the guard must catch, and
// the ways it must let through; exit_guard_test runs them one at a time.
// They are not in CTest themselves: half of them fail on purpose.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "core/stops.h"

TEST(Victim, ExitsWithZero) { std::exit(0); }

TEST(Victim, QuickExitsWithZero) { std::quick_exit(0); }

TEST(Victim, ExitsWithTwo) { std::exit(2); }

// The game's own way out, as a stop deep in a loader takes it.
TEST(Victim, StopsTheProgramWithZero) { stopProgram(0); }

TEST(Victim, DeathTestExpectsTheExit) {
    EXPECT_EXIT(std::exit(0), ::testing::ExitedWithCode(0), "");
}

TEST(Victim, ForkedChildExits) {
    const pid_t pid = ::fork();
    if (pid == 0) std::exit(7);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 7);
}
