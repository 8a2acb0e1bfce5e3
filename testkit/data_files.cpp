// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "testkit/data_files.h"

#include <fstream>
#include <sstream>

#include "core/bytes.h"
#include "game/game.h"
#include "level/level.h"

namespace fixtures {

// Builds the game's data files in memory and writes them to disk. Pictures start in solid,
// gamePictures collects them, and library packs them through imageBytes; bitmap and palette make
// the other two files, and writeGameData writes all three. Nothing is shared between calls:
// randomPicture draws from the caller's generator, so the same seed and arguments give the same
// picture.
Picture solid(std::uint8_t colour, std::uint8_t width, std::uint8_t height) {
    Picture picture;
    picture.width = width;
    picture.height = height;
    picture.pixels.assign(static_cast<std::size_t>(width) * height, colour);
    return picture;
}

Picture randomPicture(std::mt19937& random, int width, int height, std::uint32_t holeChance) {
    auto next = [&random](std::uint32_t bound) {
        return static_cast<std::uint32_t>(random() % bound);
    };
    Picture picture = solid(1, static_cast<std::uint8_t>(width), static_cast<std::uint8_t>(height));
    // Colours are drawn from 1 to 255, so only a hole is 0. A holeChance of 0 makes none, 256
    // nothing else.
    for (std::uint8_t& pixel : picture.pixels)
        pixel = next(256) < holeChance ? 0 : static_cast<std::uint8_t>(1 + next(255));
    return picture;
}

std::vector<std::uint8_t> imageBytes(const Picture& picture) {
    std::vector<std::uint8_t> bytes = {picture.hotspotX, picture.hotspotY, 0, 0,
                                       picture.width,    picture.height};
    bytes.insert(bytes.end(), picture.pixels.begin(), picture.pixels.end());
    return bytes;
}

std::vector<std::uint8_t> library(const std::vector<Picture>& pictures) {
    std::vector<std::uint8_t> bytes;
    for (const Picture& picture : pictures) {
        const std::vector<std::uint8_t> image = imageBytes(picture);
        // Where the next entry starts, counted from the start of the library: 16 x 16 pictures
        // take 4 + 6 + 256 = 266 bytes, so 266, then 532. It is stored in 16 bits, so the library
        // must stay below 65536.
        const std::size_t next = bytes.size() + 4 + image.size();
        ByteWriter entry(bytes);
        entry.u16(0);
        entry.u16(static_cast<std::uint16_t>(next));
        entry.bytes(image.data(), image.size());
    }
    return bytes;
}

std::vector<Picture> gamePictures() {
    std::vector<Picture> pictures;
    for (int k = 1; k <= 38; ++k) {
        Picture picture = solid(static_cast<std::uint8_t>(100 + k));
        if (k <= 12) {
            picture = solid(254);
            // Pixels 0 to 15 and 240 to 255: the top and bottom rows.
            for (int i = 0; i < 16; ++i) {
                picture.pixels[i] = 9;
                picture.pixels[15 * 16 + i] = 9;
            }
        }
        pictures.push_back(picture);
    }
    return pictures;
}

Level openLevel(int column, int row) {
    Level level;
    for (int c = 0; c < 320; ++c) {
        level.set(c, 0, 1);
        level.set(c, 199, 1);
    }
    for (int r = 0; r < 200; ++r) {
        level.set(0, r, 1);
        level.set(319, r, 1);
    }
    // Set last, so the marker replaces a wall if it is placed on the border.
    level.set(column, row, 0);
    return level;
}

std::vector<std::uint8_t> bitmap(const Level& level) {
    // 54 bytes of headers and 256 colours of 4 bytes; the pixels follow at 1078. Header bytes
    // after the "BM" stay 0.
    std::vector<std::uint8_t> bytes(1078, 0);
    bytes[0] = 'B';
    bytes[1] = 'M';
    for (int i = 0; i < 256; ++i) {
        bytes[54 + 4 * i] = static_cast<std::uint8_t>(i);
        bytes[54 + 4 * i + 1] = static_cast<std::uint8_t>(255 - i);
        // Wraps at 256: entry 37 gives 259, stored as 3.
        bytes[54 + 4 * i + 2] = static_cast<std::uint8_t>(i * 7);
    }
    for (int k = 0; k < 200; ++k) {
        // Row 199 goes first and row 0 last. At 320 bytes a row is a multiple of 4, so BMP needs
        // no padding.
        const auto row = level.cells.begin() + (199 - k) * 320;
        bytes.insert(bytes.end(), row, row + 320);
    }
    return bytes;
}

std::vector<std::uint8_t> palette() {
    std::vector<std::uint8_t> bytes;
    // Each component stays within 0 to 63; entry 100 is (36, 25, 27).
    for (int i = 0; i < 256; ++i) {
        bytes.push_back(static_cast<std::uint8_t>(i % 64));
        bytes.push_back(static_cast<std::uint8_t>((i / 4) % 64));
        bytes.push_back(static_cast<std::uint8_t>(63 - i % 64));
    }
    return bytes;
}

void writeFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    // Replaces an existing file, but does not create the directory.
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::uint8_t> readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    // Stream buffer iterators keep whitespace bytes; a file that cannot be opened gives an empty
    // vector.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string readText(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeGameData(const std::filesystem::path& dir, const Level& level) {
    writeFile(dir / GAME_PALETTE_FILE, palette());
    writeFile(dir / GAME_LIBRARY_FILE, library(gamePictures()));
    writeFile(dir / LEVEL_FILE, bitmap(level));
}

}  // namespace fixtures
