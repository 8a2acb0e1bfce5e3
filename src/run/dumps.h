// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

// What a run leaves behind: the state as JSON, raw memory, PNG pictures.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Each writer below writes its file whole or not at all (run/output_file.h)
// and, on failure, has said on standard error which file and why.

// The game state at the end of a run, with `exitCode`; its "frame" is
// `frame`, the run's number of the last frame begun.
bool writeStateJson(const std::string& path, int exitCode, std::uint64_t frame);

// `what` names the output in the message ("the screen dump").
bool writeBytes(const std::string& what, const std::string& path, const std::uint8_t* bytes,
                std::size_t size);

// An 8-bit RGB picture, rows top to bottom, as PNG bytes in `out`.
// `aspectX`:`aspectY` is the shape of one pixel, recorded in the file (1:1
// when both are 1). False when libpng fails.
bool encodeRgbPng(std::vector<std::uint8_t>& out, int width, int height, const std::uint8_t* rgb,
                  std::uint32_t aspectX = 1, std::uint32_t aspectY = 1);

// The same picture written to `path`.
bool writeRgbPng(const std::string& path, int width, int height, const std::uint8_t* rgb,
                 std::uint32_t aspectX = 1, std::uint32_t aspectY = 1);

// The 320 x 200 display through the current palette.
bool writeScreenPng(const std::string& path);

// The display through the palette as RGB, 3 bytes a pixel.
void screenToRgb(std::uint8_t* rgb);
