// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later
#include "dovu_tools/desync_compare.h"

#include <cstdio>

#include "dovu_tools/source_text.h"
#include "game/game_memory.h"

namespace {

namespace fs = std::filesystem;

// Compares the bundles the two sides of a match wrote when they fell out of step, and names the
// first byte that differs in each part. readDesyncBundle loads a folder into a DesyncBundle, and
// compareDesyncBundles prints the report values of both and passes each pair of parts to
// comparePart. That function is given a naming function, which turns a bare offset into a field, a
// map cell or a pixel. The offsets below repeat the layout of the state record, so they must
// change together with writeStateRecord.
constexpr std::size_t MAP_COLUMNS_BYTES = 320;  // the map and the screen: 320 x 200
// The size that both map.bin and screen.bin must have, one byte for each cell or pixel.
constexpr std::size_t PART_BYTES = 64000;

// writeStateRecord's layout (game/game_memory.cpp): the numbers of the state
// record, the sprite records, KeyTable, the mouse word, the palette.
constexpr std::size_t PLAYER_FIELDS_AT = 14;
// The sum of the sizes in PLAYER_FIELDS: 1 + 1 + 4 + 4 + 1.
constexpr std::size_t PLAYER_FIELD_BYTES = 11;
// 14 + 2 * 11 = 36, right after the second player.
constexpr std::size_t SPRITES_AT = PLAYER_FIELDS_AT + 2 * PLAYER_FIELD_BYTES;
constexpr std::size_t KEY_TABLE_AT = SPRITES_AT + SPRITE_COUNT * SPRITE_RECORD_BYTES;
constexpr std::size_t MOUSE_AT = KEY_TABLE_AT + 128;
constexpr std::size_t PALETTE_AT = MOUSE_AT + 2;
// 768 is 256 colours of three bytes. This catches a change in the record's length only; fields
// that swap places within the same length have to be followed here by hand.
static_assert(PALETTE_AT + 768 == STATE_RECORD_BYTES, "the layout named here is the record's");

// Covers the bytes from at up to, but not including, at + size, counted from the start of its own
// record.
struct Field {
    std::size_t at;
    std::size_t size;
    const char* name;
};

// Takes the byte counted from 0 and shows it counted from 1: byte 0 of 4 reads "(byte 1 of 4)".
// Fields of one byte get no such note.
std::string ofBytes(const std::string& name, std::size_t byte, std::size_t size) {
    if (size == 1) return name;
    return name + " (byte " + std::to_string(byte + 1) + " of " + std::to_string(size) + ")";
}

// The offset is relative to one record, not to the whole state. A byte that no field covers is
// still named, so gaps in a record do not go unreported.
std::string fieldIn(const Field* fields, std::size_t count, std::size_t offset,
                    const std::string& owner) {
    for (std::size_t i = 0; i < count; ++i)
        if (offset >= fields[i].at && offset < fields[i].at + fields[i].size)
            return ofBytes(owner + fields[i].name, offset - fields[i].at, fields[i].size);
    return owner + "unused byte " + std::to_string(offset);
}

std::string hexByte(unsigned value) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02x", value & 0xFFu);
    return text;
}

// "state: 1 byte differs; the first at byte 16, player 1's score (byte 1 of
// 4): 0x01 in A, 0x00 in B".
std::string comparePart(const char* part, const std::vector<unsigned char>& a,
                        const std::vector<unsigned char>& b, std::string (*where)(std::size_t),
                        bool& differ) {
    // Tested before the sizes, so a part missing on one side is reported as missing and not as 0
    // bytes long. It does not count as a difference.
    if (a.empty() || b.empty()) return std::string(part) + ": not in both bundles\n";
    if (a.size() != b.size())
        return std::string(part) + ": " + std::to_string(a.size()) + " bytes in A, " +
               std::to_string(b.size()) + " in B\n";
    std::size_t first = a.size(), count = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i] == b[i]) continue;
        // Only the first difference sets the position; the later ones just raise the count.
        if (count++ == 0) first = i;
    }
    if (count == 0) return std::string(part) + ": the same\n";
    // Set but not cleared here, so the caller can pass one flag through all three parts.
    differ = true;
    return std::string(part) + ": " + std::to_string(count) +
           (count == 1 ? " byte differs" : " bytes differ") + "; the first at byte " +
           std::to_string(first) + ", " + where(first) + ": " + hexByte(a[first]) + " in A, " +
           hexByte(b[first]) + " in B\n";
}

// The map is stored row by row: offset 650 is column 10 of row 2.
std::string cellName(std::size_t offset) {
    return "cell column " + std::to_string(offset % MAP_COLUMNS_BYTES) + ", row " +
           std::to_string(offset / MAP_COLUMNS_BYTES);
}

std::string pixelName(std::size_t offset) {
    return "pixel x " + std::to_string(offset % MAP_COLUMNS_BYTES) + ", y " +
           std::to_string(offset / MAP_COLUMNS_BYTES);
}

// A report line that is absent shows as "?", so an incomplete report can still be compared.
std::string value(const DesyncBundle& bundle, const std::string& key) {
    const auto found = bundle.report.find(key);
    return found == bundle.report.end() ? std::string("?") : found->second;
}

// A missing file gives an empty part, which comparePart reports as such, while a file of the wrong
// size is refused: its offsets could not be named reliably.
std::vector<unsigned char> readPart(const fs::path& path, std::size_t size) {
    if (!fs::exists(path)) return {};
    std::vector<unsigned char> bytes = readBinaryFile(path);
    if (bytes.size() != size)
        throw ToolError(path.string() + ": " + std::to_string(bytes.size()) + " bytes, not " +
                        std::to_string(size));
    return bytes;
}

}  // namespace

