// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

// dovu-tools: makes the game's data from the sources in assets/ and helps
// level authors and artists check and look at it. `dovu-tools --help`.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <iostream>

#include "dovu_tools/art_check.h"
#include "dovu_tools/desync_compare.h"
#include "dovu_tools/level_check.h"
#include "dovu_tools/level_files.h"
#include "dovu_tools/level_report.h"
#include "dovu_tools/maze_generator.h"
#include "dovu_tools/palette_source.h"
#include "dovu_tools/picture_source.h"
#include "dovu_tools/render.h"
#include "game/game.h"
#include "level/level.h"

namespace {

// Exit codes: 0 all well, 1 the checked data has problems, 2 the command
// line or an input file is wrong.
constexpr int EXIT_FINDINGS = 1;
constexpr int EXIT_BAD_INPUT = 2;

// Prints the findings to stderr and turns their counts into the exit code. Errors always give
// EXIT_FINDINGS; warnings do so only with `strict`, so two warnings and no error give 0 without it
// and 1 with it. An empty list gives 0.
int printArt(const std::vector<ArtFinding>& findings, const std::string& name, bool strict) {
    int errors = 0, warnings = 0;
    for (const ArtFinding& f : findings) {
        std::cerr << name << ": ";
        // An entry of 0 or less belongs to no single picture, so the message then carries the file
        // name alone.
        if (f.entry > 0) std::cerr << "picture " << f.entry << ": ";
        std::cerr << (f.error ? "error: " : "warning: ") << f.message << '\n';
        (f.error ? errors : warnings) += 1;
    }
    return errors > 0 || (strict && warnings > 0) ? EXIT_FINDINGS : 0;
}

// Turns the --area text into {column, row, columns, rows}, the order in which renderWorld takes
// them. Anything malformed or out of range becomes a ToolError, which main reports with exit code
// 2.
std::array<int, 4> parseArea(const std::string& text) {
    std::array<int, 4> area{};
    char comma[3];
    // All seven conversions must succeed, and the three separators are read as characters so that
    // they can be compared with ','. %d skips leading blanks but %c does not: "10, 5,40,25"
    // passes, while "10 ,5,40,25" puts a blank in comma[0] and is refused.
    if (std::sscanf(text.c_str(), "%d%c%d%c%d%c%d", &area[0], &comma[0], &area[1], &comma[1],
                    &area[2], &comma[2], &area[3]) != 7 ||
        comma[0] != ',' || comma[1] != ',' || comma[2] != ',')
        throw ToolError("--area takes COLUMN,ROW,COLUMNS,ROWS, for example 10,5,40,25");
    // The area may reach 20 cells beyond the map on each side, and must be at least one cell wide
    // and high. With column 300, 40 columns end at 340 and pass; 41 are refused.
    if (area[0] < -20 || area[1] < -20 || area[2] < 1 || area[3] < 1 || area[0] + area[2] > 340 ||
        area[1] + area[3] > 220)
        throw ToolError("--area " + text + " lies too far outside the 320 x 200 map");
    return area;
}

}  // namespace

