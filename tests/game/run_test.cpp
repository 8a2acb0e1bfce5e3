#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/fixtures.h"

using namespace fixtures;

TEST(Smoke, HeadlessRunEndsAfterFrames) {
    const auto dir = freshDirectory("smoke");
    writeGameData(dir, openLevel());
    const auto state = dir / "state.json";
    const DovuRun run = runDovu("--headless --data " + dir.string() + " --frames 3 --dump-state " +
                            state.string());
    EXPECT_EQ(run.exitCode, 0) << run.err;
    const auto json = nlohmann::json::parse(readText(state));
    EXPECT_EQ(json["frame"], 3);
}
