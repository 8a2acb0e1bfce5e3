// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "settings/config.h"

#include <toml++/toml.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <system_error>

#include "run/keys.h"
#include "run/net/packet.h"
#include "run/read_file.h"

// Turns TOML settings text into a Config and a list of problems, makes the text of a default
// settings file, and loads and saves the window's last size. readConfigFile fetches the bytes for
// parseConfig, which gives each table to a Reader method; these fill the config and queue
// problems. A refused entry leaves its field as it was, so one bad line does not cost the others.
// Key clashes are settled after both player tables are read, and the queued problems are put in
// file order last. The window state is a small file of its own, read without the Reader and
// rewritten whole.
Config config;

namespace {

// These limits hold both for the [window] table and for the saved window state, so a size outside
// them is refused from either file.
constexpr int MIN_WIDTH = 320;
constexpr int MIN_HEIGHT = 200;
constexpr int MAX_SIDE = 16384;
// The most of a parse error's description a problem line shows.
constexpr std::size_t DESCRIPTION_BYTES = 160;

// What makes the clash rule end: no two defaults share a key.
static_assert(
    [] {
        // Both players' actions are walked as one list: i / PLAYER_ACTIONS is the player and i %
        // PLAYER_ACTIONS the action, so index PLAYER_ACTIONS + 1 is the second player's second
        // action. resolveKeys numbers them the same way.
        for (int i = 0; i < 2 * PLAYER_ACTIONS; ++i)
            for (int j = i + 1; j < 2 * PLAYER_ACTIONS; ++j)
                if (GAME_KEYS[i / PLAYER_ACTIONS][i % PLAYER_ACTIONS] ==
                    GAME_KEYS[j / PLAYER_ACTIONS][j % PLAYER_ACTIONS])
                    return false;
        return true;
    }(),
    "no two actions have the same default key");

// The input-script name is preferred and the page code stands in where a key has none. Both are
// names keyNamed accepts, so a key written into the default file or shown in a problem line can be
// typed back into the settings. A usage outside the catalogue gives an empty string.
std::string keyName(int usage) {
    const KeyInfo* key = keyByUsage(usage);
    if (key == nullptr) return {};
    return std::string(key->script.empty() ? key->web : key->script);
}

// The sizes are compared first because this form of std::equal takes no end for b and would read
// past a shorter one. The casts to unsigned char are needed as std::tolower is undefined for
// negative values, which a plain char can hold for bytes above 127.
bool sameLetters(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// A key by its input-script name or its page code (KeyboardEvent.code),
// in any case, so every key of the catalogue can be named.
const KeyInfo* keyNamed(std::string_view name) {
    // An entry may lack one of its two names, and an empty name in the file would equal that gap,
    // so each name is tested for being empty before it is compared. The first match in catalogue
    // order wins.
    for (const KeyInfo& key : KEY_CATALOGUE)
        if ((!key.script.empty() && sameLetters(key.script, name)) ||
            (!key.web.empty() && sameLetters(key.web, name)))
            return &key;
    return nullptr;
}

// A key the window keeps for itself (run/keys.h), by its catalogue entry or
// by the window's own name for it (Pause has no catalogue entry).
bool windowKeeps(const KeyInfo* key, std::string_view name) {
    if (key != nullptr && windowKeyByUsage(key->usage) != nullptr) return true;
    return std::any_of(std::begin(WINDOW_KEYS), std::end(WINDOW_KEYS),
                       [name](const WindowKey& kept) { return sameLetters(kept.name, name); });
}

// "F1, F5, ... and Pause".
std::string windowKeyList() {
    std::string list;
    const std::size_t count = std::size(WINDOW_KEYS);
    for (std::size_t i = 0; i < count; ++i) {
        // The separator goes before each name but the first, and the last one gets the word: three
        // names come out as "a, b and c", two as "a and b".
        if (i > 0) list += i + 1 == count ? " and " : ", ";
        list += WINDOW_KEYS[i].name;
    }
    return list;
}

// Collects the outcome of one parse. The table methods may run in any order, but resolveKeys must
// follow both player calls and finish must come after everything that can report a problem. It
// writes through a reference into the caller's ConfigRead, which has to outlive it.
class Reader {
   public:
    Reader(const std::string& fileName, ConfigRead& out) : file(fileName), read(out) {}

    void problem(const toml::source_region& where, const std::string& message) {
        found.push_back(
            {where.begin.line, file + ":" + std::to_string(where.begin.line) + ": " + message});
    }

    // The problems in the file's order: the tables are read in the order of
    // their names, and the clashes once all keys are read.
    void finish() {
        // The sort is stable, so several problems on one line stay in the order they were found.
        // The texts are moved out afterwards, which is why finish is called once on each path
        // through parseConfig.
        std::stable_sort(found.begin(), found.end(),
                         [](const Found& a, const Found& b) { return a.line < b.line; });
        for (Found& f : found) read.problems.push_back(std::move(f.text));
    }

    // p is 0 for [player1] and 1 for [player2]; the messages add 1. Key names are only stored
    // here, as a clash may involve the other player's table, which may not have been read yet.
    void player(int p, const toml::table& table) {
        Config& c = read.config;
        for (auto&& [key, node] : table) {
            const std::string name(key.str());
            const auto action = std::find(ACTION_NAMES.begin(), ACTION_NAMES.end(), name);
            if (name == "pad") {
                const auto value = node.value<std::int64_t>();
                // value() also converts where nothing is lost, so 1.0 would come through as 1;
                // is_integer holds the setting to a written integer. The same pairing guards the
                // other numbers read by this class.
                if (!node.is_integer() || !value || *value < 0 || *value > 2)
                    problem(node.source(), "pad must be 0 (none), 1 (the first pad) or 2; using " +
                                               std::to_string(c.pad[p]));
                else
                    c.pad[p] = static_cast<int>(*value);
            } else if (action != ACTION_NAMES.end()) {
                playerKey(p, static_cast<int>(action - ACTION_NAMES.begin()), name, node);
            } else {
                problem(key.source(), "player" + std::to_string(p + 1) + " has no setting '" +
                                          fileExcerpt(name) +
                                          "' (up, down, left, right, start, pad)");
            }
        }
    }

    void window(const toml::table& table) {
        Config& c = read.config;
        for (auto&& [key, node] : table) {
            const std::string name(key.str());
            if (name == "width" || name == "height") {
                const bool wide = name == "width";
                // Each side has its own least size: a height of 200 is accepted and 199 refused,
                // while a width of 200 is refused. 0 is valid for both and passes without a
                // problem; the branch below then simply leaves the field alone.
                const int least = wide ? MIN_WIDTH : MIN_HEIGHT;
                const auto value = node.value<std::int64_t>();
                if (!node.is_integer() || !value || (*value != 0 && *value < least) ||
                    *value > MAX_SIDE) {
                    problem(node.source(), name + " must be 0 (fit the screen) or " +
                                               std::to_string(least) + ".." +
                                               std::to_string(MAX_SIDE) + "; fitting the screen");
                } else if (*value != 0) {
                    (wide ? c.windowWidth : c.windowHeight) = static_cast<int>(*value);
                }
            } else if (name == "fullscreen" || name == "integer" || name == "pause_on_focus_loss" ||
                       name == "join_line" || name == "left_button_ends") {
                // Of these five only join_line is on by default. The flag serves the wording of
                // the message: a refused value skips the assignments below, so what stands is
                // whatever Config started with. A change of default there has to be matched here.
                const bool fallback = name == "join_line";
                if (!node.is_boolean()) {
                    problem(node.source(), name + " must be true or false; using " +
                                               (fallback ? "true" : "false"));
                    continue;
                }
                const bool value = node.value_or(fallback);
                if (name == "fullscreen")
                    c.fullscreen = value;
                else if (name == "integer")
                    c.integerScale = value;
                else if (name == "join_line")
                    c.joinLine = value;
                else if (name == "left_button_ends")
                    c.leftButtonEnds = value;
                else
                    c.pauseOnFocusLoss = value;
            } else if (name == "aspect") {
                const auto value = node.value<std::string>();
                // is_string has to be tested first: for another type the optional is empty and
                // must not be dereferenced. The comparison is exact, so "4:3 " with a trailing
                // space is refused.
                if (!node.is_string() || (*value != "4:3" && *value != "1:1"))
                    problem(node.source(), "aspect must be \"4:3\" or \"1:1\"; using 4:3");
                else
                    c.aspect = *value;
            } else if (name == "rewind") {
                const auto text = node.value<std::string>();
                const KeyInfo* rewindKey = node.is_string() ? keyNamed(*text) : nullptr;
                // Two refusals share one message: a name the catalogue does not know, or a value
                // that is no string, leaves rewindKey null; a known key may still belong to the
                // window. The null test comes first, so *text is read only when there is a string.
                if (rewindKey == nullptr || windowKeeps(rewindKey, *text))
                    problem(node.source(), "rewind: " +
                                               (node.is_string() ? "\"" + fileExcerpt(*text) + "\""
                                                                 : std::string("that")) +
                                               " is no key the rewind can have; using \"" +
                                               keyName(Config{}.rewindKey) + "\"");
                else
                    c.rewindKey = rewindKey->usage;
            } else if (name == "renderer") {
                const auto value = node.value<std::string>();
                if (!node.is_string() || (*value != "cpu" && *value != "gpu" && *value != "auto"))
                    problem(node.source(),
                            "renderer must be \"cpu\", \"gpu\" or \"auto\"; using auto");
                else
                    c.renderer = *value;
            } else {
                problem(key.source(), "window has no setting '" + fileExcerpt(name) +
                                          "' (width, height, fullscreen, aspect, integer, "
                                          "renderer, pause_on_focus_loss, join_line, "
                                          "left_button_ends, rewind)");
            }
        }
    }

    void online(const toml::table& table) {
        for (auto&& [key, node] : table) {
            const std::string name(key.str());
            if (name != "meet") {
                problem(key.source(), "online has no setting '" + fileExcerpt(name) + "' (meet)");
                continue;
            }
            const auto value = node.value<std::string>();
            if (!node.is_string() ||
                (value->rfind("ws://", 0) != 0 && value->rfind("wss://", 0) != 0))
                problem(node.source(), "meet must be a ws:// or wss:// URL; no meeting server");
            else
                read.config.meet = *value;
        }
    }

    void network(const toml::table& table) {
        Config& c = read.config;
        for (auto&& [key, node] : table) {
            const std::string name(key.str());
            if (name == "input_delay") {
                const auto number = node.value<std::int64_t>();
                const auto text = node.value<std::string>();
                // Three outcomes: an integer from 0 to MAX_INPUT_DELAY is stored, the string
                // "auto" leaves the field at its starting value without a word, and anything else
                // is reported. A number in quotes, such as "3", is a string other than "auto" and
                // so is reported.
                if (node.is_integer() && number && *number >= 0 &&
                    *number <= static_cast<std::int64_t>(MAX_INPUT_DELAY))
                    c.inputDelay = static_cast<int>(*number);
                else if (!(node.is_string() && text && *text == "auto"))
                    problem(node.source(), "input_delay must be \"auto\" or 0.." +
                                               std::to_string(MAX_INPUT_DELAY) + "; using auto");
            } else if (name == "net_line" || name == "match_replay") {
                // The two switches have opposite defaults: match_replay is on and net_line off. As
                // in window(), this only chooses the word in the message.
                const bool fallback = name == "match_replay";
                const auto value = node.value<bool>();
                if (!node.is_boolean() || !value)
                    problem(node.source(), name + " must be true or false; using " +
                                               (fallback ? "true" : "false"));
                else
                    (name == "net_line" ? c.netLine : c.matchReplay) = *value;
            } else {
                problem(key.source(), "network has no setting '" + fileExcerpt(name) +
                                          "' (input_delay, net_line, match_replay)");
            }
        }
    }

    void sound(const toml::table& table) {
        Config& c = read.config;
        for (auto&& [key, node] : table) {
            const std::string name(key.str());
            if (name == "volume") {
                const auto value = node.value<std::int64_t>();
                // Both ends are allowed: 0 and 100 are stored, 101 and -1 are reported and leave
                // the volume as it was.
                if (!node.is_integer() || !value || *value < 0 || *value > 100)
                    problem(node.source(), "volume must be 0..100; using 80");
                else
                    c.volume = static_cast<int>(*value);
            } else if (name == "mute") {
                if (!node.is_boolean())
                    problem(node.source(), "mute must be true or false; using false");
                else
                    c.mute = node.value_or(false);
            } else {
                problem(key.source(),
                        "sound has no setting '" + fileExcerpt(name) + "' (volume, mute)");
            }
        }
    }

    // Two actions never share a key, and none is left without one. Where two
    // ask for the same key, an action still on its own default keeps it: the
    // other is the line the player edited. Between two edited lines the
    // earlier one keeps it. The loser is named on its own line and goes back
    // to its default key, which in turn takes that key from an edited
    // action, and so on. The defaults are all different and an action on its
    // default never loses, so no action moves twice.
    void resolveKeys() {
        std::array<PlayerKeys, 2>& keys = read.config.keys;
        const auto keyOf = [&keys](int i) -> int& {
            return keys[i / PLAYER_ACTIONS][i % PLAYER_ACTIONS];
        };
        const auto defaultOf = [](int i) {
            return GAME_KEYS[i / PLAYER_ACTIONS][i % PLAYER_ACTIONS];
        };
        const auto asked = [this](int i) -> const Asked& {
            return wanted[i / PLAYER_ACTIONS][i % PLAYER_ACTIONS];
        };
        constexpr int ACTIONS = 2 * PLAYER_ACTIONS;
        std::array<bool, ACTIONS> refused{};
        // Sweeps all pairs until one sweep moves nothing, because a loser sent back to its default
        // may meet a third action there. Say A asks for B's default key and C asks for A's: A
        // loses to B and goes home, then C, found on A's key, loses in turn. Each move puts one
        // action on its default for good, so there are at most 2 * PLAYER_ACTIONS moves.
        for (bool moved = true; moved;) {
            moved = false;
            for (int i = 0; i < ACTIONS; ++i)
                for (int j = i + 1; j < ACTIONS; ++j) {
                    // Actions on different keys need nothing. For a shared key at most one of the
                    // two can be on its own default, since the defaults all differ, so the choice
                    // below is never between two defaults.
                    if (keyOf(i) != keyOf(j)) continue;
                    // Off its default, an action's key came from the file.
                    const int loser = keyOf(i) == defaultOf(i)                      ? j
                                      : keyOf(j) == defaultOf(j)                    ? i
                                      : asked(j).where.begin < asked(i).where.begin ? i
                                                                                    : j;
                    keyOf(loser) = defaultOf(loser);
                    refused[static_cast<std::size_t>(loser)] = true;
                    moved = true;
                }
        }
        // Reported only now, when all keys have settled: during the sweeps the winner of a clash
        // could itself still lose the key to a third action, and the message would name the wrong
        // holder.
        for (int i = 0; i < ACTIONS; ++i) {
            if (!refused[static_cast<std::size_t>(i)]) continue;
            // The key the file asked for, not the one the action has now, which is its default
            // again.
            const int usage = asked(i).usage;
            // A key changes hands only to the winner of a clash, so the key
            // an action lost is held by another.
            int owner = 0;
            while (owner + 1 < ACTIONS && keyOf(owner) != usage) ++owner;
            problem(asked(i).where, std::string(ACTION_NAMES[i % PLAYER_ACTIONS]) + ": \"" +
                                        keyName(usage) + "\" is already player" +
                                        std::to_string(owner / PLAYER_ACTIONS + 1) + "'s " +
                                        std::string(ACTION_NAMES[owner % PLAYER_ACTIONS]) +
                                        "; using \"" + keyName(defaultOf(i)) + "\"");
        }
    }

   private:
    struct Found {
        toml::source_index line;
        std::string text;
    };
    // What the file asks for an action, when it names a key for it.
    struct Asked {
        // Stays -1 when the file names no usable key for the action. Such an action is on its
        // default and cannot lose a clash, so resolveKeys never reads its empty source position.
        int usage = -1;
        toml::source_region where;
    };

    void playerKey(int p, int action, const std::string& name, const toml::node& node) {
        const auto text = node.value<std::string>();
        const KeyInfo* key = node.is_string() ? keyNamed(*text) : nullptr;
        // Asked before the null test below, since a window key without a catalogue entry, such as
        // Pause, has a null key here and would otherwise be reported as a name nobody knows.
        if (node.is_string() && windowKeeps(key, *text)) {
            problem(node.source(), name + ": \"" + fileExcerpt(*text) +
                                       "\" belongs to the window; using \"" +
                                       keyName(GAME_KEYS[p][action]) + "\"");
            return;
        }
        if (key == nullptr) {
            problem(node.source(),
                    name + ": no key is called " +
                        (node.is_string() ? "\"" + fileExcerpt(*text) + "\"" : "that") +
                        " (see dovu --write-config); using \"" + keyName(GAME_KEYS[p][action]) +
                        "\"");
            return;
        }
        read.config.keys[p][action] = key->usage;
        // The config's key may be changed by resolveKeys; this copy is not. It keeps what was
        // asked and where, to decide between two edited lines and to word the message for the
        // loser.
        wanted[p][action] = {key->usage, node.source()};
    }

    std::string file;
    ConfigRead& read;
    std::vector<Found> found;
    std::array<std::array<Asked, PLAYER_ACTIONS>, 2> wanted;
};

// The variable counts only when it holds an absolute path; unset, empty or relative, it is passed
// over for HOME, and without HOME the path starts at the current folder. With
// XDG_CONFIG_HOME=/srv/c the result is /srv/c/dovu; with only HOME=/home/u and ".config" it is
// /home/u/.config/dovu.
std::filesystem::path homeBased(const char* variable, const char* fallback) {
    const char* base = std::getenv(variable);
    if (base != nullptr && base[0] == '/') return std::filesystem::path(base) / "dovu";
    const char* home = std::getenv("HOME");
    return std::filesystem::path(home != nullptr ? home : ".") / fallback / "dovu";
}

}  // namespace

// Does not fail: the result always holds a usable config, and what was wrong is in its problems.
// fileName is used for the messages and the parser and is not opened here.
ConfigRead parseConfig(std::string_view text, const std::string& fileName) {
    ConfigRead read;
    Reader reader(fileName, read);
    toml::table root;
    try {
        // A syntax error anywhere gives no table at all, so nothing before the error is kept
        // either, and the config goes back untouched with a single problem.
        root = toml::parse(text, fileName);
    } catch (const toml::parse_error& error) {
        // The parser's words may quote the file: escaped and cut as the rest.
        reader.problem(error.source(), fileExcerpt(error.description(), DESCRIPTION_BYTES, true) +
                                           "; using the defaults for everything");
        reader.finish();
        return read;
    }
    for (auto&& [key, node] : root) {
        const std::string name(key.str());
        // -1 marks a name that is neither player, which then falls through to the other table
        // names.
        const int p = name == "player1" ? 0 : name == "player2" ? 1 : -1;
        // Catches a setting written above the first table header: a bare "volume = 50" at the top
        // is a root key whose value is no table. It is named and skipped.
        if (!node.is_table()) {
            reader.problem(key.source(), "'" + fileExcerpt(name) + "' should be a table: [" +
                                             fileExcerpt(name) + "]");
        } else if (p >= 0) {
            reader.player(p, *node.as_table());
        } else if (name == "window") {
            reader.window(*node.as_table());
        } else if (name == "network") {
            reader.network(*node.as_table());
        } else if (name == "sound") {
            reader.sound(*node.as_table());
        } else if (name == "online") {
            reader.online(*node.as_table());
        } else {
            reader.problem(key.source(),
                           "no table [" + fileExcerpt(name) +
                               "] (player1, player2, window, network, sound, online); left alone");
        }
    }
    // Run even when no player table was in the file, as it then finds nothing to move. It must
    // come before finish, because the clashes it finds are queued as problems too.
    reader.resolveKeys();
    reader.finish();
    return read;
}

// Builds the text from the same tables the reader uses, so key names and defaults agree with what
// parseConfig accepts. The key and pad lines are written live; several others are commented out,
// which leaves them to the defaults until someone removes the mark.
std::string defaultConfigText() {
    std::string text =
        "# dovu's settings. dovu reads this file at start; a bad entry is named when\n"
        "# dovu starts (dovu --check-config lists them all) and its default is used.\n"
        "# The window's menu (Esc, Settings) writes what is changed there into this\n"
        "# file, one line each, and leaves every other line as it is. Delete a line,\n"
        "# or the whole file, for the defaults.\n"
        "#\n"
        "# Keys are named by their place on a US keyboard, whatever is printed on\n"
        "# them: a..z, 0..9, up down left right, insert del home end, kp0..kp9,\n"
        "# kpdel, space enter tab backspace, lshift rshift lctrl lalt, as input\n"
        "# scripts name them; any other key by the browser's name for it\n"
        "# (KeyboardEvent.code): BracketLeft, Semicolon, Quote, ControlRight, ...\n"
        "# " +
        windowKeyList() + " belong to the window.\n";
    for (int p = 0; p < 2; ++p) {
        text += "\n[player" + std::to_string(p + 1) + "]\n";
        for (int a = 0; a < PLAYER_ACTIONS; ++a)
            text += std::string(ACTION_NAMES[a]) + " = \"" + keyName(GAME_KEYS[p][a]) + "\"\n";
        text += "# Which pad plays this player: 1 the first found, 2 the second, 0 none.\n";
        // The first player gets pad 1 and the second pad 2.
        text += "pad = " + std::to_string(p + 1) + "\n";
    }
    text +=
        "\n[window]\n"
        "# Size in pixels; 0 fits the largest whole multiple on the screen. Without\n"
        "# these, dovu opens the window as it was when it last ended.\n"
        "# width = 0\n"
        "# height = 0\n"
        "# fullscreen = false\n"
        "# Pixel shape: \"4:3\" as a VGA monitor showed it, or \"1:1\".\n"
        "# aspect = \"4:3\"\n"
        "# Scale by whole multiples only.\n"
        "# integer = false\n"
        "# Who scales the picture: \"cpu\" (dovu's own scaler), \"gpu\" (the graphics\n"
        "# card), or \"auto\": gpu only when the graphics driver is hardware.\n"
        "# renderer = \"auto\"\n"
        "# Pause when the window loses the keyboard focus.\n"
        "pause_on_focus_loss = false\n"
        "# The line at the foot that says how to join, until both have joined.\n"
        "join_line = true\n"
        "# true: the left button (and a pad's Back) ends the game at once, as the\n"
        "# original does; false: they ask first, as Esc does.\n"
        "left_button_ends = false\n"
        "# Held, the game runs backwards through the last minute (not in network play).\n"
        "rewind = \"" +
        keyName(Config{}.rewindKey) +
        "\"\n"
        "\n[network]\n"
        "# Frames between a key and its frame in a network match: \"auto\" (from the\n"
        "# round trip, growing and shrinking with it) or a fixed 0..15.\n"
        "input_delay = \"auto\"\n"
        "# In a window, a line of the match's figures: round trip, input delay,\n"
        "# frames ahead, rollbacks a second and the longest, kilobytes a second out\n"
        "# and in. F3 shows and hides it.\n"
        "net_line = false\n"
        "# Keep each match's replay in the state folder (--no-match-replay: not).\n"
        "match_replay = true\n"

        "\n[sound]\n"
        "# Loudness, 0..100, and whether the sound starts off (M turns it on and off).\n"
        "# volume = 80\n"
        "# mute = false\n"

        "\n[online]\n"
        "# The meeting server where dovu --online finds the other player by a room\n"
        "# code (see docs/online.md to run one); --meet URL wins.\n"
        "# meet = \"wss://meet.example.org\"\n";
    return text;
}

std::filesystem::path defaultConfigPath() {
    return homeBased("XDG_CONFIG_HOME", ".config") / "dovu.toml";
}

// A missing file is normal for the default path, so it is reported only when mustExist is set. A
// file that is there but cannot be read, or is refused by readSmallFile, is reported either way.
// In each case the caller gets a default config.
ConfigRead readConfigFile(const std::filesystem::path& path, bool mustExist) {
    const FileRead file = readSmallFile(path.string(), MAX_SETTINGS_BYTES, "a settings file");
    if (!file.ok) {
        ConfigRead read;
        if (mustExist || !file.missing)
            read.problems.push_back(path.string() + ": " + file.why + "; using the defaults");
        return read;
    }
    return parseConfig(
        std::string_view(reinterpret_cast<const char*>(file.bytes.data()), file.bytes.size()),
        path.string());
}

std::filesystem::path windowStatePath() {
    return homeBased("XDG_STATE_HOME", ".local/state") / "window.toml";
}

// problem is filled only when an existing file could not be read. A file that does not parse,
// lacks one of the three values or holds a size out of range gives nullopt with problem empty, so
// the caller sees no saved state and no message.
std::optional<WindowState> readWindowState(const std::filesystem::path& path,
                                           std::string& problem) {
    // Cleared first so that a text left from an earlier call is not taken for this one's.
    problem.clear();
    const FileRead file =
        readSmallFile(path.string(), MAX_WINDOW_STATE_BYTES, "a window-state file");
    if (!file.ok) {
        // No file is the first run's case, and nothing to say.
        if (!file.missing) problem = path.string() + ": " + file.why;
        return std::nullopt;
    }
    try {
        const toml::table table = toml::parse(
            std::string_view(reinterpret_cast<const char*>(file.bytes.data()), file.bytes.size()),
            path.string());
        const auto width = table["width"].value<int>();
        const auto height = table["height"].value<int>();
        const auto fullscreen = table["fullscreen"].value<bool>();
        // All three values are needed, and the optionals are tested before they are dereferenced.
        // Unlike in the settings, 0 has no special meaning here: 640 by 0 is refused, as is 300 by
        // 200.
        if (!width || !height || !fullscreen || *width < MIN_WIDTH || *height < MIN_HEIGHT ||
            *width > MAX_SIDE || *height > MAX_SIDE)
            return std::nullopt;
        return WindowState{*width, *height, *fullscreen};
    } catch (const toml::parse_error&) {
        return std::nullopt;
    }
}

bool writeWindowState(const std::filesystem::path& path, const WindowState& state) {
    std::error_code error;
    // The result is not looked at here: if the folder could not be made, the stream below fails to
    // open and the function returns false there.
    std::filesystem::create_directories(path.parent_path(), error);
    // Written beside the target, so the rename stays within one file system and puts the new file
    // in place in one step; a reader does not meet a half-written one. The process id keeps two
    // running copies of dovu from writing to the same temporary file.
    const std::filesystem::path temporary =
        path.string() + ".tmp-" + std::to_string(static_cast<long>(getpid()));
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << "# dovu's window as it was when dovu last ended; dovu rewrites this file.\n"
            << "width = " << state.width << "\nheight = " << state.height
            << "\nfullscreen = " << (state.fullscreen ? "true" : "false") << '\n';
        // Closed before the test because buffered bytes may reach the disk only now, and a full
        // disk would show up in the stream's state only after that.
        out.close();
        if (!out) {
            std::filesystem::remove(temporary, error);
            return false;
        }
    }
    std::filesystem::rename(temporary, path, error);
    if (error) std::filesystem::remove(temporary, error);
    return !error;
}
