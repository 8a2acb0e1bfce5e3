// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

// Reading the project's hand-written data sources: one line at a time, with
// the file name and line number kept for every message.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

// A problem with a tool's input, said so that the author can fix it: the
// message names the file and line where one is known.
class ToolError : public std::runtime_error {
   public:
    using std::runtime_error::runtime_error;
};

struct SourceLine {
    int number;        // 1-based
    std::string text;  // without the line end (LF or CR LF)
};

struct SourceText {
    std::string name;  // as shown in messages
    std::vector<SourceLine> lines;
};

SourceText readSourceText(const std::filesystem::path& path);
SourceText sourceFromString(const std::string& name, const std::string& text);

// "NAME:LINE: MESSAGE"
[[noreturn]] void failAt(const SourceText& source, int line, const std::string& message);

// The words of a line, split at spaces and tabs; a `#` at the start of a
// word starts a comment that runs to the end of the line.
std::vector<std::string> wordsOf(const std::string& text);

// A whole decimal number within [low, high], or a ToolError naming `what`.
int parseNumber(const SourceText& source, int line, const std::string& word, int low, int high,
                const std::string& what);

std::vector<unsigned char> readBinaryFile(const std::filesystem::path& path);
void writeBinaryFile(const std::filesystem::path& path, const std::vector<unsigned char>& bytes);
void writeTextFile(const std::filesystem::path& path, const std::string& text);