// Works in three stages: declare the subcommands and bind their options to local variables, parse
// the command line into those variables, then run the branch of the chosen subcommand. Each branch
// returns its own exit code; ToolError and filesystem_error from the branches are caught at the
// end and become EXIT_BAD_INPUT.
int main(int argc, char** argv) {
    CLI::App app{
        "dovu-tools: makes dovu's data files from the sources in assets/, converts and checks "
        "levels, and draws the data for people to look at.",
        "dovu-tools"};
    // Exactly one subcommand must be given. That is why subcommands can share variables below:
    // `input`, `output`, `strict` and `scale` each serve several of them, but only one fills them
    // in a run.
    app.require_subcommand(1);
    // The default paths are relative to the working directory. ExistingFile tests only values
    // given on the command line, so a missing default palette or picture file is reported later,
    // by readSourceText.
    std::string palettePath = "assets/palette.txt", picturesPath = "assets/pictures.txt",
                mazePath = "assets/maze.txt", outDir, input, output, dataDir, levelPath, area;
    bool strict = false, noPlayer = false;
    int scale = 1, shrinkBy = 1;
    std::uint64_t seed = 1;

    CLI::App* build =
        app.add_subcommand("build", "Make dovu.fmp, dovu.fms and levels.bmp from the sources");
    build->add_option("--palette", palettePath, "Palette source")->check(CLI::ExistingFile);
    build->add_option("--pictures", picturesPath, "Picture source")->check(CLI::ExistingFile);
    build->add_option("--maze", mazePath, "Maze, in the text form or as a BMP")
        ->check(CLI::ExistingFile);
    build->add_option("--out", outDir, "Folder for the three files")->required();

    CLI::App* toText = app.add_subcommand("to-text", "Turn a level bitmap into the text form");
    toText->add_option("level", input, "levels.bmp to read")->required()->check(CLI::ExistingFile);
    toText->add_option("-o,--output", output, "Text file to write")->required();

    CLI::App* toBmp =
        app.add_subcommand("to-bmp", "Turn the text form of a level into a level bitmap");
    toBmp->add_option("maze", input, "Text form to read")->required()->check(CLI::ExistingFile);
    toBmp->add_option("-o,--output", output, "levels.bmp to write")->required();

    CLI::App* check =
        app.add_subcommand("check", "Check a level (text form or BMP) for playability");
    check->add_option("level", input, "Level to check")->required()->check(CLI::ExistingFile);
    check->add_flag("--strict", strict, "Warnings fail the check too");
    bool withReport = false;
    std::string routeOut, pairRouteOut;
    check->add_flag("--report", withReport,
                    "Also walk the main route: distances, pick-ups, vitality, dead ends");
    check->add_option("--write-route", routeOut,
                      "Write an input script in which player 1 walks the main route");
    check->add_option("--write-pair-route", pairRouteOut,
                      "Write an input script in which both players walk the main route");

    CLI::App* checkArtCmd = app.add_subcommand("check-art", "Check the pictures and the palette");
    checkArtCmd->add_option("--palette", palettePath, "Palette source")->check(CLI::ExistingFile);
    checkArtCmd->add_option("--pictures", picturesPath, "Picture source")->check(CLI::ExistingFile);
    checkArtCmd
        ->add_option("--data", dataDir, "Check the built dovu.fmp and dovu.fms in DIR instead")
        ->check(CLI::ExistingDirectory);
    checkArtCmd->add_flag("--strict", strict, "Warnings fail the check too");

    CLI::App* sheet =
        app.add_subcommand("sheet", "Draw every library entry, enlarged and numbered, as a PNG");
    sheet->add_option("--data", dataDir, "Folder with dovu.fmp and dovu.fms")
        ->required()
        ->check(CLI::ExistingDirectory);
    sheet->add_option("--scale", scale, "Enlargement")->check(CLI::Range(1, 16));
    sheet->add_option("-o,--output", output, "PNG to write")->required();

    CLI::App* render = app.add_subcommand(
        "render", "Draw the world, or part of it, with the game's pictures, as a PNG");
    render->add_option("--data", dataDir, "Folder with dovu.fmp, dovu.fms (and levels.bmp)")
        ->required()
        ->check(CLI::ExistingDirectory);
    // Optional: when it is left out, levelPath stays empty and the render branch takes LEVEL_FILE
    // from the --data folder.
    render
        ->add_option("--level", levelPath,
                     "Level to draw (text or BMP); levels.bmp in --data otherwise")
        ->check(CLI::ExistingFile);
    render->add_option("--area", area, "COLUMN,ROW,COLUMNS,ROWS in cells; the whole map otherwise");
    render->add_option("--scale", scale, "Enlarge by N")->check(CLI::Range(1, 8));
    render->add_option("--shrink", shrinkBy, "Shrink by N, averaging")->check(CLI::Range(1, 16));
    render->add_flag("--no-player", noPlayer, "Leave player 1 off the start");
    render->add_option("-o,--output", output, "PNG to write")->required();

    CLI::App* generate =
        app.add_subcommand("generate", "Write a new maze in the text form, made from a seed");
    generate->add_option("--seed", seed, "Seed; the same seed gives the same maze");
    generate->add_option("-o,--output", output, "Text file to write")->required();

    std::string bundleA, bundleB;
    CLI::App* desync = app.add_subcommand(
        "desync-compare",
        "Name the first bytes of the state, map and screen that differ between two sides' desync "
        "reports of one match (exit 1 when any differ)");
    desync->add_option("A", bundleA, "One side's report folder")->required();
    desync->add_option("B", bundleB, "The other side's")->required();

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        // --help arrives here as a ParseError too. app.exit prints the help or the error text and
        // returns 0 for help; the library's various other codes are all folded into
        // EXIT_BAD_INPUT, to keep to the three exit codes above.
        const int code = app.exit(error);
        return code == 0 ? 0 : EXIT_BAD_INPUT;
    }
    try {
        // A CLI::App converts to true when it was given on the command line, so these tests pick
        // the chosen subcommand.
        if (*build) {
            const Palette palette = parsePalette(readSourceText(palettePath));
            const std::vector<Picture> pictures = parsePictures(readSourceText(picturesPath));
            const Level level = readLevel(mazePath);
            // All three sources are read and the art is checked before the folder is created or a
            // file written, so art errors leave existing output untouched. Warnings are printed
            // but do not stop a build, as `strict` is false here.
            const int art = printArt(checkArt(pictures, palette), picturesPath, false);
            if (art != 0) return art;
            std::filesystem::create_directories(outDir);
            writeBinaryFile(std::filesystem::path(outDir) / GAME_PALETTE_FILE,
                            paletteFileBytes(palette));
            writeBinaryFile(std::filesystem::path(outDir) / GAME_LIBRARY_FILE,
                            libraryBytes(pictures));
            writeBinaryFile(std::filesystem::path(outDir) / LEVEL_FILE, levelBitmap(level));
            return 0;
        }
        if (*toText) {
            // Only the file name goes into the header line, without its folder, so the text does
            // not depend on where the input lies.
            writeTextFile(
                output, levelText(readLevel(input),
                                  {"made from " + std::filesystem::path(input).filename().string() +
                                   " by dovu-tools to-text"}));
            return 0;
        }
        if (*toBmp) {
            writeBinaryFile(output, levelBitmap(readLevel(input)));
            return 0;
        }
        if (*check) {
            const Level level = readLevel(input);
            const CheckReport report = checkLevel(level);
            std::cout << formatReport(report, input);
            // The route is walked once for all three options. Asking for a script alone still
            // walks it, but prints no walk report.
            if (withReport || !routeOut.empty() || !pairRouteOut.empty()) {
                const LevelReport walked = reportLevel(level, report);
                if (withReport) std::cout << formatLevelReport(walked, input);
                // An incomplete walk is an error only when a script was asked for; with --report
                // alone the exit code still comes from the check. The throw comes after both
                // reports are printed and before either script is written, so the reader sees the
                // findings and no partial script is left.
                if (!walked.complete && (!routeOut.empty() || !pairRouteOut.empty()))
                    throw ToolError("no route script: " + walked.problem);
                const std::string from = std::filesystem::path(input).filename().string();
                // The two scripts come from the same walk and differ in the delay handed to
                // routeScript, 0 here and PARTNER_DELAY for the pair, and in their header lines.
                // Both can be written in one run.
                if (!routeOut.empty())
                    writeTextFile(routeOut,
                                  routeScript(walked, 0,
                                              {"Player 1 walks the main route of " + from +
                                                   " into the vault.",
                                               "Made by: dovu-tools check --write-route"}));
                if (!pairRouteOut.empty())
                    writeTextFile(
                        pairRouteOut,
                        routeScript(walked, PARTNER_DELAY,
                                    {"Both players walk the main route of " + from +
                                         " into the vault, player 2 " +
                                         std::to_string(PARTNER_DELAY) + " frames behind.",
                                     "Made by: dovu-tools check --write-pair-route"}));
            }
            // The exit code rests on checkLevel's counts alone; what the walk found does not
            // change it.
            return report.errors > 0 || (strict && report.warnings > 0) ? EXIT_FINDINGS : 0;
        }
        if (*checkArtCmd) {
            Palette palette{};
            std::vector<Picture> pictures;
            std::string name = picturesPath;
            // With --data the built files are checked, and --palette and --pictures have no
            // effect. `name` follows the choice, so that messages name the file the pictures came
            // from.
            if (!dataDir.empty()) {
                const std::filesystem::path dir(dataDir);
                name = (dir / GAME_LIBRARY_FILE).string();
                palette = paletteFromFile(readBinaryFile(dir / GAME_PALETTE_FILE));
                pictures = picturesFromLibrary(readBinaryFile(dir / GAME_LIBRARY_FILE));
            } else {
                palette = parsePalette(readSourceText(palettePath));
                pictures = parsePictures(readSourceText(picturesPath));
            }
            const std::vector<ArtFinding> findings = checkArt(pictures, palette);
            // The result is fixed here, before the contrast lines. Those are information only: a
            // colour with pixels below the limit does not by itself change the exit code.
            const int result = printArt(findings, name, strict);
            for (const StatusContrast& c : statusContrast(pictures, palette)) {
                char line[200];
                std::snprintf(line, sizeof line,
                              "%s: colour %d (%s) over the map pictures: down to %.2f:1, %d of "
                              "%d pixels below %.0f:1\n",
                              name.c_str(), c.colour, c.name, c.worst, c.below, c.pixels,
                              STATUS_TEXT_CONTRAST);
                std::cout << line;
            }
            // This summary and the contrast lines go to stdout while printArt uses stderr, so the
            // two can be redirected separately. The count includes errors and warnings.
            std::cout << name << ": " << pictures.size() << " pictures, " << findings.size()
                      << " finding(s)\n";
            return result;
        }
        if (*sheet) {
            const std::filesystem::path dir(dataDir);
            const Palette palette = paletteFromFile(readBinaryFile(dir / GAME_PALETTE_FILE));
            // contactSheet takes the library's raw bytes, so they are not turned into Picture
            // values first, as check-art does.
            writePng(output, contactSheet(readBinaryFile(dir / GAME_LIBRARY_FILE), palette, scale));
            return 0;
        }
        if (*render) {
            const std::filesystem::path dir(dataDir);
            const Level level =
                readLevel(levelPath.empty() ? (dir / LEVEL_FILE).string() : levelPath);
            // Whole map unless --area replaces all four numbers; the order is first column, first
            // row, columns, rows.
            std::array<int, 4> cells = {0, 0, LEVEL_COLUMNS, LEVEL_ROWS};
            if (!area.empty()) cells = parseArea(area);
            loadGameData(dir);
            RgbImage image = renderWorld(level, cells[0], cells[1], cells[2], cells[3], !noPlayer);
            // Shrinking must come before enlarging when both are given. With 2 and 2, each 2 x 2
            // block is averaged and then drawn as a 2 x 2 block of one colour; the other way
            // round, the averaging would just undo the enlargement. A factor of 1 changes nothing
            // and is skipped.
            if (shrinkBy > 1) image = shrink(image, shrinkBy);
            if (scale > 1) image = enlarge(image, scale);
            writePng(output, image);
            return 0;
        }
        if (*desync) {
            const DesyncComparison comparison =
                compareDesyncBundles(readDesyncBundle(bundleA), readDesyncBundle(bundleB));
            // The text is printed whether or not the sides differ; scripts can rely on the exit
            // code, 1 for a difference and 0 for none.
            std::cout << comparison.text;
            return comparison.differ ? EXIT_FINDINGS : 0;
        }
        if (*generate) {
            const Level level = generateMaze(seed);
            const CheckReport report = checkLevel(level);
            // The check report goes to stderr, under the seed in place of a file name, since no
            // file exists yet.
            std::cerr << formatReport(report, "seed " + std::to_string(seed));
            // The maze is written even when the check found errors, and only the exit code then
            // tells. The header records the seed, from which the same maze can be made again.
            writeTextFile(
                output,
                levelText(level, {"dovu's maze. First drawn by: dovu-tools generate --seed " +
                                      std::to_string(seed),
                                  "Check it with: dovu-tools check FILE"}));
            return report.errors > 0 ? EXIT_FINDINGS : 0;
        }
    } catch (const ToolError& error) {
        std::cerr << "dovu-tools: " << error.what() << '\n';
        return EXIT_BAD_INPUT;
    } catch (const std::filesystem::filesystem_error& error) {
        std::cerr << "dovu-tools: " << error.what() << '\n';
        return EXIT_BAD_INPUT;
    }
    // Not reached by the present subcommands, because each branch above returns. A new subcommand
    // needs its own branch, or it would end here with 0 having done nothing.
    return 0;
}
