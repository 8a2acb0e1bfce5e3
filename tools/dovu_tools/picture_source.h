// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

// The picture source (assets/pictures.txt) and the image library it becomes.
//
// Source layout:
//   colour C INDEX [name]     character C stands for palette index INDEX in
//                             every picture below (inside a picture: in that
//                             picture only)
//   picture N [name]          starts library entry N; entries run 1, 2, 3 ...
//   hotspot X Y               optional, 0 0 when left out
//   mirror M                  entry N is entry M flipped left to right
//   |....##....|              one row of pixels between bars, top row first;
//                             every row of a picture has the same width
// Blank lines and words from a `#` on are comments outside the rows.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dovu_tools/source_text.h"

struct Picture {
    int entry = 0;  // library entry number, 1-based
    std::string name;
    std::uint8_t hotspotX = 0;
    std::uint8_t hotspotY = 0;
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;  // palette indices, row-major; 0 is transparent
    int line = 0;                      // where it starts in the source
};

std::vector<Picture> parsePictures(const SourceText& source);

// An image block: hotspotX, hotspotY, two unused bytes, width, height, pixels.
std::vector<unsigned char> imageBlock(const Picture& picture);

// The "dovu.fms" chain. Each entry is w0 = 0 and w1 = the next entry's file
// offset, then the image block. The game reads next as w0 * 65535 + w1 in
// 16 bits; kept as the original has it, so with w0 = 0 next is w1 itself,
// and every entry must start below 64 KB.
std::vector<unsigned char> libraryBytes(const std::vector<Picture>& pictures);

// Walks a library chain as the game does and returns each entry's image
// block, in order, up to the first header that names no picture.
std::vector<std::vector<unsigned char>> libraryEntries(const std::vector<unsigned char>& bytes);

// The pictures of a library, read back from its image blocks.
std::vector<Picture> picturesFromLibrary(const std::vector<unsigned char>& bytes);
