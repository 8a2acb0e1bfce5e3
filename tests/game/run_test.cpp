// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

// Whole runs of the program, headless, on data the tests write.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/fixtures.h"

using namespace fixtures;
using nlohmann::json;

namespace {

// What one run leaves behind: its exit code and output, the state it dumped, and the folder where
// a test finds any other dumps.
struct Played {
    DovuRun run;
    // Stays null when the run wrote no state file.
    json state;
    std::filesystem::path dir;
};

// Runs dovu headless in `dir` with `script` and `extra` options, dumping the state.
Played play(const std::filesystem::path& dir, const std::string& script, const std::string& extra,
            int frames = 50) {
    writeFile(dir / "script.txt", std::vector<std::uint8_t>(script.begin(), script.end()));
    const auto stateFile = dir / "state.json";
    // A state file left by an earlier run in the same folder would otherwise be taken for this
    // run's.
    std::filesystem::remove(stateFile);
    Played played{runDovu("--headless --data " + dir.string() + " --frames " +
                          std::to_string(frames) + " --play " + (dir / "script.txt").string() +
                          " --dump-state " + stateFile.string() + " " + extra),
                  json(), dir};
    // Reading a field of a null state through a const Played throws, so a run that dumped nothing
    // cannot pass a check on its state.
    if (std::filesystem::exists(stateFile)) played.state = json::parse(readText(stateFile));
    return played;
}

// For tests that need no file paths of their own. A test whose options name files in the folder
// makes the folder first and calls play itself.
Played playOn(const Level& level, const std::string& script, const std::string& extra = "",
              int frames = 50) {
    const auto dir = freshDirectory("run");
    writeGameData(dir, level);
    return play(dir, script, extra, frames);
}

}  // namespace

TEST(RunTest, HeadlessRunEndsAfterItsFrames) {
    const Played played = playOn(openLevel(), "", "", 3);
    EXPECT_EQ(played.run.exitCode, 0) << played.run.err;
    EXPECT_EQ(played.run.out, "");
    EXPECT_EQ(played.state["frame"], 3);
    EXPECT_EQ(played.state["exitCode"], 0);
    // The script is empty, yet the run ends with the left button down: reaching the frame limit
    // ends the game in the same way as a click.
    EXPECT_EQ(played.state["mouseButtons"], 1);
    EXPECT_EQ(played.state["keyboardGivenBack"], true);
    EXPECT_EQ(played.state["speed"], 1);
    EXPECT_EQ(played.state["sprites"].size(), 100U);
    // The arrays in the state count from 0, so players[0] is player 1.
    EXPECT_EQ(played.state["players"][0]["colour"], 3);
    EXPECT_EQ(played.state["players"][1]["colour"], 1);
}

TEST(RunTest, DataErrorsStopWithTheRuntimeErrorLine) {
    // Each case sets exactly one of removed and truncated and leaves the other null. A missing
    // file gives code 2, a file that is too short gives 100.
    struct Case {
        const char* removed;
        const char* truncated;
        int code;
        const char* line;
    };
    const Case cases[] = {
        {"dovu.fmp", nullptr, 2, "Runtime error 002 at loadFileBlock(dovu.fmp).\n"},
        {"dovu.fms", nullptr, 2, "Runtime error 002 at loadLibraryImage(dovu.fms).\n"},
        {"levels.bmp", nullptr, 2, "Runtime error 002 at loadBitmap(levels.bmp).\n"},
        {nullptr, "dovu.fmp", 100, "Runtime error 100 at loadFileBlock(dovu.fmp).\n"},
        {nullptr, "levels.bmp", 100, "Runtime error 100 at loadBitmap(levels.bmp).\n"},
    };
    for (const Case& c : cases) {
        // The data is written anew for each case, so only one file is at fault at a time.
        const auto dir = freshDirectory("errors");
        writeGameData(dir, openLevel());
        if (c.removed != nullptr) std::filesystem::remove(dir / c.removed);
        // Cutting a single byte is the smallest damage, so a reader that accepts a nearly complete
        // file is caught.
        if (c.truncated != nullptr)
            std::filesystem::resize_file(dir / c.truncated,
                                         std::filesystem::file_size(dir / c.truncated) - 1);
        const Played played = play(dir, "", "", 3);
        EXPECT_EQ(played.run.exitCode, c.code) << c.line;
        // Standard output holds the runtime error line and nothing more; the explanation goes to
        // standard error.
        EXPECT_EQ(played.run.out, c.line);
        EXPECT_NE(played.run.err.find(c.removed ? c.removed : c.truncated), std::string::npos)
            << played.run.err;
        // A missing file says where it was looked for, and how to look elsewhere.
        const std::string searched = "were looked for in " + dir.string() + "; give the folder " +
                                     "that holds them with --data DIR";
        // Checked both ways: the hint about the folder has to appear for a missing file and has to
        // be absent for a short one, which was found where it was looked for.
        EXPECT_EQ(played.run.err.find(searched) != std::string::npos, c.code == 2)
            << played.run.err;
        // The keyboard has to be given back on the failing paths too, and the state is still
        // dumped there.
        EXPECT_EQ(played.state["keyboardGivenBack"], true) << c.line;
        EXPECT_EQ(played.state["exitCode"], c.code);
    }
}

