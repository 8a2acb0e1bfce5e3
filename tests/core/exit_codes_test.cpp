// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

// The exit codes are part of dovu's interface: scripts and the players'
// launchers tell the outcomes apart by number. Each named code is held to
// the number README's exit-code table gives it, and that row must say what
// the code is for.
#include "core/exit_codes.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>

#include "run/session.h"
#include "support/fixtures.h"

namespace {

// README's "Exit codes" table: the code column to the meaning column.
std::map<std::string, std::string> documentedCodes() {
    const std::string readme =
        fixtures::readText(std::filesystem::path(DOVU_TESTS_DIR) / ".." / "README.md");
    std::map<std::string, std::string> rows;
    const std::size_t start = readme.find("## Exit codes");
    if (start == std::string::npos) return rows;
    std::istringstream lines(readme.substr(start));
    std::string line;
    std::getline(lines, line);  // the heading
    bool inTable = false;
    while (std::getline(lines, line)) {
        if (line.rfind("|", 0) != 0) {
            if (inTable) break;
            continue;
        }
        inTable = true;
        if (line.rfind("|-", 0) == 0 || line.rfind("| code ", 0) == 0) continue;
        const std::size_t bar = line.find(" | ", 2);
        if (bar == std::string::npos) continue;
        rows[line.substr(2, bar - 2)] = line.substr(bar + 3);
    }
    return rows;
}

TEST(ExitCodes, EachNamedCodeHasItsDocumentedNumber) {
    const std::map<std::string, std::string> rows = documentedCodes();
    ASSERT_FALSE(rows.empty()) << "README.md has no exit-code table";
    const struct Case {
        const char* name;
        int code;
        int documented;
        const char* row;      // the table's code column; nullptr: not in the table
        const char* meaning;  // words the row's meaning holds
    } cases[] = {
        {"EXIT_NORMAL", EXIT_NORMAL, 0, "0", "left mouse button"},
        {"EXIT_CAMERA_RANGE", EXIT_CAMERA_RANGE, 1, "1", "allowed range"},
        {"ERROR_FILE_NOT_FOUND", ERROR_FILE_NOT_FOUND, 2, "2, 3, 5, ...", "2: not found"},
        {"ERROR_READ_PAST_END", ERROR_READ_PAST_END, 100, "100", "too short"},
        // The original's stack check; the port's game never recurses.
        {"ERROR_STACK_OVERFLOW", ERROR_STACK_OVERFLOW, 202, nullptr, nullptr},
        {"ERROR_HEAP_EXHAUSTED", ERROR_HEAP_EXHAUSTED, 203, "203", "out of memory"},
        {"EXIT_USAGE", EXIT_USAGE, 64, "64", "bad command line or input script"},
        {"EXIT_BAD_LEVEL", EXIT_BAD_LEVEL, 65, "65", "no start marker"},
        {"EXIT_NO_DISPLAY", EXIT_NO_DISPLAY, 69, "69", "no window"},
        {"EXIT_OUTPUT_FAILED", EXIT_OUTPUT_FAILED, 73, "73", "could not be written"},
        {"EXIT_SAVE_REFUSED", EXIT_SAVE_REFUSED, 74, "74", "saved game"},
        {"EXIT_PEER_LOST", EXIT_PEER_LOST, 75, "75", "other side was lost"},
        {"EXIT_NET_MISMATCH", EXIT_NET_MISMATCH, 76, "76", "do not match"},
        {"exitCodeForSignal(SIGINT)", exitCodeForSignal(SIGINT), 130, "128 + N", "SIGINT 130"},
        {"exitCodeForSignal(SIGTERM)", exitCodeForSignal(SIGTERM), 143, "128 + N", "SIGTERM 143"},
        {"exitCodeForSignal(SIGHUP)", exitCodeForSignal(SIGHUP), 129, "128 + N", "SIGHUP 129"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.code, c.documented) << c.name;
        if (c.row == nullptr) continue;
        const auto row = rows.find(c.row);
        ASSERT_NE(row, rows.end()) << c.name << ": README has no row \"" << c.row << "\"";
        EXPECT_NE(row->second.find(c.meaning), std::string::npos)
            << c.name << ": README's row " << c.row << " says \"" << row->second << "\"";
    }
    // Every row of the table is one of the codes above.
    for (const auto& [code, meaning] : rows) {
        bool named = false;
        for (const Case& c : cases) named = named || (c.row != nullptr && code == c.row);
        EXPECT_TRUE(named) << "README's exit code " << code << " (" << meaning
                           << ") has no name in core/exit_codes.h";
    }
}

// The codes a script can see must stay apart from one another.
TEST(ExitCodes, NoTwoNamedCodesShareANumber) {
    const int codes[] = {EXIT_NORMAL,         EXIT_CAMERA_RANGE,    ERROR_FILE_NOT_FOUND,
                         ERROR_READ_PAST_END, ERROR_STACK_OVERFLOW, ERROR_HEAP_EXHAUSTED,
                         EXIT_USAGE,          EXIT_BAD_LEVEL,       EXIT_NO_DISPLAY,
                         EXIT_OUTPUT_FAILED,  EXIT_SAVE_REFUSED,    EXIT_PEER_LOST,
                         EXIT_NET_MISMATCH};
    for (std::size_t i = 0; i < std::size(codes); ++i)
        for (std::size_t k = i + 1; k < std::size(codes); ++k) EXPECT_NE(codes[i], codes[k]);
}

}  // namespace
