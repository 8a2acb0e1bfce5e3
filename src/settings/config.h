// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

// The player's own settings: dovu.toml, read once before the game starts.
//
// A bad file is never fatal and never rewritten: each bad entry is named in
// one line "FILE:LINE: what is wrong", and its default is used instead. The
// window's last size and fullscreen are kept in a state file of their own,
// so the player's file is only ever read.
#pragma once

#include <array>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/control_keys.h"
#include "run/keys.h"

// A player's five keys, in this order, by HID usage (= SDL scancode).
enum PlayerAction { ACTION_UP, ACTION_DOWN, ACTION_LEFT, ACTION_RIGHT, ACTION_START };
constexpr int PLAYER_ACTIONS = 5;
constexpr std::array<std::string_view, PLAYER_ACTIONS> ACTION_NAMES = {"up", "down", "left",
                                                                       "right", "start"};
using PlayerKeys = std::array<int, PLAYER_ACTIONS>;

// The HID usage of the key that sends make code `make`, after E0h when
// `grey`; -1 for none. The first such key of the catalogue.
constexpr int usageSending(std::uint8_t make, bool grey) {
    for (const KeyInfo& key : KEY_CATALOGUE)
        if (key.make == make && key.extended == grey) return key.usage;
    return -1;
}

// The keys the game's rules read (KeyBindings), by position: W S A D P, and
// for player 2 the grey arrows and Delete, the keys that send its make codes
// after E0h (the keypad's 8 2 4 6 and Del, which send them bare, are twins).
constexpr std::array<PlayerKeys, 2> GAME_KEYS = [] {
    std::array<PlayerKeys, 2> keys{};
    for (int p = 0; p < 2; ++p) {
        const ControlKeys& bound = KeyBindings[static_cast<std::size_t>(p + 1)];
        const std::uint8_t makes[PLAYER_ACTIONS] = {bound.up, bound.down, bound.left, bound.right,
                                                    bound.start};
        for (int a = 0; a < PLAYER_ACTIONS; ++a)
            keys[static_cast<std::size_t>(p)][static_cast<std::size_t>(a)] =
                usageSending(makes[a], p == 1);
    }
    return keys;
}();
static_assert(
    [] {
        for (const PlayerKeys& player : GAME_KEYS)
            for (const int usage : player)
                if (usage < 0) return false;
        return true;
    }(),
    "every key of KeyBindings is a key of the catalogue");

struct Config {
    std::array<PlayerKeys, 2> keys = GAME_KEYS;
    // Which pad plays each player, by the order pads were found: 1 the
    // first, 2 the second, 0 none.
    std::array<int, 2> pad = {1, 2};
    // Unset: the command line's or the built-in default.
    std::optional<int> windowWidth;
    std::optional<int> windowHeight;
    std::optional<bool> fullscreen;
    std::optional<std::string> aspect;
    std::optional<bool> integerScale;
    // Who makes the window's picture: "cpu", "gpu" or "auto", as --renderer.
    std::optional<std::string> renderer;
    bool pauseOnFocusLoss = false;
    // The line that says how to join, until both players are in.
    bool joinLine = true;
    // The window's sound, 0..100, and whether it starts off.
    std::optional<int> volume;
    std::optional<bool> mute;
    // The left button (and a pad's Back) ends the game at once, as in the
    // original, instead of asking first.
    bool leftButtonEnds = false;
    // Held, local play runs backwards (HID usage; Backspace unless set).
    int rewindKey = 0x2A;
    // A network match's fixed input delay; unset: chosen from the round trip.
    std::optional<int> inputDelay;
    // The network figures in a line above the status line, in a window.
    bool netLine = false;
    // Each match's replay kept in the state folder (--no-match-replay wins).
    bool matchReplay = true;
    // The meeting server of online play (--online), a ws:// or wss:// URL.
    std::optional<std::string> meet;
};

struct ConfigRead {
    Config config;
    std::vector<std::string> problems;  // "FILE:LINE: message", one an entry
};

// Reads the text of a settings file; `fileName` is what the problems name.
ConfigRead parseConfig(std::string_view text, const std::string& fileName);

// A commented file with every setting at its default: what --write-config
// writes, and what parseConfig reads back as Config{}.
std::string defaultConfigText();

// $XDG_CONFIG_HOME/dovu/dovu.toml, or ~/.config/dovu/dovu.toml.
std::filesystem::path defaultConfigPath();

// The most of a settings file that is read: a real one is a few KB.
constexpr std::size_t MAX_SETTINGS_BYTES = 256 * 1024;

// Reads `path` (run/read_file.h: a regular file of at most
// MAX_SETTINGS_BYTES); a missing file is no problem when `mustExist` is
// false. A file that cannot be read is one problem, "FILE: why".
ConfigRead readConfigFile(const std::filesystem::path& path, bool mustExist);

// The window as it was when dovu last ended.
struct WindowState {
    int width = 0;
    int height = 0;
    bool fullscreen = false;
    bool operator==(const WindowState&) const = default;
};

// $XDG_STATE_HOME/dovu/window.toml, or ~/.local/state/dovu/window.toml.
std::filesystem::path windowStatePath();
// dovu writes about 80 bytes; anything much larger is not its file.
constexpr std::size_t MAX_WINDOW_STATE_BYTES = 4 * 1024;
// Nothing when the file is missing or not as written. When something is at
// the name that cannot be read (a folder, a FIFO, a device, too large, no
// permission), `problem` says so in one line, "FILE: why"; else it is empty.
std::optional<WindowState> readWindowState(const std::filesystem::path& path, std::string& problem);
// Written to a temporary file beside it and renamed over it, so a crash
// leaves the old state or the new one, never half of one. False on failure.
bool writeWindowState(const std::filesystem::path& path, const WindowState& state);

// The settings of this run, once main has read them.
extern Config config;
