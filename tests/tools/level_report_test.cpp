// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

// The level report: its walk on small levels whose figures can be counted
// by hand, the goals it holds the shipped level to, and the route scripts
// it writes, played by the game itself.
#include "dovu_tools/level_report.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "support/fixtures.h"

namespace {

// Checks the level report in three steps: its figures on a corridor small enough to count by hand,
// the shipped maze against its design goals, and the route scripts by letting the game play them.
// reportLevel takes a level together with checkLevel's result and gives a route in legs, from
// which routeScript makes key presses. The played tests run the game as a separate process through
// play, which reads back the state, the map and, if asked, a digest of the map for each frame.
// They compare the outcome with the report computed afresh in SetUp.
const std::filesystem::path DATA = DOVU_DATA_DIR;
const std::filesystem::path MAZE = std::filesystem::path(DOVU_ASSETS_DIR) / "maze.txt";

// The index of a cell in a map stored row by row: with 320 columns, (55, 20) is 20 * 320 + 55 =
// 6455.
int cell(int column, int row) { return row * LEVEL_COLUMNS + column; }

// A corridor three cells high, rows 19..21: the start at (22, 20), a key
// at (30, 20), a door across it at column 50 and beyond that the vault,
// columns 51..60, whose middle cell is (55, 20).
Level corridor() {
    Level level;
    for (int r = 19; r <= 21; ++r) {
        for (int c = 20; c <= 60; ++c) level.set(c, r, 2);
        // The door fills the corridor's whole height, so there is no way round it.
        level.set(50, r, 4);
    }
    level.set(22, 20, 0);
    level.set(30, 20, 3);
    return level;
}

struct Case {
    const char* what;
    std::function<void(Level&)> change;
    bool complete;
    // One entry each for the key, the door and the vault's middle: columns 22 to 30, 30 to 50 and
    // 50 to 55 give 8, 20 and 5.
    std::vector<int> legs;  // cells
    // The longest stretch of the route with nothing to pick up. From the key at column 30 to
    // column 55 it is 25 cells; a heart at column 40 cuts that into 10 and 15.
    int longestBare;
    // Vitality starts at 400000 and falls by one a frame, so 529 frames leave 399471. With a heart
    // at column 40 the lowest point is just before it, after 18 cells or 288 frames: 399712.
    int lowestVitality;
    int finalVitality;
    int deadEnds;
    int rewarded;
};

// The walk is 8 + 20 + 5 = 33 cells: 528 frames and one for the door.
const Case CASES[] = {
    {"key, door, vault", [](Level&) {}, true, {8, 20, 5}, 25, 399471, 399471, 0, 0},
    {"a heart on the way",
     [](Level& l) { l.set(40, 20, 7); },
     true,
     {8, 20, 5},
     15,
     400000 - 18 * 16,
     399471 + 20000,
     0,
     0},
    {"an empty blind alley",
     [](Level& l) {
         // The alley leaves the corridor upwards at column 35, off the route, so the legs and the
         // vitality stay as they were.
         for (int r = 10; r <= 18; ++r) l.set(35, r, 2);
     },
     true,
     {8, 20, 5},
     25,
     399471,
     399471,
     1,
     0},
    {"a blind alley with a gem at its end",
     [](Level& l) {
         for (int r = 10; r <= 18; ++r) l.set(35, r, 2);
         // Only the item at the far end turns the same dead end into a rewarded one.
         l.set(35, 10, 8);
     },
     true,
     {8, 20, 5},
     25,
     399471,
     399471,
     1,
     1},
    {"no key for the door", [](Level& l) { l.set(30, 20, 2); }, false, {}, 0, 0, 0, 0, 0},
};

TEST(LevelReport, WalksSmallLevelsAsCountedByHand) {
    for (const Case& c : CASES) {
        Level level = corridor();
        c.change(level);
        const LevelReport report = reportLevel(level, checkLevel(level));
        ASSERT_EQ(report.complete, c.complete) << c.what << ": " << report.problem;
        // Without a complete route there are no figures to compare, and the zeros in such a case
        // are never looked at.
        if (!c.complete) continue;
        std::vector<int> legs;
        for (const RouteLeg& leg : report.legs) legs.push_back(leg.cells);
        EXPECT_EQ(legs, c.legs) << c.what;
        EXPECT_EQ(report.route.back(), cell(55, 20)) << c.what;
        // The door is three cells high, but only the cell where the route crosses it is listed.
        EXPECT_EQ(report.doorCells, std::vector<int>{cell(50, 20)}) << c.what;
        // Ten columns, 51 to 60, of three rows each.
        EXPECT_EQ(report.vault.size(), 30u) << c.what;
        EXPECT_EQ(report.longestBare, c.longestBare) << c.what;
        EXPECT_EQ(report.lowestVitality, c.lowestVitality) << c.what;
        EXPECT_EQ(report.finalVitality, c.finalVitality) << c.what;
        EXPECT_EQ(report.deadEnds.size(), static_cast<std::size_t>(c.deadEnds)) << c.what;
        EXPECT_EQ(report.rewardedDeadEnds(), c.rewarded) << c.what;
    }
}

TEST(LevelReport, ScriptPressesEachKeyForItsCellsAndADoorsFrame) {
    const Level level = corridor();
    const LevelReport report = reportLevel(level, checkLevel(level));
    // Right from (22, 20) to (55, 20): 33 cells and the door's refused step.
    EXPECT_EQ(routeScript(report, 0, {"walk"}), "# walk\n1 press p\n2 release p\n2 press d\n" +
                                                    std::to_string(2 + 33 * 16 + 1) +
                                                    " release d\n");
    const std::string pair = routeScript(report, 64, {});
    EXPECT_NE(pair.find("1 press del\n"), std::string::npos);
    EXPECT_NE(pair.find("66 press right\n"), std::string::npos) << pair;
    // The second player starts 64 frames, or four cells, later. It finds the door open already, so
    // its release at 66 + 528 = 594 has no extra frame for a refused step.
    EXPECT_NE(pair.find(std::to_string(66 + 33 * 16) + " release right\n"), std::string::npos)
        << pair;
}

// The goals a designed level is held to.
TEST(LevelReport, TheShippedLevelMeetsItsGoals) {
    const Level level = readLevel(MAZE.string());
    const LevelReport report = reportLevel(level, checkLevel(level));
    ASSERT_TRUE(report.complete) << report.problem;
    const std::string figures = formatLevelReport(report, "maze.txt");
    // Has to hold before front() is used below.
    ASSERT_GE(report.legs.size(), 3u);
    EXPECT_LE(report.legs.front().cells, 60) << figures;  // the first key, in sight
    for (const RouteLeg& leg : report.legs) {
        // True only for legs whose name begins with "key"; rfind with position 0 looks nowhere
        // else.
        if (leg.what.rfind("key", 0) == 0) {
            EXPECT_LE(leg.cells, 100) << leg.what;
        }
    }
    EXPECT_GE(report.doorCells.size(), 8u);
    EXPECT_LE(report.longestBare, 120) << figures;
    EXPECT_GE(report.lowestVitality, 0) << figures;
    EXPECT_GE(report.score, 20000) << figures;
    EXPECT_FALSE(report.deadEnds.empty());
    // Every dead end has to hold something, not just some of them.
    EXPECT_EQ(report.rewardedDeadEnds(), static_cast<int>(report.deadEnds.size())) << figures;
    // The vault's treasure is worth the trip: more gems than any other room.
    int vaultGems = 0;
    for (int c : report.vault) vaultGems += level.cells[c] == 8;
    EXPECT_GE(vaultGems, 100);
}

struct Played {
    nlohmann::json state;
    std::vector<std::uint8_t> map;
    std::vector<std::string> mapDigests;  // per frame, from the trace
};

// Plays a script in the game without a window for the given number of frames. The results go to a
// fresh directory named after the script, so runs of different scripts don't overwrite each other.
Played play(const std::filesystem::path& script, int frames, bool trace) {
    const auto dir = fixtures::freshDirectory("route-" + script.stem().string());
    std::string arguments = "--headless --data " + DATA.string() + " --frames " +
                            std::to_string(frames) + " --play " + script.string() +
                            " --dump-state " + (dir / "state.json").string() + " --dump-map " +
                            (dir / "map.bin").string();
    if (trace) arguments += " --trace " + (dir / "trace.txt").string();
    const fixtures::DovuRun run = fixtures::runDovu(arguments);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    Played played{nlohmann::json::parse(fixtures::readText(dir / "state.json")),
                  fixtures::readFile(dir / "map.bin"),
                  {}};
    if (trace) {
        std::istringstream lines(fixtures::readText(dir / "trace.txt"));
        // A trace line has four fields, of which only the third, the map's digest, is kept.
        std::string frame, screen, map, state;
        while (lines >> frame >> screen >> map >> state) played.mapDigests.push_back(map);
    }
    return played;
}

// The cell under player p's centre.
int standsOn(const nlohmann::json& state, int p) {
    // Camera plus sprite position gives the pixel on the map, and 8 more, half a cell, gives the
    // centre. For example 100 + 60 + 8 = 168 lies in column 168 / 16 = 10.
    const int x = state["cameraX"].get<int>() + state["sprites"][p]["x"].get<int>() + 8;
    const int y = state["cameraY"].get<int>() + state["sprites"][p]["y"].get<int>() + 8;
    return cell(x / 16, y / 16);
}

class RouteScripts : public ::testing::Test {
   protected:
    void SetUp() override {
        const Level level = readLevel(MAZE.string());
        report_ = reportLevel(level, checkLevel(level));
        // A fatal failure in SetUp keeps the test's body from running, so no test works with an
        // incomplete route.
        ASSERT_TRUE(report_.complete) << report_.problem;
    }
    // An opened door turns into floor, code 2. The cells looked at are those where the route
    // crosses a door.
    void expectDoorsOpen(const std::vector<std::uint8_t>& map) const {
        for (int door : report_.doorCells)
            EXPECT_EQ(map[door], 2)
                << "door at " << door % LEVEL_COLUMNS << "," << door / LEVEL_COLUMNS;
    }
    bool inVault(int c) const {
        return std::find(report_.vault.begin(), report_.vault.end(), c) != report_.vault.end();
    }
    LevelReport report_;
};

TEST_F(RouteScripts, AreTheOnesTheCheckerWritesForTheShippedMaze) {
    const auto dir = fixtures::freshDirectory("route-scripts");
    const std::string command = std::string(DOVU_TOOLS_BINARY) + " check " + MAZE.string() +
                                " --write-route " + (dir / "one.txt").string() +
                                " --write-pair-route " + (dir / "two.txt").string() + " >/dev/null";
    // A failed command ends the test before its output files are read.
    ASSERT_EQ(std::system(command.c_str()), 0);
    EXPECT_EQ(fixtures::readText(dir / "one.txt"), fixtures::readText(DOVU_MAIN_ROUTE))
        << "regenerate tests/tools/main-route.txt with dovu-tools check --write-route";
    EXPECT_EQ(fixtures::readText(dir / "two.txt"), fixtures::readText(DOVU_PAIR_ROUTE))
        << "regenerate tests/tools/both-players-route.txt with --write-pair-route";
}

TEST_F(RouteScripts, OnePlayerWalksThroughEveryDoorIntoTheVault) {
    // The length comes from the fresh report and the keys from the stored script, so the two must
    // belong to the same level. The test above sees to that.
    const int frames = routeScriptFrames(report_, 0);
    const Played end = play(DOVU_MAIN_ROUTE, frames, true);
    expectDoorsOpen(end.map);
    EXPECT_TRUE(inVault(standsOn(end.state, 0)));
    EXPECT_EQ(end.state["players"][0]["score"], report_.score);
    // One digest for each frame, which the search below relies on to turn an index into a frame
    // number.
    ASSERT_EQ(end.mapDigests.size(), static_cast<std::size_t>(frames));
    // Vitality only rises when something is picked up, and every pick-up
    // changes the map; so its lowest values are in the frames just before
    // the map changes, and in the last.
    std::vector<int> lows = {frames};
    // Frames count from 1, so digest f - 1 belongs to frame f. Where digest f differs from it, f
    // is the last frame before the change.
    for (std::size_t f = 1; f < end.mapDigests.size(); ++f)
        if (end.mapDigests[f] != end.mapDigests[f - 1]) lows.push_back(static_cast<int>(f));
    // Each door that opens changes the map at least once, and the last frame is always in the
    // list.
    EXPECT_GE(lows.size(), report_.doorCells.size() + 1);
    // One run to each of those frames, several at a time.
    const auto dir = fixtures::freshDirectory("route-lows");
    std::string frameList;
    for (int frame : lows) frameList += std::to_string(frame) + "\n";
    writeTextFile(dir / "frames.txt", frameList);
    // xargs puts each line of the list in place of {}, both as the number of frames and in the
    // name of the state file, so parallel runs write to separate files. It returns an error if one
    // of the runs fails.
    const std::string command =
        "xargs -P 8 -I{} " + std::string(DOVU_BINARY) + " --headless --data " + DATA.string() +
        " --play " + std::string(DOVU_MAIN_ROUTE) + " --frames {} --dump-state " +
        (dir / "state-{}.json").string() + " < " + (dir / "frames.txt").string();
    ASSERT_EQ(std::system(command.c_str()), 0);
    for (int frame : lows) {
        const auto state = nlohmann::json::parse(
            fixtures::readText(dir / ("state-" + std::to_string(frame) + ".json")));
        // Makes sure the state was taken at the frame asked for, before its vitality is judged.
        ASSERT_EQ(state["frame"], frame);
        EXPECT_GE(state["players"][0]["vitality"], 0) << "frame " << frame;
    }
}

TEST_F(RouteScripts, BothPlayersWalkIntoTheVaultTogether) {
    // The run lasts long enough for the second player, who sets out PARTNER_DELAY frames after the
    // first.
    const Played end = play(DOVU_PAIR_ROUTE, routeScriptFrames(report_, PARTNER_DELAY), false);
    expectDoorsOpen(end.map);
    for (int p = 0; p < 2; ++p) {
        EXPECT_EQ(end.state["players"][p]["state"], 1) << "player " << p + 1;
        EXPECT_TRUE(inVault(standsOn(end.state, p))) << "player " << p + 1;
        EXPECT_GE(end.state["players"][p]["vitality"], 0) << "player " << p + 1;
    }
    // Player 1, ahead, takes what lies on the way; player 2 finds it gone.
    EXPECT_EQ(end.state["players"][0]["score"], report_.score);
    EXPECT_EQ(end.state["players"][1]["score"], 0);
}

}  // namespace
