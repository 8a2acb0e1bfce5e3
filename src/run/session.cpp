#include "run/session.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "core/exit_codes.h"
#include "core/game_state.h"
#include "machine/machine.h"
#include "run/dumps.h"
#include "run/trace.h"

Options options;

namespace {

std::vector<ScriptEvent> script;
std::size_t nextEvent = 0;
std::int64_t frameNumber = 0;  // frames begun
std::int64_t framesShown = 0;
std::ofstream recording;
bool finished = false;
void (*inputSink)(const ScriptEvent&) = nullptr;

// The DOS code a file operation gives for a folder that is not there.
constexpr int DOS_PATH_NOT_FOUND = 3;

void record(const ScriptEvent& event) {
    if (recording.is_open()) recording << formatEvent(event) << '\n';
}

void apply(const ScriptEvent& event) {
    if (inputSink != nullptr) {
        inputSink(event);
        return;
    }
    record(event);
    deliverInputEvent(event.mouse, event.value);
}

}  // namespace

bool openSession() {
    if (!options.playFile.empty()) {
        std::ifstream in(options.playFile, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        ScriptError error;
        if (!in || !parseScript(text.str(), script, error)) {
            std::cerr << "dovu: " << options.playFile << ":" << error.line << ": "
                      << (in ? error.message : std::string("cannot read the file")) << '\n';
            return false;
        }
    }
    if (!options.recordFile.empty()) {
        recording.open(options.recordFile);
        if (!recording) {
            std::cerr << "dovu: cannot write the recording " << options.recordFile << '\n';
            return false;
        }
        recording << "# dovu input script, recorded\n";
    }
    if (!options.traceFile.empty() && !openTrace(options.traceFile)) {
        std::cerr << "dovu: cannot write the trace " << options.traceFile << '\n';
        return false;
    }
    return true;
}

std::int64_t sessionFrame() { return frameNumber + 1; }

void sessionFrameStart() {
    ++frameNumber;
    while (nextEvent < script.size() && script[nextEvent].frame <= frameNumber)
        apply(script[nextEvent++]);
}

void sessionFrameShown() {
    ++framesShown;
    traceFrame();
    if (options.frames && framesShown == *options.frames && machine.mouseButtons != 1) {
        // The bound acts as the left button alone, held for the end-of-frame
        // check; it is recorded as such so the recording ends the same way.
        apply(ScriptEvent{frameNumber, true, 1});
    }
}

bool sessionScriptDone() { return nextEvent >= script.size(); }

void sessionKeyboardByte(std::uint8_t byte) { apply(ScriptEvent{sessionFrame(), false, byte}); }

void sessionMouseButtons(std::uint16_t buttons) {
    if (buttons != machine.mouseButtons) apply(ScriptEvent{sessionFrame(), true, buttons});
}

void sessionSetInputSink(void (*sink)(const ScriptEvent& event)) { inputSink = sink; }

void sessionRecordEvent(const ScriptEvent& event) { record(event); }

void sessionFinish(int exitCode) {
    if (finished) return;
    finished = true;
    // The game's own line names the file; where it looked, and how to point
    // it elsewhere, only the run knows. main has made that folder current.
    if (exitCode == ERROR_FILE_NOT_FOUND || exitCode == DOS_PATH_NOT_FOUND) {
        std::error_code error;
        const std::filesystem::path searched = std::filesystem::current_path(error);
        std::cerr << "dovu: the game's files (dovu.fmp, dovu.fms, levels.bmp) were looked for in "
                  << (error ? std::string("the current directory") : searched.string())
                  << "; give the folder that holds them with --data DIR\n";
    }
    auto report = [](bool ok, const std::string& path) {
        if (!ok) std::cerr << "dovu: cannot write " << path << '\n';
    };
    if (!options.dumpState.empty())
        report(writeStateJson(options.dumpState, exitCode), options.dumpState);
    if (!options.dumpScreen.empty())
        report(writeBytes(options.dumpScreen, machine.display.data(), machine.display.size()),
               options.dumpScreen);
    if (!options.dumpMap.empty()) {
        static const std::vector<std::uint8_t> none(64000, 0);
        const std::uint8_t* map = game.levelMap != nullptr ? game.levelMap->bytes : none.data();
        report(writeBytes(options.dumpMap, map, 64000), options.dumpMap);
    }
    if (!options.dumpPalette.empty())
        report(writeBytes(options.dumpPalette, &machine.palette[0][0], 768), options.dumpPalette);
    if (!options.screenshot.empty()) report(writeScreenPng(options.screenshot), options.screenshot);
    if (recording.is_open()) recording.close();
    closeTrace();
}
