// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "run/session.h"

#include <signal.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <optional>
#include <system_error>

#include "core/exit_codes.h"
#include "core/game_state.h"
#include "core/stops.h"
#include "game/game.h"
#include "game/game_memory.h"
#include "input/input.h"
#include "machine/machine.h"
#include "machine/platform.h"
#include "run/data_files.h"
#include "run/dumps.h"
#include "run/frames.h"
#include "run/output_file.h"
#include "run/read_file.h"
#include "run/saved_game.h"
#include "run/trace.h"

Options options;

namespace {

std::vector<ScriptEvent> script;
std::size_t nextEvent = 0;
std::uint64_t frameNumber = 0;  // frames begun
std::uint64_t framesShown = 0;
// Written to a temporary file and renamed at the end, so a stopped run
// leaves the whole recording of what it played.
OutputFile recording;
bool finished = false;
void (*inputSink)(const ScriptEvent&) = nullptr;
void (*inputWatcher)(const ScriptEvent&) = nullptr;
void (*framePlayer)() = nullptr;
bool outputFailed = false;
bool ended = false;  // the loop has seen the left button alone: no game to save
std::optional<std::uint64_t> autosaveKept;
volatile std::sig_atomic_t stopSignal = 0;

DataDigest dataDigest{};
std::optional<GameSnapshot> resumeSnapshot;
std::uint64_t resumeFrame = 0;  // the frame the --resume save names
// The game as it stood when the run ended between frames.
std::optional<GameSnapshot> endSnapshot;
std::uint64_t endFrame = 0;
// The game as it stood when the left button alone came, before the frame
// that then ends it by the rules: what the automatic save keeps of a game
// that ended, so that an end by accident can be taken back. Dropped again
// when the frame plays on without that button.
std::optional<GameSnapshot> beforeEnding;
std::uint64_t beforeEndingFrame = 0;

void onStopSignal(int signal) { stopSignal = signal; }

// The DOS code a file operation gives for a folder that is not there.
constexpr int DOS_PATH_NOT_FOUND = 3;

// The game's frameCounter as the run numbers its frames.
std::uint64_t gameFrame() { return widenFrameCounter(game.frameCounter, frameNumber); }

void record(const ScriptEvent& event) {
    if (recording.isOpen()) recording.write(formatEvent(event) + '\n');
}

void apply(const ScriptEvent& event) {
    if (inputSink != nullptr) {
        inputSink(event);
        return;
    }
    record(event);
    if (event.mouse && event.value == 1 && machine.mouseButtons != 1 && !ended && !beforeEnding) {
        beforeEnding.emplace();
        captureGame(*beforeEnding);
        beforeEndingFrame = gameFrame();
    }
    deliverInputEvent(event.mouse, event.value);
    if (inputWatcher != nullptr) inputWatcher(event);
}

// In network play (an input sink set) the game at hand may still be
// corrected by the peer's input, so it is not kept.
void keepEndSnapshot() {
    if (ended || endSnapshot || inputSink != nullptr) return;
    endSnapshot.emplace();
    captureGame(*endSnapshot);
    endFrame = gameFrame();
}

// The session's frame counts follow the game's after a saved game is put in,
// and script events of frames already played are passed over.
void continueFrom(std::uint64_t frame) {
    frameNumber = frame;
    framesShown = frame;
    ended = false;
    beforeEnding.reset();
    while (nextEvent < script.size() && script[nextEvent].frame <= frameNumber) ++nextEvent;
}

bool writeSave(const std::string& what, const std::string& path, const GameSnapshot& snapshot,
               std::uint64_t frame) {
    const std::vector<std::uint8_t> bytes = encodeSave(snapshot, dataDigest, frame);
    return writeOutputFile(what, path, bytes.data(), bytes.size());
}

// `frame` is the run's frame the save names.
bool readSave(const std::string& path, GameSnapshot& snapshot, std::uint64_t& frame,
              std::string& why) {
    FileRead file = readSmallFile(path, MAX_SAVE_BYTES, "a saved game");
    if (!file.ok) {
        why = std::move(file.why);
        return false;
    }
    SaveHeader header;
    if (!decodeSave(file.bytes, dataDigest, snapshot, why) || !readSaveHeader(file.bytes, header))
        return false;
    frame = header.frame;
    return true;
}

// A save is checked against the data it was made on; without that data it
// is not "made with other data files" but cannot be checked at all.
bool dataFilesReadable(std::string& why) {
    std::string unreadable;
    currentDataDigest(&unreadable);
    if (unreadable.empty()) return true;
    std::error_code error;
    const std::string here = std::filesystem::current_path(error).string();
    bool any = false;
    for (const char* name : DATA_FILE_NAMES) any = any || std::filesystem::exists(name, error);
    why = any ? "the data file " + unreadable + " cannot be read in " + here
              : "no data files (" + dataFileList() + ") were found in " + here;
    return false;
}

}  // namespace

void installStopSignals() {
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
}

