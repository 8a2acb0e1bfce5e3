// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "support/fixtures.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <vector>

namespace fixtures {

namespace {

std::vector<std::filesystem::path> madeDirectories;
pid_t owner = 0;

// Children that a test forks end through exit too: only the process that
// made the directories takes them away, and only after a clean run.
void removeMadeDirectories() {
    if (::getpid() != owner || !::testing::UnitTest::GetInstance()->Passed()) return;
    std::error_code ignored;
    for (const auto& dir : madeDirectories) std::filesystem::remove_all(dir, ignored);
}

}  // namespace

std::filesystem::path freshDirectory(const std::string& name) {
    if (owner == 0) {
        owner = ::getpid();
        std::atexit(removeMadeDirectories);
    }
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string unique = name;
    if (info != nullptr) unique += std::string("-") + info->test_suite_name() + "-" + info->name();
    unique += "-" + std::to_string(::getpid());
    for (char& c : unique) {
        if (c == '/') c = '_';
    }
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / "dovu-tests" / unique;
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    madeDirectories.push_back(dir);
    return dir;
}

int openDescriptorCount() {
    // The listing's own descriptor is counted each time alike.
    int count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++count;
    return count;
}

CommandRun runCommand(const std::string& command) {
    std::FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return {-1, {}};
    std::string out;
    char buffer[4096];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, got);
    const int status = ::pclose(pipe);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

DovuRun runDovu(const std::string& arguments) { return runDovu(arguments, 0); }

DovuRun runDovu(const std::string& arguments, int seconds) {
    static int runs = 0;
    const std::filesystem::path err =
        std::filesystem::temp_directory_path() / "dovu-tests" /
        ("stderr-" + std::to_string(::getpid()) + "-" + std::to_string(++runs) + ".txt");
    std::filesystem::create_directories(err.parent_path());
    // SIGKILL: a run blocked in a system call may never see a gentler one.
    const std::string limit =
        seconds > 0 ? "timeout -s KILL " + std::to_string(seconds) + " " : std::string();
    const std::string command =
        limit + std::string(DOVU_BINARY) + " " + arguments + " 2>" + err.string() + " </dev/null";
    const CommandRun command_run = runCommand(command);
    DovuRun run{command_run.exitCode, command_run.output, readText(err)};
    std::filesystem::remove(err);
    return run;
}

}  // namespace fixtures
