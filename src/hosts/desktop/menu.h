// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later
// The window's menu: what Esc opens over the paused game. Resume, Save,
// Load, Settings, Help and End the game, and the pages under them: the save
// slots (save_slots.h) with their pictures, the settings (keys bound by
// pressing them, pads, sound, window, picture), the help card and the
// question before ending.
//
// Pure: no SDL. The window turns keys, the mouse and pads into MenuInput,
// key presses and pointer positions in picture pixels (320 x 200), and
// does what the answers ask (menu_host.cpp). The layout is made here for
// both the drawing (menu_draw.h) and the pointer, so what is clicked is
// what is drawn. Nothing of it ever reaches display memory.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "hosts/desktop/save_slots.h"
#include "settings/config.h"

enum class MenuPage { Main, Save, Load, Settings, BindKey, Help, ConfirmEnd };

enum class MenuInput { Up, Down, Left, Right, Accept, Back };

// What the settings page shows and changes, as the window has it now.
struct MenuSettings {
    std::array<PlayerKeys, 2> keys = GAME_KEYS;
    std::array<int, 2> pads = {1, 2};
    int volume = 80;
    bool mute = false;
    // The window's size as a whole multiple of its unscaled size (1..most);
    // 0 for a size of the player's own, shown as `width` x `height`.
    int multiple = 0;
    int mostMultiple = 1;
    int width = 0;
    int height = 0;
    bool vgaAspect = true;  // the unscaled size is 320 x 240, else 320 x 200
    bool fullscreen = false;
    std::string renderer = "auto";
    bool integer = false;
};

enum class MenuSetting {
    Key,
    Pad,
    Volume,
    Mute,
    WindowSize,
    Fullscreen,
    Renderer,
    Aspect,
    Integer
};

struct MenuAnswer {
    enum class Kind { None, Resume, Save, Load, End, Changed };
    Kind kind = Kind::None;
    int slot = 0;  // Save, Load: the slot (save_slots.h)
    MenuSetting setting = MenuSetting::Key;
    int player = 0;  // Key, Pad: 0 or 1
    int action = 0;  // Key: PlayerAction
    bool operator==(const MenuAnswer&) const = default;
};

// A rectangle in picture pixels.
struct MenuBox {
    int x = 0;
    int y = 0;
    int w = 0;
    int h = 0;
    bool contains(int px, int py) const { return px >= x && px < x + w && py >= y && py < y + h; }
};

// One thing on a page that the cursor can stand on, or (not `choosable`)
// a line of text.
struct MenuCell {
    MenuBox box;
    std::vector<std::string> lines;
    // A slot's picture (SLOT_PICTURE_WIDTH x SLOT_PICTURE_HEIGHT RGB) at
    // the cell's top, or nullptr; `pictureFrame` a slot with none.
    const std::vector<std::uint8_t>* picture = nullptr;
    bool pictureFrame = false;
    bool selected = false;
    bool choosable = true;
};

struct MenuLayout {
    MenuBox panel;
    std::string title;
    std::vector<MenuCell> cells;
    std::string note;    // the last answer, above the footer
    std::string footer;  // the keys of the page
};

// A key's name as the menu and the help card show it: "W", "Up", "Kp8".
std::string menuKeyLabel(int usage);

class Menu {
   public:
    bool isOpen() const { return open_; }
    // Opens at the main page, Resume chosen.
    void open(const MenuSettings& settings, std::vector<std::string> helpCard);
    void close() { open_ = false; }

    MenuPage page() const { return page_; }
    int cursor() const { return cursor_; }
    const MenuSettings& settings() const { return settings_; }
    // The slots as they are on disk, read when a slot page opens and after
    // each save.
    void setSlots(std::vector<SlotInfo> slots) { slots_ = std::move(slots); }
    // A one-line answer (saved, cannot load: why, a refused key).
    void setNote(std::string note) { note_ = std::move(note); }
    // The window changed under the menu (Alt+Enter, a resize).
    void updateSettings(const MenuSettings& settings) { settings_ = settings; }

    MenuAnswer input(MenuInput in);
    // A key went down (not a repeat): on the binding page it is the new
    // key; elsewhere arrows, Enter, Space, Esc and Backspace steer.
    MenuAnswer keyPressed(int usage);
    // The pointer in picture pixels: it chooses what is under it, and a
    // click there does it. A click outside the panel goes back.
    MenuAnswer pointer(int x, int y, bool click);

    MenuLayout layout() const;

   private:
    int cellCount() const;
    // The slot of cell `cell` on a slot page.
    int slotOfCell(int cell) const;
    void go(MenuPage page, int cursor = 0);
    MenuAnswer accept();
    MenuAnswer change(int step);
    MenuAnswer bind(int usage);

    bool open_ = false;
    MenuPage page_ = MenuPage::Main;
    int cursor_ = 0;
    MenuSettings settings_;
    std::vector<SlotInfo> slots_;
    std::vector<std::string> helpCard_;
    std::string note_;
    int bindPlayer_ = 0;
    int bindAction_ = 0;
};
