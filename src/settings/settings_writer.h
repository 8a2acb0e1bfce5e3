// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later
// The menu's changes written into the player's own settings file.
//
// The file is edited as text, line by line, never parsed and written out
// again: the player's comments, blank lines, order and spelling of every
// other entry stay byte for byte. A setting already there has its value
// replaced in place (a comment after it on the line is kept); one that is
// not goes into its table, after the table's commented-out default for it
// when there is one ("# width = 0"), else after the table's last entry; a
// table that is not there is added at the end. The edited text is read back
// before it is written, and a change the line editor could not make as the
// reader will read it (a dotted key, an inline table) is refused, so a
// write never says something the next start would read otherwise.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

// One entry: `value` is its TOML text, "\"l\"", "2", "true".
struct SettingChange {
    std::string table;
    std::string key;
    std::string value;
};

// `text` with `change` made. False, `text` left as it was, when the entry
// cannot be edited line by line (its value spans lines, or the table or key
// is written in a form other than [table] and key = value).
bool applySettingChange(std::string& text, const SettingChange& change);

// A key's TOML string: "\"l\"".
std::string tomlString(std::string_view text);

// Makes `changes` in the file at `path` (a missing file starts as the
// commented defaults, defaultConfigText), written whole through a temporary
// file beside it and renamed over it; a link is followed, so the file it
// points to is the one changed. False, with `why` in words for the player,
// when nothing was written.
bool writeSettingChanges(const std::filesystem::path& path,
                         const std::vector<SettingChange>& changes, std::string& why);
