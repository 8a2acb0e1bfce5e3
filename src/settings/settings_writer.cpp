// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later
#include "settings/settings_writer.h"

#include <toml++/toml.h>
#include <unistd.h>

#include <fstream>
#include <optional>
#include <sstream>
#include <system_error>

#include "run/read_file.h"
#include "settings/config.h"

namespace {

// One line of the file: what is on it, and its end as it was ("\n",
// "\r\n", or nothing on a last line without one).
struct Line {
    std::string body;
    std::string end;
};

// Body and end together hold every byte of the text, so joined gives back exactly what came in.
// "a\r\nb" becomes {"a", "\r\n"} and {"b", ""}; a text that ends in a newline gets no empty line
// after it.
std::vector<Line> splitLines(std::string_view text) {
    std::vector<Line> lines;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t newline = text.find('\n', at);
        std::string_view line = text.substr(
            at, newline == std::string_view::npos ? std::string_view::npos : newline - at);
        std::string end = newline == std::string_view::npos ? "" : "\n";
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
            end = "\r" + end;
        }
        lines.push_back({std::string(line), end});
        at = newline == std::string_view::npos ? text.size() : newline + 1;
    }
    return lines;
}

bool blank(char c) { return c == ' ' || c == '\t'; }

// Gives the size of `s` when only blanks are left, so callers check the bound before they index.
std::size_t skipBlanks(std::string_view s, std::size_t at) {
    while (at < s.size() && blank(s[at])) ++at;
    return at;
}

// The table a header line opens ("" for none); "[[" array tables are
// given a name no setting has.
std::optional<std::string> tableOpened(std::string_view body) {
    const std::size_t at = skipBlanks(body, 0);
    if (at >= body.size() || body[at] != '[') return std::nullopt;
    // Entries under an array table must not be taken for those of the table before it, so the
    // header still has to change the current table.
    if (body.compare(at, 2, "[[") == 0) return std::string("[[");
    const std::size_t close = body.find(']', at);
    if (close == std::string_view::npos) return std::nullopt;
    std::size_t from = skipBlanks(body, at + 1);
    std::size_t to = close;
    while (to > from && blank(body[to - 1])) --to;
    // Blanks inside the brackets are dropped: "[ video ] # x" gives "video". Quotes are kept, so a
    // quoted header does not match a bare table name.
    return std::string(body.substr(from, to - from));
}

// Where the value of `key = value` starts on the line, when the line is
// that entry (bare or quoted key); npos otherwise.
std::size_t valueOf(std::string_view body, std::size_t at, std::string_view key) {
    at = skipBlanks(body, at);
    if (body.compare(at, key.size(), key) == 0)
        at += key.size();
    else if (body.compare(at, key.size() + 2, "\"" + std::string(key) + "\"") == 0)
        at += key.size() + 2;
    else
        return std::string_view::npos;
    at = skipBlanks(body, at);
    // The compare above matches a mere prefix too: looking for "width", it accepts "widthMax = 1".
    // Demanding '=' next turns that away, and a dotted key as well.
    if (at >= body.size() || body[at] != '=') return std::string_view::npos;
    return skipBlanks(body, at + 1);
}

// Where a one-line value starting at `at` ends; npos for a value this
// editor leaves alone (spanning lines, an array or inline table).
std::size_t valueEnd(std::string_view body, std::size_t at) {
    if (at >= body.size()) return std::string_view::npos;
    const char first = body[at];
    if (first == '[' || first == '{') return std::string_view::npos;
    if (first == '"' || first == '\'') {
        // Three quotes open a string that may span lines. An empty string has only two and goes
        // through the loop below.
        if (body.compare(at, 3, std::string(3, first)) == 0) return std::string_view::npos;
        for (std::size_t i = at + 1; i < body.size(); ++i) {
            // A backslash escapes the next character in double quotes only, so \" does not end the
            // value; in single quotes it is an ordinary character.
            if (first == '"' && body[i] == '\\') {
                ++i;
                continue;
            }
            if (body[i] == first) return i + 1;
        }
        return std::string_view::npos;
    }
    // A bare value runs to the comment or the end of the line, less the blanks before it. In
    // "width = 640  # w" the value starts at 8 and ends at 11, so the two blanks and the comment
    // survive the edit.
    std::size_t end = body.find('#', at);
    if (end == std::string_view::npos) end = body.size();
    while (end > at && blank(body[end - 1])) --end;
    return end;
}

// The entry as the reader reads it, in TOML's own spelling, to compare.
std::optional<std::string> readBack(std::string_view text, const SettingChange& change) {
    // The whole text is parsed, so an edit that breaks the file anywhere, such as a key given
    // twice, yields nothing, just as a missing entry does.
    try {
        const toml::table root = toml::parse(text);
        const toml::node* node = root[change.table][change.key].node();
        if (node == nullptr) return std::nullopt;
        std::ostringstream out;
        out << toml::toml_formatter(*node);
        return out.str();
    } catch (const toml::parse_error&) {
        return std::nullopt;
    }
}

std::string joined(const std::vector<Line>& lines) {
    std::string text;
    for (const Line& line : lines) text += line.body + line.end;
    return text;
}

// The first line end found serves for added lines, so a file with "\r\n" keeps to it; a text
// without any gets "\n".
std::string lineEndOf(const std::vector<Line>& lines) {
    for (const Line& line : lines)
        if (!line.end.empty()) return line.end;
    return "\n";
}

}  // namespace