// Walks through the regions in ascending order, so each test may rely on the offset lying past the
// regions before it. Offset 27 is 13 into the player fields: 13 / 11 makes it player 2, and 13 %
// 11 = 2 is the first byte of the score.
std::string stateByteName(std::size_t offset) {
    static constexpr Field GAME_FIELDS[] = {
        {0, 1, "speed"},   {1, 4, "frameCounter"},     {5, 4, "cameraX"},
        {9, 4, "cameraY"}, {13, 1, "backgroundImage"},
    };
    static constexpr Field PLAYER_FIELDS[] = {
        {0, 1, "state"}, {1, 1, "keys"}, {2, 4, "score"}, {6, 4, "vitality"}, {10, 1, "colour"},
    };
    static constexpr Field SPRITE_FIELDS[] = {
        {0, 2, "image"}, {2, 2, "x"}, {4, 2, "y"}, {6, 1, "vx"}, {7, 1, "vy"}, {8, 1, "flags"},
    };
    if (offset < PLAYER_FIELDS_AT) return fieldIn(GAME_FIELDS, std::size(GAME_FIELDS), offset, "");
    if (offset < SPRITES_AT) {
        const std::size_t player = (offset - PLAYER_FIELDS_AT) / PLAYER_FIELD_BYTES;
        return fieldIn(PLAYER_FIELDS, std::size(PLAYER_FIELDS),
                       (offset - PLAYER_FIELDS_AT) % PLAYER_FIELD_BYTES,
                       "player " + std::to_string(player + 1) + "'s ");
    }
    if (offset < KEY_TABLE_AT) {
        const std::size_t sprite = (offset - SPRITES_AT) / SPRITE_RECORD_BYTES;
        return fieldIn(SPRITE_FIELDS, std::size(SPRITE_FIELDS),
                       (offset - SPRITES_AT) % SPRITE_RECORD_BYTES,
                       "sprite " + std::to_string(sprite + 1) + "'s ");
    }
    if (offset < MOUSE_AT)
        return "KeyTable[" + hexByte(static_cast<unsigned>(offset - KEY_TABLE_AT)) + "]";
    if (offset < PALETTE_AT) return ofBytes("mouse buttons", offset - MOUSE_AT, 2);
    if (offset < STATE_RECORD_BYTES) {
        static constexpr const char* COMPONENTS[] = {"red", "green", "blue"};
        // Each colour takes three bytes: the quotient gives the entry and the remainder picks the
        // component.
        return "palette entry " + std::to_string((offset - PALETTE_AT) / 3) + "'s " +
               COMPONENTS[(offset - PALETTE_AT) % 3];
    }
    return "past the record's end";
}

DesyncBundle readDesyncBundle(const fs::path& folder) {
    DesyncBundle bundle;
    bundle.name = folder.string();
    const fs::path reportPath = folder / "report.txt";
    // Looked for first, so that a wrong folder gets a plain message and not a failed read.
    if (!fs::is_regular_file(reportPath))
        throw ToolError(folder.string() + ": not a desync report (no report.txt)");
    const SourceText report = readSourceText(reportPath);
    if (report.lines.empty() || report.lines[0].text != "dovu desync report")
        throw ToolError(reportPath.string() + ":1: not a dovu desync report");
    for (const SourceLine& line : report.lines) {
        // Splits at the first ": " only, so a value may contain the same two characters. Lines
        // without them, such as the title, are skipped.
        const auto colon = line.text.find(": ");
        if (colon != std::string::npos)
            bundle.report[line.text.substr(0, colon)] = line.text.substr(colon + 2);
    }
    bundle.state = readPart(folder / "state.bin", STATE_RECORD_BYTES);
    bundle.map = readPart(folder / "map.bin", PART_BYTES);
    bundle.screen = readPart(folder / "screen.bin", PART_BYTES);
    return bundle;
}

DesyncComparison compareDesyncBundles(const DesyncBundle& a, const DesyncBundle& b) {
    DesyncComparison out;
    // The address tells the two apart: the first bundle is labelled A, the second B.
    for (const auto* bundle : {&a, &b})
        out.text += std::string(bundle == &a ? "A" : "B") + ": " + bundle->name + ": player " +
                    value(*bundle, "player") + ", frame " + value(*bundle, "frame") + ", digest " +
                    value(*bundle, "this side's digest") + ", found by " +
                    value(*bundle, "found by") + "\n";
    // Differences here explain a mismatch but are only noted; the differ flag is about the three
    // parts.
    for (const char* key : {"version", "data digest", "frame"})
        if (value(a, key) != value(b, key))
            out.text += std::string("note: the ") + key + " differs: " + value(a, key) + " in A, " +
                        value(b, key) + " in B\n";
    // The two sides of a match are different players, so equal numbers suggest that the same side
    // was given twice.
    if (value(a, "player") == value(b, "player"))
        out.text += "note: both bundles are player " + value(a, "player") + "'s\n";
    out.text += "last equal frame: " + value(a, "last equal frame") + " in A, " +
                value(b, "last equal frame") + " in B\n";
    out.text += comparePart("state", a.state, b.state, stateByteName, out.differ);
    out.text += comparePart("map", a.map, b.map, cellName, out.differ);
    out.text += comparePart("screen", a.screen, b.screen, pixelName, out.differ);
    return out;
}
