// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "settings/config.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "run/options.h"
#include "settings/config_run.h"
#include "support/fixtures.h"

namespace fs = std::filesystem;
using namespace fixtures;

namespace {

// Made from the rules' make codes: the keys by position are W S A D P and
// the grey arrows and Delete, not the keypad's twins that send the same
// codes without E0h.
TEST(ConfigFile, TheGameKeysAreTheKeysOfTheRulesByPosition) {
    const char* names[2][PLAYER_ACTIONS] = {{"w", "s", "a", "d", "p"},
                                            {"up", "down", "left", "right", "del"}};
    for (int p = 0; p < 2; ++p)
        for (int a = 0; a < PLAYER_ACTIONS; ++a) {
            const KeyInfo* key = keyByScriptName(names[p][a]);
            ASSERT_NE(key, nullptr) << names[p][a];
            EXPECT_EQ(GAME_KEYS[p][a], key->usage) << names[p][a];
        }
}

TEST(ConfigFile, TheWrittenDefaultReadsBackAsTheDefaults) {
    const ConfigRead read = parseConfig(defaultConfigText(), "dovu.toml");
    EXPECT_TRUE(read.problems.empty()) << read.problems.front();
    EXPECT_EQ(read.config.keys, GAME_KEYS);
    EXPECT_EQ(read.config.pad, (std::array<int, 2>{1, 2}));
    EXPECT_FALSE(read.config.windowWidth);
    EXPECT_FALSE(read.config.fullscreen);
    EXPECT_FALSE(read.config.aspect);
    EXPECT_FALSE(read.config.integerScale);
    EXPECT_FALSE(read.config.renderer);
    EXPECT_FALSE(read.config.meet);
    EXPECT_FALSE(read.config.pauseOnFocusLoss);
    EXPECT_TRUE(read.config.joinLine);
    EXPECT_FALSE(read.config.volume);
    EXPECT_FALSE(read.config.mute);
    EXPECT_FALSE(read.config.leftButtonEnds);
    EXPECT_FALSE(read.config.netLine);
    EXPECT_TRUE(read.config.matchReplay);
}

// The settings the written file leaves commented out are the ones with no
// fixed default; each, uncommented as it stands, is a good entry.
TEST(ConfigFile, EachCommentedSettingOfTheWrittenFileIsAGoodEntry) {
    std::string text = defaultConfigText();
    int uncommented = 0;
    for (std::size_t at = 0; (at = text.find("\n# ", at)) != std::string::npos; ++at) {
        const std::size_t end = text.find('\n', at + 1);
        const std::string line = text.substr(at + 3, end - at - 3);
        const std::size_t equals = line.find(" = ");
        if (equals == std::string::npos || line.find(' ') != equals) continue;
        text.erase(at + 1, 2);
        ++uncommented;
    }
    // width, height, fullscreen, aspect, integer, renderer, volume, mute, meet
    EXPECT_EQ(uncommented, 9);
    const ConfigRead read = parseConfig(text, "dovu.toml");
    EXPECT_TRUE(read.problems.empty()) << read.problems.front();
    EXPECT_EQ(read.config.renderer, "auto");
    EXPECT_EQ(read.config.meet, "wss://meet.example.org");
    EXPECT_EQ(read.config.aspect, "4:3");
    EXPECT_EQ(read.config.integerScale, false);
    EXPECT_EQ(read.config.fullscreen, false);
    EXPECT_EQ(read.config.volume, 80);
    EXPECT_EQ(read.config.mute, false);
}

TEST(ConfigFile, GoodEntriesAreTaken) {
    const ConfigRead read = parseConfig(
        "[player1]\nup = \"i\"\nleft = \"J\"\nstart = \"space\"\npad = 2\n"
        "[player2]\nright = \"BracketRight\"\npad = 0\n"
        "[window]\nwidth = 1280\nheight = 800\nfullscreen = true\naspect = \"1:1\"\n"
        "integer = true\nrenderer = \"gpu\"\npause_on_focus_loss = true\njoin_line = false\n"
        "left_button_ends = true\n"

        "[network]\ninput_delay = 15\nnet_line = true\nmatch_replay = false\n"

        "[online]\nmeet = \"ws://203.0.113.20:8737\"\n",
        "f.toml");
    ASSERT_TRUE(read.problems.empty()) << read.problems.front();
    const Config& c = read.config;
    EXPECT_EQ(c.keys[0], (PlayerKeys{0x0C, 0x16, 0x0D, 0x07, 0x2C}));
    EXPECT_EQ(c.keys[1], (PlayerKeys{0x52, 0x51, 0x50, 0x30, 0x4C}));
    EXPECT_EQ(c.pad, (std::array<int, 2>{2, 0}));
    EXPECT_EQ(c.windowWidth, 1280);
    EXPECT_EQ(c.windowHeight, 800);
    EXPECT_EQ(c.fullscreen, true);
    EXPECT_EQ(c.aspect, "1:1");
    EXPECT_EQ(c.integerScale, true);
    EXPECT_EQ(c.renderer, "gpu");
    EXPECT_TRUE(c.pauseOnFocusLoss);
    EXPECT_FALSE(c.joinLine);
    EXPECT_TRUE(c.leftButtonEnds);
    EXPECT_EQ(c.inputDelay, 15);
    EXPECT_TRUE(c.netLine);
    EXPECT_FALSE(c.matchReplay);
    EXPECT_FALSE(parseConfig("[network]\ninput_delay = \"auto\"\n", "f.toml").config.inputDelay);
    EXPECT_EQ(c.meet, "ws://203.0.113.20:8737");
}

// Each bad entry: one line naming the file, the line and what is wrong; the
// entry's default stands, and the good entries round it are still taken.
TEST(ConfigFile, EachBadEntryIsOneLineAndItsDefault) {
    const struct {
        const char* text;
        const char* line;  // the problem, as printed
    } cases[] = {
        {"[player1]\nup = \"nosuchkey\"\nright = \"l\"\n",
         "f.toml:2: up: no key is called \"nosuchkey\""},
        {"[player1]\nup = 7\nright = \"l\"\n", "f.toml:2: up: no key is called that"},
        {"[player1]\nright = \"l\"\nup = \"Escape\"\n",
         "f.toml:3: up: \"Escape\" belongs to the window"},
        {"[player1]\nright = \"l\"\n[player2]\nup = \"l\"\n",
         "f.toml:4: up: \"l\" is already player1's right; using \"up\""},
        {"[player1]\nright = \"l\"\npad = 3\n", "f.toml:3: pad must be 0"},
        {"[player1]\nright = \"l\"\njump = \"k\"\n", "f.toml:3: player1 has no setting 'jump'"},
        {"[player1]\nright = \"l\"\n[window]\nwidth = 100\n", "f.toml:4: width must be 0"},
        {"[player1]\nright = \"l\"\n[window]\nfullscreen = \"yes\"\n",
         "f.toml:4: fullscreen must be true or false"},
        {"[player1]\nright = \"l\"\n[window]\naspect = \"16:9\"\n", "f.toml:4: aspect must be"},
        {"[player1]\nright = \"l\"\n[window]\nrenderer = \"vulkan\"\n",
         "f.toml:4: renderer must be \"cpu\", \"gpu\" or \"auto\"; using auto"},
        {"[player1]\nright = \"l\"\n[window]\n\nrenderer = true\n", "f.toml:5: renderer must be"},
        {"[player1]\nright = \"l\"\n\n[music]\nvolume = 3\n", "f.toml:4: no table [music]"},
        {"[player1]\nright = \"l\"\n\n[sound]\nvolume = 300\n", "f.toml:5: volume must be 0..100"},
        {"[player1]\nright = \"l\"\n[sound]\nmute = 1\n", "f.toml:4: mute must be true or false"},
        {"[player1]\nright = \"l\"\nwindow = 3\n", "f.toml:3: player1 has no setting 'window'"},
        {"[player1]\nright = \"l\"\n[network]\ninput_delay = 16\n",
         "f.toml:4: input_delay must be \"auto\" or 0..15; using auto"},
        {"[player1]\nright = \"l\"\n[network]\ninput_delay = \"fast\"\n",
         "f.toml:4: input_delay must be"},
        {"[player1]\nright = \"l\"\n[network]\nport = 7698\n",
         "f.toml:4: network has no setting 'port' (input_delay, net_line, match_replay)"},
        {"[player1]\nright = \"l\"\n[network]\nnet_line = \"on\"\n",
         "f.toml:4: net_line must be true or false; using false"},
        {"[player1]\nright = \"l\"\n[network]\nmatch_replay = 0\n",
         "f.toml:4: match_replay must be true or false; using true"},
        {"[player1]\nright = \"l\"\n[online]\nmeet = \"http://meet.example.org\"\n",
         "f.toml:4: meet must be a ws:// or wss:// URL; no meeting server"},
        {"[player1]\nright = \"l\"\n[online]\nmeet = 8737\n", "f.toml:4: meet must be"},
        {"[player1]\nright = \"l\"\n[online]\nturn = \"x\"\n",
         "f.toml:4: online has no setting 'turn' (meet)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const ConfigRead read = parseConfig(c.text, "f.toml");
        ASSERT_EQ(read.problems.size(), 1U);
        EXPECT_EQ(read.problems[0].rfind(c.line, 0), 0U) << read.problems[0];
        // The good entry beside it is taken; the bad one keeps its default.
        EXPECT_EQ(read.config.keys[0][ACTION_RIGHT], 0x0F);
        EXPECT_EQ(read.config.keys[0][ACTION_UP], GAME_KEYS[0][ACTION_UP]);
        EXPECT_EQ(read.config.keys[1], GAME_KEYS[1]);
        EXPECT_EQ(read.config.pad, (std::array<int, 2>{1, 2}));
        EXPECT_FALSE(read.config.windowWidth);
        EXPECT_FALSE(read.config.fullscreen);
        EXPECT_FALSE(read.config.aspect);
        EXPECT_FALSE(read.config.renderer);
        EXPECT_FALSE(read.config.inputDelay);
        EXPECT_FALSE(read.config.netLine);
        EXPECT_TRUE(read.config.matchReplay);
        EXPECT_FALSE(read.config.meet);
    }
}

// Every key the window keeps for itself, however the player spells it, is
// refused for a player on its own line, and the action keeps its default;
// Enter, the window's only with Alt or while it asks, stays a player's.
TEST(ConfigFile, TheWindowsOwnKeysAreRefusedOnTheirLine) {
    const char* const kept[] = {"m",   "M",   "F1",  "F3",     "f5",   "F9",
                                "F11", "F12", "esc", "Escape", "Pause"};
    for (const char* name : kept) {
        SCOPED_TRACE(name);
        const std::string text = std::string("[player1]\nright = \"l\"\n\n[player2]\ndown = \"") +
                                 name + "\"\nup = \"i\"\n";
        const ConfigRead read = parseConfig(text, "f.toml");
        ASSERT_EQ(read.problems.size(), 1U);
        EXPECT_EQ(read.problems[0], std::string("f.toml:5: down: \"") + name +
                                        "\" belongs to the window; using \"down\"");
        EXPECT_EQ(read.config.keys[1][ACTION_DOWN], GAME_KEYS[1][ACTION_DOWN]);
        EXPECT_EQ(read.config.keys[1][ACTION_UP], 0x0C);
    }
    const ConfigRead enter = parseConfig("[player1]\nup = \"enter\"\n", "f.toml");
    EXPECT_TRUE(enter.problems.empty());
    EXPECT_EQ(enter.config.keys[0][ACTION_UP], 0x28);
}

// The line of `entry` in `text`, counted from 1.
int lineOf(const std::string& text, const std::string& entry) {
    const std::size_t at = text.find(entry);
    EXPECT_NE(at, std::string::npos) << entry;
    return 1 +
           static_cast<int>(std::count(text.begin(), text.begin() + static_cast<long>(at), '\n'));
}

// Two entries naming one key: the line the player edited is the one named
// (an action still on its default key keeps it; of two edited lines, the
// earlier keeps it), the loser gets its own default back, and that may take
// the key from another edited line in turn. Whatever the file, no two
// actions share a key and none is without one.
TEST(ConfigFile, AKeyClashNamesTheEditedLineAndLeavesEveryActionAKey) {
    const std::string written = defaultConfigText();
    std::string rightUp = written;
    rightUp.replace(rightUp.find("right = \"d\""), 11, "right = \"up\"");
    const int rightLine = lineOf(rightUp, "right = \"up\"");
    const PlayerKeys p1 = GAME_KEYS[0];
    const PlayerKeys p2 = GAME_KEYS[1];
    const int l = 0x0F, w = p1[ACTION_UP], s = p1[ACTION_DOWN];
    const struct {
        std::string text;
        std::vector<std::string> problems;  // exactly, in this order
        std::array<PlayerKeys, 2> keys;
    } cases[] = {
        // The written file with player 1's right moved to player 2's up.
        {rightUp,
         {"dovu.toml:" + std::to_string(rightLine) +
          ": right: \"up\" is already player2's up; using \"d\""},
         {p1, p2}},
        // The same with only the edited line in the file.
        {"[player1]\nright = \"up\"\n",
         {"dovu.toml:2: right: \"up\" is already player2's up; using \"d\""},
         {p1, p2}},
        // An entry that names its own default key keeps it.
        {"[player1]\nright = \"d\"\n[player2]\nup = \"d\"\n",
         {"dovu.toml:4: up: \"d\" is already player1's right; using \"up\""},
         {p1, p2}},
        // Two edited lines: the earlier in the file keeps the key, whichever
        // player's table comes first.
        {"[player1]\nright = \"l\"\n[player2]\nup = \"l\"\n",
         {"dovu.toml:4: up: \"l\" is already player1's right; using \"up\""},
         {PlayerKeys{p1[0], p1[1], p1[2], l, p1[4]}, p2}},
        {"[player2]\nup = \"l\"\n[player1]\nright = \"l\"\n",
         {"dovu.toml:4: right: \"l\" is already player2's up; using \"d\""},
         {p1, PlayerKeys{l, p2[1], p2[2], p2[3], p2[4]}}},
        // Right gives up "up" and goes back to D, which up had taken: both
        // lines named, each with the key's final owner.
        {"[player1]\nup = \"d\"\nright = \"up\"\n",
         {"dovu.toml:2: up: \"d\" is already player1's right; using \"w\"",
          "dovu.toml:3: right: \"up\" is already player2's up; using \"d\""},
         {p1, p2}},
        // Half a swap: down still holds S.
        {"[player1]\nup = \"s\"\n",
         {"dovu.toml:2: up: \"s\" is already player1's down; using \"w\""},
         {p1, p2}},
        // A whole swap is no clash.
        {"[player1]\nup = \"s\"\ndown = \"w\"\n", {}, {PlayerKeys{s, w, p1[2], p1[3], p1[4]}, p2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const ConfigRead read = parseConfig(c.text, "dovu.toml");
        EXPECT_EQ(read.problems, c.problems);
        EXPECT_EQ(read.config.keys, c.keys);
        std::vector<int> all;
        for (const PlayerKeys& player : read.config.keys)
            for (const int key : player) {
                EXPECT_NE(keyByUsage(key), nullptr) << key;
                all.push_back(key);
            }
        std::sort(all.begin(), all.end());
        EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end());
    }
}

TEST(ConfigFile, ASyntaxErrorNamesItsLineAndLeavesEverythingDefault) {
    const ConfigRead read = parseConfig("[player1]\nright = \"l\"\nup = \n", "f.toml");
    ASSERT_EQ(read.problems.size(), 1U);
    EXPECT_EQ(read.problems[0].rfind("f.toml:3: ", 0), 0U) << read.problems[0];
    EXPECT_EQ(read.config.keys, GAME_KEYS);
}

// Names and values from the file are quoted as the input scripts' messages
// quote them: control bytes escaped, a long name cut, so no message carries
// an escape sequence or a bell to the terminal, or a megabyte of key.
bool printable(const std::string& line) {
    return std::all_of(line.begin(), line.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u >= 0x20 && u < 0x7F;
    });
}

TEST(ConfigFile, ProblemsQuoteTheFileEscapedAndShort) {
    const std::string text = "[player1]\nup = \"\\u001B[31mred\\u0007\"\n" +
                             std::string(1000000, 'k') +
                             " = 1\n\"\\u001B]0;title\\u0007\" = 2\n"
                             "[\"\\u001B[2J\"]\nx = 1\n"
                             "[window]\n\"\\u0007\" = 3\n"
                             "[player2]\nup = \"\\u001BF5\"\n";
    const ConfigRead read = parseConfig(text, "f.toml");
    const std::vector<std::string> expected = {
        "f.toml:2: up: no key is called \"\\x1B[31mred\\x07\"",
        "f.toml:3: player1 has no setting '" + std::string(24, 'k') + "...'",
        "f.toml:4: player1 has no setting '\\x1B]0;title\\x07'",
        "f.toml:5: no table [\\x1B[2J]",
        "f.toml:8: window has no setting '\\x07'",
        "f.toml:10: up: no key is called \"\\x1BF5\"",
    };
    // In the file's order, though player2 is read before window.
    ASSERT_EQ(read.problems.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_TRUE(read.problems[i].starts_with(expected[i])) << read.problems[i];
    for (const std::string& problem : read.problems) {
        EXPECT_TRUE(printable(problem)) << problem;
        EXPECT_LT(problem.size(), 200U) << problem;
    }
    // The parser's own words, where it names a byte of the file.
    const ConfigRead broken = parseConfig("[player1]\n\x1B[2J = 1\n", "f.toml");
    ASSERT_EQ(broken.problems.size(), 1U);
    EXPECT_TRUE(printable(broken.problems[0])) << broken.problems[0];
}

TEST(ConfigFile, AMissingFileIsAProblemOnlyWhenNamed) {
    const fs::path dir = freshDirectory("config-missing");
    EXPECT_TRUE(readConfigFile(dir / "none.toml", false).problems.empty());
    const ConfigRead named = readConfigFile(dir / "none.toml", true);
    ASSERT_EQ(named.problems.size(), 1U);
    EXPECT_NE(named.problems[0].find("none.toml: No such file or directory; using the defaults"),
              std::string::npos)
        << named.problems[0];
}

TEST(WindowStateFile, WrittenWholeAndReadBack) {
    const fs::path dir = freshDirectory("config-state");
    const fs::path path = dir / "deeper" / "window.toml";
    std::string problem;
    EXPECT_FALSE(readWindowState(path, problem));
    EXPECT_EQ(problem, "");  // none yet: nothing to say
    ASSERT_TRUE(writeWindowState(path, {1111, 777, true}));
    EXPECT_EQ(readWindowState(path, problem), (WindowState{1111, 777, true}));
    ASSERT_TRUE(writeWindowState(path, {640, 480, false}));
    EXPECT_EQ(readWindowState(path, problem), (WindowState{640, 480, false}));
    // Nothing of the temporary file is left beside it.
    int files = 0;
    for (const auto& entry : fs::directory_iterator(path.parent_path())) {
        (void)entry;
        ++files;
    }
    EXPECT_EQ(files, 1);
    writeFile(path, {'w', 'i', 'd', 't', 'h', ' ', '=', ' ', '5'});
    EXPECT_FALSE(readWindowState(path, problem));
}

TEST(ConfigPaths, FollowTheXdgVariablesAndHome) {
    const char* savedConfig = std::getenv("XDG_CONFIG_HOME");
    const char* savedState = std::getenv("XDG_STATE_HOME");
    const char* savedHome = std::getenv("HOME");
    const std::string config = savedConfig ? savedConfig : "";
    const std::string state = savedState ? savedState : "";
    const std::string home = savedHome ? savedHome : "";
    setenv("XDG_CONFIG_HOME", "/x/conf", 1);
    setenv("XDG_STATE_HOME", "/x/state", 1);
    EXPECT_EQ(defaultConfigPath(), fs::path("/x/conf/dovu/dovu.toml"));
    EXPECT_EQ(windowStatePath(), fs::path("/x/state/dovu/window.toml"));
    // Unset, or not absolute, as the XDG rules say: under HOME.
    unsetenv("XDG_CONFIG_HOME");
    setenv("XDG_STATE_HOME", "relative", 1);
    setenv("HOME", "/home/h", 1);
    EXPECT_EQ(defaultConfigPath(), fs::path("/home/h/.config/dovu/dovu.toml"));
    EXPECT_EQ(windowStatePath(), fs::path("/home/h/.local/state/dovu/window.toml"));
    auto restore = [](const char* name, const char* saved, const std::string& value) {
        if (saved != nullptr)
            setenv(name, value.c_str(), 1);
        else
            unsetenv(name);
    };
    restore("XDG_CONFIG_HOME", savedConfig, config);
    restore("XDG_STATE_HOME", savedState, state);
    restore("HOME", savedHome, home);
}

}  // namespace

namespace {

// The settings' match_replay stands unless the command line says
// --no-match-replay, which the file cannot undo.
TEST(ConfigRun, TheCommandLineWinsOverMatchReplay) {
    const fs::path dir = freshDirectory("config-match-replay");
    const struct {
        const char* file;
        bool flag;
        bool kept;
    } cases[] = {
        {"", false, true},
        {"[network]\nmatch_replay = false\n", false, false},
        {"[network]\nmatch_replay = true\n", false, true},
        {"[network]\nmatch_replay = true\n", true, false},
        {"", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.file) + (c.flag ? " --no-match-replay" : ""));
        const fs::path file = dir / "dovu.toml";
        const std::string text = c.file;
        writeFile(file, std::vector<std::uint8_t>(text.begin(), text.end()));
        std::string config = "--config";
        std::string path = file.string();
        std::string flag = "--no-match-replay";
        std::string program = "dovu";
        std::vector<char*> argv = {program.data(), config.data(), path.data()};
        if (c.flag) argv.push_back(flag.data());
        argv.push_back(nullptr);
        Options given;
        ASSERT_EQ(parseOptions(static_cast<int>(argv.size()) - 1, argv.data(), given), -1);
        ASSERT_EQ(loadConfig(given), -1);
        EXPECT_EQ(given.keepMatchReplay, c.kept);
    }
}

TEST(ConfigCommands, WriteNeverOverwritesAndCheckListsTheBadEntries) {
    const fs::path dir = freshDirectory("config-commands");
    const fs::path written = dir / "new" / "dovu.toml";
    const std::string flag = " --config " + written.string();
    DovuRun run = runDovu("--write-config" + flag);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(readText(written), defaultConfigText());
    const std::string mine = "[player1]\nup = \"i\"\n";
    writeFile(written, std::vector<std::uint8_t>(mine.begin(), mine.end()));
    run = runDovu("--write-config" + flag);
    EXPECT_EQ(run.exitCode, 64);
    EXPECT_NE(run.err.find("already exists"), std::string::npos) << run.err;
    EXPECT_EQ(readText(written), mine);

    const struct {
        const char* text;
        int exitCode;
        const char* says;
    } files[] = {
        {"[player1]\nup = \"i\"\n", 0, "no problems"},
        {"[player1]\nup = \"i\"\ndown = \"x x\"\n[window]\nheight = 1\n", 64,
         "check.toml:3: down: no key"},
        {"[player1\n", 64, "check.toml:1: "},
        {"[player2]\nup = \"i\"\nleft = \"F5\"\n", 64,
         "check.toml:3: left: \"F5\" belongs to the window"},
        {"[player1]\n\nup = \"m\"\n", 64, "check.toml:3: up: \"m\" belongs to the window"},
    };
    const fs::path checked = dir / "check.toml";
    for (const auto& f : files) {
        SCOPED_TRACE(f.text);
        const std::string text = f.text;
        writeFile(checked, std::vector<std::uint8_t>(text.begin(), text.end()));
        run = runDovu("--check-config --config " + checked.string());
        EXPECT_EQ(run.exitCode, f.exitCode) << run.err;
        EXPECT_NE((run.out + run.err).find(f.says), std::string::npos) << run.out << run.err;
        EXPECT_EQ(readText(checked), text);
    }
    run = runDovu("--check-config --config " + (dir / "none.toml").string());
    EXPECT_EQ(run.exitCode, 64);
}

// What --check-config prints comes in the file's order, though the tables
// are read in the order of their names and the clashes after every key.
TEST(ConfigCommands, CheckListsTheProblemsInTheFilesOrder) {
    const fs::path file = freshDirectory("config-order") / "order.toml";
    const std::string text =
        "[window]\nwidth = 1\n[player2]\nup = \"F5\"\n[player1]\nright = \"up\"\njump = 1\n";
    writeFile(file, std::vector<std::uint8_t>(text.begin(), text.end()));
    const DovuRun run = runDovu("--check-config --config " + file.string());
    EXPECT_EQ(run.exitCode, 64);
    const std::string name = "dovu: " + file.string() + ":";
    EXPECT_EQ(run.err,
              name + "2: width must be 0 (fit the screen) or 320..16384; fitting the screen\n" +
                  name + "4: up: \"F5\" belongs to the window; using \"up\"\n" + name +
                  "6: right: \"up\" is already player2's up; using \"d\"\n" + name +
                  "7: player1 has no setting 'jump' (up, down, left, right, start, pad)\n");
}

// What reaches the terminal of a hostile file: no raw control byte, a few
// short lines. With a megabyte of key name the file is over the cap and
// refused whole, in one line.
TEST(ConfigCommands, NoRawByteOfTheFileReachesTheTerminal) {
    const fs::path dir = freshDirectory("config-hostile");
    for (const std::size_t keyLength : {std::size_t{100000}, std::size_t{1000000}}) {
        SCOPED_TRACE(keyLength);
        const std::string text = "[player1]\nup = \"\\u001B[31mred\\u0007\"\n" +
                                 std::string(keyLength, 'k') + " = 1\n[\"\\u001B]0;t\\u0007\"]\n";
        const fs::path file = dir / "hostile.toml";
        writeFile(file, std::vector<std::uint8_t>(text.begin(), text.end()));
        const DovuRun run = runDovu("--check-config --config " + file.string());
        EXPECT_EQ(run.exitCode, 64);
        EXPECT_TRUE(std::all_of(run.err.begin(), run.err.end(), [](char c) {
            const auto u = static_cast<unsigned char>(c);
            return c == '\n' || (u >= 0x20 && u < 0x7F);
        })) << run.err;
        const auto lines = std::count(run.err.begin(), run.err.end(), '\n');
        EXPECT_EQ(lines, keyLength > MAX_SETTINGS_BYTES ? 1 : 3) << run.err;
        EXPECT_LT(run.err.size(), 600U) << run.err;
        if (keyLength > MAX_SETTINGS_BYTES) {
            EXPECT_NE(run.err.find("too large for a settings file"), std::string::npos) << run.err;
        }
    }
}

}  // namespace
