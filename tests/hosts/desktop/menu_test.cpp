// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later
#include "hosts/desktop/menu.h"

#include <gtest/gtest.h>

#include "hosts/desktop/menu_draw.h"
#include "hosts/desktop/overlay.h"
#include "machine/platform.h"

namespace {

using Kind = MenuAnswer::Kind;

constexpr int ESC = 0x29;
constexpr int ENTER = 0x28;
constexpr int UP = 0x52;
constexpr int DOWN = 0x51;
constexpr int RIGHT = 0x4F;
constexpr int KEY_L = 0x0F;
constexpr int KEY_D = 0x07;
constexpr int F5 = 0x3E;

Menu opened(const MenuSettings& settings = {}) {
    Menu menu;
    menu.open(settings, {"a help card"});
    return menu;
}

void press(Menu& menu, int usage, int times = 1) {
    for (int i = 0; i < times; ++i) menu.keyPressed(usage);
}

// The middle of the cursor's cell on the page as it is laid out.
std::pair<int, int> middleOf(const Menu& menu, int cell) {
    // The layout is made afresh for each call: the box is copied out of it.
    const MenuBox b = menu.layout().cells[static_cast<std::size_t>(cell)].box;
    return {b.x + b.w / 2, b.y + b.h / 2};
}

// Esc's old question is the menu's last item, asked again before the end.
TEST(Menu, EndingIsAskedAndEscGoesBackAPageAtATime) {
    Menu menu = opened();
    EXPECT_EQ(menu.page(), MenuPage::Main);
    EXPECT_EQ(menu.cursor(), 0);  // Resume
    press(menu, UP);              // wraps to End the game
    press(menu, ENTER);
    EXPECT_EQ(menu.page(), MenuPage::ConfirmEnd);
    EXPECT_EQ(menu.keyPressed(ESC), MenuAnswer{});
    EXPECT_EQ(menu.page(), MenuPage::Main);
    EXPECT_TRUE(menu.isOpen());
    press(menu, ENTER);
    EXPECT_EQ(menu.keyPressed(ENTER).kind, Kind::End);
    EXPECT_FALSE(menu.isOpen());

    menu = opened();
    EXPECT_EQ(menu.keyPressed(ESC).kind, Kind::Resume);
    EXPECT_FALSE(menu.isOpen());
}

// A key is bound by pressing it; a key that is the window's or another
// action's is refused on the spot, naming its owner, and nothing changes.
TEST(Menu, AKeyIsBoundByPressingItAndClashesAreRefused) {
    Menu menu = opened();
    press(menu, DOWN, 3);  // Settings
    press(menu, ENTER);
    press(menu, DOWN, 3);  // player 1 right
    press(menu, ENTER);
    ASSERT_EQ(menu.page(), MenuPage::BindKey);
    const struct {
        int usage;
        const char* note;
    } refused[] = {
        {UP, "Up is already player 2's up; press another, or Esc to keep D"},
        {GAME_KEYS[0][ACTION_UP], "W is already player 1's up"},
        {F5, "F5 belongs to the window"},
    };
    for (const auto& r : refused) {
        SCOPED_TRACE(r.note);
        EXPECT_EQ(menu.keyPressed(r.usage), MenuAnswer{});
        EXPECT_EQ(menu.page(), MenuPage::BindKey);
        EXPECT_EQ(menu.layout().note.rfind(r.note, 0), 0U) << menu.layout().note;
        EXPECT_EQ(menu.settings().keys, GAME_KEYS);
    }
    MenuAnswer bound = menu.keyPressed(KEY_L);
    EXPECT_EQ(bound.kind, Kind::Changed);
    EXPECT_EQ(bound.setting, MenuSetting::Key);
    EXPECT_EQ(bound.player, 0);
    EXPECT_EQ(bound.action, ACTION_RIGHT);
    EXPECT_EQ(menu.settings().keys[0][ACTION_RIGHT], KEY_L);
    EXPECT_EQ(menu.page(), MenuPage::Settings);
    EXPECT_EQ(menu.cursor(), 3);
    EXPECT_EQ(menu.layout().note, "Player 1 right is now L");

    // D is free again; Esc on the binding page keeps the key as it is.
    press(menu, DOWN);  // player 1 start
    press(menu, ENTER);
    EXPECT_EQ(menu.keyPressed(ESC), MenuAnswer{});
    EXPECT_EQ(menu.page(), MenuPage::Settings);
    EXPECT_EQ(menu.cursor(), 4);
    press(menu, ENTER);
    EXPECT_EQ(menu.keyPressed(KEY_D).kind, Kind::Changed);
    EXPECT_EQ(menu.settings().keys[0][ACTION_START], KEY_D);
}

// Each value setting steps both ways and says what it is on its row.
TEST(Menu, SettingsStepThroughTheirValues) {
    MenuSettings start;
    start.volume = 75;
    start.mostMultiple = 3;
    start.width = 700;
    start.height = 500;
    Menu menu = opened(start);
    press(menu, DOWN, 3);
    press(menu, ENTER);
    auto row = [&menu] {
        return menu.layout().cells[static_cast<std::size_t>(menu.cursor())].lines[0];
    };
    press(menu, DOWN, 5);  // player 1's pad
    EXPECT_EQ(row(), "Player 1 plays with   the first pad");
    EXPECT_EQ(menu.input(MenuInput::Right).setting, MenuSetting::Pad);
    EXPECT_EQ(menu.settings().pads[0], 2);
    menu.input(MenuInput::Right);
    EXPECT_EQ(menu.settings().pads[0], 0);
    EXPECT_EQ(row(), "Player 1 plays with   no pad");
    press(menu, DOWN, 7);  // volume
    EXPECT_EQ(menu.input(MenuInput::Right).setting, MenuSetting::Volume);
    EXPECT_EQ(menu.settings().volume, 80);
    menu.input(MenuInput::Left);
    menu.input(MenuInput::Left);
    EXPECT_EQ(menu.settings().volume, 60);
    press(menu, DOWN);  // sound
    EXPECT_EQ(menu.input(MenuInput::Accept).setting, MenuSetting::Mute);
    EXPECT_TRUE(menu.settings().mute);
    press(menu, DOWN);  // window size: the player's own, then the multiples
    EXPECT_EQ(row(), "Window size           700x500");
    menu.input(MenuInput::Right);
    EXPECT_EQ(row(), "Window size           1 times, 320x240");
    menu.input(MenuInput::Left);
    EXPECT_EQ(menu.settings().multiple, 3);
    EXPECT_EQ(menu.settings().width, 960);
    EXPECT_EQ(menu.settings().height, 720);
    press(menu, DOWN);  // full screen: then the size is not the menu's
    menu.input(MenuInput::Accept);
    EXPECT_TRUE(menu.settings().fullscreen);
    press(menu, UP);
    EXPECT_EQ(menu.input(MenuInput::Right), MenuAnswer{});
    EXPECT_NE(menu.layout().note.find("full screen"), std::string::npos);
    press(menu, DOWN, 2);  // drawn by
    menu.input(MenuInput::Right);
    EXPECT_EQ(menu.settings().renderer, "cpu");
    menu.input(MenuInput::Left);
    menu.input(MenuInput::Left);
    EXPECT_EQ(menu.settings().renderer, "gpu");
    press(menu, DOWN);
    EXPECT_EQ(menu.input(MenuInput::Accept).setting, MenuSetting::Aspect);
    EXPECT_FALSE(menu.settings().vgaAspect);
    press(menu, DOWN);
    EXPECT_EQ(menu.input(MenuInput::Accept).setting, MenuSetting::Integer);
    EXPECT_TRUE(menu.settings().integer);
    press(menu, DOWN);  // Back
    EXPECT_EQ(menu.layout().cells.back().lines[0], "Back");
    press(menu, ENTER);
    EXPECT_EQ(menu.page(), MenuPage::Main);
}

// The slot pages: the quick save, the autosave (only to load) and nine
// slots, each with its picture, time played, frame and date.
TEST(Menu, TheSlotPagesShowEachSaveWithItsPictureAndLabel) {
    std::vector<SlotInfo> slots;
    for (int slot = 0; slot < SLOT_COUNT; ++slot) {
        slots.emplace_back();
        slots.back().label = slotLabel(slot);
    }
    SlotInfo& first = slots[2];
    first.present = true;
    first.frame = 7000;  // 100 s at 70 frames a second
    first.savedAt = 1'800'000'000;
    first.picture.assign(SLOT_PICTURE_BYTES, 0x40);
    slots[4].present = true;
    slots[4].problem = "not a dovu saved game";

    Menu menu = opened();
    press(menu, DOWN, 2);  // Load
    press(menu, ENTER);
    menu.setSlots(slots);
    MenuLayout shown = menu.layout();
    ASSERT_EQ(shown.cells.size(), static_cast<std::size_t>(SLOT_COUNT));
    EXPECT_EQ(shown.cells[0].lines, (std::vector<std::string>{"Quick save", "empty"}));
    EXPECT_EQ(shown.cells[1].lines[0], "Autosave");
    const MenuCell& card = shown.cells[2];
    ASSERT_EQ(card.lines.size(), 3U);
    EXPECT_EQ(card.lines[0], "Slot 1     0:01:40");
    EXPECT_EQ(card.lines[1], "frame 7000");
    EXPECT_EQ(card.lines[2], slotDate(1'800'000'000));
    EXPECT_EQ(card.lines[2].size(), 16U);
    ASSERT_NE(card.picture, nullptr);
    EXPECT_EQ(*card.picture, first.picture);
    EXPECT_EQ(shown.cells[4].lines[1], "cannot be read");
    // Down is a row of four further; the card clicked is the slot loaded.
    press(menu, DOWN);
    EXPECT_EQ(menu.cursor(), 4);
    const auto [x, y] = middleOf(menu, 2);
    EXPECT_EQ(menu.pointer(x, y, true), (MenuAnswer{Kind::Load, 2}));

    // Saving: the quick save and the nine slots, not the autosave.
    press(menu, ESC);
    press(menu, UP);
    press(menu, ENTER);
    ASSERT_EQ(menu.page(), MenuPage::Save);
    shown = menu.layout();
    ASSERT_EQ(shown.cells.size(), 10U);
    EXPECT_EQ(shown.cells[0].lines[0], "Quick save");
    EXPECT_EQ(shown.cells[1].lines[0].rfind("Slot 1", 0), 0U);
    EXPECT_EQ(menu.cursor(), 1);
    // Slot 1 holds a game: it is written over only when asked twice.
    EXPECT_EQ(menu.keyPressed(ENTER), MenuAnswer{});
    EXPECT_EQ(menu.layout().footer, "Slot 1 holds a game: Enter again writes over it");
    EXPECT_EQ(menu.keyPressed(ENTER), (MenuAnswer{Kind::Save, 2}));
    press(menu, RIGHT);  // Slot 2, empty: at once
    EXPECT_EQ(menu.keyPressed(ENTER), (MenuAnswer{Kind::Save, 3}));
}

// The pointer chooses what is under it and a click does it; a click off
// the panel goes back.
TEST(Menu, ThePointerChoosesAndClicks) {
    Menu menu = opened();
    auto [x, y] = middleOf(menu, 3);
    EXPECT_EQ(menu.pointer(x, y, false), MenuAnswer{});
    EXPECT_EQ(menu.cursor(), 3);
    EXPECT_EQ(menu.page(), MenuPage::Main);
    menu.pointer(x, y, true);
    EXPECT_EQ(menu.page(), MenuPage::Settings);
    EXPECT_EQ(menu.pointer(0, 0, true), MenuAnswer{});  // off the panel: a page back
    EXPECT_EQ(menu.page(), MenuPage::Main);
    EXPECT_EQ(menu.pointer(1, 1, true).kind, Kind::Resume);
    EXPECT_FALSE(menu.isOpen());
}

// Drawn over the picture only: the panel darkens what is under it, the
// slot's picture lands at its card in the pixels' own byte order.
TEST(Menu, TheDrawingPutsASlotsPictureOnItsCard) {
    Menu menu = opened();
    press(menu, DOWN, 2);
    press(menu, ENTER);
    std::vector<SlotInfo> slots;
    for (int slot = 0; slot < SLOT_COUNT; ++slot) {
        slots.emplace_back();
        slots.back().label = slotLabel(slot);
    }
    slots[0].present = true;
    slots[0].picture.resize(SLOT_PICTURE_BYTES);
    for (std::size_t i = 0; i < SLOT_PICTURE_BYTES; i += 3) {
        slots[0].picture[i] = 0x12;
        slots[0].picture[i + 1] = 0x34;
        slots[0].picture[i + 2] = 0x56;
    }
    menu.setSlots(slots);
    const MenuBox card = menu.layout().cells[0].box;
    const int px = card.x + (card.w - SLOT_PICTURE_WIDTH) / 2 + 10;
    const int py = card.y + 1 + 10;
    // ARGB, and ABGR as some window surfaces are: the ink says which.
    for (const bool abgr : {false, true}) {
        SCOPED_TRACE(abgr ? "ABGR" : "ARGB");
        const std::uint32_t ink = abgr ? 0xFFE1F5FFU : OVERLAY_INK;
        const int scale = 2;
        const int w = DISPLAY_WIDTH * scale;
        const int h = DISPLAY_HEIGHT * scale + 20;  // a picture taller than the menu
        std::vector<std::uint32_t> pixels(static_cast<std::size_t>(w) * h, 0xFF808080U);
        drawMenu(pixels.data(), w, h, w, scale, menu.layout(), ink);
        auto at = [&](int x, int y) {
            return pixels[static_cast<std::size_t>(10 + y * scale) * w + x * scale];
        };
        EXPECT_EQ(at(px, py), abgr ? 0xFF563412U : 0xFF123456U);
        EXPECT_EQ(at(px + 1, py + 1), at(px, py));
        // Beside the panel's frame, the picture under it at a quarter.
        EXPECT_EQ(pixels[static_cast<std::size_t>(5) * w + 5], 0xFF808080U);
        EXPECT_EQ(at(150, 5), 0xFF202020U);
    }
}

}  // namespace