// Cells are 16 pixels wide and the start cell is drawn at x 160, so a start in column 10 puts the
// view's left edge at 10 * 16 - 160 = 0, outside the allowed range. The run ends in frame 1 with
// the screen still all zero.
TEST(RunTest, AStartNearTheEdgeEndsWithExitCodeOne) {
    const auto dir = freshDirectory("edge");
    writeGameData(dir, openLevel(10, 7));
    const Played played = play(dir, "", "--dump-screen " + (dir / "s.raw").string(), 1);
    EXPECT_EQ(played.run.exitCode, 1);
    EXPECT_EQ(played.run.out, "");
    EXPECT_EQ(played.state["keyboardGivenBack"], true);
    EXPECT_EQ(played.state["frame"], 1);
    EXPECT_EQ(readFile(dir / "s.raw"), std::vector<std::uint8_t>(64000, 0));  // nothing shown
}

TEST(RunTest, TheStartCellLandsAtTheViewCentre) {
    Level level = openLevel(100, 100);
    level.set(100, 101, 13);  // the start takes code 13: background picture 13, nothing on top
    level.set(99, 100, 1);    // walls left of and above the start cell
    level.set(100, 99, 1);
    const auto dir = freshDirectory("centre");
    writeGameData(dir, level);
    const Played played = play(dir, "", "--dump-screen " + (dir / "s.raw").string(), 1);
    ASSERT_EQ(played.run.exitCode, 0) << played.run.err;
    EXPECT_EQ(played.state["backgroundImage"], 13);
    const auto screen = readFile(dir / "s.raw");
    ASSERT_EQ(screen.size(), 64000U);
    // The dump is 200 rows of 320 bytes, one byte a pixel.
    const auto at = [&](int x, int y) { return int(screen[y * 320 + x]); };
    EXPECT_EQ(at(160, 100), 100 + 13);  // fixture picture k is colour 100 + k
    // The start cell covers x 160 to 175 and y 100 to 115, so this is its far corner. The next two
    // pixels lie just left of and just above it, in the walls, and the last lies just right of it,
    // where the background shows again. A view shifted by one pixel to the right or down would
    // break one of these.
    EXPECT_EQ(at(175, 115), 100 + 13);
    EXPECT_EQ(at(159, 100), 100 + 25);
    EXPECT_EQ(at(160, 99), 100 + 25);
    EXPECT_EQ(at(176, 100), 100 + 13);
}

TEST(RunTest, NoStartMarkerIsRefusedPlainly) {
    Level level = openLevel();
    // Overwrites the marker at openLevel's default start cell with floor, which leaves the level
    // without a start.
    level.set(100, 100, 2);
    const Played played = playOn(level, "");
    EXPECT_EQ(played.run.exitCode, 65);
    EXPECT_EQ(played.run.out, "");
    EXPECT_NE(played.run.err.find("start marker"), std::string::npos);
    EXPECT_EQ(played.state["keyboardGivenBack"], true);
}

// The script's mouse number is the whole set of held buttons, and the game compares all of it: 3
// and 5 include the left button, yet only exactly 1 ends the game.
TEST(RunTest, OnlyTheLeftButtonAloneEndsTheGame) {
    struct Case {
        const char* script;
        // The frame the run ends at. 50 is playOn's default limit, so it means the script did not
        // end the game.
        int frame;
    };
    const Case cases[] = {
        {"5 mouse 3\n6 mouse 5\n7 mouse 2\n", 50},  // never the left button alone
        {"5 mouse 3\n8 mouse 1\n", 8},
        {"5 mouse 1\n5 mouse 0\n", 50},  // a click within one frame is not seen
        {"1 mouse 1\n", 1},
    };
    for (const Case& c : cases) {
        const Played played = playOn(openLevel(), c.script);
        EXPECT_EQ(played.run.exitCode, 0);
        EXPECT_EQ(played.state["frame"], c.frame) << c.script;
    }
}

