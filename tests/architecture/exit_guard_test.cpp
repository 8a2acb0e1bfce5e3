// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

// The exit guard in the shared test support: a test that ends the process
// fails, whatever the exit code; death tests and a test's own children do not.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>

#include "support/fixtures.h"

namespace {

struct Outcome {
    int exitCode;
    std::string output;
};

Outcome runVictim(const std::string& test, const std::string& style) {
    const std::string command = std::string(DOVU_EXIT_GUARD_VICTIMS) + " --gtest_filter=Victim." +
                                test + " --gtest_death_test_style=" + style + " 2>&1 </dev/null";
    const fixtures::CommandRun run = fixtures::runCommand(command);
    return {run.exitCode, run.output};
}

struct Case {
    const char* test;
    const char* style;
    int exitCode;  // what the run of the victim ends with
    bool caught;   // the guard names the test
};

const Case cases[] = {
    {"ExitsWithZero", "fast", 1, true},
    {"QuickExitsWithZero", "fast", 1, true},
    {"ExitsWithTwo", "fast", 2, true},
    {"StopsTheProgramWithZero", "fast", 1, true},
    {"DeathTestExpectsTheExit", "fast", 0, false},
    {"DeathTestExpectsTheExit", "threadsafe", 0, false},
    {"ForkedChildExits", "fast", 0, false},
};

}  // namespace

TEST(ExitGuardTest, EndingTheProcessInATestFailsIt) {
    for (const Case& c : cases) {
        const Outcome run = runVictim(c.test, c.style);
        const std::string name = std::string("Victim.") + c.test;
        const bool caught =
            run.output.find("[  FAILED  ] " + name + " ended the process") != std::string::npos;
        EXPECT_EQ(run.exitCode, c.exitCode) << name << " (" << c.style << ")\n" << run.output;
        EXPECT_EQ(caught, c.caught) << name << " (" << c.style << ")\n" << run.output;
        if (!c.caught) {
            EXPECT_NE(run.output.find("[  PASSED  ] 1 test."), std::string::npos)
                << name << " (" << c.style << ")\n"
                << run.output;
        }
    }
}
