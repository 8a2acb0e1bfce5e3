// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

// The run counts frames in 64 bits above the game's 32-bit frameCounter, so
// a run resumed near 2^31 or past 2^32 frames numbers its trace, its state
// dump, its recording and its messages on upwards. The runs get there
// through the released save with its frame (and, where the case needs it,
// the game's counter) set to the frame wanted, as a run that long would
// have left them.
#include "run/frames.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "core/exit_codes.h"
#include "run/digest.h"
#include "run/saved_game.h"
#include "run/script.h"
#include "support/fixtures.h"

namespace {

namespace fs = std::filesystem;

const fs::path TESTS = DOVU_TESTS_DIR;
const fs::path DATA = TESTS / "golden" / "data-fixture";
const fs::path RELEASED_SAVE = TESTS / "run" / "fixtures" / "fixture-join-and-walk-600.dovusave";
const fs::path SCRIPT = TESTS / "reliability" / "scripts" / "join-and-walk.txt";
const fs::path GOLDEN = TESTS / "golden" / "traces" / "fixture-join-and-walk.trace";
constexpr std::uint64_t SAVED_AT = 600;
constexpr std::uint64_t PLAYED_TO = 900;
constexpr std::uint64_t WRAP = std::uint64_t{1} << 32;

// Where the game's frameCounter lies in a snapshot: after "DOVS", its
// layout, the machine, the keyboard and the state record's speed.
constexpr std::size_t FRAME_COUNTER =
    4 + 2 + (64000 + 768 + 1 + 1 + 1 + 4 + 256 + 2 + 1) + (128 + 1 + 1) + 1;

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

DataDigest fixtureData() {
    const fs::path previous = fs::current_path();
    fs::current_path(DATA);
    const DataDigest data = currentDataDigest();
    fs::current_path(previous);
    return data;
}

// The released save at frame `frame`, its game's counter the frame's low
// 32 bits, in this version's format or in version 1's.
std::vector<std::uint8_t> saveAt(std::uint64_t frame, bool versionOne) {
    const DataDigest data = fixtureData();
    GameSnapshot snapshot;
    std::string why;
    EXPECT_TRUE(decodeSave(fixtures::readFile(RELEASED_SAVE), data, snapshot, why)) << why;
    EXPECT_GT(snapshot.bytes.size(), FRAME_COUNTER + 4);
    for (int i = 0; i < 4; ++i)
        snapshot.bytes[FRAME_COUNTER + i] = static_cast<std::uint8_t>(frame >> (8 * i));
    std::vector<std::uint8_t> file = encodeSave(snapshot, data, frame);
    if (!versionOne) return file;
    // Version 1: the same fields but a 4-byte frame, and its own checksum.
    std::vector<std::uint8_t> old(file.begin(), file.begin() + 46);
    old[8] = 1;
    old.insert(old.end(), file.begin() + 50, file.end() - 32);
    Sha256Sum sum;
    sha256({ByteSpan(old.data(), old.size())}, sum);
    old.insert(old.end(), sum.begin(), sum.end());
    return old;
}

// A run that counted from the wrong frame would play on for 2^32 frames: it
// is ended instead, and the test fails.
constexpr int TIME_LIMIT_SECONDS = 60;

// The frame number a trace line starts with, whole digits only.
std::string frameOf(const std::string& line) { return line.substr(0, line.find(' ')); }

}  // namespace

TEST(RunFrames, TheGameCounterWidensToTheRunFrameNearest) {
    struct Case {
        std::int32_t counter;
        std::uint64_t near;
        std::uint64_t frame;
    };
    const std::vector<Case> cases = {
        {0, 0, 0},
        {600, 600, 600},
        {-3, 0, WRAP - 3},  // a version 1 save from after 2^31 frames
        {INT32_MIN, WRAP / 2 - 1, WRAP / 2},
        {5, WRAP - 2, WRAP + 5},
        {-1, WRAP + 3, WRAP - 1},
        {600, WRAP + 600, WRAP + 600},
        {7, (std::uint64_t{1} << 40) + 2, (std::uint64_t{1} << 40) + 7},
        {-7, (std::uint64_t{1} << 40) + 2, (std::uint64_t{1} << 40) - 7},
    };
    for (const Case& c : cases)
        EXPECT_EQ(widenFrameCounter(c.counter, c.near), c.frame)
            << "counter " << c.counter << " near " << c.near;
}

