// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later
#include "hosts/desktop/save_slots.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <system_error>

#include "machine/platform.h"
#include "run/data_files.h"
#include "run/dumps.h"
#include "run/options.h"
#include "run/read_file.h"
#include "run/saved_game.h"

namespace {

// Lists the saved games by slot and keeps a small picture and a date beside each in a sidecar
// file. keepSlotPicture runs after a save: it shrinks the screen, encodes it with the save's tag
// and writes it. readSlot goes the other way, reading the save first and accepting the sidecar
// only if its tag matches the save's last bytes. The tag is therefore what ties the two files
// together, and the save itself is never written here.
constexpr char SIDECAR_MAGIC[8] = {'D', 'O', 'V', 'U', 'S', 'L', 'O', 'T'};
constexpr std::uint16_t SIDECAR_VERSION = 1;
// Magic, version, tag, date, width and height: 8 + 2 + 32 + 8 + 2 + 2 = 54 bytes. With 7680 bytes
// of picture a sidecar is exactly 7734 bytes long.
constexpr std::size_t SIDECAR_HEADER = sizeof SIDECAR_MAGIC + 2 + 32 + 8 + 2 + 2;
constexpr int BLOCK = 5;  // screen pixels a picture pixel, each way

// Lowest byte first, whatever the machine's own order: 320 in two bytes is written as 0x40, 0x01.
void putLittle(std::vector<std::uint8_t>& out, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

std::uint64_t getLittle(const std::uint8_t* at, int bytes) {
    std::uint64_t value = 0;
    // The byte is widened before the shift, because shifting a plain int by 32 or more is
    // undefined.
    for (int i = 0; i < bytes; ++i) value |= static_cast<std::uint64_t>(at[i]) << (8 * i);
    return value;
}

// The file's own time, for a save without a sidecar of its own.
std::int64_t modifiedAt(const std::filesystem::path& path) {
    struct stat facts {};
    // 0 stands for an unknown time, which slotDate shows as an empty string.
    if (stat(path.c_str(), &facts) != 0) return 0;
    return static_cast<std::int64_t>(facts.st_mtime);
}

}  // namespace

const char* slotFileName(int slot) {
    // The order follows the slot numbers: 0 is the quick save, 1 the autosave, and numbered slot N
    // sits at N + 1.
    static const char* const names[SLOT_COUNT] = {
        "quicksave.dovusave", "autosave.dovusave", "slot-1.dovusave", "slot-2.dovusave",
        "slot-3.dovusave",    "slot-4.dovusave",   "slot-5.dovusave", "slot-6.dovusave",
        "slot-7.dovusave",    "slot-8.dovusave",   "slot-9.dovusave"};
    // A number out of range is pulled to the nearest end, so -1 gives the quick save and 99 gives
    // slot 9.
    return names[std::clamp(slot, 0, SLOT_COUNT - 1)];
}

std::string slotLabel(int slot) {
    if (slot == QUICK_SLOT) return "Quick save";
    if (slot == AUTO_SLOT) return "Autosave";
    // Slot 2 is the first numbered one, so it reads "Slot 1".
    return "Slot " + std::to_string(slot - 1);
}

std::filesystem::path sidecarPath(const std::filesystem::path& save) {
    std::filesystem::path sidecar = save;
    // Replaces the extension rather than adding one: slot-3.dovusave becomes slot-3.dovuslot.
    return sidecar.replace_extension(".dovuslot");
}

// Expects 320 * 200 * 3 bytes. The 64 x 40 blocks of 5 pixels cover the screen exactly, so nothing
// is read past its edge.
std::vector<std::uint8_t> slotPicture(const std::uint8_t* screenRgb) {
    std::vector<std::uint8_t> picture(SLOT_PICTURE_BYTES);
    for (int y = 0; y < SLOT_PICTURE_HEIGHT; ++y)
        for (int x = 0; x < SLOT_PICTURE_WIDTH; ++x)
            for (int c = 0; c < 3; ++c) {
                int sum = 0;
                for (int dy = 0; dy < BLOCK; ++dy)
                    for (int dx = 0; dx < BLOCK; ++dx)
                        sum +=
                            screenRgb[((y * BLOCK + dy) * DISPLAY_WIDTH + x * BLOCK + dx) * 3 + c];
                // Half the divisor is added to round to nearest: a sum of 37 gives 49 / 25 = 1 and
                // 38 gives 50 / 25 = 2. A white block, 25 * 255, stays 255.
                picture[(static_cast<std::size_t>(y) * SLOT_PICTURE_WIDTH + x) * 3 + c] =
                    static_cast<std::uint8_t>((sum + BLOCK * BLOCK / 2) / (BLOCK * BLOCK));
            }
    return picture;
}

// The field order must match decodeSidecar. The picture's length is not checked here, but decoding
// refuses a file whose total size is wrong.
std::vector<std::uint8_t> encodeSidecar(const SaveTag& tag, std::int64_t savedAt,
                                        const std::vector<std::uint8_t>& picture) {
    std::vector<std::uint8_t> out(SIDECAR_MAGIC, SIDECAR_MAGIC + sizeof SIDECAR_MAGIC);
    putLittle(out, SIDECAR_VERSION, 2);
    out.insert(out.end(), tag.begin(), tag.end());
    putLittle(out, static_cast<std::uint64_t>(savedAt), 8);
    putLittle(out, SLOT_PICTURE_WIDTH, 2);
    putLittle(out, SLOT_PICTURE_HEIGHT, 2);
    out.insert(out.end(), picture.begin(), picture.end());
    return out;
}

// tag and savedAt may already be filled in when a later check returns false, so their values count
// only on true.
bool decodeSidecar(const std::vector<std::uint8_t>& bytes, SaveTag& tag, std::int64_t& savedAt,
                   std::vector<std::uint8_t>& picture) {
    // The exact length is tested first, which keeps the reads that follow inside the buffer.
    if (bytes.size() != SIDECAR_HEADER + SLOT_PICTURE_BYTES ||
        std::memcmp(bytes.data(), SIDECAR_MAGIC, sizeof SIDECAR_MAGIC) != 0)
        return false;
    const std::uint8_t* at = bytes.data() + sizeof SIDECAR_MAGIC;
    if (getLittle(at, 2) != SIDECAR_VERSION) return false;
    at += 2;
    std::copy(at, at + tag.size(), tag.begin());
    at += tag.size();
    savedAt = static_cast<std::int64_t>(getLittle(at, 8));
    at += 8;
    if (getLittle(at, 2) != SLOT_PICTURE_WIDTH || getLittle(at + 2, 2) != SLOT_PICTURE_HEIGHT)
        return false;
    at += 4;
    picture.assign(at, bytes.data() + bytes.size());
    return true;
}

std::optional<SaveTag> saveTag(const std::filesystem::path& path) {
    const FileRead file = readSmallFile(path.string(), MAX_SAVE_BYTES, "a saved game");
    // Without this length check the copy below could start before the beginning of a short file.
    if (!file.ok || file.bytes.size() < SAVE_CHECKSUM_BYTES) return std::nullopt;
    SaveTag tag{};
    std::copy(file.bytes.end() - SAVE_CHECKSUM_BYTES, file.bytes.end(), tag.begin());
    return tag;
}

SlotInfo readSlot(int slot, const std::filesystem::path& save) {
    SlotInfo info;
    info.label = slotLabel(slot);
    info.save = save;
    const FileRead file = readSmallFile(save.string(), MAX_SAVE_BYTES, "a saved game");
    if (!file.ok) {
        // A missing file is simply an empty slot. One that exists but cannot be read is marked
        // present, with the reason, so it does not look free.
        if (!file.missing) {
            info.present = true;
            info.problem = file.why;
        }
        return info;
    }
    info.present = true;
    SaveHeader header;
    if (!readSaveHeader(file.bytes, header) ||
        file.bytes.size() < header.size + SAVE_CHECKSUM_BYTES) {
        info.problem = "not a dovu saved game";
        return info;
    }
    info.frame = header.frame;
    // The file's own time holds unless a matching sidecar replaces it below.
    info.savedAt = modifiedAt(save);
    SaveTag tag{};
    std::copy(file.bytes.end() - SAVE_CHECKSUM_BYTES, file.bytes.end(), tag.begin());
    const std::filesystem::path sidecar = sidecarPath(save);
    const FileRead kept =
        readSmallFile(sidecar.string(), SIDECAR_HEADER + SLOT_PICTURE_BYTES, "a slot picture");
    SaveTag keptTag{};
    std::int64_t keptAt = 0;
    std::vector<std::uint8_t> picture;
    // A save overwritten without a new sidecar has a different tag, so the old picture and date
    // are ignored.
    if (kept.ok && decodeSidecar(kept.bytes, keptTag, keptAt, picture) && keptTag == tag) {
        info.picture = std::move(picture);
        info.savedAt = keptAt;
    }
    return info;
}

std::vector<SlotInfo> readSlots(const std::filesystem::path& folder) {
    std::vector<SlotInfo> slots;
    // The position in the result is the slot number.
    for (int slot = 0; slot < SLOT_COUNT; ++slot)
        slots.push_back(readSlot(slot, folder / slotFileName(slot)));
    return slots;
}

bool keepSlotPicture(const std::filesystem::path& save, const std::optional<SaveTag>& before,
                     const std::uint8_t* screenRgb, std::int64_t now) {
    const std::optional<SaveTag> tag = saveTag(save);
    // No save, or the same tag as before, means nothing was written, so no sidecar is due and that
    // counts as success. If there was no save before, the empty optional differs from the new tag
    // and the sidecar is written.
    if (!tag || tag == before) return true;
    const std::vector<std::uint8_t> bytes = encodeSidecar(*tag, now, slotPicture(screenRgb));
    return writeBytes("the save's picture", sidecarPath(save).string(), bytes.data(), bytes.size());
}

std::string playedTime(std::uint64_t frame) {
    // At 70 frames a second, frame 262500 is second 3750, shown as 1:02:30.
    const std::uint64_t seconds = frame / FRAMES_PER_SECOND;
    char text[32];
    std::snprintf(text, sizeof text, "%llu:%02u:%02u",
                  static_cast<unsigned long long>(seconds / 3600),
                  static_cast<unsigned>(seconds / 60 % 60), static_cast<unsigned>(seconds % 60));
    return text;
}

std::string slotDate(std::int64_t savedAt) {
    if (savedAt <= 0) return "";
    const std::time_t when = static_cast<std::time_t>(savedAt);
    std::tm local{};
    if (localtime_r(&when, &local) == nullptr) return "";
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local);
    return text;
}

// Goes further than readSlot, which reads only the header: the save is decoded against the digest
// of the current data. The snapshot is then dropped, so the running game is not touched.
std::string saveRefusal(const std::filesystem::path& path) {
    const FileRead file = readSmallFile(path.string(), MAX_SAVE_BYTES, "a saved game");
    if (!file.ok) return file.why;
    GameSnapshot snapshot;
    std::string why;
    if (!decodeSave(file.bytes, currentDataDigest(), snapshot, why)) return why;
    return "";
}
