// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later
#include "hosts/desktop/save_slots.h"

#include <gtest/gtest.h>

#include "machine/platform.h"
#include "run/saved_game.h"
#include "support/fixtures.h"

namespace fs = std::filesystem;
using namespace fixtures;

namespace {

// A screen whose red is its column, green its row and blue 7.
std::vector<std::uint8_t> gradientScreen() {
    std::vector<std::uint8_t> rgb(DISPLAY_BYTES * 3);
    for (int y = 0; y < DISPLAY_HEIGHT; ++y)
        for (int x = 0; x < DISPLAY_WIDTH; ++x) {
            std::uint8_t* p = rgb.data() + (y * DISPLAY_WIDTH + x) * 3;
            p[0] = static_cast<std::uint8_t>(x % 256);
            p[1] = static_cast<std::uint8_t>(y);
            p[2] = 7;
        }
    return rgb;
}

// The payload is 100 bytes of fill, so calls with different fills give saves that differ in
// content as well as in frame number.
void writeSave(const fs::path& path, std::uint64_t frame, std::uint8_t fill) {
    const GameSnapshot snapshot{std::vector<std::uint8_t>(100, fill)};
    const std::vector<std::uint8_t> bytes = encodeSave(snapshot, DataDigest{}, frame);
    writeFile(path, bytes);
}

TEST(SaveSlots, ThePictureIsTheScreenInFiveByFiveMeans) {
    const std::vector<std::uint8_t> picture = slotPicture(gradientScreen().data());
    ASSERT_EQ(picture.size(), SLOT_PICTURE_BYTES);
    auto at = [&](int x, int y, int c) {
        return picture[(static_cast<std::size_t>(y) * SLOT_PICTURE_WIDTH + x) * 3 + c];
    };
    EXPECT_EQ(at(0, 0, 0), 2);   // columns 0..4
    EXPECT_EQ(at(3, 0, 0), 17);  // 15..19
    // Picture row 39 averages screen rows 195 to 199, whose green values have the mean 197.
    EXPECT_EQ(at(0, 39, 1), 197);
    EXPECT_EQ(at(63, 39, 2), 7);
}

// The picture is shown beside the very save it was made with: a save
// written over by something else (another dovu, an older one) loses it.
TEST(SaveSlots, ASlotShowsItsSavesPictureFrameAndDate) {
    const fs::path dir = freshDirectory("save-slots");
    // Index 2 is the slot numbered 1, in the file name and in the label alike.
    const fs::path save = dir / slotFileName(2);
    EXPECT_EQ(save.filename(), "slot-1.dovusave");
    EXPECT_EQ(sidecarPath(save).filename(), "slot-1.dovuslot");
    const std::vector<std::uint8_t> screen = gradientScreen();

    SlotInfo empty = readSlot(2, save);
    EXPECT_EQ(empty.label, "Slot 1");
    EXPECT_FALSE(empty.present);

    // The tag is taken before saving, because keepSlotPicture needs it to tell whether a new save
    // has been written since. Without a file there is no tag.
    const std::optional<SaveTag> before = saveTag(save);
    EXPECT_FALSE(before);
    writeSave(save, 4321, 1);
    ASSERT_TRUE(keepSlotPicture(save, before, screen.data(), 1'800'000'000));
    SlotInfo info = readSlot(2, save);
    EXPECT_TRUE(info.present);
    EXPECT_TRUE(info.problem.empty());
    EXPECT_EQ(info.frame, 4321U);
    EXPECT_EQ(info.savedAt, 1'800'000'000);
    EXPECT_EQ(info.picture, slotPicture(screen.data()));

    // Nothing new saved: the sidecar is not written again.
    const std::string kept = readText(sidecarPath(save));
    // The tag passed is the one the save has now, so the call succeeds without writing. The blank
    // screen and later date would change the sidecar if it did write.
    ASSERT_TRUE(keepSlotPicture(save, saveTag(save),
                                std::vector<std::uint8_t>(screen.size()).data(), 1'900'000'000));
    EXPECT_EQ(readText(sidecarPath(save)), kept);

    // Replaces the save without calling keepSlotPicture, so the sidecar no longer belongs to it.
    // The frame number follows the new save, while the old picture is dropped.
    writeSave(save, 5000, 2);
    info = readSlot(2, save);
    EXPECT_EQ(info.frame, 5000U);
    EXPECT_TRUE(info.picture.empty());
    EXPECT_GT(info.savedAt, 1'000'000'000);  // the file's own time

    const std::string junk = "not a save at all";
    writeFile(save, std::vector<std::uint8_t>(junk.begin(), junk.end()));
    // A file that is no save still counts as present, with the problem text saying why it cannot
    // be used.
    info = readSlot(2, save);
    EXPECT_TRUE(info.present);
    EXPECT_EQ(info.problem, "not a dovu saved game");

    // A damaged sidecar is no picture, not a refusal.
    std::vector<std::uint8_t> bytes = encodeSidecar(SaveTag{}, 5, slotPicture(screen.data()));
    SaveTag tag{};
    std::int64_t at = 0;
    std::vector<std::uint8_t> picture;
    EXPECT_TRUE(decodeSidecar(bytes, tag, at, picture));
    EXPECT_EQ(at, 5);
    // One missing byte is enough for decodeSidecar to refuse the whole sidecar.
    bytes.pop_back();
    EXPECT_FALSE(decodeSidecar(bytes, tag, at, picture));
    fs::remove_all(dir);
}

TEST(SaveSlots, TimePlayedIsCountedInFrames) {
    // Seventy frames make a second and part seconds are dropped, so 69 frames show 0:00:00. 70 *
    // 3661 frames are 3661 seconds, or 1:01:01, and the hours run on past two digits instead of
    // turning into days.
    const struct {
        std::uint64_t frame;
        const char* shown;
    } cases[] = {{0, "0:00:00"},
                 {69, "0:00:00"},
                 {70, "0:00:01"},
                 {70 * 3661, "1:01:01"},
                 {70ULL * 3600 * 1000, "1000:00:00"}};
    for (const auto& c : cases) EXPECT_EQ(playedTime(c.frame), c.shown) << c.frame;
    // A time of 0 gives empty text, not the date of the epoch.
    EXPECT_EQ(slotDate(0), "");
}

}  // namespace
