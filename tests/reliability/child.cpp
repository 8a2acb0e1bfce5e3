// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "child.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <sstream>

#include "core/game_state.h"
#include "game/game.h"
#include "game/game_memory.h"
#include "gfx/sprites.h"
#include "input/input.h"
#include "machine/host_hooks.h"
#include "machine/machine.h"
#include "support/fixtures.h"

namespace reliability {

// Runs the game in a forked child and brings back what it saw. playGame starts gameMain there with
// hooks: one feeds the planned input frame by frame, another writes the end state as one line on
// standard error. The parent waits, collects both output files and parses the last such line into
// a GameEnd. The line's writer and reader rely on the same field order, so they must change
// together.
ChildResult runInChild(const std::function<void()>& body) {
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "dovu-tests" /
                                      ("child-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string outPath = (dir / "out").string();
    const std::string errPath = (dir / "err").string();
    // Text still buffered in the parent would be copied by the fork, and the child's own flush
    // would then write it into the captured output.
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out < 0 || err < 0) ::_exit(BODY_RETURNED + 1);
        ::dup2(out, 1);
        ::dup2(err, 2);
        body();
        std::fflush(nullptr);
        ::_exit(BODY_RETURNED);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // Read only after the wait, when the child has finished writing; a child killed by a signal
    // keeps the -1.
    ChildResult result{-1, 0, fixtures::readText(outPath), fixtures::readText(errPath)};
    if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
    return result;
}

namespace {

const Play* playing = nullptr;
int framesBegun = 0;

void deliverInput() {
    // Counted before the look-up, so the first call delivers the bytes planned for frame 1.
    ++framesBegun;
    for (const auto& [frame, byte] : playing->bytes) {
        if (frame == framesBegun) deliverKeyboardByte(byte);
    }
    if (framesBegun == playing->mouseFrame) machine.mouseButtons = 1;
}

// The final wait must pass on its own; a run that hangs in it fails the
// test by its time-out rather than passing.
void idle() {}

void report(int exitCode) {
    // -1 tells a game that ended without a map from a map with no cells of value 2.
    int floor = -1;
    if (game.levelMap != nullptr) {
        floor = 0;
        for (int i = 0; i < game.levelMap->size; ++i) floor += game.levelMap->bytes[i] == 2;
    }
    // The leading newline puts the report on a line of its own even if earlier output stopped
    // mid-line.
    std::fprintf(stderr,
                 "\nreport: exit %d keyboard %d typeahead %d frame %d players %d %d keys %d %d "
                 "floor %d sprite1 %d %d %d slots",
                 exitCode, systemHasKeyboard() ? 1 : 0, typeAheadCount(),
                 static_cast<int>(game.frameCounter), game.playerState[1], game.playerState[2],
                 game.playerKeys[1], game.playerKeys[2], floor, spriteX(1), spriteY(1),
                 isSpriteVisible(1) ? 1 : 0);
    auto slot = [](int n) { return ImageTable[n] != nullptr ? ImageTable[n]->size : 0; };
    for (int n = 1; n <= 38; ++n) std::fprintf(stderr, " %d", slot(n));
    for (int n = 901; n <= 912; ++n) std::fprintf(stderr, " %d", slot(n));
    std::fprintf(stderr, "\n");
}

GameEnd parse(ChildResult child) {
    GameEnd end;
    const std::size_t at = child.err.rfind("report: ");
    if (at != std::string::npos) {
        std::istringstream in(child.err.substr(at + 8));
        std::string word;
        int keyboard = 0;
        int visible = 0;
        in >> word >> end.exitCode >> word >> keyboard >> word >> end.typeAhead >> word >>
            end.frame >> word >> end.playerState[1] >> end.playerState[2] >> word >>
            end.playerKeys[1] >> end.playerKeys[2] >> word >> end.floorCells >> word >>
            end.sprite1X >> end.sprite1Y >> visible >> word;
        end.keyboardGivenBack = keyboard == 1;
        end.sprite1Visible = visible == 1;
        int size = 0;
        while (in >> size) end.slotSizes.push_back(size);
        // Reading must have stopped at the end of the text, not at a stray word, with 38 + 12 = 50
        // sizes found; a cut or garbled report leaves this false.
        end.reported = static_cast<bool>(in.eof()) && end.slotSizes.size() == 50;
    }
    end.child = std::move(child);
    return end;
}

}  // namespace

Play joinAndWalk(int mouseFrame) {
    Play play;
    // A release is the press code with 0x80 added: 0x19 comes up as 0x99, and 0x53 as 0xD3 after
    // its 0xE0 prefix. 0x20 gets no release, so that key stays down.
    play.bytes = {{1, 0x19}, {1, 0xE0}, {1, 0x53}, {2, 0x99}, {2, 0xE0}, {2, 0xD3}, {2, 0x20}};
    play.mouseFrame = mouseFrame;
    return play;
}

GameEnd playGame(const std::filesystem::path& dir, const Play& play) {
    return parse(runInChild([&] {
        // Only the child changes directory; the test process keeps its own.
        std::filesystem::current_path(dir);
        powerOnGame();
        for (int i = 0; i < play.keysTypedBefore; ++i) {
            deliverKeyboardByte(static_cast<std::uint8_t>(0x1E + i));  // a, s, d ...
            deliverKeyboardByte(static_cast<std::uint8_t>(0x9E + i));
        }
        playing = &play;
        framesBegun = 0;
        hostHooks = HostHooks{nullptr, deliverInput, idle, report};
        gameMain();
    }));
}

}  // namespace reliability