int openSession() {
    dataDigest = currentDataDigest();
    if (!options.playFile.empty()) {
        const FileRead file = readSmallFile(options.playFile, MAX_SCRIPT_BYTES, "an input script");
        if (!file.ok) {
            std::cerr << "dovu: cannot read the input script " << options.playFile << ": "
                      << file.why << '\n';
            return EXIT_USAGE;
        }
        ScriptError error;
        const std::string_view text(reinterpret_cast<const char*>(file.bytes.data()),
                                    file.bytes.size());
        if (!parseScript(text, script, error)) {
            std::cerr << "dovu: " << options.playFile << ":" << error.line << ": " << error.message
                      << '\n';
            return EXIT_USAGE;
        }
    }
    if (!options.resumeFile.empty()) {
        std::string why;
        GameSnapshot snapshot;
        if (!dataFilesReadable(why) || !readSave(options.resumeFile, snapshot, resumeFrame, why)) {
            std::cerr << "dovu: cannot resume " << options.resumeFile << ": " << why
                      << "; the game does not start\n";
            return EXIT_SAVE_REFUSED;
        }
        resumeSnapshot = std::move(snapshot);
    }
    bool usable = true;
    for (const std::string* path :
         {&options.recordFile, &options.traceFile, &options.dumpState, &options.dumpScreen,
          &options.dumpMap, &options.dumpPalette, &options.screenshot, &options.saveFile}) {
        std::string why;
        if (path->empty() || outputPathUsable(*path, why)) continue;
        std::cerr << "dovu: cannot write " << *path << ": " << why << '\n';
        usable = false;
    }
    if (!usable) return EXIT_OUTPUT_FAILED;
    if (!options.recordFile.empty()) {
        if (!recording.open("the recording", options.recordFile)) return EXIT_OUTPUT_FAILED;
        recording.write("# dovu input script, recorded\n");
        // Its frames go on from the save, so it plays back only from there.
        if (!options.resumeFile.empty())
            recording.write("# resumed from " + options.resumeFile +
                            ": play it back with --resume\n");
    }
    if (!options.traceFile.empty() && !openTrace(options.traceFile)) return EXIT_OUTPUT_FAILED;
    return 0;
}

void sessionPlayGame() {
    startUp();
    if (resumeSnapshot) {
        std::string why;
        if (!loadSnapshot(*resumeSnapshot, why)) {
            std::cerr << "dovu: cannot resume " << options.resumeFile << ": " << why
                      << "; the game does not start\n";
            restoreKeyboard();
            finished = true;  // nothing of this run is written
            platformExit(EXIT_SAVE_REFUSED);
        }
        resumeSnapshot.reset();
        continueFrom(widenFrameCounter(game.frameCounter, resumeFrame));
        if (options.frames && *options.frames <= frameNumber) {
            std::cerr << "dovu: --frames " << *options.frames
                      << " is not past the saved game's frame " << frameNumber << '\n';
            restoreKeyboard();
            finished = true;
            platformExit(EXIT_USAGE);
        }
    } else {
        beginGameRun();
    }
    if (framePlayer != nullptr) {
        framePlayer();
    } else {
        while (playFrame()) {
        }
    }
    finishGame();
}

std::uint64_t sessionFrame() { return frameNumber + 1; }

void sessionFrameStart() {
    sessionCheckStop();
    ++frameNumber;
    while (nextEvent < script.size() && script[nextEvent].frame <= frameNumber)
        apply(script[nextEvent++]);
}

void sessionFrameShown() {
    ++framesShown;
    traceFrame(frameNumber);
    if (options.frames && framesShown >= *options.frames && machine.mouseButtons != 1) {
        // The game as the bound finds it is what --save keeps, so a resumed
        // game goes on from here rather than from the bound's button.
        if (!options.saveFile.empty()) keepEndSnapshot();
        // The bound acts as the left button alone, held for the end-of-frame
        // check; it is recorded as such so the recording ends the same way.
        apply(ScriptEvent{frameNumber, true, 1});
    }
    if (machine.mouseButtons == 1)
        ended = true;
    else
        beforeEnding.reset();
}

bool sessionScriptDone() { return nextEvent >= script.size(); }

void sessionKeyboardByte(std::uint8_t byte) { apply(ScriptEvent{sessionFrame(), false, byte}); }

void sessionMouseButtons(std::uint16_t buttons) {
    if (buttons != machine.mouseButtons) apply(ScriptEvent{sessionFrame(), true, buttons});
}

void sessionSetInputSink(void (*sink)(const ScriptEvent& event)) { inputSink = sink; }

void sessionRecordEvent(const ScriptEvent& event) { record(event); }

void sessionSetInputWatcher(void (*watcher)(const ScriptEvent& event)) { inputWatcher = watcher; }

void sessionSetFramePlayer(void (*player)()) { framePlayer = player; }

bool sessionGameGoing() { return !ended; }

void sessionEndNow(int exitCode) {
    keepEndSnapshot();
    stopProgram(exitCode);
}

