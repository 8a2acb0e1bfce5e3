// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later
#include "run/net/match_archive.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <regex>
#include <system_error>

#include "run/output_file.h"
#include "run/script.h"

namespace {

// Two digits a byte, high half first, so 0x0a becomes "0a" and the text is twice `size` long.
std::string hex(const std::uint8_t* bytes, std::size_t size) {
    static constexpr char DIGITS[] = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < size; ++i) {
        out += DIGITS[bytes[i] >> 4];
        out += DIGITS[bytes[i] & 15];
    }
    return out;
}

// gmtime_r fails on a year a tm cannot hold, and strftime returns 0 when the text and its
// terminator do not fit the 40 bytes; either way the result is "unknown", not an unset buffer.
std::string formatDate(std::time_t date, const char* format) {
    std::tm utc{};
    if (gmtime_r(&date, &utc) == nullptr) return "unknown";
    char text[40];
    return std::strftime(text, sizeof text, format, &utc) > 0 ? text : "unknown";
}

}  // namespace

void MatchArchive::confirmed(std::uint32_t frame, const std::uint8_t* bytes, std::size_t count,
                             bool leftButton) {
    for (std::size_t i = 0; i < count; ++i) events_.push_back({frame, bytes[i], false});
    if (leftButton) events_.push_back({frame, 1, true});
    // Moves on for frames without input too, so it can lie beyond the last event's frame.
    last_ = frame;
}

std::string MatchArchive::scriptText(const std::string& ended, std::uint32_t upTo) const {
    // `upTo` may lie past what is confirmed: with 250 confirmed, 300 gives 250 and 100 gives 100.
    // The header and the event loop share this bound.
    const std::uint32_t last = std::min(upTo, last_);
    std::string text = "# dovu input script, recorded\n# dovu network match replay\n";
    text += "# version: " + info_.programVersion + "\n";
    text += "# data digest: " + hex(info_.dataDigest.data(), info_.dataDigest.size()) + "\n";
    for (int p = 0; p < 2; ++p)
        text += "# player " + std::to_string(p + 1) + ": " + info_.playerNames[p] + "\n";
    text += "# this side: player " + std::to_string(info_.localPlayer) + "\n";
    text += "# date: " + formatMatchDate(info_.date) + "\n";
    if (!ended.empty())
        text += "# ended: " + ended + ", last confirmed frame " + std::to_string(last) + "\n";
    // A headless run needs a bound; the recorded left button (when the game
    // ended by it) ends the replay first.
    text += "# replay: dovu --headless --frames " +
            std::to_string(std::max<std::uint32_t>(last, 1)) + " --play FILE\n";
    for (const Event& event : events_) {
        // Stopping here instead of skipping relies on events_ being in frame order, which holds
        // while confirmed() is called in that order.
        if (event.frame > last) break;
        text += formatEvent(ScriptEvent{event.frame, event.mouse, event.value}) + '\n';
    }
    return text;
}

std::string formatMatchDate(std::time_t date) { return formatDate(date, "%Y-%m-%d %H:%M:%S UTC"); }

std::string matchDateStamp(std::time_t date) { return formatDate(date, "%Y-%m-%d_%H-%M-%S"); }

std::string matchesFolder() {
    const char* state = std::getenv("XDG_STATE_HOME");
    // A relative XDG_STATE_HOME is passed over, and HOME is used instead.
    if (state != nullptr && state[0] == '/') return std::string(state) + "/dovu/matches";
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] != '\0') return std::string(home) + "/.local/state/dovu/matches";
    return {};
}

bool isMatchReplayName(const std::string& name) {
    // Built once and kept, since keepNewest asks about every entry of the folder. The whole name
    // must fit, so a name with anything before or after the pattern escapes the pruning.
    static const std::regex pattern(
        R"(\d{4}-\d{2}-\d{2}_\d{2}-\d{2}-\d{2}_player[12](-\d{1,3})?\.txt)");
    return std::regex_match(name, pattern);
}

std::string writeMatchReplay(const MatchArchive& archive, const std::string& folder,
                             const std::string& ended, std::size_t keep) {
    namespace fs = std::filesystem;
    std::error_code error;
    fs::create_directories(folder, error);
    if (error) {
        std::cerr << "dovu: no replay of the match kept: cannot make " << folder << ": "
                  << error.message() << '\n';
        return {};
    }
    const std::string text = archive.scriptText(ended, archive.lastConfirmed());
    const std::string stem = folder + "/" + matchDateStamp(archive.info().date) + "_player" +
                             std::to_string(archive.info().localPlayer);
    std::string written;
    // The first try has no number, the later ones end in -2 to -100. Only EEXIST, the name being
    // taken, leads to the next try; any other failure gives up.
    for (int n = 1; n <= 100 && written.empty(); ++n) {
        const std::string path = stem + (n > 1 ? "-" + std::to_string(n) : "") + ".txt";
        OutputFile out;
        if (!out.open("the match's replay", path)) return {};
        out.write(text);
        if (out.commit(true)) {
            written = path;
        } else if (out.error() != EEXIST) {
            return {};
        }
    }
    if (written.empty()) {
        std::cerr << "dovu: no replay of the match kept: " << stem << "*.txt are all taken\n";
        return {};
    }
    // Pruned only once the new replay is in place, so a failed write costs no older one.
    keepNewest(folder, isMatchReplayName, keep);
    return written;
}

void keepNewest(const std::string& folder, bool (*ours)(const std::string&), std::size_t keep) {
    namespace fs = std::filesystem;
    std::error_code error;
    std::vector<std::string> names;
    // With the error code given, a folder that cannot be opened yields an empty range, and nothing
    // is removed.
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, error)) {
        const std::string name = entry.path().filename().string();
        if (ours(name)) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    // Written as a sum because size() - keep would wrap with fewer names than `keep`: with keep
    // 50, 3 names lose none and 52 lose the first two.
    for (std::size_t i = 0; i + keep < names.size(); ++i)
        fs::remove_all(folder + "/" + names[i], error);
}
