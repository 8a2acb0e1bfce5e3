// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "run/options.h"

#include <CLI/CLI.hpp>
#include <cctype>
#include <charconv>
#include <filesystem>
#include <iostream>

#include "run/join_code.h"
#include "run/saved_game.h"

#ifndef DOVU_VERSION
// Used only when the build sets no DOVU_VERSION of its own; --version prints the value and
// programVersion() returns it.
#define DOVU_VERSION "0.0.0"
#endif

namespace {

// Turns a relative name into a full one, in place. An empty string stays empty, because the checks
// and fields here read empty as "option not given".
void makeAbsolute(std::string& path) {
    // absolute() puts the current directory in front and does not need the file to exist, so it
    // also serves outputs still to be written: in /home/u, out.json becomes /home/u/out.json.
    if (!path.empty()) path = std::filesystem::absolute(path).string();
}

}  // namespace

const char* programVersion() { return DOVU_VERSION; }

// Works in two stages. First CLI11 fills the fields of Options, or local strings where the text
// still has to be split or interpreted. Then the rules that span several options are checked by
// hand, and the first one broken ends the call, so options may be partly filled when EXIT_USAGE
// comes back. The order matters: later checks read fields that earlier steps set, moved or
// cleared. The caller should pass a freshly made Options, since empty strings and empty optionals
// stand for "not given".
int parseOptions(int argc, char** argv, Options& options) {
    // CLI11 adds --help by itself and prints this text above the option list. The exit codes, and
    // the default port and volume in the texts below, are typed by hand, so a change to those
    // constants must be repeated here.
    CLI::App app{
        "dovu - a two-player maze game. Players join with P (player 1) and Del (player 2),\n"
        "walk with W A S D and the arrow keys; the left mouse button ends the game (in the\n"
        "window it asks first, unless the settings' left_button_ends).\n"
        "In the window, F1 shows the keys, Esc opens the menu (save, load, settings, end\n"
        "the game; the game waits while it is open), Pause pauses,\n"
        "F11 or Alt+Enter toggles fullscreen, F12 saves a screenshot (into\n"
        "$XDG_PICTURES_DIR/dovu, else ~/Pictures/dovu) and M turns the sound off and on;\n"
        "F5 saves the game and F9 loads that save again; Backspace held runs the game\n"
        "backwards through the last minute (not in network play; the recording keeps\n"
        "only the frames played on from there); F3 shows a network match's figures.\n"
        "Every end of a game in the\n"
        "window (or SIGINT, SIGTERM, SIGHUP in any run, which end it at the next frame)\n"
        "keeps an automatic save that --resume with no FILE picks up; a game ended by\n"
        "the left button is kept as it was just before. Saves live in\n"
        "$XDG_STATE_HOME/dovu/ (else ~/.local/state/dovu/).\n"
        "Settings (keys, pads, the window) are read from $XDG_CONFIG_HOME/dovu/dovu.toml\n"
        "(~/.config/dovu/dovu.toml), never by --headless runs; the command line wins.\n"
        "The game reads dovu.fmp, dovu.fms and levels.bmp from the first of: --data DIR;\n"
        "the current directory, when it holds any of the three; share/dovu or\n"
        "share/games/dovu beside the folder of the dovu binary (an installed copy); the\n"
        "folder it was installed to; and otherwise the current directory after all.\n"
        "Exit codes: 0 the game ended (or the window was closed); 1 the view left the\n"
        "maze; 2, 3, 5, ... and 100, 203 run-time errors; 64 bad command line or input\n"
        "script; 65 the level has no start marker; 69 no window; 73 an output could not\n"
        "be written; 74 the saved game to resume is refused; 75, 76 network play (76\n"
        "also a frame the sync test found differing);\n"
        "128+N ended by signal N.",
        "dovu"};
    app.set_version_flag("--version", std::string("dovu ") + DOVU_VERSION);
    // CLI11 checks that the directory exists while parsing. The name is kept as typed and is not
    // among the paths made absolute at the end.
    app.add_option("--data", options.dataDir, "Change to DIR before start-up")
        ->option_text("DIR")
        ->check(CLI::ExistingDirectory);
    app.add_flag("--headless", options.headless,
                 "No window and no devices: input comes only from --play; needs --frames");
    app.add_option("--play", options.playFile,
                   "Play keyboard and mouse input from an input script (a regular file of at "
                   "most 16 MiB)")
        ->option_text("FILE");
    // What is at the name is checked as it is read (run/read_file.h), with
    // the same one line as every other file from outside the game.
    app.add_option("--record", options.recordFile,
                   "Write this run's input as an input script that --play reproduces")
        ->option_text("FILE");
    // An optional, so that an absent bound can be told from a given one; the range includes both
    // ends, so --frames 0 is refused during the parse.
    app.add_option("--frames", options.frames,
                   "End after frame N, as if the left button alone were held")
        ->option_text("N")
        ->check(CLI::Range(std::uint64_t{1}, MAX_FRAMES));
    // Here 0 is a real value, as fast as possible, so only an empty optional can mean "use the
    // default", which differs between a window and a headless run.
    app.add_option("--fps", options.fps,
                   "Frames per second, 0 as fast as possible (default " +
                       std::to_string(FRAMES_PER_SECOND) +
                       " in a window and in network play, 0 headless)")
        ->option_text("N")
        ->check(CLI::Range(0, 100000));
    app.add_option("--dump-state", options.dumpState, "At the end, write the game state as JSON")
        ->option_text("FILE");
    app.add_option("--dump-screen", options.dumpScreen,
                   "At the end, write the 64,000 bytes of display memory")
        ->option_text("FILE");
    app.add_option("--dump-map", options.dumpMap,
                   "At the end, write the 64,000 bytes of the level map")
        ->option_text("FILE");
    app.add_option("--dump-palette", options.dumpPalette,
                   "At the end, write the 768 bytes of the palette registers")
        ->option_text("FILE");
    app.add_option("--screenshot", options.screenshot, "At the end, write the screen as a PNG")
        ->option_text("FILE");
    app.add_option("--trace", options.traceFile,
                   "Each frame, write its number and SHA-256 digests of screen, level map and "
                   "game state")
        ->option_text("FILE");
    app.add_option("--save", options.saveFile,
                   "At the end, write the game as it stands (at the --frames bound, or when the "
                   "window is closed or a signal stops the run) as a saved game")
        ->option_text("FILE");
    // The pointer is kept because a bare --resume leaves resumeFile as empty as no --resume at
    // all; only count() tells the two apart after the parse.
    CLI::Option* resume =
        app.add_option("--resume", options.resumeFile,
                       "Start from a saved game made on the same data, instead of the "
                       "beginning; with no FILE, the window's automatic save")
            ->option_text("[FILE]")
            ->expected(0, 1);
    // The raw text of the network options goes into locals first: one argument may carry host,
    // port and code together, and these are taken apart into netJoin, netPort and netCode only
    // after the parse.
    std::string hostPort;
    std::string join;
    // Kept for two uses: the excludes() calls below, which make CLI11 refuse --host beside --join,
    // --spectate or --online during the parse, and the count() that recognises a --host without a
    // port.
    auto* hostOption =
        app.add_option("--host", hostPort,
                       "Network play: wait for one player to join on UDP port PORT (default 7698) "
                       "and play player 1")
            ->option_text("[PORT]")
            ->expected(0, 1);
    app.add_option("--join", join,
                   "Network play: join the game hosted at HOST (port 7698 unless given) with the "
                   "join code the host's player gave you, and play player 2")
        ->option_text("HOST[:PORT]/CODE")
        ->excludes(hostOption);
    std::string spectate;
    app.add_option("--spectate", spectate,
                   "Watch the match hosted at HOST (port 7698 unless given) with the watch code "
                   "its host shows ('watchers type: dovu --spectate ...' on its standard error): "
                   "from its first frame, caught up at full speed when it has begun, then as it "
                   "is played; headless (no --frames needed) or in a window. Ends with 0 when "
                   "the match ends, saying how. With --online, CODE alone: watch the online "
                   "match whose host shows 'watchers type: dovu --online --spectate CODE', "
                   "through the meeting server (--meet)")
        ->option_text("HOST[:PORT]/CODE")
        ->excludes(hostOption);
    std::string room;
    auto* onlineOption =
        app.add_option("--online", room,
                       "Online play through a meeting server, no port forwarding: with no ROOM, "
                       "ask it for a room, print its code ('room CODE' on standard error, and in "
                       "the window's title) and play player 1; with the ROOM code the other "
                       "player gave you, join it and play player 2. Needs the online link "
                       "(Debian: the dovu-online package, with gstreamer1.0-plugins-bad and "
                       "gstreamer1.0-nice)")
            ->option_text("[ROOM]")
            ->expected(0, 1)
            ->excludes(hostOption);
    app.add_option("--meet", options.meetUrl,
                   "Online play: the meeting server, a ws:// or wss:// URL (default: meet under "
                   "[online] in the settings)")
        ->option_text("URL");
    app.add_flag("--relay-only", options.relayOnly,
                 "Online play: only through the meeting server's relay (TURN), never a direct "
                 "path, so the other player never learns this machine's address");
    std::string code;
    app.add_option("--code", code,
                   "Network play: the join code (with --join HOST[:PORT]), or the watch code (with "
                   "--spectate HOST[:PORT]); with --host, the code "
                   "to invite with instead of a fresh one")
        ->option_text("CODE");
    // Held as text because the word auto is allowed beside the numbers.
    std::string inputDelay;
    app.add_option("--input-delay", inputDelay,
                   "Network play: frames between a key and its frame, auto (from the round "
                   "trip, the default; or the settings' input_delay) or 0..15")
        ->option_text("auto|N")
        ->check([](const std::string& value) -> std::string {
            if (value == "auto") return "";
            int n = -1;
            // from_chars must use up the whole text: 5x stops at the x and is refused, as is an
            // empty value, which yields an error. What passes here is auto or a whole number from
            // 0 to 15, so the stoi after the parse cannot throw.
            const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), n);
            if (error != std::errc{} || end != value.data() + value.size() || n < 0 ||
                n > MAX_INPUT_DELAY_OPTION)
                return "must be auto or 0.." + std::to_string(MAX_INPUT_DELAY_OPTION);
            return "";
        });
    app.add_option("--net-stats", options.netStatsFile,
                   "Network play: write the round trip, input delay, frames ahead, rollbacks "
                   "and bytes per second to FILE, a JSON line each second and at the end")
        ->option_text("FILE");
    bool noMatchReplay = false;
    app.add_flag("--no-match-replay", noMatchReplay,
                 "Network play: keep no replay of this match (by default each match's is kept in "
                 "$XDG_STATE_HOME/dovu/matches/, the newest 50)");
    // No range check is attached here; the block on syncTest further down checks 1 to
    // MAX_SYNC_TEST and words its own message.
    app.add_option("--sync-test", options.syncTest,
                   "Headless: after every frame, roll the game back N frames (1..8) and play "
                   "them again with the same input; a frame whose digest then differs is named "
                   "and the run ends with 76")
        ->option_text("N");
    // The delimiter splits 300,20,500 into three entries kept in that order, and the range check
    // applies to each of them. The order is the order of the visits, so nothing may sort the list.
    app.add_option("--seek", options.seek,
                   "Headless, with --play: go to frame N of the recording, then to each further "
                   "N in turn (backwards or forwards), and end at the last as --frames N would")
        ->option_text("N[,N...]")
        ->delimiter(',')
        ->check(CLI::Range(std::uint64_t{1}, MAX_FRAMES));
    app.add_option("--watch", options.watchFile,
                   "Watch a recording in the window with a timeline: Space pauses, , and . step "
                   "a frame back and on, Left and Right go 1 s, Down and Up (Page Down, Page Up) "
                   "10 s, Home and End to the start and end, [ and ] change the speed (1/4x to "
                   "8x); the left button on the timeline seeks, dragging goes on seeking")
        ->option_text("FILE");
    app.add_option("--aspect", options.aspect,
                   "Pixel shape in the window: 4:3 (as a VGA monitor showed it) or 1:1")
        ->option_text("4:3|1:1")
        ->check(CLI::IsMember({"4:3", "1:1"}));
    app.add_flag("--integer", options.integerScale, "Scale the window by whole multiples only");
    app.add_flag("--fullscreen", options.fullscreen, "Start in desktop fullscreen");
    // Kept for count(): a typed --volume 80 looks the same as the default 80, and volumeGiven has
    // to tell them apart.
    CLI::Option* volume = app.add_option("--volume", options.volume,
                                         "Loudness of the window's sounds, 0 to 100 (default 80)")
                              ->option_text("N")
                              ->check(CLI::Range(0, 100));
    app.add_flag("--mute", options.mute, "Start with the sound off (M turns it on and off)");
    app.add_option("--renderer", options.renderer,
                   "Who scales the window's picture: cpu (dovu's own scaler, cheapest without a "
                   "graphics driver), gpu (the graphics card), or auto (gpu only when the "
                   "renderer is hardware, not llvmpipe, softpipe or swrast); default: the "
                   "settings' renderer, else auto. --verbose says which was chosen and why")
        ->option_text("cpu|gpu|auto")
        ->check(CLI::IsMember({"cpu", "gpu", "auto"}));
    app.add_flag("--verbose", options.verbose,
                 "Say more on standard error: which renderer the window uses, and why");
    app.add_option("--config", options.configFile,
                   "Read the settings from FILE instead of the usual place")
        ->option_text("FILE");
    app.add_flag("--write-config", options.writeConfig,
                 "Write a commented settings file with the defaults (never over an existing "
                 "one), then exit");
    app.add_flag("--check-config", options.checkConfig,
                 "List the settings file's bad entries, then exit: 0 when there are none, 64 "
                 "when there are");
    // CLI11 reports --help and --version by throwing, and both exception types derive from
    // ParseError. Their handlers must therefore stand before the general one, or asking for help
    // would print an error and return EXIT_USAGE.
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        std::cout << app.help();
        return 0;
    } catch (const CLI::CallForVersion&) {
        std::cout << app.version() << '\n';
        return 0;
    } catch (const CLI::ParseError& error) {
        std::cerr << "dovu: " << error.what() << "\nRun 'dovu --help' for the options.\n";
        return EXIT_USAGE;
    }
    options.keepMatchReplay = !noMatchReplay;
    options.matchReplayGiven = noMatchReplay;
    // Given and value are separate: auto sets inputDelayGiven but leaves inputDelay empty, 4 sets
    // both, and no option sets neither.
    options.inputDelayGiven = !inputDelay.empty();
    if (!inputDelay.empty() && inputDelay != "auto") options.inputDelay = std::stoi(inputDelay);
    // The automatic save's path is filled in before the checks below, so a bare --resume meets the
    // same refusals as one that names a file. An empty path from stateFilePath means there is no
    // place to look, and the run is refused instead of starting a new game.
    if (resume->count() > 0 && options.resumeFile.empty()) {
        options.resumeFile = stateFilePath("autosave.dovusave");
        if (options.resumeFile.empty()) {
            std::cerr << "dovu: --resume with no FILE needs XDG_STATE_HOME or HOME\n";
            return EXIT_USAGE;
        }
    }
    options.volumeGiven = volume->count() > 0;
    options.online = onlineOption->count() > 0;
    // --online without a ROOM makes this side the host. That is also true for the moment with
    // --online --spectate CODE, where the watching branch below takes it back.
    options.netHost = hostOption->count() > 0 || (options.online && room.empty());
    if (options.online && !join.empty()) {
        std::cerr << "dovu: --online and --join: one way of meeting at a time\n";
        return EXIT_USAGE;
    }
    if (options.online && !code.empty()) {
        std::cerr << "dovu: --code is for --host or --join; an online room is joined with "
                     "--online ROOM\n";
        return EXIT_USAGE;
    }
    if ((!options.meetUrl.empty() || options.relayOnly) && !options.online) {
        std::cerr << "dovu: --meet and --relay-only are for --online\n";
        return EXIT_USAGE;
    }
    if (!options.meetUrl.empty() && options.meetUrl.rfind("ws://", 0) != 0 &&
        options.meetUrl.rfind("wss://", 0) != 0) {
        std::cerr << "dovu: --meet " << options.meetUrl << ": not a ws:// or wss:// URL\n";
        return EXIT_USAGE;
    }
    if (!room.empty()) {
        // Letters and digits, dashes ignored; the meeting server maps the
        // look-alikes and the case.
        std::string letters;
        // Dashes are dropped, so 7AB-CD3K becomes 7ABCD3K, seven characters, and passes. Any other
        // sign empties the result, which lets the one length check below refuse bad characters and
        // bad lengths alike.
        for (const char c : room) {
            if (c == '-') continue;
            // The cast is needed because isalnum is undefined for negative values, which a plain
            // char can hold for bytes above 127.
            if (!std::isalnum(static_cast<unsigned char>(c))) {
                letters.clear();
                break;
            }
            letters += c;
        }
        if (letters.size() < 6 || letters.size() > 8) {
            std::cerr << "dovu: --online ROOM: the room code is 6 to 8 letters and digits, as "
                         "the other player's dovu shows it (like 7ABCD3K)\n";
            return EXIT_USAGE;
        }
        // Stored without the dashes but with the case unchanged.
        options.onlineRoom = letters;
    }
    // Reads a port and leaves out untouched on failure, so netPort keeps its default. Allowing
    // digits alone, five at most, keeps stol from throwing and from accepting signs, spaces or
    // trailing text; the largest number it can meet is 99999, which the range check then refuses.
    auto port = [](const std::string& text, std::uint16_t& out) {
        if (text.empty() || text.size() > 5 ||
            text.find_first_not_of("0123456789") != std::string::npos)
            return false;
        const long value = std::stol(text);
        if (value < 1 || value > 65535) return false;
        out = static_cast<std::uint16_t>(value);
        return true;
    };
    // A bare --host leaves hostPort empty and keeps the default port. A hosted online room passes
    // too, since --online and --host exclude each other and hostPort is then empty.
    if (options.netHost && !hostPort.empty() && !port(hostPort, options.netPort)) {
        std::cerr << "dovu: --host " << hostPort << ": not a port number (1..65535)\n";
        return EXIT_USAGE;
    }
    if (!join.empty() && !spectate.empty()) {
        std::cerr << "dovu: --join and --spectate: play or watch, not both\n";
        return EXIT_USAGE;
    }
    // Remembered now because the online branch clears spectate, while the messages further down
    // still have to choose between "watch" and "join".
    const bool watching = !spectate.empty();
    if (watching && options.online) {
        // An online match is watched through the meeting server: its watch
        // code is all there is to name.
        if (!room.empty() || spectate.find_first_of("/:") != std::string::npos) {
            std::cerr << "dovu: --online --spectate takes the watch code alone, as the host shows "
                         "it: --online --spectate CODE\n";
            return EXIT_USAGE;
        }
        // Checked here as well as in the HOST branch, because the general --save and --resume
        // check below passes over a run that has netSpectate set.
        if (!options.resumeFile.empty() || !options.saveFile.empty()) {
            std::cerr << "dovu: --save and --resume cannot be used with --spectate\n";
            return EXIT_USAGE;
        }
        // A watcher does not host, so the netHost set for an --online without ROOM is undone. The
        // watch code goes into netSpectate as typed, and also into code, so that normalJoinCode
        // checks it like any other. Clearing spectate keeps the next step from reading the code as
        // a host name.
        options.netHost = false;
        options.netSpectate = spectate;
        code = spectate;
        spectate.clear();
    }
    // Both options use the same address form and share the parsing below. Nothing is overwritten,
    // since --join together with --spectate was refused above.
    if (!spectate.empty()) join = spectate;
    if (!join.empty()) {
        // HOST[:PORT][/CODE]: the invitation the host prints, as it is.
        const char* name = watching ? "--spectate" : "--join";
        // For box:7000/7KQ2M-XR9TD the address is box:7000 and the code 7KQ2M-XR9TD. Without a
        // slash, substr up to npos takes the whole text as the address, and the code may come from
        // --code. A slash with nothing after it leaves the code empty, which the checks for a
        // missing code refuse.
        const auto slash = join.find('/');
        const std::string address = join.substr(0, slash);
        if (slash != std::string::npos) {
            if (!code.empty()) {
                std::cerr << "dovu: " << name << ' ' << join << " and --code: the "
                          << (watching ? "watch" : "join") << " code twice\n";
                return EXIT_USAGE;
            }
            code = join.substr(slash + 1);
        }
        // The text after the last colon must be a port: box:7000 gives host box and port 7000, box
        // alone keeps the default port, and box: is refused because the port is empty.
        const auto colon = address.rfind(':');
        options.netJoin = address.substr(0, colon);
        if (colon != std::string::npos && !port(address.substr(colon + 1), options.netPort)) {
            std::cerr << "dovu: " << name << ' ' << join
                      << ": not HOST/CODE or HOST:PORT/CODE (port 1..65535)\n";
            return EXIT_USAGE;
        }
        // Reached by input such as /CODE or :7000/CODE, where nothing stands before the slash or
        // colon.
        if (options.netJoin.empty()) {
            std::cerr << "dovu: " << name << ' ' << join << ": no host named\n";
            return EXIT_USAGE;
        }
        if (watching) {
            // The host moves from netJoin to netSpectate, because the checks below take a filled
            // netJoin to mean that this side plays. They therefore do not cover a watcher, and the
            // conflicts with --sync-test, --save and --resume and the missing code must be caught
            // in this block.
            options.netSpectate = options.netJoin;
            options.netJoin.clear();
            if (options.syncTest) {
                std::cerr << "dovu: --spectate cannot be used with --sync-test\n";
                return EXIT_USAGE;
            }
            if (!options.resumeFile.empty() || !options.saveFile.empty()) {
                std::cerr << "dovu: --save and --resume cannot be used with --spectate\n";
                return EXIT_USAGE;
            }
            if (code.empty()) {
                std::cerr << "dovu: --spectate needs the watch code the host shows: --spectate "
                             "HOST[:PORT]/CODE\n";
                return EXIT_USAGE;
            }
        }
    }
    if ((!options.resumeFile.empty() || !options.saveFile.empty()) &&
        (options.netHost || !options.netJoin.empty() || options.online) &&
        options.netSpectate.empty()) {
        // A match starts from the beginning on both sides, and the frames
        // this side holds at its end may be ones the peer's input corrects.
        std::cerr << "dovu: --save and --resume cannot be used with --host, --join or --online\n";
        return EXIT_USAGE;
    }
    // Catches a code with nobody to use it on: neither hosting, joining nor watching. --code with
    // --online has already been refused above.
    if (!code.empty() && !options.netHost && options.netJoin.empty() &&
        options.netSpectate.empty()) {
        std::cerr << "dovu: --code is for --host or --join\n";
        return EXIT_USAGE;
    }
    // An empty code skips the call and leaves netCode empty, which is allowed for a host; a
    // joining player is stopped by the next check.
    if (!code.empty() && !normalJoinCode(code, options.netCode)) {
        // Never the whole text: it may be anything at all.
        std::cerr << "dovu: the " << (watching ? "watch" : "join") << " code is "
                  << JOIN_CODE_LETTERS
                  << " letters and digits, as the host shows it (like 7KQ2M-XR9TD)\n";
        return EXIT_USAGE;
    }
    // With --sync-test this check is passed over, so that the user reads about the real conflict,
    // --sync-test with --join, from the block below and not about a missing code.
    if (!options.netJoin.empty() && options.netCode.empty() && !options.syncTest) {
        std::cerr << "dovu: --join needs the join code the host shows: --join HOST[:PORT]/CODE\n";
        return EXIT_USAGE;
    }
    if (options.syncTest) {
        if (*options.syncTest < 1 || *options.syncTest > MAX_SYNC_TEST) {
            std::cerr << "dovu: --sync-test " << *options.syncTest << ": N must be 1 to "
                      << MAX_SYNC_TEST << " (the frames a rollback may go back)\n";
            return EXIT_USAGE;
        }
        if (options.netHost || !options.netJoin.empty() || options.online) {
            std::cerr << "dovu: --sync-test cannot be used with --host, --join or --online\n";
            return EXIT_USAGE;
        }
        if (!options.headless) {
            std::cerr << "dovu: --sync-test needs --headless\n";
            return EXIT_USAGE;
        }
    }
    // The parser admits --frames up to 2^40, which these modes cannot count. With --host,
    // 4294967040 is accepted and 4294967041 refused.
    if (options.frames && *options.frames > MAX_MATCH_FRAMES &&
        (options.netHost || !options.netJoin.empty() || options.online || options.syncTest)) {
        std::cerr << "dovu: --frames " << *options.frames << ": a network match and the sync test "
                  << "count frames in 32 bits and go to frame " << MAX_MATCH_FRAMES << " at most\n";
        return EXIT_USAGE;
    }
    // An empty list means no --seek. The run ends at the last frame of the list, so a second bound
    // from --frames would compete with it.
    if (!options.seek.empty()) {
        if (!options.headless || options.playFile.empty()) {
            std::cerr << "dovu: --seek needs --headless and --play FILE\n";
            return EXIT_USAGE;
        }
        if (options.frames || !options.recordFile.empty() || !options.traceFile.empty() ||
            !options.saveFile.empty() || !options.resumeFile.empty() || options.syncTest ||
            options.netHost || !options.netJoin.empty() || options.online) {
            std::cerr << "dovu: --seek ends the run itself and plays frames more than once: "
                         "not with --frames, --record, --trace, --save, --resume, --sync-test, "
                         "--host, --join or --online\n";
            return EXIT_USAGE;
        }
    }
    if (!options.watchFile.empty()) {
        if (options.headless || !options.playFile.empty() || !options.recordFile.empty() ||
            !options.resumeFile.empty() || options.netHost || !options.netJoin.empty() ||
            options.online) {
            std::cerr << "dovu: --watch is the window's: not with --headless, --play, --record, "
                         "--resume, --host, --join or --online\n";
            return EXIT_USAGE;
        }
    }
    // Without a window to close, a headless run needs an end from somewhere: --frames, the last
    // frame of --seek, or the end of the match being watched.
    if (options.headless && !options.frames && options.seek.empty() &&
        options.netSpectate.empty()) {
        std::cerr << "dovu: a headless run needs --frames N as its upper bound\n";
        return EXIT_USAGE;
    }
    // Done last, when each path has its final value, including the one filled in for a bare
    // --resume. A new option that names a file belongs in this list; left out, its relative name
    // would be looked up in the --data directory once the program has changed into it.
    for (std::string* path :
         {&options.configFile, &options.playFile, &options.watchFile, &options.recordFile,
          &options.dumpState, &options.dumpScreen, &options.dumpMap, &options.dumpPalette,
          &options.screenshot, &options.traceFile, &options.saveFile, &options.resumeFile,
          &options.netStatsFile})
        makeAbsolute(*path);
    // Negative so that it cannot be mistaken for an exit code: 0 and EXIT_USAGE are what the
    // program should end with.
    return -1;
}