void sessionCheckStop() {
    if (stopSignal != 0) {
        std::cerr << "dovu: stopped by signal " << static_cast<int>(stopSignal) << " at frame "
                  << frameNumber << '\n';
        sessionEndNow(exitCodeForSignal(stopSignal));
    }
}

bool sessionSaveGame(const std::string& path, std::string* said) {
    if (inputSink != nullptr) {
        std::cerr << "dovu: no saving in network play\n";
        if (said != nullptr) *said = "No saving in network play";
        return false;
    }
    std::error_code error;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), error);
    GameSnapshot snapshot;
    captureGame(snapshot);
    if (!writeSave("the saved game", path, snapshot, gameFrame())) {
        outputFailed = true;
        if (said != nullptr) *said = "Cannot save to " + path + " (see the terminal)";
        return false;
    }
    std::cerr << "dovu: saved frame " << gameFrame() << " to " << path << '\n';
    if (said != nullptr) *said = "Saved at frame " + std::to_string(gameFrame());
    return true;
}

bool sessionLoadGame(const std::string& path, std::string* said) {
    // Loading on one side only would part the two games at once.
    if (inputSink != nullptr) {
        std::cerr << "dovu: no loading in network play\n";
        if (said != nullptr) *said = "No loading in network play";
        return false;
    }
    GameSnapshot snapshot;
    std::uint64_t frame = 0;
    std::string why;
    if (!readSave(path, snapshot, frame, why) || !loadSnapshot(snapshot, why)) {
        std::cerr << "dovu: cannot load " << path << ": " << why << "; the game goes on\n";
        if (said != nullptr) *said = "Cannot load: " + why;
        return false;
    }
    continueFrom(widenFrameCounter(game.frameCounter, frame));
    std::cerr << "dovu: loaded frame " << frameNumber << " from " << path << '\n';
    if (said != nullptr) *said = "Loaded frame " + std::to_string(frameNumber);
    return true;
}

void sessionOutputFailed() { outputFailed = true; }

bool sessionStopAsked() { return stopSignal != 0; }

std::uint64_t sessionGameFrame() { return gameFrame(); }

std::optional<std::uint64_t> sessionAutosaveKept() { return autosaveKept; }

int sessionFinish(int exitCode) {
    if (finished) return exitCode;
    finished = true;
    // The game's own line names the file; where it looked, and how to point
    // it elsewhere, only the run knows. main has made that folder current.
    if (exitCode == ERROR_FILE_NOT_FOUND || exitCode == DOS_PATH_NOT_FOUND) {
        std::error_code error;
        const std::filesystem::path searched = std::filesystem::current_path(error);
        std::cerr << "dovu: the game's files (" << dataFileList() << ") were looked for in "
                  << (error ? std::string("the current directory") : searched.string())
                  << "; give the folder that holds them with --data DIR\n";
    }
    bool ok = !outputFailed;
    if (!options.dumpState.empty())
        ok = writeStateJson(options.dumpState, exitCode, gameFrame()) && ok;
    if (!options.dumpScreen.empty())
        ok = writeBytes("the screen dump", options.dumpScreen, machine.display.data(),
                        machine.display.size()) &&
             ok;
    if (!options.dumpMap.empty()) {
        static const std::vector<std::uint8_t> none(64000, 0);
        const std::uint8_t* map = game.levelMap != nullptr ? game.levelMap->bytes : none.data();
        ok = writeBytes("the map dump", options.dumpMap, map, 64000) && ok;
    }
    if (!options.dumpPalette.empty())
        ok = writeBytes("the palette dump", options.dumpPalette, &machine.palette[0][0], 768) && ok;
    if (!options.screenshot.empty()) ok = writeScreenPng(options.screenshot) && ok;
    if (recording.isOpen()) ok = recording.commit() && ok;
    ok = closeTrace() && ok;
    if (!options.saveFile.empty()) {
        if (endSnapshot)
            ok = writeSave("the saved game", options.saveFile, *endSnapshot, endFrame) && ok;
        else
            std::cerr << "dovu: the game ended by its own rules, so there is nothing to save in "
                      << options.saveFile << '\n';
    }
    // A game ended by the rules is kept as it was before its ending frame.
    const GameSnapshot* kept = endSnapshot             ? &*endSnapshot
                               : ended && beforeEnding ? &*beforeEnding
                                                       : nullptr;
    if (!options.autosaveFile.empty() && kept != nullptr) {
        std::error_code error;
        std::filesystem::create_directories(
            std::filesystem::path(options.autosaveFile).parent_path(), error);
        const std::uint64_t frame = endSnapshot ? endFrame : beforeEndingFrame;
        if (writeSave("the automatic save", options.autosaveFile, *kept, frame)) {
            autosaveKept = frame;
        } else {
            ok = false;
        }
    }
    return ok || exitCode != 0 ? exitCode : EXIT_OUTPUT_FAILED;
}
