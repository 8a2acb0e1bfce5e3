// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "dovu_tools/level_files.h"

#include <algorithm>
#include <fstream>
#include <sstream>

#include "core/bytes.h"

namespace {

// Reads a level from its text form or from an 8-bit BMP, and writes both forms. readLevel looks at
// a file's first two bytes and hands the contents to parseLevelBitmap or parseLevelText, which
// refuse bad input with an error; levelText and levelBitmap go the other way. The text side works
// from standardLegend, which pairs characters with tile codes and names. The bitmap side stores
// the codes themselves as palette indexes and uses levelColour just for display. No state is kept
// between calls beyond the constant legend table.
constexpr int BMP_HEADERS = 54;
// The 54 header bytes are followed by 256 colour entries of 4 bytes each: 54 + 1024 = 1078.
constexpr int BMP_PIXELS = 1078;

// Characters given out to codes the standard legend does not name.
constexpr std::string_view SPARE_CHARACTERS =
    "0123456789abcdefghijlmnopqsuwxyzACEFGIJKMNOPQRTUWXYZ!&*+-/<=>?@^_~()[]{},:'`";

}  // namespace

// The table is built on the first call and lives until the program ends, so callers may hold on to
// the reference. A character added here must not also be in SPARE_CHARACTERS, or levelText could
// give it to two codes.
const std::vector<LegendEntry>& standardLegend() {
    static const std::vector<LegendEntry> legend = {
        {'S', 0, "start marker"},
        {'#', 1, "wall"},
        {'.', 2, "floor"},
        {'k', 3, "key"},
        {'D', 4, "door"},
        {'v', 5, "small vitality item"},
        {'V', 6, "medium vitality item"},
        {'L', 7, "large vitality item"},
        {'$', 8, "score item"},
        {'t', 9, "plants (passable scenery)"},
        {'H', 10, "huge vitality item"},
        {'r', 11, "rubble (passable scenery)"},
        {'B', 48, "block"},
    };
    return legend;
}

std::string tileName(std::uint8_t code) {
    for (const LegendEntry& entry : standardLegend())
        if (entry.code == code) return entry.name;
    return "unknown code " + std::to_string(code);
}

std::array<std::uint8_t, 3> levelColour(std::uint8_t code) {
    switch (code) {
        case 0: return {255, 0, 255};
        case 1: return {72, 64, 64};
        case 2: return {214, 208, 196};
        case 3: return {255, 214, 0};
        case 4: return {150, 82, 24};
        case 5: return {255, 176, 176};
        case 6: return {255, 112, 112};
        case 7: return {224, 40, 40};
        case 8: return {0, 190, 255};
        case 9: return {70, 170, 60};
        case 10: return {130, 0, 20};
        case 11: return {150, 140, 112};
        case 48: return {112, 72, 160};
        // The three moduli share no factor and their product is 1001, so no two of these codes get
        // the same colour, and the largest values (56, 170, 218) fit a byte. Code 12 gives 20 + 5
        // * 6, 90 + 1 * 8, 110 + 12 * 9, which is (50, 98, 218).
        default:
            // Codes without a meaning get dull blue-greens that no author
            // would pick for a real tile, so stray ones stand out.
            return {static_cast<std::uint8_t>(20 + code % 7 * 6),
                    static_cast<std::uint8_t>(90 + code % 11 * 8),
                    static_cast<std::uint8_t>(110 + code % 13 * 9)};
    }
}

