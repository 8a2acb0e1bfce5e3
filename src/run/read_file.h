// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

// Files a run reads that come from outside the game: the settings file, the
// window's state file, input scripts and saved games. Whatever is at the
// name, reading it neither waits nor grows without bound: it is opened
// non-blocking, the open handle is checked to be a regular file, and no
// more than the cap of its kind is read. (The game's own three data files
// are read by the game, through the machine's DOS calls, not here.)
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct FileRead {
    bool ok = false;
    bool missing = false;  // nothing at all at the name
    std::vector<std::uint8_t> bytes;
    // When not ok: what is wrong, in one line without the file's name, e.g.
    // "a directory, not a settings file".
    std::string why;
};

// Reads the whole of the regular file `path`, at most `maxBytes` of it.
// `kind` names what the file should be ("a settings file") in `why`.
FileRead readSmallFile(const std::string& path, std::size_t maxBytes, std::string_view kind);

// A piece of a file as a message shows it: at most `longest` bytes, each
// byte that is not printable ASCII as \xNN, so no control byte of the file
// reaches the terminal, and "..." where it is cut. The backslash is escaped
// too, so that \xNN is never the file's own text, unless the text is a
// library's message that escapes in its own way (keepBackslash).
std::string fileExcerpt(std::string_view bytes, std::size_t longest = 24,
                        bool keepBackslash = false);
