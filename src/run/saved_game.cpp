// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "run/saved_game.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/bytes.h"
#include "core/game_state.h"
#include "gfx/display.h"
#include "machine/platform.h"
#include "run/digest.h"
#include "run/output_file.h"

// Turns a game snapshot into the bytes of a save file and back, and puts a decoded one into the
// running game. encodeSave appends header, snapshot and checksum in that order; decodeSave takes
// the header from readSaveHeader and checks version, length, checksum and data digest before it
// copies the snapshot out. loadSnapshot is a separate second step that checks the contents against
// the level map before restoring. stateFilePath builds a path and creates nothing.
bool readSaveHeader(const std::vector<std::uint8_t>& bytes, SaveHeader& out) {
    ByteReader reader(bytes);
    char magic[sizeof SAVE_MAGIC] = {};
    reader.bytes(magic, sizeof magic);
    SaveHeader header;
    header.version = reader.u16();
    reader.bytes(header.data.data(), header.data.size());
    // Versions other than 1, unknown ones too, are read in the current layout; decodeSave turns
    // the unknown ones away afterwards.
    const bool first = header.version == 1;
    header.frame = first ? reader.u32() : reader.u64();
    header.length = reader.u32();
    header.size = first ? SAVE_HEADER_BYTES_V1 : SAVE_HEADER_BYTES;
    if (reader.failed() || std::memcmp(magic, SAVE_MAGIC, sizeof magic) != 0) return false;
    out = header;
    return true;
}

std::vector<std::uint8_t> encodeSave(const GameSnapshot& snapshot, const DataDigest& data,
                                     std::uint64_t frame) {
    const std::size_t length = snapshot.bytes.size();
    std::vector<std::uint8_t> out;
    out.reserve(SAVE_HEADER_BYTES + length + SAVE_CHECKSUM_BYTES);
    ByteWriter writer(out);
    writer.bytes(SAVE_MAGIC, sizeof SAVE_MAGIC);
    writer.u16(SAVE_FORMAT_VERSION);
    writer.bytes(data.data(), data.size());
    writer.u64(frame);
    writer.u32(static_cast<std::uint32_t>(length));
    writer.bytes(snapshot.bytes.data(), length);
    Sha256Sum sum;
    // Taken over header and snapshot, so it must come before the sum itself is appended.
    sha256({ByteSpan(out.data(), out.size())}, sum);
    writer.bytes(sum.data(), sum.size());
    return out;
}

std::vector<std::uint8_t> encodeSave(const GameSnapshot& snapshot, const DataDigest& data) {
    // Through 32 bits first, so that a counter of -1 would be stored as 4294967295 and not be
    // sign-extended to 64 bits.
    return encodeSave(snapshot, data, static_cast<std::uint32_t>(game.frameCounter));
}

bool decodeSave(const std::vector<std::uint8_t>& bytes, const DataDigest& data,
                GameSnapshot& snapshot, std::string& why) {
    if (bytes.size() < sizeof SAVE_MAGIC ||
        std::memcmp(bytes.data(), SAVE_MAGIC, sizeof SAVE_MAGIC) != 0) {
        why = "not a dovu saved game";
        return false;
    }
    SaveHeader header;
    // The magic is known to match here, so a false from readSaveHeader means too few bytes. The
    // size check also keeps the subtraction for room from wrapping below zero.
    if (!readSaveHeader(bytes, header) || bytes.size() < header.size + SAVE_CHECKSUM_BYTES) {
        why = "the saved game is cut short";
        return false;
    }
    if (header.version < SAVE_OLDEST_VERSION || header.version > SAVE_FORMAT_VERSION) {
        why = "a saved game of format version " + std::to_string(header.version) +
              "; this dovu reads versions " + std::to_string(SAVE_OLDEST_VERSION) + " to " +
              std::to_string(SAVE_FORMAT_VERSION);
        return false;
    }
    // Compared as the room left after the header and checksum, so a length
    // near 4 GiB cannot wrap a 32-bit size.
    const std::uint64_t room = bytes.size() - header.size - SAVE_CHECKSUM_BYTES;
    // Version 2 has 54 header bytes, so a file of 1,086 bytes leaves room for 1,000, and the
    // length must equal that exactly.
    if (header.length > room) {
        why = "the saved game is cut short";
        return false;
    }
    if (header.length < room) {
        why = "the saved game has bytes after its end";
        return false;
    }
    const std::size_t end = header.size + header.length;
    Sha256Sum sum;
    sha256({ByteSpan(bytes.data(), end)}, sum);
    if (std::memcmp(sum.data(), bytes.data() + end, SAVE_CHECKSUM_BYTES) != 0) {
        why = "the saved game is damaged (its checksum does not match)";
        return false;
    }
    // After the checksum, so that a damaged digest is reported as damage and not as other data
    // files.
    if (header.data != data) {
        why = "the saved game was made with other data files (" + dataFileList() + ")";
        return false;
    }
    snapshot.bytes.assign(bytes.begin() + static_cast<std::ptrdiff_t>(header.size),
                          bytes.begin() + static_cast<std::ptrdiff_t>(end));
    return true;
}

bool loadSnapshot(const GameSnapshot& snapshot, std::string& why) {
    std::vector<std::uint8_t> dataMap;
    std::string reason;
    if (!readDataLevelMap(dataMap, reason)) {
        why = "the saved game's maze cannot be checked: " + reason;
        return false;
    }
    if (!checkSnapshot(snapshot, dataMap.data(), why)) return false;
    if (!restoreGame(snapshot)) {
        why = "the saved game's contents are not a game of this version";
        return false;
    }
    return true;
}

std::string stateFilePath(const char* name) {
    const char* state = std::getenv("XDG_STATE_HOME");
    // A relative or empty XDG_STATE_HOME is passed over and HOME is tried.
    if (state != nullptr && state[0] == '/') return std::string(state) + "/dovu/" + name;
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] != '\0') return std::string(home) + "/.local/state/dovu/" + name;
    return {};
}
