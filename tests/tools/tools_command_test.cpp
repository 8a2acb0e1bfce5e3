// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

// dovu-tools as its users meet it: exit codes and messages.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>

#include "dovu_tools/level_files.h"
#include "support/fixtures.h"

namespace {

// Runs the dovu-tools program through a shell and checks its exit code together with a fragment of
// what it prints. The test first writes a few small levels, one sound and the others each with a
// single fault, then works through a table of command lines. The codes it expects are 0 for
// success, 1 for a level that fails the check and 2 for bad usage or input that cannot be read.
struct ToolRun {
    int exitCode;
    std::string output;  // standard output and standard error
};

// Standard error is merged into standard output, so a case need not say which of the two a message
// goes to.
ToolRun tools(const std::string& arguments) {
    const std::string command = std::string(DOVU_TOOLS_BINARY) + " " + arguments + " 2>&1";
    const fixtures::CommandRun run = fixtures::runCommand(command);
    return {run.exitCode, run.output};
}

TEST(ToolsCommand, ExitCodesSayWhatHappened) {
    const auto dir = fixtures::freshDirectory("tools-command");
    Level good;
    // One room in columns 20 to 60 and rows 15 to 40, far enough inside the map for the camera to
    // stay in range.
    for (int r = 15; r <= 40; ++r)
        for (int c = 20; c <= 60; ++c) good.set(c, r, 2);
    good.set(30, 20, 0);
    Level open = good;
    // A corridor along row 30 leads from the room to column 0, so the first edge cell reported is
    // 0,30.
    for (int c = 0; c < 20; ++c) open.set(c, 30, 2);
    Level stray = good;
    // This marker comes after the one at 30,20 in row order, so it counts as the second.
    stray.set(50, 30, 0);
    writeTextFile(dir / "good.txt", levelText(good));
    writeBinaryFile(dir / "open.bmp", levelBitmap(open));
    writeBinaryFile(dir / "stray.bmp", levelBitmap(stray));
    writeTextFile(dir / "broken.txt", "rows\n###\n");
    const std::string d = dir.string() + "/";
    const struct {
        std::string arguments;
        int exitCode;
        // An empty string is found in any output, so those cases test the exit code alone.
        const char* output;
    } cases[] = {
        {"--help", 0, "Subcommands"},
        {"", 2, "subcommand"},
        {"check " + d + "good.txt", 0, "0 error(s), 0 warning(s)"},
        {"check " + d + "open.bmp", 1, "cell 0,30: error: players reach the map's edge"},
        {"check " + d + "stray.bmp", 0, "cell 50,30: warning: a second start marker"},
        {"check --strict " + d + "stray.bmp", 1, "1 warning(s)"},
        {"check " + d + "broken.txt", 2, "broken.txt:2: row 0 is 3 characters long"},
        {"check " + d + "missing.bmp", 2, "missing.bmp"},
        {"to-text " + d + "open.bmp -o " + d + "open.txt", 0, ""},
        {"to-bmp " + d + "open.txt -o " + d + "open2.bmp", 0, ""},
        {"render --data " + d + " --level " + d + "good.txt -o " + d + "x.png", 2, "dovu.fmp"},
    };
    // The order of the cases matters: to-text writes the open.txt that to-bmp then reads.
    for (const auto& c : cases) {
        const ToolRun run = tools(c.arguments);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.arguments << "\n" << run.output;
        EXPECT_NE(run.output.find(c.output), std::string::npos) << c.arguments << "\n"
                                                                << run.output;
    }
    // The way from bitmap to text and back must lose nothing, down to the last byte.
    EXPECT_EQ(fixtures::readFile(dir / "open2.bmp"), fixtures::readFile(dir / "open.bmp"));
}

}  // namespace
