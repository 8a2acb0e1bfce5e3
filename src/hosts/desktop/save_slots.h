// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later
// The window's saved games as the menu lists them: the quick save (F5), the
// automatic save (closing the window) and nine numbered slots, each in the
// state folder beside the others (save_slots.h never changes a save's own
// bytes, whose format is docs/saved-games.md).
//
// Each save may have a sidecar, NAME.dovuslot, with the picture the screen
// showed when it was made and the date. All numbers little-endian:
//   "DOVUSLOT"   8 bytes
//   version      u16, 1
//   save tag     32 bytes: the save's own last 32 bytes (its checksum), so
//                a picture is only shown beside the very save it was made
//                with, never beside one written later by another program
//   saved at     i64, Unix seconds
//   width        u16, SLOT_PICTURE_WIDTH
//   height       u16, SLOT_PICTURE_HEIGHT
//   picture      width * height * 3 bytes, RGB, row by row
// The frame (and from it the time played) is read from the save itself.
#pragma once

#include <array>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

constexpr int NUMBERED_SLOTS = 9;
// The quick save, the automatic save, then slots 1..9.
constexpr int SLOT_COUNT = NUMBERED_SLOTS + 2;
constexpr int QUICK_SLOT = 0;
constexpr int AUTO_SLOT = 1;

// A fifth of the screen each way, each pixel the mean of a 5 x 5 block.
constexpr int SLOT_PICTURE_WIDTH = 64;
constexpr int SLOT_PICTURE_HEIGHT = 40;
constexpr std::size_t SLOT_PICTURE_BYTES = SLOT_PICTURE_WIDTH * SLOT_PICTURE_HEIGHT * 3;

using SaveTag = std::array<std::uint8_t, 32>;

struct SlotInfo {
    std::string label;  // "Quick save", "Autosave", "Slot 3"
    std::filesystem::path save;
    bool present = false;  // a save is there
    std::string problem;   // a save that cannot be read as one: why
    std::uint64_t frame = 0;
    std::int64_t savedAt = 0;           // Unix seconds; 0 when unknown
    std::vector<std::uint8_t> picture;  // SLOT_PICTURE_BYTES, or empty
};

// The slot's file name in the state folder: quicksave.dovusave,
// autosave.dovusave, slot-N.dovusave.
const char* slotFileName(int slot);
std::string slotLabel(int slot);
std::filesystem::path sidecarPath(const std::filesystem::path& save);

// The 320 x 200 RGB screen (screenToRgb) made small.
std::vector<std::uint8_t> slotPicture(const std::uint8_t* screenRgb);

std::vector<std::uint8_t> encodeSidecar(const SaveTag& tag, std::int64_t savedAt,
                                        const std::vector<std::uint8_t>& picture);
// False for bytes that are not a sidecar of this version.
bool decodeSidecar(const std::vector<std::uint8_t>& bytes, SaveTag& tag, std::int64_t& savedAt,
                   std::vector<std::uint8_t>& picture);

// The tag of the save at `path` now, or nothing when there is none.
std::optional<SaveTag> saveTag(const std::filesystem::path& path);

// Reads one slot's save and sidecar. A sidecar that is missing, damaged or
// of another save leaves the picture empty and the date the file's own.
SlotInfo readSlot(int slot, const std::filesystem::path& save);
// Every slot, in the state folder `folder`.
std::vector<SlotInfo> readSlots(const std::filesystem::path& folder);

// After a save was (perhaps) written to `save`: when its tag is no longer
// `before`, the sidecar is written beside it with `screenRgb`'s picture.
// False when a sidecar was due and could not be written.
bool keepSlotPicture(const std::filesystem::path& save, const std::optional<SaveTag>& before,
                     const std::uint8_t* screenRgb, std::int64_t now);

// The menu's lines for a slot: the time played (h:mm:ss at 70 frames a
// second), the frame, the date ("2026-12-25 20:31", local time).
std::string playedTime(std::uint64_t frame);
std::string slotDate(std::int64_t savedAt);

// Why the save at `path` cannot be loaded on the data in use, when it is
// refused before its contents are looked at; empty otherwise.
std::string saveRefusal(const std::filesystem::path& path);
