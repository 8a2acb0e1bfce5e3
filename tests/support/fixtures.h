// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

// What the tests share beyond the data files: a directory of their own, and
// a way to run dovu.
#pragma once

#include <filesystem>
#include <string>

#include "testkit/data_files.h"

namespace fixtures {

// A fresh, empty directory for one test, named after the test and the
// process (so two checkouts testing at once never share one). The process
// that made them removes them all when it ends, unless a test failed.
std::filesystem::path freshDirectory(const std::string& name);

struct CommandRun {
    int exitCode;  // -1 when the command did not exit normally
    std::string output;
};

// How many file descriptors this process holds open now.
int openDescriptorCount();

// Runs a shell command and collects its standard output.
CommandRun runCommand(const std::string& command);

struct DovuRun {
    int exitCode;
    std::string out;
    std::string err;
};

// Runs the dovu binary with `arguments` (already quoted for the shell).
DovuRun runDovu(const std::string& arguments);

// The exit code of a run that the time limit below ended (128 + SIGKILL,
// which no run of dovu gives of itself).
constexpr int RUN_KILLED = 137;

// As runDovu, but a run still going after `seconds` is killed, so a run
// that would wait for ever ends the test instead of hanging it.
DovuRun runDovu(const std::string& arguments, int seconds);

}  // namespace fixtures
