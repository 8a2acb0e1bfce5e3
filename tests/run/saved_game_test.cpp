// Saved games of a released format must load in every later dovu: a save
// made by the build of its day is kept as a fixture, on data that never
// changes, with the script it was played from.
#include "run/saved_game.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/fixtures.h"

namespace {

namespace fs = std::filesystem;

const fs::path TESTS = DOVU_TESTS_DIR;
const fs::path FIXTURE = TESTS / "run" / "fixtures" / "fixture-join-and-walk-600.dovusave";
const fs::path DATA = TESTS / "golden" / "data-fixture";
const fs::path SCRIPT = TESTS / "reliability" / "scripts" / "join-and-walk.txt";
const fs::path GOLDEN = TESTS / "golden" / "traces" / "fixture-join-and-walk.trace";
constexpr int SAVED_AT = 600;
constexpr int PLAYED_TO = 900;

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

TEST(ReleasedSave, DecodesOnItsDataAtItsFrame) {
    const std::vector<std::uint8_t> bytes = fixtures::readFile(FIXTURE);
    const fs::path previous = fs::current_path();
    fs::current_path(DATA);
    const DataDigest data = currentDataDigest();
    fs::current_path(previous);
    GameSnapshot snapshot;
    std::string why;
    ASSERT_TRUE(decodeSave(bytes, data, snapshot, why)) << why;
    // The header's frame, then the snapshot's own frameCounter: the state
    // record follows "DOVS", its layout, the machine and the keyboard.
    const auto number = [](const std::uint8_t* at) {
        return at[0] | at[1] << 8 | at[2] << 16 | at[3] << 24;
    };
    EXPECT_EQ(number(bytes.data() + 42), SAVED_AT);
    constexpr std::size_t FRAME_COUNTER =
        4 + 2 + (64000 + 768 + 1 + 1 + 1 + 4 + 256 + 2 + 1) + (128 + 1 + 1) + 1;
    ASSERT_GT(snapshot.bytes.size(), FRAME_COUNTER + 4);
    EXPECT_EQ(number(snapshot.bytes.data() + FRAME_COUNTER), SAVED_AT);
}

// Resumed with the script it was played from, it plays on to the very
// frames the recorded golden run has after frame 600.
TEST(ReleasedSave, ResumesOnToTheGoldenRunsFrames) {
    const fs::path dir = fixtures::freshDirectory("released-save");
    const fs::path trace = dir / "resumed.trace";
    const fixtures::DovuRun run = fixtures::runDovu(
        "--headless --data " + DATA.string() + " --resume " + FIXTURE.string() + " --play " +
        SCRIPT.string() + " --frames " + std::to_string(PLAYED_TO) + " --trace " + trace.string());
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::vector<std::string> resumed = linesOf(fixtures::readText(trace));
    const std::vector<std::string> golden = linesOf(fixtures::readText(GOLDEN));
    ASSERT_GE(golden.size(), static_cast<std::size_t>(PLAYED_TO));
    ASSERT_EQ(resumed.size(), static_cast<std::size_t>(PLAYED_TO - SAVED_AT));
    for (std::size_t i = 0; i < resumed.size(); ++i)
        ASSERT_EQ(resumed[i], golden[SAVED_AT + i]) << "frame " << SAVED_AT + 1 + i;
}

}  // namespace
