// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "dovu_tools/source_text.h"

#include <fstream>
#include <sstream>

// A last line without a line end still counts, and a closing line end adds no empty line:
// "a\r\nb\n" gives 1 "a" and 2 "b". Empty text gives no lines.
SourceText sourceFromString(const std::string& name, const std::string& text) {
    SourceText source{name, {}};
    std::istringstream in(text);
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        source.lines.push_back(SourceLine{++number, line});
    }
    return source;
}

SourceText readSourceText(const std::filesystem::path& path) {
    // Binary mode lets CR LF through unchanged on Windows too; sourceFromString then strips the
    // CR.
    std::ifstream in(path, std::ios::binary);
    if (!in) throw ToolError(path.string() + ": cannot be opened for reading");
    std::stringstream text;
    text << in.rdbuf();
    return sourceFromString(path.string(), text.str());
}

void failAt(const SourceText& source, int line, const std::string& message) {
    throw ToolError(source.name + ":" + std::to_string(line) + ": " + message);
}

std::vector<std::string> wordsOf(const std::string& text) {
    std::vector<std::string> words;
    std::string word;
    // Runs one step past the end, where a made-up space pushes the last word.
    for (std::size_t i = 0; i <= text.size(); ++i) {
        const char c = i < text.size() ? text[i] : ' ';
        if (c == ' ' || c == '\t') {
            if (!word.empty()) words.push_back(word);
            word.clear();
            continue;
        }
        // Only a `#` with no word begun ends the line: "a#b #c" gives the single word "a#b".
        if (c == '#' && word.empty()) break;
        word += c;
    }
    return words;
}

int parseNumber(const SourceText& source, int line, const std::string& word, int low, int high,
                const std::string& what) {
    std::size_t used = 0;
    long value = 0;
    try {
        value = std::stol(word, &used, 10);
    } catch (const std::exception&) {
        used = 0;
    }
    // stol stops at the first character that does not fit, so "12x" leaves `used` at 2 of 3 and
    // fails. The empty word needs its own test, because `used` and the size are then both 0.
    if (used != word.size() || word.empty())
        failAt(source, line, what + " must be a whole number, not '" + word + "'");
    // Tested as a long, before the cast to int could change the value.
    if (value < low || value > high)
        failAt(source, line,
               what + " must lie in " + std::to_string(low) + ".." + std::to_string(high) +
                   ", not " + word);
    return static_cast<int>(value);
}

std::vector<unsigned char> readBinaryFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw ToolError(path.string() + ": cannot be opened for reading");
    // istreambuf_iterator reads raw bytes and, unlike istream_iterator, skips no whitespace.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeBinaryFile(const std::filesystem::path& path, const std::vector<unsigned char>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    if (!out) throw ToolError(path.string() + ": cannot be written");
}

void writeTextFile(const std::filesystem::path& path, const std::string& text) {
    // Binary mode keeps '\n' a single LF on Windows.
    std::ofstream out(path, std::ios::binary);
    out << text;
    if (!out) throw ToolError(path.string() + ": cannot be written");
}
