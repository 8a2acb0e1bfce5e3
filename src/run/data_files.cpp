// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "run/data_files.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "core/bytes.h"
#include "game/game.h"
#include "gfx/resources.h"
#include "level/level.h"
#include "run/digest.h"
#include "run/read_file.h"

const std::array<const char*, DATA_FILE_COUNT> DATA_FILE_NAMES = {GAME_PALETTE_FILE,
                                                                  GAME_LIBRARY_FILE, LEVEL_FILE};

namespace {

// The data files are far below this bound; one above it is not data any
// save was made on. (4 GiB, or what a 32-bit size can hold.)
constexpr std::size_t DATA_FILE_LIMIT =
    static_cast<std::size_t>(std::min<std::uint64_t>(std::uint64_t{1} << 32, SIZE_MAX));

}  // namespace

std::string dataFileList() {
    std::string list;
    for (const char* name : DATA_FILE_NAMES) list += (list.empty() ? "" : ", ") + std::string(name);
    return list;
}

DataDigest currentDataDigest(std::string* unreadable) {
    std::array<std::vector<std::uint8_t>, DATA_FILE_COUNT> contents;
    std::array<std::array<std::uint8_t, 8>, DATA_FILE_COUNT> lengths{};
    std::array<ByteSpan, 2 * DATA_FILE_COUNT> parts;
    bool allRead = true;
    for (std::size_t file = 0; file < DATA_FILE_COUNT; ++file) {
        FileRead data = readSmallFile(DATA_FILE_NAMES[file], DATA_FILE_LIMIT, "a data file");
        const bool read = data.ok;
        contents[file] = std::move(data.bytes);
        if (!read) {
            contents[file].clear();
            if (allRead && unreadable != nullptr) *unreadable = DATA_FILE_NAMES[file];
            allRead = false;
        }
        const std::uint64_t length = read ? contents[file].size() : ~std::uint64_t{0};
        ByteWriter(lengths[file].data(), lengths[file].size()).u64(length);
        parts[2 * file] = lengths[file];
        parts[2 * file + 1] = contents[file];
    }
    DataDigest digest{};
    sha256(parts, digest);
    return digest;
}

std::array<DataDigest, DATA_FILE_COUNT> dataFileDigests() {
    std::array<DataDigest, DATA_FILE_COUNT> digests{};
    for (std::size_t file = 0; file < DATA_FILE_COUNT; ++file) {
        const FileRead data = readSmallFile(DATA_FILE_NAMES[file], DATA_FILE_LIMIT, "a data file");
        std::array<std::uint8_t, 8> length{};
        ByteWriter(length.data(), length.size())
            .u64(data.ok ? data.bytes.size() : ~std::uint64_t{0});
        sha256({ByteSpan(length), data.ok ? ByteSpan(data.bytes) : ByteSpan()}, digests[file]);
    }
    return digests;
}

bool readDataLevelMap(std::vector<std::uint8_t>& map, std::string& why) {
    FileRead level = readSmallFile(LEVEL_FILE, DATA_FILE_LIMIT, "a data file");
    if (!level.ok) {
        why = std::string(LEVEL_FILE) + " cannot be read (" + level.why + ")";
        return false;
    }
    const std::vector<std::uint8_t>& file = level.bytes;
    // The game takes the first BITMAP_BYTES of any file at least that long.
    if (file.size() < BITMAP_BYTES) {
        why = std::string(LEVEL_FILE) + " is shorter than a level";
        return false;
    }
    map.resize(DISPLAY_BYTES);
    bitmapPixelsToFrame(file.data(), map.data());
    return true;
}