// Works in two passes over one index: legend lines up to 'rows', then the map, where each line is
// taken raw, so '#' is a tile there and not a comment.
Level parseLevelText(const SourceText& source) {
    std::array<int, 256> legend;
    // -1 marks a character with no code; 0 cannot, being a real tile code.
    legend.fill(-1);
    bool ownLegend = false;
    std::size_t i = 0;
    for (; i < source.lines.size(); ++i) {
        const SourceLine& line = source.lines[i];
        const std::vector<std::string> w = wordsOf(line.text);
        if (w.empty()) continue;
        if (w[0] == "rows") break;
        // The character is read by position: '#' (wall) would otherwise start a comment.
        const std::string& text = line.text;
        const std::size_t at = text.find_first_not_of(" \t");
        // Exactly one space may follow 'legend'. In "legend # 1  wall" the character is at at + 7
        // and the code is the first word after it; the name is ignored. The length test also keeps
        // the substr below in range.
        if (text.compare(at, 7, "legend ") != 0 || text.size() < at + 8)
            failAt(source, line.number, "expected 'legend C CODE' or 'rows' before the map");
        const char ch = text[at + 7];
        const std::vector<std::string> rest = wordsOf(text.substr(at + 8));
        if (ch == ' ' || ch == '\t' || rest.empty() ||
            (text.size() > at + 8 && text[at + 8] != ' ' && text[at + 8] != '\t'))
            failAt(source, line.number, "expected 'legend C CODE', with C a single character");
        ownLegend = true;
        // A character defined twice keeps its last code. The cast matters where char is signed: a
        // byte above 127 would otherwise give a negative index.
        legend[static_cast<unsigned char>(ch)] =
            parseNumber(source, line.number, rest[0], 0, 255, "a tile code");
    }
    if (i == source.lines.size())
        throw ToolError(source.name + ": no 'rows' line; the map's 200 rows follow one");
    // A single legend line switches the standard legend off entirely, so a file with its own
    // legend must define each character its map uses.
    if (!ownLegend)
        for (const LegendEntry& entry : standardLegend())
            legend[static_cast<unsigned char>(entry.character)] = entry.code;
    const int rowsLine = source.lines[i].number;
    ++i;
    Level level;
    int row = 0;
    for (; i < source.lines.size(); ++i, ++row) {
        const SourceLine& line = source.lines[i];
        if (row == LEVEL_ROWS) {
            if (line.text.find_first_not_of(" \t") == std::string::npos) continue;
            failAt(source, line.number, "more than 200 rows");
        }
        if (line.text.size() != LEVEL_COLUMNS)
            failAt(source, line.number,
                   "row " + std::to_string(row) + " is " + std::to_string(line.text.size()) +
                       " characters long; every row has 320");
        for (int column = 0; column < LEVEL_COLUMNS; ++column) {
            const char ch = line.text[column];
            const int code = legend[static_cast<unsigned char>(ch)];
            if (code < 0)
                failAt(source, line.number,
                       std::string("column ") + std::to_string(column) + ": character '" + ch +
                           "' is not in the legend");
            level.set(column, row, static_cast<std::uint8_t>(code));
        }
    }
    // The file has simply ended here, so the error points back at the 'rows' line.
    if (row < LEVEL_ROWS)
        failAt(source, rowsLine,
               "the map has " + std::to_string(row) + " rows after this line; it needs 200");
    return level;
}

// Writes the standard entries even when unused, because parseLevelText drops its defaults once it
// meets a legend line. Each comment string must be a single line: text after a line break in it
// would lack the leading '#'.
std::string levelText(const Level& level, const std::vector<std::string>& comment) {
    std::array<bool, 256> used{};
    for (std::uint8_t code : level.cells) used[code] = true;
    std::vector<LegendEntry> legend = standardLegend();
    std::array<char, 256> character{};
    for (const LegendEntry& entry : legend) character[entry.code] = entry.character;
    std::size_t spare = 0;
    bool extended = false;
    for (int code = 0; code < 256; ++code) {
        // A zero character means none is assigned yet. Spares go out in ascending code order, so
        // if 12 and 20 are the unnamed codes in use, they become '0' and '1'.
        if (!used[code] || character[code] != 0) continue;
        if (spare == SPARE_CHARACTERS.size())
            throw ToolError(
                "the level uses more different tile codes than the text form has "
                "characters for");
        character[code] = SPARE_CHARACTERS[spare++];
        legend.push_back({character[code], static_cast<std::uint8_t>(code),
                          tileName(static_cast<std::uint8_t>(code))});
        extended = true;
    }
    std::ostringstream out;
    for (const std::string& line : comment) out << "# " << line << '\n';
    if (!comment.empty()) out << '\n';
    out << "# One character a map cell: 200 rows of 320, row 0 at the top.\n";
    if (extended)
        out << "# This level uses codes the game gives no meaning; they pass and show floor.\n";
    for (const LegendEntry& entry : legend)
        out << "legend " << entry.character << ' ' << static_cast<int>(entry.code) << "  "
            << entry.name << '\n';
    out << "rows\n";
    for (int row = 0; row < LEVEL_ROWS; ++row) {
        for (int column = 0; column < LEVEL_COLUMNS; ++column)
            out << character[level.at(column, row)];
        out << '\n';
    }
    return out.str();
}

