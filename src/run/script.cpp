#include "run/script.h"

#include <cctype>
#include <charconv>
#include <cstdio>

namespace {

struct NamedKey {
    std::string_view name;
    KeyCode code;
};

// Set-1 make codes of a PC/AT keyboard, by key position.
constexpr NamedKey NAMED_KEYS[] = {
    {"esc", {0x01, false}},    {"1", {0x02, false}},         {"2", {0x03, false}},
    {"3", {0x04, false}},      {"4", {0x05, false}},         {"5", {0x06, false}},
    {"6", {0x07, false}},      {"7", {0x08, false}},         {"8", {0x09, false}},
    {"9", {0x0A, false}},      {"0", {0x0B, false}},         {"minus", {0x0C, false}},
    {"equals", {0x0D, false}}, {"backspace", {0x0E, false}}, {"tab", {0x0F, false}},
    {"q", {0x10, false}},      {"w", {0x11, false}},         {"e", {0x12, false}},
    {"r", {0x13, false}},      {"t", {0x14, false}},         {"y", {0x15, false}},
    {"u", {0x16, false}},      {"i", {0x17, false}},         {"o", {0x18, false}},
    {"p", {0x19, false}},      {"enter", {0x1C, false}},     {"lctrl", {0x1D, false}},
    {"a", {0x1E, false}},      {"s", {0x1F, false}},         {"d", {0x20, false}},
    {"f", {0x21, false}},      {"g", {0x22, false}},         {"h", {0x23, false}},
    {"j", {0x24, false}},      {"k", {0x25, false}},         {"l", {0x26, false}},
    {"lshift", {0x2A, false}}, {"z", {0x2C, false}},         {"x", {0x2D, false}},
    {"c", {0x2E, false}},      {"v", {0x2F, false}},         {"b", {0x30, false}},
    {"n", {0x31, false}},      {"m", {0x32, false}},         {"rshift", {0x36, false}},
    {"lalt", {0x38, false}},   {"space", {0x39, false}},     {"capslock", {0x3A, false}},
    {"kp7", {0x47, false}},    {"kp8", {0x48, false}},       {"kp9", {0x49, false}},
    {"kp4", {0x4B, false}},    {"kp5", {0x4C, false}},       {"kp6", {0x4D, false}},
    {"kp1", {0x4F, false}},    {"kp2", {0x50, false}},       {"kp3", {0x51, false}},
    {"kp0", {0x52, false}},    {"kpdel", {0x53, false}},     {"up", {0x48, true}},
    {"down", {0x50, true}},    {"left", {0x4B, true}},       {"right", {0x4D, true}},
    {"del", {0x53, true}},     {"home", {0x47, true}},       {"end", {0x4F, true}},
    {"insert", {0x52, true}},
};

std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// A number in decimal, or in hexadecimal after 0x; digits only, so neither
// "-0" nor "0x-0" nor "+1" passes for a number.
bool parseNumber(std::string_view text, std::int64_t& value) {
    int base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
        base = 16;
    }
    if (text.empty() || text[0] == '-' || text[0] == '+') return false;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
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

// A token as an error message shows it: at most 24 bytes, anything that is
// not printable ASCII as \xNN, so no control byte reaches the terminal.
std::string excerpt(std::string_view token) {
    constexpr std::size_t LONGEST = 24;
    std::string out;
    for (std::size_t i = 0; i < token.size() && i < LONGEST; ++i) {
        const auto c = static_cast<unsigned char>(token[i]);
        if (c >= 0x20 && c < 0x7F && c != '\\') {
            out += static_cast<char>(c);
        } else {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
            out += escaped;
        }
    }
    if (token.size() > LONGEST) out += "...";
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
        const bool crlf = text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n';
        text.remove_prefix(end + (crlf ? 2 : 1));
    }
    return line;
}

}  // namespace

std::optional<KeyCode> keyByName(std::string_view name) {
    const std::string key = lower(name);
    for (const NamedKey& named : NAMED_KEYS) {
        if (named.name == key) return named.code;
    }
    std::int64_t value = 0;
    if (key.size() > 2 && key.starts_with("0x") && parseNumber(key, value) && value >= 1 &&
        value <= 0x7F)
        return KeyCode{static_cast<std::uint8_t>(value), false};
    return std::nullopt;
}

void appendKeyBytes(KeyCode key, bool press, std::int64_t frame, std::vector<ScriptEvent>& out) {
    if (key.extended) out.push_back({frame, false, 0xE0});
    out.push_back({frame, false, static_cast<std::uint16_t>(press ? key.make : key.make | 0x80)});
}

bool parseScript(std::string_view text, std::vector<ScriptEvent>& events, ScriptError& error) {
    std::int64_t lastFrame = 1;
    int lineNumber = 0;
    // A UTF-8 byte-order mark, as some editors write, is no part of the text.
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    while (!text.empty()) {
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
        std::int64_t frame = 0;
        if (!parseNumber(parts[0], frame) || frame < 1)
            return fail("expected a frame number of 1 or more, found '" + excerpt(parts[0]) + "'");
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
            if (!key) return fail("unknown key '" + excerpt(parts[2]) + "'");
            appendKeyBytes(*key, event == "press", frame, events);
        } else if (event == "byte") {
            std::int64_t value = 0;
            if (!parseNumber(parts[2], value) || value < 0 || value > 0xFF)
                return fail("expected a byte 0x00..0xFF, found '" + excerpt(parts[2]) + "'");
            events.push_back({frame, false, static_cast<std::uint16_t>(value)});
        } else if (event == "mouse") {
            std::int64_t value = 0;
            if (!parseNumber(parts[2], value) || value < 0 || value > 0xFFFF)
                return fail("expected a button word 0..65535, found '" + excerpt(parts[2]) + "'");
            events.push_back({frame, true, static_cast<std::uint16_t>(value)});
        } else {
            return fail("unknown event '" + excerpt(parts[1]) +
                        "' (press, release, byte or mouse)");
        }
    }
    return true;
}

std::string formatEvent(const ScriptEvent& event) {
    char line[48];
    if (event.mouse)
        std::snprintf(line, sizeof line, "%lld mouse %u", static_cast<long long>(event.frame),
                      static_cast<unsigned>(event.value));
    else
        std::snprintf(line, sizeof line, "%lld byte 0x%02X", static_cast<long long>(event.frame),
                      static_cast<unsigned>(event.value));
    return line;
}
