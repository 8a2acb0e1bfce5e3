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

// A player's five keys, in this order, by HID usage (= SDL scancode).
enum PlayerAction { ACTION_UP, ACTION_DOWN, ACTION_LEFT, ACTION_RIGHT, ACTION_START };
constexpr int PLAYER_ACTIONS = 5;
constexpr std::array<std::string_view, PLAYER_ACTIONS> ACTION_NAMES = {"up", "down", "left",
                                                                       "right", "start"};
using PlayerKeys = std::array<int, PLAYER_ACTIONS>;

// The keys the game's rules read: W S A D P and the grey arrows and Delete.
constexpr std::array<PlayerKeys, 2> GAME_KEYS = {{
    {0x1A, 0x16, 0x04, 0x07, 0x13},
    {0x52, 0x51, 0x50, 0x4F, 0x4C},
}};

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
