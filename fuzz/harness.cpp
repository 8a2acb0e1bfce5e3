// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "harness.h"

#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/bytes.h"
#include "core/game_state.h"
#include "game/game.h"
#include "game/game_memory.h"
#include "gfx/display.h"
#include "gfx/sprites.h"
#include "input/input.h"
#include "level/level.h"
#include "machine/host_hooks.h"
#include "machine/machine.h"
#include "machine/platform.h"

#if defined(__SANITIZE_ADDRESS__)
#define DOVU_HAVE_LSAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define DOVU_HAVE_LSAN 1
#endif
#endif
#ifdef DOVU_HAVE_LSAN
#include <sanitizer/lsan_interface.h>
// From the sanitizers' allocator interface, which GCC ships without a header.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*,
                                                                             std::size_t),
                                                         void (*free_hook)(const volatile void*));
#endif

namespace fuzz {

namespace {

struct Stopped {
    int code;
};

void throwStop(int exitCode) { throw Stopped{exitCode}; }

void writeBytes(const char* name, const std::vector<std::uint8_t>& bytes) {
    writeScratchFile(name, bytes.data(), bytes.size());
}

// Our own small data: palette entry i = (i % 64, i / 4, 63 - i % 64); 38
// pictures of 16 x 16, the player pictures with colour 254 in them; an open
// level with a wall round the border and the start at (100, 100).
void writeFixtureData() {
    std::vector<std::uint8_t> palette;
    for (int i = 0; i < 256; ++i) {
        palette.push_back(static_cast<std::uint8_t>(i % 64));
        palette.push_back(static_cast<std::uint8_t>(i / 4));
        palette.push_back(static_cast<std::uint8_t>(63 - i % 64));
    }
    writeBytes(GAME_PALETTE_FILE, palette);

    std::vector<std::uint8_t> library;
    for (int k = 1; k <= 38; ++k) {
        const auto next = static_cast<std::uint16_t>(library.size() + 4 + 6 + 256);
        ByteWriter entry(library);
        entry.u16(0);
        entry.u16(next);
        const std::uint8_t header[] = {8, 8, 0, 0, 16, 16};
        entry.bytes(header, sizeof header);
        for (int i = 0; i < 256; ++i)
            library.push_back(static_cast<std::uint8_t>(k <= 12 && i % 3 == 0 ? 254 : 100 + k));
    }
    writeBytes(GAME_LIBRARY_FILE, library);

    std::vector<std::uint8_t> level(1078, 0);
    for (int k = 0; k < 200; ++k) {
        const int row = 199 - k;
        for (int column = 0; column < 320; ++column) {
            const bool border = row == 0 || row == 199 || column == 0 || column == 319;
            level.push_back(row == 100 && column == 100 ? 0 : border ? 1 : 2);
        }
    }
    writeBytes(LEVEL_FILE, level);
}

void giveBack(Block& block) {
    releaseBlock(block);
    block = nullptr;
}

// Allocations made while a stop is expected, as the sanitizer's allocator
// reports them; a fixed table, since the hooks must not allocate.
struct Allocation {
    const volatile void* pointer;
    std::size_t size;
};
std::array<Allocation, 256> recorded{};
std::size_t recordedCount = 0;
bool recording = false;

[[maybe_unused]] void onMalloc(const volatile void* pointer, std::size_t size) {
    if (recording && recordedCount < recorded.size()) recorded[recordedCount++] = {pointer, size};
}

[[maybe_unused]] void onFree(const volatile void* pointer) {
    if (!recording) return;
    for (std::size_t i = 0; i < recordedCount; ++i) {
        if (recorded[i].pointer == pointer) recorded[i] = recorded[--recordedCount];
    }
}

// Whatever a stop left open.
void closeFiles() {
    for (FileHandle handle = 0; handle < 8; ++handle) platformCloseFile(handle);
}

bool heldByTheGame(Block block) {
    bool held = false;
    forEachGameBlock([&](const GameBlockRef& ref) { held |= *ref.block == block; });
    return held;
}

// A loader's temporary block that a stop left behind: a live BlockData whose
// bytes are live too, and that no table of the game holds. The process
// would have ended here; the fuzzer goes on, so it is given back.
void releaseAbandonedBlocks() {
    for (std::size_t i = 0; i < recordedCount; ++i) {
        if (recorded[i].size != sizeof(BlockData)) continue;
        auto* block = static_cast<Block>(const_cast<void*>(recorded[i].pointer));
        bool bytesLive = false;
        for (std::size_t j = 0; j < recordedCount; ++j)
            bytesLive |= recorded[j].pointer == block->bytes && recorded[j].size == block->size;
        if (bytesLive && !heldByTheGame(block)) {
            releaseBlock(block);
            i = static_cast<std::size_t>(-1);  // the table changed: look again from the start
        }
    }
}

}  // namespace

void enterScratchDirectory(int* argc, char*** argv) {
    static bool entered = false;
    if (entered) return;
    entered = true;
    static std::vector<std::string> arguments;
    static std::vector<char*> pointers;
    const std::filesystem::path started = std::filesystem::current_path();
    bool artifactPrefix = false;
    for (int i = 0; i < *argc; ++i) {
        std::string argument = (*argv)[i];
        const std::size_t equals = argument.find('=');
        if (i > 0 && argument[0] != '-') {
            argument = std::filesystem::absolute(argument).string();
        } else if (equals != std::string::npos && (argument.starts_with("-artifact_prefix=") ||
                                                   argument.starts_with("-exact_artifact_path=") ||
                                                   argument.starts_with("-dict=") ||
                                                   argument.starts_with("-merge_control_file="))) {
            std::string value = argument.substr(equals + 1);
            const bool folder = !value.empty() && value.back() == '/';
            value = std::filesystem::absolute(value).string();
            if (folder && value.back() != '/') value += '/';
            argument = argument.substr(0, equals + 1) + value;
        }
        artifactPrefix |= argument.starts_with("-artifact_prefix=");
        arguments.push_back(argument);
    }
    if (!artifactPrefix) arguments.push_back("-artifact_prefix=" + started.string() + "/");
    for (std::string& argument : arguments) pointers.push_back(argument.data());
    pointers.push_back(nullptr);
    *argc = static_cast<int>(arguments.size());
    *argv = pointers.data();
    const std::filesystem::path base = std::filesystem::exists("/dev/shm")
                                           ? std::filesystem::path("/dev/shm")
                                           : std::filesystem::temp_directory_path();
    const std::filesystem::path dir = base / ("dovu-fuzz-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::filesystem::current_path(dir);
    writeFixtureData();
    // The scratch directory goes when the fuzzer ends (libFuzzer ends with
    // exit(), also at -max_total_time); only a crash leaves it behind.
    static std::filesystem::path scratch;
    scratch = dir;
    std::atexit([] {
        std::error_code error;
        std::filesystem::remove_all(scratch, error);
    });
}

void writeScratchFile(const char* name, const std::uint8_t* data, std::size_t size) {
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    if (!out) finding("cannot write the scratch file");
}

namespace {

// A powered-on game with its graphics and keyboard, whose stops come back
// to the target.
void makeGame() {
    powerOnGame();
    hostHooks = HostHooks{nullptr, nullptr, nullptr, throwStop};
    initGraphics();
    installKeyboard();
}

}  // namespace

FreshGame::FreshGame() { makeGame(); }

FreshGame::~FreshGame() {
    releaseGameMemory();
    closeFiles();
}

namespace {

GameSnapshot reusedCapture;
bool reusedCaptured = false;

}  // namespace

ReusedGame::ReusedGame(void (*setUp)(), std::size_t inputSize)
    : alone_(!reusedCaptured && inputSize == 0) {
    // After the first input, the last one's end has put the capture back.
    if (reusedCaptured) return;
    makeGame();
    setUp();
    if (alone_) return;
    closeFiles();
    captureGame(reusedCapture);
    reusedCaptured = true;
}

ReusedGame::~ReusedGame() {
    closeFiles();
    if (alone_)
        releaseGameMemory();
    else if (!restoreGame(reusedCapture))
        finding("the game's own capture is refused");
}

void loadFixtureImages() {
    static std::vector<std::pair<int, std::vector<std::uint8_t>>> pictures;
    if (pictures.empty()) {
        loadGameImages(GAME_LIBRARY_FILE);
        for (int n = 1; n <= IMAGE_COUNT; ++n) {
            if (ImageTable[n] != nullptr)
                pictures.emplace_back(
                    n, std::vector<std::uint8_t>(ImageTable[n]->bytes,
                                                 ImageTable[n]->bytes + ImageTable[n]->size));
        }
        return;
    }
    for (const auto& [n, bytes] : pictures) {
        giveBack(ImageTable[n]);
        ImageTable[n] = allocateBlock(static_cast<std::uint16_t>(bytes.size()));
        std::memcpy(ImageTable[n]->bytes, bytes.data(), bytes.size());
    }
}

int untilStop(const std::function<void()>& body) {
    try {
        body();
    } catch (const Stopped& stop) {
        return stop.code;
    }
    return -1;
}

int untilExpectedStop(const std::function<void()>& body) {
#ifdef DOVU_HAVE_LSAN
    static const bool hooked = __sanitizer_install_malloc_and_free_hooks(onMalloc, onFree) != 0;
    (void)hooked;
    __lsan_disable();
#endif
    recordedCount = 0;
    recording = true;
    const int code = untilStop(body);
    releaseAbandonedBlocks();
    recording = false;
#ifdef DOVU_HAVE_LSAN
    __lsan_enable();
#endif
    return code;
}

void finding(const char* what) {
    std::fprintf(stderr, "dovu fuzz finding: %s\n", what);
    std::abort();
}

}  // namespace fuzz