std::string tomlString(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

// Works on a copy split into lines. One pass replaces the value where the entry stands, or else
// remembers where a new one belongs; `text` is assigned only once the result has been read back.
bool applySettingChange(std::string& text, const SettingChange& change) {
    std::vector<Line> lines = splitLines(text);
    std::string table;
    bool tableSeen = false;
    std::optional<std::size_t> lastOfTable;     // the header or its last entry
    std::optional<std::size_t> commentedEntry;  // "# key = ..." in the table
    bool edited = false;
    for (std::size_t i = 0; i < lines.size() && !edited; ++i) {
        std::string& body = lines[i].body;
        if (const auto opened = tableOpened(body)) {
            table = *opened;
            if (table == change.table) {
                tableSeen = true;
                lastOfTable = i;
            }
            continue;
        }
        if (table != change.table) continue;
        const std::size_t start = skipBlanks(body, 0);
        if (start >= body.size()) continue;
        if (body[start] == '#') {
            // Only the first commented default counts, and an active entry further down still
            // wins, since the scan goes on.
            if (!commentedEntry && valueOf(body, start + 1, change.key) != std::string_view::npos)
                commentedEntry = i;
            continue;
        }
        // Blank lines and comments do not move this mark, so a new entry lands next to the table's
        // last one, not below remarks that may introduce the next table.
        lastOfTable = i;
        const std::size_t value = valueOf(body, 0, change.key);
        if (value == std::string_view::npos) continue;
        const std::size_t end = valueEnd(body, value);
        if (end == std::string_view::npos) return false;
        body = body.substr(0, value) + change.value + body.substr(end);
        edited = true;
    }
    if (!edited) {
        const std::string end = lineEndOf(lines);
        const Line entry{change.key + " = " + change.value, end};
        if (tableSeen) {
            // lastOfTable is set whenever tableSeen is, at the header itself, so even a table
            // without entries has a place.
            const std::size_t after = commentedEntry.value_or(*lastOfTable);
            lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(after) + 1, entry);
        } else {
            // Without a line end here, the new header would be glued to the file's last line.
            if (!lines.empty() && lines.back().end.empty()) lines.back().end = end;
            if (!lines.empty() && !lines.back().body.empty()) lines.push_back({"", end});
            lines.push_back({"[" + change.table + "]", end});
            lines.push_back(entry);
        }
    }
    std::string editedText = joined(lines);
    // What the next start will read is what was asked for, or nothing is
    // changed.
    const auto wanted =
        readBack("[" + change.table + "]\n" + change.key + " = " + change.value + "\n", change);
    // The change is parsed alone and again within the edited text, and both must print the same. A
    // malformed value fails the first reading; a table written in another form, and so added a
    // second time, fails this one.
    const auto got = readBack(editedText, change);
    if (!wanted || !got || *got != *wanted) return false;
    text = std::move(editedText);
    return true;
}

bool writeSettingChanges(const std::filesystem::path& path,
                         const std::vector<SettingChange>& changes, std::string& why) {
    std::error_code error;
    // A settings file kept elsewhere and linked to is changed where it is.
    const bool linked = std::filesystem::is_symlink(path, error);
    // What the look for a link reported must not be taken for a failure to resolve it, which is
    // what `error` is tested for below.
    error.clear();
    // Renaming over the link itself would replace it with a plain file and leave the one it points
    // to unchanged.
    const std::filesystem::path target = linked ? std::filesystem::canonical(path, error) : path;
    if (error) {
        why = path.string() + ": " + error.message();
        return false;
    }
    std::string text;
    const FileRead file = readSmallFile(target.string(), MAX_SETTINGS_BYTES, "a settings file");
    if (file.ok)
        text.assign(reinterpret_cast<const char*>(file.bytes.data()), file.bytes.size());
    else if (file.missing)
        text = defaultConfigText();
    else {
        why = target.string() + ": " + file.why;
        return false;
    }
    // Checked before any edit, so a file that was already broken is reported by its line rather
    // than blamed on the first change.
    try {
        (void)toml::parse(text);
    } catch (const toml::parse_error& bad) {
        why = target.string() + ":" + std::to_string(bad.source().begin.line) +
              " is not TOML the menu can edit; it is left as it is";
        return false;
    }
    // The changes build on each other in `text`, and nothing is on disk yet, so one refusal drops
    // them all.
    for (const SettingChange& change : changes)
        if (!applySettingChange(text, change)) {
            why = target.string() + ": [" + change.table + "] " + change.key +
                  " is written in a form the menu cannot edit; it is left as it is";
            return false;
        }
    std::filesystem::create_directories(target.parent_path(), error);
    // In the same folder, because a rename cannot cross file systems; the process id keeps two
    // running copies from sharing a name.
    const std::filesystem::path temporary =
        target.string() + ".tmp-" + std::to_string(static_cast<long>(getpid()));
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << text;
        out.close();
        // Checked after close, which flushes; a short file must never be renamed over the good
        // one.
        if (!out) {
            std::filesystem::remove(temporary, error);
            why = "cannot write " + target.string();
            return false;
        }
    }
    // The player's own permissions on the file stay as they were.
    if (file.ok) {
        const auto kept = std::filesystem::status(target, error).permissions();
        if (!error) std::filesystem::permissions(temporary, kept, error);
    }
    // The target changes only here, in one step. `error` is set anew, so failing to carry over the
    // permissions does not fail the save.
    std::filesystem::rename(temporary, target, error);
    if (error) {
        std::filesystem::remove(temporary, error);
        why = "cannot write " + target.string();
        return false;
    }
    return true;
}
