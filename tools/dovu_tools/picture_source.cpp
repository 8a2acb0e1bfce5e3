// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "dovu_tools/picture_source.h"

#include <algorithm>
#include <array>
#include <optional>

#include "core/bytes.h"

namespace {

using Legend = std::array<int, 256>;  // character to palette index, -1 when unset

// Expects text whose first word is 'colour', which parsePictures has checked. A character given
// twice in one legend keeps the later index.
void setColour(const SourceText& source, int line, const std::string& text, Legend& legend) {
    // The character is read by position, so that '#' can be a colour too.
    const std::size_t at = text.find_first_not_of(" \t");
    // Six letters and one separator put C at offset 7. In 'colour # 5' only the part after C is
    // split into words, so the '#' is not taken for the start of a comment.
    const char c = text.size() > at + 7 ? text[at + 7] : ' ';
    const std::vector<std::string> rest =
        text.size() > at + 8 ? wordsOf(text.substr(at + 8)) : std::vector<std::string>{};
    // A second space before C makes c a blank, and 'colour ab 5' has a 'b' where the separator
    // belongs; both are refused. A blank can therefore never be a pixel character.
    if (c == ' ' || c == '\t' || rest.empty() ||
        (text.size() > at + 8 && text[at + 8] != ' ' && text[at + 8] != '\t'))
        failAt(source, line, "expected 'colour C INDEX', with C a single character");
    if (c == '|') failAt(source, line, "'|' marks the ends of rows and cannot be a colour");
    // The cast keeps characters above 127 from becoming negative indices where char is signed.
    legend[static_cast<unsigned char>(c)] =
        parseNumber(source, line, rest[0], 0, 255, "a palette index");
}

// Closes the picture being read, if there is one, and moves it to the output. A mirrored picture
// passes the row check because 'mirror' has already set its height.
void finish(const SourceText& source, std::optional<Picture>& current, std::vector<Picture>& out) {
    if (!current) return;
    if (current->height == 0)
        failAt(source, current->line, "picture " + std::to_string(current->entry) + " has no rows");
    out.push_back(*current);
    current.reset();
}

}  // namespace

// Reads the lines in one pass with one picture open at a time. Rows become palette indices as they
// are read, so a colour line affects only the rows after it. Once the first picture has begun one
// is always open, so colours shared by all pictures must come before it.
std::vector<Picture> parsePictures(const SourceText& source) {
    Legend global;
    global.fill(-1);
    Legend local = global;
    std::vector<Picture> pictures;
    std::optional<Picture> current;
    bool mirrored = false;
    for (const SourceLine& line : source.lines) {
        const std::string& text = line.text;
        const std::size_t first = text.find_first_not_of(" \t");
        // Rows are recognised before the line is split into words, so a '#' between the bars is a
        // pixel and not a comment.
        if (first != std::string::npos && text[first] == '|') {
            if (!current || mirrored)
                failAt(source, line.number, "a row of pixels outside a picture");
            const std::size_t last = text.find_last_not_of(" \t");
            if (last == first || text[last] != '|')
                failAt(source, line.number, "a row must end with '|'");
            // For '  |ab|' first is 2 and last is 5, which takes 2 characters from position 3.
            // Blanks after the closing bar do not count.
            const std::string row = text.substr(first + 1, last - first - 1);
            if (row.empty() || row.size() > 255)
                failAt(source, line.number, "a row holds 1 to 255 pixels");
            // The first row fixes the width that the later ones must match.
            if (current->height == 0) current->width = static_cast<int>(row.size());
            if (static_cast<int>(row.size()) != current->width)
                failAt(source, line.number,
                       "this row is " + std::to_string(row.size()) + " pixels wide, the picture " +
                           std::to_string(current->width));
            // Width and height are each stored in a single byte of the image block, hence the
            // limit of 255 for both.
            if (current->height == 255)
                failAt(source, line.number, "a picture has at most 255 rows");
            for (char ch : row) {
                const int index = local[static_cast<unsigned char>(ch)];
                if (index < 0)
                    failAt(source, line.number,
                           std::string("character '") + ch +
                               "' has no colour; give it one with "
                               "'colour " +
                               ch + " INDEX'");
                current->pixels.push_back(static_cast<std::uint8_t>(index));
            }
            ++current->height;
            continue;
        }
        const std::vector<std::string> w = wordsOf(text);
        if (w.empty()) continue;
        if (w[0] == "colour") {
            setColour(source, line.number, text, current ? local : global);
            if (!current) local = global;
        } else if (w[0] == "picture") {
            // Must come before the number is checked: it adds the previous picture to the list,
            // whose size gives the next expected entry.
            finish(source, current, pictures);
            if (w.size() < 2) failAt(source, line.number, "expected 'picture N [name]'");
            const int expected = static_cast<int>(pictures.size()) + 1;
            const int entry = parseNumber(source, line.number, w[1], 1, 65535, "an entry number");
            if (entry != expected)
                failAt(source, line.number,
                       "entries are numbered in order: expected picture " +
                           std::to_string(expected) + ", found " + std::to_string(entry));
            current = Picture{};
            current->entry = entry;
            current->line = line.number;
            for (std::size_t i = 2; i < w.size(); ++i) current->name += (i > 2 ? " " : "") + w[i];
            // Drops the colours that belonged to the previous picture.
            local = global;
            mirrored = false;
        } else if (w[0] == "hotspot") {
            // Accepted before, between or after the rows, and also beside 'mirror', which does not
            // copy the hotspot of the picture it flips.
            if (!current) failAt(source, line.number, "'hotspot' outside a picture");
            if (w.size() != 3) failAt(source, line.number, "expected 'hotspot X Y'");
            current->hotspotX =
                static_cast<std::uint8_t>(parseNumber(source, line.number, w[1], 0, 255, "X"));
            current->hotspotY =
                static_cast<std::uint8_t>(parseNumber(source, line.number, w[2], 0, 255, "Y"));
        } else if (w[0] == "mirror") {
            // The height test refuses 'mirror' after a row and also a second 'mirror', since the
            // first one sets the height.
            if (!current || current->height != 0 || w.size() != 2)
                failAt(source, line.number, "'mirror M' comes right after 'picture N'");
            // The upper limit leaves picture 1 nothing to mirror and means that the picture named
            // is already finished and in the list.
            const int of = parseNumber(source, line.number, w[1], 1, current->entry - 1,
                                       "the mirrored entry (an earlier one)");
            const Picture& original = pictures[of - 1];
            current->width = original.width;
            current->height = original.height;
            current->pixels.clear();
            // Rows keep their order and each is read backwards, so 1 2 3 becomes 3 2 1. Palette
            // indices are copied, so the legend plays no part.
            for (int y = 0; y < original.height; ++y)
                for (int x = original.width - 1; x >= 0; --x)
                    current->pixels.push_back(original.pixels[y * original.width + x]);
            mirrored = true;
        } else {
            failAt(source, line.number,
                   "unknown line; expected colour, picture, hotspot, mirror or a |row|");
        }
    }
    // The last picture has no 'picture' line after it to close it.
    finish(source, current, pictures);
    return pictures;
}

