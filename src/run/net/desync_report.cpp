// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later
#include "run/net/desync_report.h"

#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <regex>
#include <system_error>

#include "game/game_memory.h"
#include "machine/machine.h"
#include "run/digest.h"
#include "run/net/match_archive.h"
#include "run/output_file.h"

namespace {

constexpr std::size_t MAP_BYTES = 64000;

std::string hexOf(const std::uint8_t* bytes, std::size_t size) {
    static constexpr char DIGITS[] = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < size; ++i) {
        out += DIGITS[bytes[i] >> 4];
        out += DIGITS[bytes[i] & 15];
    }
    return out;
}

std::string checkpointLine(const std::optional<Checkpoint>& checkpoint, const char* none) {
    return checkpoint ? checkpointHex(checkpoint->digest) : std::string(none);
}

bool isBundleName(const std::string& name) {
    static const std::regex pattern(
        R"(\d{4}-\d{2}-\d{2}_\d{2}-\d{2}-\d{2}_player[12]_frame\d+(-\d{1,3})?)");
    return std::regex_match(name, pattern);
}

}  // namespace

CheckpointParts::CheckpointParts() {
    for (Parts& slot : slots_) {
        slot.state.assign(STATE_RECORD_BYTES, 0);
        slot.map.assign(MAP_BYTES, 0);
        slot.screen.assign(machine.display.size(), 0);
    }
}

void CheckpointParts::take(std::uint32_t frame) {
    Parts& slot = slots_[(frame / 8) % SLOTS];
    slot.frame = frame;
    writeStateRecord(slot.state.data());
    if (game.levelMap != nullptr)
        std::copy_n(game.levelMap->bytes, std::min<std::size_t>(game.levelMap->size, MAP_BYTES),
                    slot.map.begin());
    else
        std::fill(slot.map.begin(), slot.map.end(), 0);
    std::copy(machine.display.begin(), machine.display.end(), slot.screen.begin());
}

const CheckpointParts::Parts* CheckpointParts::of(std::uint32_t frame) const {
    const Parts& slot = slots_[(frame / 8) % SLOTS];
    return frame != 0 && slot.frame == frame ? &slot : nullptr;
}

std::string checkpointHex(const std::array<std::uint8_t, 8>& digest) {
    return hexOf(digest.data(), digest.size());
}

std::string desyncFolder() {
    const char* state = std::getenv("XDG_STATE_HOME");
    if (state != nullptr && state[0] == '/') return std::string(state) + "/dovu/desyncs";
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] != '\0') return std::string(home) + "/.local/state/dovu/desyncs";
    return {};
}

std::string writeDesyncReport(const std::string& folder, const MatchArchive& archive,
                              const CheckpointParts& parts, const DesyncFacts& facts,
                              std::size_t keep) {
    namespace fs = std::filesystem;
    std::error_code error;
    fs::create_directories(folder, error);
    if (error) {
        std::cerr << "dovu: no desync report written: cannot make " << folder << ": "
                  << error.message() << '\n';
        return {};
    }
    const MatchInfo& info = archive.info();
    std::string report = "dovu desync report\n";
    report += "version: " + info.programVersion + "\n";
    report += "data digest: " + hexOf(info.dataDigest.data(), info.dataDigest.size()) + "\n";
    report += "player: " + std::to_string(info.localPlayer) + "\n";
    report += "peer: " + facts.peer + "\n";
    report += "date: " + formatMatchDate(info.date) + "\n";
    report += "frame: " + std::to_string(facts.frame) + "\n";
    report += std::string("found by: ") + (facts.foundHere ? "this side" : "the other side") + "\n";
    report += "this side's digest: " + checkpointLine(facts.mine, "not kept") + "\n";
    report += "the other side's digest: " + checkpointLine(facts.theirs, "not received") + "\n";
    report += "last equal frame: " +
              (facts.lastSame ? std::to_string(facts.lastSame->frame) : std::string("none")) + "\n";
    report += "last equal digest: " + checkpointLine(facts.lastSame, "none") + "\n";
    const CheckpointParts::Parts* kept = parts.of(facts.frame);
    if (kept != nullptr) {
        Sha256Sum sum;
        sha256({ByteSpan(kept->screen), ByteSpan(kept->map), ByteSpan(kept->state)}, sum);
        std::array<std::uint8_t, 8> digest{};
        std::copy_n(sum.begin(), digest.size(), digest.begin());
        report += "parts digest: " + checkpointHex(digest) + "\n";
    } else {
        report += "parts: not kept (the frame is too far back)\n";
    }

    // Made whole under a name no reader takes for a bundle, then renamed.
    std::string temporary = folder + "/.desync-XXXXXX";
    if (::mkdtemp(temporary.data()) == nullptr) {
        std::cerr << "dovu: no desync report written: cannot make a folder in " << folder << '\n';
        return {};
    }
    bool ok = writeOutputFile("the desync report", temporary + "/report.txt", report) &&
              writeOutputFile("the desync report's recording", temporary + "/recording.txt",
                              archive.scriptText("the two sides' games differ at frame " +
                                                     std::to_string(facts.frame),
                                                 facts.frame));
    if (kept != nullptr)
        ok = ok &&
             writeOutputFile("the desync report's state", temporary + "/state.bin",
                             kept->state.data(), kept->state.size()) &&
             writeOutputFile("the desync report's map", temporary + "/map.bin", kept->map.data(),
                             kept->map.size()) &&
             writeOutputFile("the desync report's screen", temporary + "/screen.bin",
                             kept->screen.data(), kept->screen.size());
    const std::string stem = folder + "/" + matchDateStamp(info.date) + "_player" +
                             std::to_string(info.localPlayer) + "_frame" +
                             std::to_string(facts.frame);
    std::string written;
    for (int n = 1; ok && n <= 100 && written.empty(); ++n) {
        const std::string path = stem + (n > 1 ? "-" + std::to_string(n) : "");
        // rename() onto an empty folder would succeed: the name is claimed
        // first, so a bundle never lands inside or over another.
        if (fs::create_directory(path, error) && !error) {
            fs::rename(temporary, path, error);
            if (!error)
                written = path;
            else
                fs::remove(path, error);
            break;
        }
    }
    if (written.empty()) {
        fs::remove_all(temporary, error);
        std::cerr << "dovu: no desync report written in " << folder << '\n';
        return {};
    }
    keepNewest(folder, isBundleName, keep);
    return written;
}

std::uint32_t testDesyncFrame() {
    const char* text = std::getenv("DOVU_TEST_DESYNC_AT_FRAME");
    if (text == nullptr) return 0;
    char* end = nullptr;
    const unsigned long frame = std::strtoul(text, &end, 10);
    return end != text && *end == '\0' && frame <= 0xFFFFFFFFUL ? static_cast<std::uint32_t>(frame)
                                                                : 0;
}

// Wraps as the record's u32 does, so even a score at its largest takes it.
void plantTestDesync() {
    game.playerScore[1] =
        static_cast<std::int32_t>(static_cast<std::uint32_t>(game.playerScore[1]) + 1U);
}