TEST(RunTest, PlayerOneJoinsTakesAKeyAndOpensADoor) {
    // Start at (100, 100): player 1 stands at world (1600, 1600). A key two
    // cells right, a door four cells right, walls above and below the door.
    Level level = openLevel(100, 100);
    level.set(102, 100, 3);
    level.set(104, 100, 4);
    level.set(104, 99, 1);
    level.set(104, 101, 1);
    const auto dir = freshDirectory("door");
    writeGameData(dir, level);
    // Player 1 joins in frame 1 and walks right from frame 2 to the last frame, 120, since d is
    // not released.
    const Played played = play(
        dir, "1 press p\n2 release p\n2 press d\n",
        "--dump-map " + (dir / "map.raw").string() + " --screenshot " + (dir / "end.png").string(),
        120);
    ASSERT_EQ(played.run.exitCode, 0) << played.run.err;
    const json& player = played.state["players"][0];
    EXPECT_EQ(player["state"], 1);
    // The key was taken and then spent on the door. Zero alone would also fit a key never taken,
    // so the map checks below look for floor where the key and the door stood.
    EXPECT_EQ(player["keys"], 0);
    // One point goes in each frame after the one player 1 joined in: frames 2 to 120 make 119.
    EXPECT_EQ(player["vitality"], 400000 - 119);
    const json& sprite = played.state["sprites"][0];
    EXPECT_EQ(sprite["visible"], true);
    // The player stays at the view's centre while the camera moves, so the distance walked has to
    // be read from cameraX.
    EXPECT_EQ(sprite["x"], 160);
    // The picture changes every 18 frames through a cycle of three: 120 / 18 is 6, 6 % 3 is 0, so
    // picture 7 is expected.
    EXPECT_EQ(sprite["image"], 7 + (120 / 18) % 3);
    // 119 frames of walking, less the one spent opening the door.
    EXPECT_EQ(int(played.state["cameraX"]) + 160, 1600 + 118);
    // Map rows are 320 cells long, so cell (102, 100) is at 100 * 320 + 102 = 32102.
    const auto map = readFile(dir / "map.raw");
    EXPECT_EQ(map[100 * 320 + 102], 2);
    EXPECT_EQ(map[100 * 320 + 104], 2);
    EXPECT_EQ(map[100 * 320 + 100], 2);  // the start marker took the floor below it
    EXPECT_TRUE(std::filesystem::exists(dir / "end.png"));
}

TEST(RunTest, ARecordingPlaysBackToTheSameEnd) {
    const auto dir = freshDirectory("record");
    writeGameData(dir, openLevel());
    // Mixes keys held together, keys never released and a button that does not end the game, so
    // the recording has to keep presses, releases and mouse changes at their frames.
    const std::string script =
        "1 press p\n3 press del\n4 release del\n5 press d\n5 press down\n40 release d\n"
        "41 press s\n60 mouse 2\n70 release s\n";
    const Played live = play(dir, script, "--record " + (dir / "rec.txt").string(), 90);
    ASSERT_EQ(live.run.exitCode, 0) << live.run.err;
    // A file of its own, so the replay does not overwrite the live run's state.
    const auto replayState = dir / "replay.json";
    // The limit of 1000 lies far beyond the live run's 90 frames, so stopping at 90 shows that the
    // recording itself carries the end of the game.
    const DovuRun replay =
        runDovu("--headless --data " + dir.string() + " --frames 1000 --play " +
                (dir / "rec.txt").string() + " --dump-state " + replayState.string());
    ASSERT_EQ(replay.exitCode, 0) << replay.err;
    const json again = json::parse(readText(replayState));
    EXPECT_EQ(again["frame"], 90);
    EXPECT_EQ(again, live.state);
}

TEST(RunTest, DumpsHoldMemoryAsItIs) {
    const auto dir = freshDirectory("dumps");
    writeGameData(dir, openLevel());
    const Played played = play(dir, "",
                               "--dump-palette " + (dir / "pal.raw").string() + " --dump-map " +
                                   (dir / "map.raw").string(),
                               2);
    ASSERT_EQ(played.run.exitCode, 0);
    const auto pal = readFile(dir / "pal.raw");
    const auto file = palette();
    // Has to stop the test on failure, because the comparisons below step 765 bytes into pal.
    ASSERT_EQ(pal.size(), 768U);
    // Register r holds file entry r + 1; register 255 holds entry 0.
    EXPECT_TRUE(std::equal(pal.begin(), pal.begin() + 765, file.begin() + 3));
    // Entries are three bytes each, so the 255 registers before this one fill 765 bytes and the
    // last three hold the file's first entry.
    EXPECT_TRUE(std::equal(pal.begin() + 765, pal.end(), file.begin()));
    // In memory the map differs from the level file in one cell: the start marker has become
    // floor, code 2.
    Level expected = openLevel();
    expected.set(100, 100, 2);
    EXPECT_EQ(readFile(dir / "map.raw"), expected.cells);
}