// A 3 x 2 picture gives 6 + 6 = 12 bytes. The casts below rely on sizes of at most 255, which
// parsePictures ensures.
std::vector<unsigned char> imageBlock(const Picture& picture) {
    std::vector<unsigned char> bytes;
    bytes.reserve(6 + picture.pixels.size());
    ByteWriter block(bytes);
    const unsigned char header[6] = {picture.hotspotX,
                                     picture.hotspotY,
                                     0,
                                     0,
                                     static_cast<unsigned char>(picture.width),
                                     static_cast<unsigned char>(picture.height)};
    block.bytes(header, sizeof header);
    block.bytes(picture.pixels.data(), picture.pixels.size());
    return bytes;
}

std::vector<unsigned char> libraryBytes(const std::vector<Picture>& pictures) {
    std::vector<unsigned char> bytes;
    for (const Picture& picture : pictures) {
        const std::vector<unsigned char> block = imageBlock(picture);
        // Offset just past this entry, counted from the start of the library. A first block of 12
        // bytes gives 0 + 4 + 12 = 16, where the second header starts.
        const std::size_t next = bytes.size() + 4 + block.size();
        // The offset has to fit the 16-bit field. The last entry is tested too, so the whole
        // library stays within 65535 bytes.
        if (next > 0xFFFF)
            throw ToolError("picture " + std::to_string(picture.entry) +
                            " ends past 64 KB; the game can only find entries that start below it");
        ByteWriter entry(bytes);
        entry.u16(0);
        entry.u16(static_cast<std::uint16_t>(next));
        entry.bytes(block.data(), block.size());
    }
    return bytes;
}

std::vector<std::vector<unsigned char>> libraryEntries(const std::vector<unsigned char>& bytes) {
    std::vector<std::vector<unsigned char>> entries;
    std::size_t position = 0;
    while (position + 4 <= bytes.size()) {
        ByteReader header(bytes.data() + position, 4);
        const unsigned w0 = header.u16();
        const unsigned w1 = header.u16();
        // With w0 = 1 and w1 = 20 the sum is 65555, which wraps to 19.
        const std::size_t next = (w0 * 65535U + w1) & 0xFFFFU;  // 16 bits, as the game reads it
        const std::size_t start = position + 4;
        // Requiring next to lie beyond the header makes each pass move forward, so a chain that
        // points backwards or at itself ends the walk instead of looping. The second test keeps
        // the copy inside the data.
        if (next <= start || next > bytes.size()) break;
        entries.emplace_back(bytes.begin() + static_cast<std::ptrdiff_t>(start),
                             bytes.begin() + static_cast<std::ptrdiff_t>(next));
        position = next;
    }
    return entries;
}

std::vector<Picture> picturesFromLibrary(const std::vector<unsigned char>& bytes) {
    std::vector<Picture> pictures;
    for (const std::vector<unsigned char>& block : libraryEntries(bytes)) {
        Picture picture;
        picture.entry = static_cast<int>(pictures.size()) + 1;
        // A block too short for its header still yields an empty picture, so that later entries
        // keep their numbers.
        if (block.size() >= 6) {
            picture.hotspotX = block[0];
            picture.hotspotY = block[1];
            picture.width = block[4];
            picture.height = block[5];
            // Takes no more than the block holds, so pixels can be shorter than width times
            // height; bytes beyond that product are dropped.
            const std::size_t count = std::min<std::size_t>(
                block.size() - 6, static_cast<std::size_t>(picture.width) * picture.height);
            picture.pixels.assign(block.begin() + 6,
                                  block.begin() + 6 + static_cast<std::ptrdiff_t>(count));
        }
        pictures.push_back(picture);
    }
    return pictures;
}
