// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

// The data the build ships: made from assets/, clean for the checker, and
// playable by the game itself.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "dovu_tools/level_check.h"
#include "dovu_tools/level_files.h"
#include "dovu_tools/render.h"
#include "core/game_state.h"
#include "gfx/display.h"
#include "level/map_render.h"
#include "machine/machine.h"
#include "support/fixtures.h"

namespace {

// Tests the built data directory from three sides: its level file against the maze source, the
// level against the checker, and the whole set against the game. One test runs the game as a
// separate program and reads the state it dumps as JSON. Another loads the data into this process
// and compares the tools' rendering with the game's own back buffer, pixel by pixel.
const std::filesystem::path DATA = DOVU_DATA_DIR;

TEST(ShippedData, TheLevelFileIsTheMazeSource) {
    const Level source =
        parseLevelText(readSourceText(std::filesystem::path(DOVU_ASSETS_DIR) / "maze.txt"));
    // Compared byte for byte, so a level file left over from an older maze.txt fails here.
    EXPECT_EQ(fixtures::readFile(DATA / "levels.bmp"), levelBitmap(source));
}

TEST(ShippedData, TheLevelPassesTheChecker) {
    const CheckReport report = checkLevel(readLevel((DATA / "levels.bmp").string()));
    EXPECT_EQ(report.errors + report.warnings, 0) << formatReport(report, "levels.bmp");
    // The checker lists one entry for each door group it could open in a single game, so equal
    // counts mean that one order of play opens them all.
    EXPECT_EQ(report.doorOrder.size(), static_cast<std::size_t>(report.doors));
}

TEST(ShippedData, BothPlayersJoinAndWalkAbout) {
    const auto dir = fixtures::freshDirectory("walkabout");
    const auto state = dir / "state.json";
    const fixtures::DovuRun run =
        fixtures::runDovu("--headless --data " + DATA.string() + " --frames 560 --play " +
                          DOVU_WALKABOUT + " --dump-state " + state.string());
    // Without a clean exit there may be no state file to parse, so the test stops here and shows
    // the program's error output.
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const auto json = nlohmann::json::parse(fixtures::readText(state));
    EXPECT_EQ(json["frame"], 560);
    for (int p = 0; p < 2; ++p) {
        EXPECT_EQ(json["players"][p]["state"], 1) << "player " << p + 1;
        EXPECT_TRUE(json["sprites"][p]["visible"]) << "player " << p + 1;
        EXPECT_LT(json["players"][p]["vitality"], 400000);
    }
    // They walked: the view or the players left where the game began.
    const Level level = readLevel((DATA / "levels.bmp").string());
    // Finds the first start marker in row order, the same one the checker takes. The loop relies
    // on the level having one.
    int start = 0;
    while (level.cells[start] != 0) ++start;
    // The camera starts where the marker's cell has its corner at screen point (160, 100); column
    // 20, for one, gives a cameraX of 160.
    const bool viewMoved = json["cameraX"] != 16 * (start % LEVEL_COLUMNS) - 160 ||
                           json["cameraY"] != 16 * (start / LEVEL_COLUMNS) - 100;
    // Both sprites start at that same screen point. Either change is enough, since a view that
    // follows the players can leave them near the middle.
    const bool playersMoved = json["sprites"][0]["x"] != 160 || json["sprites"][0]["y"] != 100 ||
                              json["sprites"][1]["x"] != 160 || json["sprites"][1]["y"] != 100;
    EXPECT_TRUE(viewMoved || playersMoved);
}

TEST(ShippedData, RenderedViewsMatchTheGamesOwnMapDrawing) {
    loadGameData(DATA);
    Level level = readLevel((DATA / "levels.bmp").string());
    const int column = 150, row = 90;
    const RgbImage view = renderWorld(level, column, row, 20, 12, false);
    // 20 x 12 cells of 16 pixels. The size is asserted because the loops below index the image
    // without further checks.
    ASSERT_EQ(view.width, 320);
    ASSERT_EQ(view.height, 192);
    // The game replaces the start marker by the code of the cell below it, so the map handed to
    // drawMap needs the same change.
    for (int i = 0; i < LEVEL_CELLS; ++i)
        if (level.cells[i] == 0) level.cells[i] = level.cells[i + LEVEL_COLUMNS];
    game.levelMap = allocateBlock(64000);
    std::copy(level.cells.begin(), level.cells.end(), game.levelMap->bytes);
    game.backgroundImage = FLOOR_BACKGROUND_IMAGE;
    // The camera counts pixels, so cell (150, 90) lies at (2400, 1440) and both drawings begin on
    // the same cell corner.
    game.cameraX = 16 * column;
    game.cameraY = 16 * row;
    drawMap();
    std::array<std::uint32_t, 256> argb{};
    paletteToArgb(argb);
    // Only the 192 lines the rendered view covers are compared, not the full 200 of the screen.
    for (int y = 0; y < 192; ++y)
        for (int x = 0; x < 320; ++x) {
            // The back buffer holds palette indices, so they go through the game's own conversion
            // before the red, green and blue bytes are compared.
            const std::uint32_t colour = argb[backBuffer->bytes[y * 320 + x]];
            const std::uint8_t* got = &view.rgb[3 * (y * 320 + x)];
            ASSERT_EQ(got[0], (colour >> 16) & 0xFF) << x << "," << y;
            ASSERT_EQ(got[1], (colour >> 8) & 0xFF) << x << "," << y;
            ASSERT_EQ(got[2], colour & 0xFF) << x << "," << y;
        }
}

}  // namespace