TEST(RunTest, BadCommandLinesAndScriptsStopBeforeStartUp) {
    const auto dir = freshDirectory("usage");
    writeGameData(dir, openLevel());
    writeFile(dir / "bad.txt", {'1', ' ', 'p', 'r', 'e', 's', 's', ' ', 'q', 'q', '\n'});
    // Arguments paired with words that standard error has to contain. Limits are tried one step
    // outside: 1099511627776 is 2^40, and the case asks for one more. The code XR9TU has its full
    // length and is still refused, so length alone does not make a code valid.
    const std::pair<std::string, std::string> cases[] = {
        {"--headless --frames 3 --no-such-option", "no-such-option"},
        {"--headless", "--frames"},
        {"--headless --frames 0", "frames"},
        {"--headless --frames -1", "not in range 1 to 1099511627776"},
        {"--headless --frames 1099511627777", "not in range 1 to 1099511627776"},
        // A match's and the sync test's frames are 32-bit: 2^32 - 256 at most.
        {"--headless --frames 4294967041 --sync-test 2", "go to frame 4294967040 at most"},
        {"--headless --frames 4294967296 --host", "go to frame 4294967040 at most"},
        {"--headless --frames 3 --data /no/such/dir", "/no/such/dir"},
        {"--headless --frames 3 --play " + (dir / "bad.txt").string(), "bad.txt:1: unknown key"},
        {"--headless --frames 3 --host --save " + (dir / "s").string(), "--save and --resume"},
        {"--headless --frames 3 --join h --resume " + (dir / "s").string(), "--save and --resume"},
        {"--headless --frames 3 --play /dev/zero", "a character device, not an input script"},
        {"--headless --frames 3 --join h", "--join needs the join code"},
        {"--headless --frames 3 --join h:7698", "--join needs the join code"},
        {"--headless --frames 3 --join h/7KQ2M-XR9T", "the join code is 10 letters"},
        {"--headless --frames 3 --join h/7KQ2M-XR9TU", "the join code is 10 letters"},
        {"--headless --frames 3 --host --code 7KQ2M", "the join code is 10 letters"},
        {"--headless --frames 3 --join h/7KQ2M-XR9TD --code 7KQ2M-XR9TD", "the join code twice"},
        {"--headless --frames 3 --join h:x/7KQ2M-XR9TD", "not HOST/CODE or HOST:PORT/CODE"},
        {"--headless --frames 3 --code 7KQ2M-XR9TD", "--code is for --host or --join"},
        {"--headless --spectate h", "--spectate needs the watch code"},
        {"--headless --spectate h:7698/6129T-E3FB", "the watch code is 10 letters"},
        {"--headless --spectate h/6129T-E3FBB --code 6129T-E3FBB", "the watch code twice"},
        {"--headless --spectate h:99999/6129T-E3FBB", "--spectate h:99999/6129T-E3FBB: not HOST"},
        {"--headless --spectate h/6129T-E3FBB --join h/7KQ2M-XR9TD", "play or watch"},
        {"--headless --spectate h/6129T-E3FBB --host", "excludes"},
        {"--spectate h/6129T-E3FBB --resume " + (dir / "s").string(), "--save and --resume"},
        // An online match is watched by its watch code alone.
        {"--headless --online --spectate h/6129T-E3FBB", "takes the watch code alone"},
        {"--headless --online --spectate h:7698", "takes the watch code alone"},
        {"--headless --online 7ABCD3K --spectate 6129T-E3FBB", "takes the watch code alone"},
        {"--headless --online --spectate 6129T-E3FB", "the watch code is 10 letters"},
        {"--headless --spectate 6129T-E3FBB --online --meet http://h", "not a ws://"},
        {"--online --spectate 6129T-E3FBB --save " + (dir / "s").string(), "--save and --resume"},
    };
    // The checks do not stop the loop, so one run of the test reports each command line that
    // fails.
    for (const auto& [arguments, named] : cases) {
        const DovuRun run = runDovu(arguments);
        EXPECT_EQ(run.exitCode, 64) << arguments;
        EXPECT_NE(run.err.find(named), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "");
    }
    // Help is no error: it exits with 0 and writes to standard output, which the refused command
    // lines leave empty.
    const DovuRun help = runDovu("--help");
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.out.find("--dump-state"), std::string::npos);
}