// The golden run's script moved 2^32 frames on, played from the released
// save moved as far: the very frames of the golden run, under numbers past
// 2^32 in the trace, the dump and the recording.
TEST(RunFrames, AGamePast2To32FramesPlaysTheGoldenFramesUnderTheRunsNumbers) {
    const fs::path dir = fixtures::freshDirectory("frames-past-2-32");
    const fs::path save = dir / "late.dovusave";
    const fs::path script = dir / "late.txt";
    const fs::path trace = dir / "late.trace";
    const fs::path dump = dir / "late.json";
    const fs::path recording = dir / "late-recorded.txt";
    fixtures::writeFile(save, saveAt(WRAP + SAVED_AT, false));
    std::vector<ScriptEvent> events;
    ScriptError error;
    ASSERT_TRUE(parseScript(fixtures::readText(SCRIPT), events, error)) << error.message;
    std::string moved;
    for (ScriptEvent event : events) {
        event.frame += WRAP;
        moved += formatEvent(event) + '\n';
    }
    fixtures::writeFile(script, std::vector<std::uint8_t>(moved.begin(), moved.end()));

    const fixtures::DovuRun run = fixtures::runDovu(
        "--headless --data " + DATA.string() + " --resume " + save.string() + " --play " +
            script.string() + " --frames " + std::to_string(WRAP + PLAYED_TO) + " --trace " +
            trace.string() + " --dump-state " + dump.string() + " --record " + recording.string(),
        TIME_LIMIT_SECONDS);
    ASSERT_EQ(run.exitCode, 0) << run.err;

    const std::vector<std::string> resumed = linesOf(fixtures::readText(trace));
    const std::vector<std::string> golden = linesOf(fixtures::readText(GOLDEN));
    ASSERT_EQ(resumed.size(), PLAYED_TO - SAVED_AT);
    for (std::size_t i = 0; i < resumed.size(); ++i) {
        const std::string& line = golden[SAVED_AT + i];
        ASSERT_EQ(resumed[i], std::to_string(WRAP + SAVED_AT + 1 + i) + line.substr(line.find(' ')))
            << "line " << i;
    }
    EXPECT_EQ(nlohmann::json::parse(fixtures::readText(dump))["frame"], WRAP + PLAYED_TO);

    std::vector<ScriptEvent> recorded;
    ASSERT_TRUE(parseScript(fixtures::readText(recording), recorded, error)) << error.message;
    ASSERT_FALSE(recorded.empty());
    for (const ScriptEvent& event : recorded) EXPECT_GT(event.frame, WRAP + SAVED_AT);
    EXPECT_TRUE(recorded.back().mouse);
    EXPECT_EQ(recorded.back().frame, WRAP + PLAYED_TO);
}

// Resumed a few frames before the game's counter turns negative or wraps,
// from saves of both formats: the run's numbers go on up by one a frame.
TEST(RunFrames, ResumedBeforeTheCounterWrapsTheNumbersGoOnUp) {
    struct Case {
        const char* name;
        std::uint64_t savedAt;
        bool versionOne;
    };
    const std::vector<Case> cases = {
        {"version 1, before 2^31", WRAP / 2 - 3, true},
        {"version 2, before 2^31", WRAP / 2 - 3, false},
        {"version 2, before 2^32", WRAP - 3, false},
        {"version 2, before 2^33", 2 * WRAP - 3, false},
    };
    const fs::path dir = fixtures::freshDirectory("frames-wrap");
    constexpr std::uint64_t PLAYED = 6;
    for (const Case& c : cases) {
        const fs::path save = dir / "save.dovusave";
        const fs::path trace = dir / "run.trace";
        const fs::path dump = dir / "run.json";
        fixtures::writeFile(save, saveAt(c.savedAt, c.versionOne));
        const std::string common =
            "--headless --data " + DATA.string() + " --resume " + save.string() + " --frames ";

        const fixtures::DovuRun run =
            fixtures::runDovu(common + std::to_string(c.savedAt + PLAYED) + " --trace " +
                                  trace.string() + " --dump-state " + dump.string(),
                              TIME_LIMIT_SECONDS);
        ASSERT_EQ(run.exitCode, 0) << c.name << ": " << run.err;
        const std::vector<std::string> lines = linesOf(fixtures::readText(trace));
        ASSERT_EQ(lines.size(), PLAYED) << c.name;
        for (std::size_t i = 0; i < lines.size(); ++i)
            EXPECT_EQ(frameOf(lines[i]), std::to_string(c.savedAt + 1 + i)) << c.name;
        EXPECT_EQ(nlohmann::json::parse(fixtures::readText(dump))["frame"], c.savedAt + PLAYED)
            << c.name;

        // The refusal names the saved frame as the run counts it.
        const fixtures::DovuRun early =
            fixtures::runDovu(common + std::to_string(c.savedAt), TIME_LIMIT_SECONDS);
        EXPECT_EQ(early.exitCode, EXIT_USAGE) << c.name;
        EXPECT_NE(early.err.find("not past the saved game's frame " + std::to_string(c.savedAt)),
                  std::string::npos)
            << c.name << ": " << early.err;
    }
}