std::vector<unsigned char> levelBitmap(const Level& level) {
    // Starting from zeros also fills in the fourth, reserved byte of each colour entry, which the
    // loop below leaves alone.
    std::vector<unsigned char> bytes(BMP_PIXELS + LEVEL_CELLS, 0);
    ByteWriter header(bytes.data(), BMP_HEADERS);
    header.bytes("BM", 2);
    header.u32(static_cast<std::uint32_t>(bytes.size()));
    header.u32(0);  // reserved
    header.u32(BMP_PIXELS);
    header.u32(40);  // BITMAPINFOHEADER
    header.u32(LEVEL_COLUMNS);
    header.u32(LEVEL_ROWS);  // positive: rows stored bottom-up
    header.u16(1);           // planes
    header.u16(8);           // bits a pixel
    header.u32(0);           // BI_RGB, no compression
    header.u32(LEVEL_CELLS);
    header.u32(2835);  // 72 dots per inch
    header.u32(2835);
    header.u32(256);  // colours in the table
    header.u32(0);
    for (int code = 0; code < 256; ++code) {
        const auto rgb = levelColour(static_cast<std::uint8_t>(code));
        // BMP colour entries are stored blue, green, red.
        bytes[BMP_HEADERS + 4 * code] = rgb[2];
        bytes[BMP_HEADERS + 4 * code + 1] = rgb[1];
        bytes[BMP_HEADERS + 4 * code + 2] = rgb[0];
    }
    // File row 0 is the bottom of the picture, so it takes level row 199. Rows need no padding,
    // since 320 is already a multiple of 4.
    for (int k = 0; k < LEVEL_ROWS; ++k)
        std::copy_n(level.cells.begin() + (LEVEL_ROWS - 1 - k) * LEVEL_COLUMNS, LEVEL_COLUMNS,
                    bytes.begin() + BMP_PIXELS + k * LEVEL_COLUMNS);
    return bytes;
}

Level parseLevelBitmap(const std::vector<unsigned char>& bytes, const std::string& name) {
    auto refuse = [&](const std::string& why) { throw ToolError(name + ": " + why); };
    // The size is tested first so that the signature bytes and the header fields read below, which
    // end at byte 34, lie inside the data.
    if (bytes.size() < BMP_HEADERS || bytes[0] != 'B' || bytes[1] != 'M')
        refuse("not a BMP file (it does not begin with 'BM')");
    ByteReader fields(bytes);
    fields.skip(10);
    const std::uint32_t offset = fields.u32();
    const std::uint32_t header = fields.u32();
    const auto width = static_cast<std::int32_t>(fields.u32());
    // Read as signed because a negative height is how a BMP says its rows run top-down. The size
    // check lets -200 through so that the next check can give that its own message.
    const auto height = static_cast<std::int32_t>(fields.u32());
    fields.skip(2);  // planes
    const unsigned bits = fields.u16();
    const std::uint32_t compression = fields.u32();
    if (header != 40)
        refuse("its information header is " + std::to_string(header) +
               " bytes long; the game expects the 40-byte kind, with the colour table after it");
    if (width != LEVEL_COLUMNS || (height != LEVEL_ROWS && height != -LEVEL_ROWS))
        refuse("it is " + std::to_string(width) + " x " + std::to_string(height) +
               " pixels; a level is 320 x 200");
    if (height < 0)
        refuse("its rows are stored top-down; the game would read the level upside down");
    if (bits != 8) refuse("it has " + std::to_string(bits) + " bits a pixel; a level has 8");
    if (compression != 0) refuse("it is compressed; the game reads only uncompressed pixels");
    if (offset != BMP_PIXELS)
        refuse("its pixels begin at offset " + std::to_string(offset) +
               "; the game reads them from 1078 (a colour table of all 256 entries)");
    // Longer files pass and their extra bytes are ignored. The colour table is not looked at
    // either: a cell's code is its pixel's index, whatever colour that shows.
    if (bytes.size() < static_cast<std::size_t>(BMP_PIXELS + LEVEL_CELLS))
        refuse("it is " + std::to_string(bytes.size()) + " bytes long; a level needs 65078");
    Level level;
    for (int k = 0; k < LEVEL_ROWS; ++k)
        std::copy_n(bytes.begin() + BMP_PIXELS + k * LEVEL_COLUMNS, LEVEL_COLUMNS,
                    level.cells.begin() + (LEVEL_ROWS - 1 - k) * LEVEL_COLUMNS);
    return level;
}

Level readLevel(const std::string& path) {
    const std::vector<unsigned char> bytes = readBinaryFile(path);
    // The contents decide the form, not the file name. No valid text level is lost this way, as a
    // first line starting with "BM" is neither a comment, a legend line nor 'rows'.
    if (bytes.size() >= 2 && bytes[0] == 'B' && bytes[1] == 'M')
        return parseLevelBitmap(bytes, path);
    return parseLevelText(sourceFromString(path, std::string(bytes.begin(), bytes.end())));
}
