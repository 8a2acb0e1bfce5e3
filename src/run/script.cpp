// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "run/script.h"

#include <cctype>
#include <charconv>
#include <cstdio>

#include "run/keys.h"
#include "run/read_file.h"

namespace {

// Parses an input script into a flat list of timed events, each a keyboard byte or a mouse button
// word, and formats such events as text again. parseScript takes lines from nextLine, cuts
// comments, splits the rest with words and checks it; key names go through keyByName to
// appendKeyBytes. It stops at the first bad line, leaving the events of earlier lines in the list.
// formatEvent gives lines parseScript accepts, with key presses as plain byte events.
std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// A number in decimal, or in hexadecimal after 0x; digits only, so neither
// "-0" nor "0x-0" nor "+1" passes for a number.
template <typename Number>
bool parseNumber(std::string_view text, Number& value) {
    // Digits are decimal unless 0x comes first, so 010 is ten. A bare 0x keeps its prefix here and
    // fails below, as parsing stops at the x.
    int base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
        base = 16;
    }
    if (text.empty() || text[0] == '-' || text[0] == '+') return false;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    // Both parts matter: 12a parses as 12 but stops early, and a number too big for the type sets
    // ec. value may have been written even when this is false.
    return ec == std::errc() && end == text.data() + text.size();
}

std::vector<std::string_view> words(std::string_view line) {
    std::vector<std::string_view> out;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i])) != 0) ++i;
        std::size_t j = i;
        while (j < line.size() && std::isspace(static_cast<unsigned char>(line[j])) == 0) ++j;
        if (j > i) out.push_back(line.substr(i, j - i));
        i = j;
    }
    return out;
}

// The next line and what follows it. A line ends at LF, CR LF or a lone CR,
// so files from any system read the same.
std::string_view nextLine(std::string_view& text) {
    const std::size_t end = text.find_first_of("\r\n");
    const std::string_view line = text.substr(0, end);
    if (end == std::string_view::npos) {
        text = {};
    } else {
        // With a, CR, LF, b the pair is dropped as one, leaving b. Taking CR and LF apart would
        // add an empty line and shift the line numbers in errors.
        const bool crlf = text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n';
        text.remove_prefix(end + (crlf ? 2 : 1));
    }
    return line;
}

}  // namespace

std::optional<KeyCode> keyByName(std::string_view name) {
    const std::string key = lower(name);
    if (const KeyInfo* named = keyByScriptName(key)) return KeyCode{named->make, named->extended};
    std::int64_t value = 0;
    // Reached when no key has this name. A raw code needs its 0x, so 30 is not taken for one, and
    // codes above 0x7F are left to the byte event.
    if (key.size() > 2 && key.starts_with("0x") && parseNumber(key, value) && value >= 1 &&
        value <= 0x7F)
        return KeyCode{static_cast<std::uint8_t>(value), false};
    return std::nullopt;
}

void appendKeyBytes(KeyCode key, bool press, std::uint64_t frame, std::vector<ScriptEvent>& out) {
    // The prefix goes in first and on the same frame, so an extended key yields two events per
    // press or release.
    if (key.extended) out.push_back({frame, false, KEY_EXTENDED_PREFIX});
    out.push_back(
        {frame, false, static_cast<std::uint16_t>(press ? key.make : key.make | KEY_BREAK_BIT)});
}

bool parseScript(std::string_view text, std::vector<ScriptEvent>& events, ScriptError& error) {
    // The lowest frame allowed. Equal frames pass the check below, and their events keep the order
    // of the script.
    std::uint64_t lastFrame = 1;
    int lineNumber = 0;
    // A UTF-8 byte-order mark, as some editors write, is no part of the text.
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    while (!text.empty()) {
        // Blank and comment lines count too, so that the number matches what an editor shows.
        ++lineNumber;
        std::string_view line = nextLine(text);
        if (const std::size_t hash = line.find('#'); hash != std::string_view::npos)
            line = line.substr(0, hash);
        const auto parts = words(line);
        if (parts.empty()) continue;
        auto fail = [&](std::string message) {
            error = ScriptError{lineNumber, std::move(message)};
            return false;
        };
        std::uint64_t frame = 0;
        if (!parseNumber(parts[0], frame) || frame < 1)
            return fail("expected a frame number of 1 or more, found '" + fileExcerpt(parts[0]) +
                        "'");
        if (frame < lastFrame)
            return fail("frame " + std::to_string(frame) + " comes after frame " +
                        std::to_string(lastFrame) + "; frames never decrease");
        lastFrame = frame;
        if (parts.size() != 3)
            return fail(
                "expected 'FRAME press KEY', 'FRAME release KEY', 'FRAME byte 0xNN' or "
                "'FRAME mouse N'");
        const std::string event = lower(parts[1]);
        if (event == "press" || event == "release") {
            const auto key = keyByName(parts[2]);
            if (!key) return fail("unknown key '" + fileExcerpt(parts[2]) + "'");
            appendKeyBytes(*key, event == "press", frame, events);
        } else if (event == "byte") {
            // Wider than the event's 16 bits, so that 256 is seen and refused instead of being cut
            // to fit.
            std::int64_t value = 0;
            if (!parseNumber(parts[2], value) || value < 0 || value > 0xFF)
                return fail("expected a byte 0x00..0xFF, found '" + fileExcerpt(parts[2]) + "'");
            events.push_back({frame, false, static_cast<std::uint16_t>(value)});
        } else if (event == "mouse") {
            std::int64_t value = 0;
            if (!parseNumber(parts[2], value) || value < 0 || value > 0xFFFF)
                return fail("expected a button word 0..65535, found '" + fileExcerpt(parts[2]) +
                            "'");
            events.push_back({frame, true, static_cast<std::uint16_t>(value)});
        } else {
            return fail("unknown event '" + fileExcerpt(parts[1]) +
                        "' (press, release, byte or mouse)");
        }
    }
    return true;
}

std::string formatEvent(const ScriptEvent& event) {
    // Room for the longest line: 20 digits of frame, 7 characters for the word mouse and its
    // spaces, 5 digits and the final null make 33.
    char line[48];
    if (event.mouse)
        std::snprintf(line, sizeof line, "%llu mouse %u",
                      static_cast<unsigned long long>(event.frame),
                      static_cast<unsigned>(event.value));
    else
        std::snprintf(line, sizeof line, "%llu byte 0x%02X",
                      static_cast<unsigned long long>(event.frame),
                      static_cast<unsigned>(event.value));
    return line;
}
