// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

// Long headless runs on seeded random play, and the per-frame trace that the
// determinism comparison between builds rests on.
#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <sstream>

#include "data.h"

using namespace fixtures;
using namespace reliability;

namespace {

std::filesystem::path writeScript(const std::filesystem::path& dir, const std::string& name,
                                  const std::string& text) {
    writeFile(dir / name, {text.begin(), text.end()});
    return dir / name;
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

}  // namespace

// DOVU_LONG_RUN_FRAMES is a million in optimised builds and fewer where the
// build is slow (unoptimised, sanitizers).
TEST(LongRun, SeededRandomPlayForBothPlayers) {
    const auto dir = fixtures::freshDirectory("long-run");
    writeData(dir, fencedLevel());
    const std::int64_t frames = DOVU_LONG_RUN_FRAMES;
    const auto script = writeScript(dir, "random.txt", randomScript(20261222, frames));
    const auto state = dir / "state.json";
    const auto started = std::chrono::steady_clock::now();
    const DovuRun run =
        runDovu("--headless --data " + dir.string() + " --frames " + std::to_string(frames) +
                " --play " + script.string() + " --dump-state " + state.string());
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
    std::cout << "[ figures  ] " << frames << " frames in " << took.count() << " s ("
              << (haveShippedData() ? "shipped" : "fixture") << " data)\n";
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "");
    const auto json = nlohmann::json::parse(readText(state));
    EXPECT_EQ(json["frame"], frames);
    EXPECT_EQ(json["players"][0]["state"], 1);
    EXPECT_EQ(json["players"][1]["state"], 1);
    EXPECT_EQ(json["keyboardGivenBack"], true);
    EXPECT_EQ(json["typeAhead"], 0);
}

// The same script twice gives the same trace, one line per frame; a script
// that differs from frame 40 on gives the same lines before frame 40 and a
// different state from frame 40.
TEST(Trace, SameInputSameTraceAndADifferenceShowsAtItsFrame) {
    const auto dir = fixtures::freshDirectory("trace");
    writeData(dir, fencedLevel(), false);
    const std::string base = randomScript(5, 300);
    const auto a = writeScript(dir, "a.txt", base);
    std::string changed;  // the base script with one more key from frame 40
    bool added = false;
    for (const std::string& line : lines(base)) {
        if (!added && !line.empty() && line[0] != '#' && std::stoll(line) >= 40) {
            changed += "40 press lshift\n";
            added = true;
        }
        changed += line + "\n";
    }
    ASSERT_TRUE(added);
    const auto b = writeScript(dir, "b.txt", changed);
    auto traced = [&](const std::filesystem::path& script, const std::string& out) {
        const DovuRun run = runDovu("--headless --data " + dir.string() + " --frames 300 --play " +
                                    script.string() + " --trace " + (dir / out).string());
        EXPECT_EQ(run.exitCode, 0) << run.err;
        return lines(readText(dir / out));
    };
    const auto first = traced(a, "a1.trace");
    const auto again = traced(a, "a2.trace");
    const auto other = traced(b, "b.trace");
    ASSERT_EQ(first.size(), 300U);
    EXPECT_EQ(first, again);
    for (std::size_t i = 0; i < first.size(); ++i) {
        std::istringstream fields(first[i]);
        std::string frame, screen, map, state;
        fields >> frame >> screen >> map >> state;
        EXPECT_EQ(frame, std::to_string(i + 1));
        EXPECT_EQ(screen.size(), 64U);
        EXPECT_EQ(state.size(), 64U);
    }
    ASSERT_EQ(other.size(), 300U);
    for (std::size_t i = 0; i < 39; ++i) EXPECT_EQ(other[i], first[i]) << "frame " << i + 1;
    EXPECT_NE(other[39], first[39]);  // KeyTable holds the shift key from frame 40
}
