// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later
// `dovu-tools desync-compare A B`: the first bytes that differ between two
// sides' desync report bundles of one match (src/run/net/desync_report.h),
// in each of the three parts the checkpoints digest: the state record, by
// field where its layout names one; the level map, by cell; the screen, by
// pixel.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

struct DesyncBundle {
    std::string name;                               // as given, for the messages
    std::map<std::string, std::string> report;      // report.txt's "name: value" lines
    std::vector<unsigned char> state, map, screen;  // empty when the bundle has no parts
};

// Reads a bundle folder; a ToolError when it is not one.
DesyncBundle readDesyncBundle(const std::filesystem::path& folder);

// The field of the state record (writeStateRecord's layout) that byte
// `offset` belongs to: "player 2's vitality (byte 1 of 4)", "sprite 3's x
// (byte 2 of 2)", "KeyTable[0x1e]", "palette entry 4's green".
std::string stateByteName(std::size_t offset);

struct DesyncComparison {
    std::string text;  // what to print, one line a finding
    bool differ = false;
};

DesyncComparison compareDesyncBundles(const DesyncBundle& a, const DesyncBundle& b);
