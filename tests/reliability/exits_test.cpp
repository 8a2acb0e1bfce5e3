// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

// Every way the program ends after start-up gives the keyboard back first:
// the system's handler is in force again and the keys typed before the game
// no longer wait in the type-ahead buffer.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "child.h"
#include "core/stops.h"
#include "data.h"

using namespace fixtures;
using namespace reliability;

namespace {

struct ExitCase {
    const char* name;
    int exitCode;
    int frame;          // frameCounter at the end; -1: not checked
    bool runtimeError;  // a "Runtime error NNN at ..." line on standard output
    // Prepares the data directory.
    void (*prepare)(const std::filesystem::path& dir);
    // Input: keyboard bytes before a frame, and the frame of the left button.
    Play play;
    // The same input as a script for the dovu binary.
    const char* script;
};

Play holdLeft() {
    Play play = joinAndWalk(1000);
    play.bytes = {{1, 0x19}, {2, 0x99}, {2, 0x1E}};
    return play;
}

std::vector<ExitCase> exitCases() {
    return {
        {"left button", 0, 3, false, [](const auto& dir) { writeGameData(dir, openLevel()); },
         joinAndWalk(3), "1 press p\n1 press del\n2 release p\n2 press d\n3 mouse 1\n"},
        // The start in column 5 puts cameraX at -80: the first frame's map
        // drawing ends the program.
        {"camera out of range at once", 1, 1, false,
         [](const auto& dir) { writeGameData(dir, openLevel(5, 100)); }, joinAndWalk(3),
         "1 press p\n3 mouse 1\n"},
        // The start in column 20 puts cameraX at 160; walking left from frame
        // 2 takes one pixel a frame, so frame f ends with cameraX 161 - f and
        // frame 146 is the first below 16.
        {"camera out of range while walking", 1, 146, false,
         [](const auto& dir) { writeGameData(dir, openLevel(20, 100)); }, holdLeft(),
         "1 press p\n2 release p\n2 press a\n"},
        {"palette file missing", 2, 0, true,
         [](const auto& dir) {
             writeGameData(dir, openLevel());
             std::filesystem::remove(dir / "dovu.fmp");
         },
         joinAndWalk(3), "1 press p\n"},
        {"image library missing", 2, 0, true,
         [](const auto& dir) {
             writeGameData(dir, openLevel());
             std::filesystem::remove(dir / "dovu.fms");
         },
         joinAndWalk(3), "1 press p\n"},
        {"level missing", 2, 0, true,
         [](const auto& dir) {
             writeGameData(dir, openLevel());
             std::filesystem::remove(dir / "levels.bmp");
         },
         joinAndWalk(3), "1 press p\n"},
        {"level short", 100, 0, true,
         [](const auto& dir) {
             writeGameData(dir, openLevel());
             writeFile(dir / "levels.bmp", std::vector<std::uint8_t>(65077, 2));
         },
         joinAndWalk(3), "1 press p\n"},
        {"library picture cut short", 100, 0, true,
         [](const auto& dir) {
             writeGameData(dir, openLevel());
             std::vector<std::uint8_t> library = readFile(dir / "dovu.fms");
             library.resize(library.size() - 1);
             writeFile(dir / "dovu.fms", library);
         },
         joinAndWalk(3), "1 press p\n"},
        // DOS error 3: the name's folder is a plain file.
        {"palette path not found", 3, 0, true,
         [](const auto& dir) {
             writeGameData(dir, openLevel());
             writeFile(dir / "plain", std::vector<std::uint8_t>(4, 0));
             std::filesystem::remove(dir / "dovu.fmp");
             std::filesystem::create_symlink("plain/dovu.fmp", dir / "dovu.fmp");
         },
         joinAndWalk(3), "1 press p\n"},
        // DOS error 30: a file that opens but cannot be read.
        {"level read fault", 30, 0, true,
         [](const auto& dir) {
             writeGameData(dir, openLevel());
             std::filesystem::remove(dir / "levels.bmp");
             std::filesystem::create_symlink("/proc/self/mem", dir / "levels.bmp");
         },
         joinAndWalk(3), "1 press p\n"},
        {"no start marker", EXIT_BAD_LEVEL, 0, false,
         [](const auto& dir) {
             Level level = openLevel();
             level.set(100, 100, 2);
             writeGameData(dir, level);
         },
         joinAndWalk(3), "1 press p\n"},
    };
}

}  // namespace

TEST(Exits, EveryWayOutGivesTheKeyboardBack) {
    for (const ExitCase& c : exitCases()) {
        const auto dir = fixtures::freshDirectory(std::string("exit-") + c.name);
        c.prepare(dir);
        const GameEnd end = playGame(dir, c.play);
        ASSERT_TRUE(end.reported) << c.name << "\n" << end.child.err;
        EXPECT_EQ(end.child.exitCode, c.exitCode) << c.name;
        EXPECT_EQ(end.exitCode, c.exitCode) << c.name;
        EXPECT_TRUE(end.keyboardGivenBack) << c.name;
        EXPECT_EQ(end.typeAhead, 0) << c.name << ": keys typed before the game were left waiting";
        if (c.frame >= 0) {
            EXPECT_EQ(end.frame, c.frame) << c.name;
        }
        if (c.runtimeError) {
            char line[32];
            std::snprintf(line, sizeof line, "Runtime error %03d at ", c.exitCode);
            EXPECT_EQ(end.child.out.rfind(line, 0), 0U) << c.name << ": " << end.child.out;
        } else {
            EXPECT_EQ(end.child.out, "") << c.name;
        }
    }
}

// The same paths through the dovu binary and its headless host: the state
// dump written on the way out records the keyboard as given back.
TEST(Exits, TheBinaryRecordsTheKeyboardGivenBack) {
    for (const ExitCase& c : exitCases()) {
        std::string name = std::string("binary-exit-") + c.name;
        for (char& ch : name) ch = ch == ' ' ? '-' : ch;
        const auto dir = fixtures::freshDirectory(name);
        c.prepare(dir);
        const std::string script(c.script);
        writeFile(dir / "input.txt", {script.begin(), script.end()});
        const auto state = dir / "state.json";
        const DovuRun run =
            runDovu("--headless --data " + dir.string() + " --frames 1000 --play " +
                    (dir / "input.txt").string() + " --dump-state " + state.string());
        EXPECT_EQ(run.exitCode, c.exitCode) << c.name << "\n" << run.err;
        ASSERT_TRUE(std::filesystem::exists(state)) << c.name;
        const auto json = nlohmann::json::parse(readText(state));
        EXPECT_EQ(json["exitCode"], c.exitCode) << c.name;
        EXPECT_EQ(json["keyboardGivenBack"], true) << c.name;
        EXPECT_EQ(json["typeAhead"], 0) << c.name;
        if (c.frame >= 0) {
            EXPECT_EQ(json["frame"], c.frame) << c.name;
        }
    }
}
