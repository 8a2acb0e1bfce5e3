// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later
#include "hosts/desktop/menu.h"

#include <algorithm>
#include <cctype>

#include "machine/platform.h"
#include "run/keys.h"

namespace {

// Keeps the pause menu as a page, a cursor, a one-line note and a copy of the settings. Keys and
// the pointer are reduced to a few inputs that move the cursor, change the page or alter that
// copy; what the caller has to carry out goes back to it as an answer. What to draw is built
// afresh from the same state as boxes and lines, and the pointer is tested against those very
// boxes, so a click lands on what is drawn. Opening comes first, since it fills in the settings
// and the help text and picks the page.
constexpr int GLYPH = 4;  // the 3 x 5 font's advance, as the overlay's
constexpr int USAGE_UP = 0x52;
constexpr int USAGE_DOWN = 0x51;
constexpr int USAGE_LEFT = 0x50;
constexpr int USAGE_RIGHT = 0x4F;
constexpr int USAGE_ENTER = 0x28;
constexpr int USAGE_KEYPAD_ENTER = 0x58;
constexpr int USAGE_SPACE = 0x2C;
constexpr int USAGE_ESCAPE = 0x29;
constexpr int USAGE_BACKSPACE = 0x2A;

constexpr const char* MAIN_ITEMS[] = {"Resume", "Save", "Load", "Settings", "Help", "End the game"};
constexpr int MAIN_COUNT = 6;
// These index MAIN_ITEMS, so the strings, the count and the enum change together. Back uses them
// too, to put the cursor on the entry a page was opened from.
enum MainItem { MAIN_RESUME, MAIN_SAVE, MAIN_LOAD, MAIN_SETTINGS, MAIN_HELP, MAIN_END };

// The slot pages: a grid of 4 x 3 cards, each a picture and three lines of
// at most 18 letters, which is what a card holds.
constexpr int GRID_COLUMNS = 4;
// Cards stand a pixel apart: the fourth column covers x 239 to 317 (2 + 3 x 79, then 78), and the
// third row ends at y 190 (11 + 2 x 60 + 59).
constexpr int CARD_WIDTH = 78;
constexpr int CARD_HEIGHT = 59;
constexpr int CARD_TOP = 11;

// The settings page's rows, top to bottom; then Back.
struct SettingRow {
    MenuSetting setting;
    // Read for Key and Pad rows; the others carry 0.
    int player;
    // Read for Key rows alone.
    int action;
};
// A row's index here is the cursor's value on the settings page, and the index one past the end is
// Back. Drawing, accepting, changing and leaving BindKey all go through this list, so rows can be
// reordered here alone.
std::vector<SettingRow> settingRows() {
    std::vector<SettingRow> rows;
    for (int p = 0; p < 2; ++p) {
        for (int a = 0; a < PLAYER_ACTIONS; ++a) rows.push_back({MenuSetting::Key, p, a});
        rows.push_back({MenuSetting::Pad, p, 0});
    }
    for (const MenuSetting s :
         {MenuSetting::Volume, MenuSetting::Mute, MenuSetting::WindowSize, MenuSetting::Fullscreen,
          MenuSetting::Renderer, MenuSetting::Aspect, MenuSetting::Integer})
        rows.push_back({s, 0, 0});
    return rows;
}

std::string capitalised(std::string_view name) {
    std::string out(name);
    // toupper is undefined for negative values, which a plain char may hold, hence the cast to
    // unsigned char.
    if (!out.empty()) out[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(out[0])));
    return out;
}

std::string playerName(int player) { return "player " + std::to_string(player + 1); }

std::string actionName(int player, int action) {
    return capitalised(playerName(player)) + " " + std::string(ACTION_NAMES[action]);
}

std::string onOff(bool on) { return on ? "on" : "off"; }

// Pads count from 1 here; 0 and any other number read as no pad.
std::string padName(int pad) {
    return pad == 1 ? "the first pad" : pad == 2 ? "the second pad" : "no pad";
}

std::string sizeName(const MenuSettings& s) {
    const int baseHeight = s.vgaAspect ? 240 : 200;
    // A multiple of 0 or less means a free size, given as it is. Otherwise the size is worked out:
    // 3 with the VGA shape gives "3 times, 960x720", and with square pixels 960x600.
    if (s.multiple <= 0) return std::to_string(s.width) + "x" + std::to_string(s.height);
    return std::to_string(s.multiple) + " times, " + std::to_string(320 * s.multiple) + "x" +
           std::to_string(baseHeight * s.multiple);
}

std::string rowText(const MenuSettings& s, const SettingRow& row) {
    std::string label;
    std::string value;
    switch (row.setting) {
        case MenuSetting::Key:
            label = actionName(row.player, row.action);
            value = menuKeyLabel(s.keys[row.player][row.action]);
            break;
        case MenuSetting::Pad:
            label = capitalised(playerName(row.player)) + " plays with";
            value = padName(s.pads[row.player]);
            break;
        case MenuSetting::Volume:
            label = "Volume";
            value = std::to_string(s.volume);
            break;
        case MenuSetting::Mute:
            label = "Sound";
            value = onOff(!s.mute);
            break;
        case MenuSetting::WindowSize:
            label = "Window size";
            value = sizeName(s);
            break;
        case MenuSetting::Fullscreen:
            label = "Full screen";
            value = onOff(s.fullscreen);
            break;
        case MenuSetting::Renderer:
            label = "Drawn by";
            value = s.renderer == "cpu"   ? "cpu (dovu's own scaler)"
                    : s.renderer == "gpu" ? "gpu (the graphics card)"
                                          : "auto (gpu on a hardware driver)";
            break;
        case MenuSetting::Aspect:
            label = "Pixel shape";
            value = s.vgaAspect ? "4:3, as a VGA monitor" : "1:1, square";
            break;
        case MenuSetting::Integer:
            label = "Whole multiples only";
            value = onOff(s.integer);
            break;
    }
    // Values line up from column 22. A label of 22 letters or more gets one space instead, so the
    // two never run together.
    label.resize(std::max<std::size_t>(label.size() + 1, 22), ' ');
    return label + value;
}

// Wraps both ways. In C++ the remainder of a negative number is negative, so count is added and
// the remainder taken again: step(0, -1, 6) goes -1, 5, 5. count must not be 0.
int step(int value, int by, int count) { return ((value + by) % count + count) % count; }

// Which player's which action holds `usage`, other than (p, a).
bool ownerOf(const std::array<PlayerKeys, 2>& keys, int usage, int p, int a, int& owner,
             int& action) {
    // owner and action are written only when a match is found.
    for (int q = 0; q < 2; ++q)
        for (int b = 0; b < PLAYER_ACTIONS; ++b)
            if ((q != p || b != a) && keys[q][b] == usage) {
                owner = q;
                action = b;
                return true;
            }
    return false;
}

MenuBox centred(int w, int h) { return {(DISPLAY_WIDTH - w) / 2, (DISPLAY_HEIGHT - h) / 2, w, h}; }

// A page of one-line items under a title, in a panel of `width`.
MenuLayout listPage(const std::string& title, const std::vector<std::string>& items, int width,
                    int cursor, const std::string& footer) {
    MenuLayout layout;
    const int rows = static_cast<int>(items.size());
    // Six items make 14 + 54 + 20 = 88 pixels. The cells start 13 down, so the last ends at 67 and
    // 21 pixels stay free below it.
    layout.panel = centred(width, 14 + rows * 9 + 20);
    layout.title = title;
    layout.footer = footer;
    for (int i = 0; i < rows; ++i) {
        MenuCell cell;
        cell.box = {layout.panel.x + 4, layout.panel.y + 13 + i * 9, width - 8, 9};
        cell.lines = {items[static_cast<std::size_t>(i)]};
        cell.selected = i == cursor;
        layout.cells.push_back(cell);
    }
    return layout;
}

}  // namespace

// The script name is preferred and the web name stands in when there is none; a usage the key
// table lacks gives "?".
std::string menuKeyLabel(int usage) {
    const KeyInfo* key = keyByUsage(usage);
    if (key == nullptr) return "?";
    return capitalised(key->script.empty() ? key->web : key->script);
}

// Works on its own copy of the settings, so the caller learns of changes through the answers. Each
// opening starts on Resume with no old note.
void Menu::open(const MenuSettings& settings, std::vector<std::string> helpCard) {
    open_ = true;
    settings_ = settings;
    helpCard_ = std::move(helpCard);
    note_.clear();
    go(MenuPage::Main, MAIN_RESUME);
}

// Leaves note_ alone; clearing or writing it is up to the caller.
void Menu::go(MenuPage page, int cursor) {
    page_ = page;
    cursor_ = cursor;
}

// Must equal the number of choosable cells layout() makes for the page, because cursor_ counts
// those. Pages of plain text have none.
int Menu::cellCount() const {
    switch (page_) {
        case MenuPage::Main: return MAIN_COUNT;
        case MenuPage::Save: return 1 + NUMBERED_SLOTS;
        case MenuPage::Load: return SLOT_COUNT;
        case MenuPage::Settings: return static_cast<int>(settingRows().size()) + 1;
        case MenuPage::ConfirmEnd: return 2;
        case MenuPage::BindKey:
        case MenuPage::Help: return 0;
    }
    return 0;
}

// On the save page cell 0 is the quick slot and cell 1 is slot 2, cell 2 slot 3 and so on. On the
// load page cell and slot are the same number.
int Menu::slotOfCell(int cell) const {
    // The automatic save is the window's to write, not the player's.
    if (page_ == MenuPage::Save) return cell == 0 ? QUICK_SLOT : cell + 1;
    return cell;
}

// The moves common to keys, pad and pointer. Other methods call it with Back, so the way out of
// each page is written once. An empty answer means there is nothing for the caller to do.
MenuAnswer Menu::input(MenuInput in) {
    const int count = cellCount();
    const bool grid = page_ == MenuPage::Save || page_ == MenuPage::Load;
    switch (in) {
        case MenuInput::Up:
        case MenuInput::Down: {
            // Without cells step() would divide by zero.
            if (count == 0) break;
            const int by = (in == MenuInput::Up ? -1 : 1) * (grid ? GRID_COLUMNS : 1);
            // The grid stops at its ends where lists wrap: Up from card 2 gives -2, held to card
            // 0, and Down past the end lands on the last card.
            if (grid)
                cursor_ = std::clamp(cursor_ + by, 0, count - 1);
            else
                cursor_ = step(cursor_, by, count);
            note_.clear();
            break;
        }
        case MenuInput::Left:
        case MenuInput::Right: {
            const int by = in == MenuInput::Left ? -1 : 1;
            if (grid) {
                // Sideways moves run on from row to row: Right from card 3 goes to card 4, the
                // start of the second row.
                cursor_ = std::clamp(cursor_ + by, 0, count - 1);
                note_.clear();
            } else if (page_ == MenuPage::Settings) {
                // Left and Right change the value and leave the cursor where it is; the answer
                // tells the caller what to apply.
                return change(by);
            } else if (page_ == MenuPage::ConfirmEnd) {
                cursor_ = step(cursor_, by, count);
            }
            break;
        }
        case MenuInput::Accept: return accept();
        case MenuInput::Back:
            // Cleared before anything else, which bind() counts on: it goes Back first and writes
            // its own note afterwards.
            note_.clear();
            switch (page_) {
                case MenuPage::Main: close(); return {MenuAnswer::Kind::Resume};
                case MenuPage::Save: go(MenuPage::Main, MAIN_SAVE); break;
                case MenuPage::Load: go(MenuPage::Main, MAIN_LOAD); break;
                case MenuPage::Settings: go(MenuPage::Main, MAIN_SETTINGS); break;
                case MenuPage::Help: go(MenuPage::Main, MAIN_HELP); break;
                case MenuPage::ConfirmEnd: go(MenuPage::Main, MAIN_END); break;
                case MenuPage::BindKey: {
                    const auto rows = settingRows();
                    // Puts the cursor back on the action that was being given a key. accept() took
                    // the player and action from one of these rows, so the search finds it.
                    const auto row = std::find_if(rows.begin(), rows.end(), [this](auto& r) {
                        return r.setting == MenuSetting::Key && r.player == bindPlayer_ &&
                               r.action == bindAction_;
                    });
                    go(MenuPage::Settings, static_cast<int>(row - rows.begin()));
                    break;
                }
            }
            break;
    }
    return {};
}

MenuAnswer Menu::accept() {
    switch (page_) {
        case MenuPage::Main:
            note_.clear();
            switch (cursor_) {
                case MAIN_RESUME: close(); return {MenuAnswer::Kind::Resume};
                // Starts on cell 1, the first numbered slot, not on the quick slot.
                case MAIN_SAVE: go(MenuPage::Save, 1); break;
                case MAIN_LOAD: go(MenuPage::Load, 0); break;
                case MAIN_SETTINGS: go(MenuPage::Settings, 0); break;
                case MAIN_HELP: go(MenuPage::Help, 0); break;
                // The question opens on cell 0, which is yes, so a second Enter ends the game.
                case MAIN_END: go(MenuPage::ConfirmEnd, 0); break;
                default: break;
            }
            return {};
        case MenuPage::Save: {
            // A game already in the slot is written over only when asked twice.
            const int slot = slotOfCell(cursor_);
            // A slot beyond the end of slots_ counts as free. One that is present but cannot be
            // read still counts as taken.
            const bool taken = slot < static_cast<int>(slots_.size()) &&
                               slots_[static_cast<std::size_t>(slot)].present;
            const std::string ask = slotLabel(slot) + " holds a game: Enter again writes over it";
            // The note itself remembers the first Enter. It names the slot, and moving the cursor
            // clears it, so another card asks anew.
            if (taken && note_ != ask) {
                note_ = ask;
                return {};
            }
            note_.clear();
            // The menu stays open on this page, and the saving is the caller's.
            return {MenuAnswer::Kind::Save, slot};
        }
        // The slot's number is given whether or not the card holds a game.
        case MenuPage::Load: return {MenuAnswer::Kind::Load, slotOfCell(cursor_)};
        case MenuPage::Settings: {
            const auto rows = settingRows();
            // The cursor is on the Back row, one past the settings.
            if (cursor_ >= static_cast<int>(rows.size())) return input(MenuInput::Back);
            const SettingRow& row = rows[static_cast<std::size_t>(cursor_)];
            if (row.setting == MenuSetting::Key) {
                // Kept apart from the cursor, since BindKey has no cells; bind(), layout() and
                // Back read them there.
                bindPlayer_ = row.player;
                bindAction_ = row.action;
                note_.clear();
                go(MenuPage::BindKey);
                return {};
            }
            // Enter on a value does what Right does, so values that wrap can be gone through with
            // Enter alone.
            return change(1);
        }
        case MenuPage::ConfirmEnd:
            if (cursor_ == 0) {
                close();
                return {MenuAnswer::Kind::End};
            }
            // No lands on Resume, whereas Back from this page lands on End the game.
            go(MenuPage::Main, MAIN_RESUME);
            return {};
        case MenuPage::Help: return input(MenuInput::Back);
        // keyPressed() hands Enter to bind() on this page, so an Accept from elsewhere chooses
        // nothing.
        case MenuPage::BindKey: return {};
    }
    return {};
}

// Alters the menu's own copy by one step, by being 1 or -1, and names the setting in the answer.
// The new value is to be read from the settings.
MenuAnswer Menu::change(int by) {
    const auto rows = settingRows();
    // Left and Right do nothing on the Back row.
    if (cursor_ >= static_cast<int>(rows.size())) return {};
    const SettingRow& row = rows[static_cast<std::size_t>(cursor_)];
    MenuSettings& s = settings_;
    note_.clear();
    switch (row.setting) {
        // A key is changed by bind(), not by stepping.
        case MenuSetting::Key: return {};
        case MenuSetting::Pad: {
            // In the order none, the first, the second.
            s.pads[row.player] = step(s.pads[row.player], by, 3);
            break;
        }
        case MenuSetting::Volume:
            // Steps to the next multiple of ten: 45 goes up to 50 or down to 40. Up from 100 wraps
            // to 0, while down stops at 0.
            s.volume = by > 0 ? (s.volume >= 100 ? 0 : std::min(100, s.volume / 10 * 10 + 10))
                              : std::max(0, (s.volume + 9) / 10 * 10 - 10);
            break;
        case MenuSetting::Mute: s.mute = !s.mute; break;
        case MenuSetting::WindowSize:
            if (s.fullscreen) {
                note_ = "The window has no size of its own in full screen";
                return {};
            }
            // A free size goes to 1 in either direction. Otherwise it wraps within 1 to
            // mostMultiple, shifted to start at 0 for step(): with 4 as the most, 4 up gives 1 and
            // 1 down gives 4.
            s.multiple = s.multiple <= 0 ? 1 : step(s.multiple - 1, by, s.mostMultiple) + 1;
            s.width = 320 * s.multiple;
            s.height = (s.vgaAspect ? 240 : 200) * s.multiple;
            break;
        case MenuSetting::Fullscreen: s.fullscreen = !s.fullscreen; break;
        case MenuSetting::Renderer: {
            static const char* const order[] = {"auto", "cpu", "gpu"};
            int at = 0;
            while (at < 3 && s.renderer != order[at]) ++at;
            // A name not in the list leaves at as 3, which counts as "auto": Right then gives
            // "cpu" and Left "gpu".
            s.renderer = order[step(at % 3, by, 3)];
            break;
        }
        case MenuSetting::Aspect: s.vgaAspect = !s.vgaAspect; break;
        case MenuSetting::Integer: s.integer = !s.integer; break;
    }
    MenuAnswer answer{MenuAnswer::Kind::Changed};
    answer.setting = row.setting;
    answer.player = row.player;
    return answer;
}

// A key that is refused leaves the page up with the reason in the note, so the player can press
// another at once. The settings change only after all three checks have passed.
MenuAnswer Menu::bind(int usage) {
    const int p = bindPlayer_;
    const int a = bindAction_;
    const std::string keeps =
        "; press another, or Esc to keep " + menuKeyLabel(settings_.keys[p][a]);
    if (const WindowKey* kept = windowKeyByUsage(usage)) {
        note_ = std::string(kept->name) + " belongs to the window" + keeps;
        return {};
    }
    if (keyByUsage(usage) == nullptr) {
        note_ = "That key cannot be a player's" + keeps;
        return {};
    }
    int owner = 0;
    int action = 0;
    // The action being set is left out of the search, so pressing the key it already has is no
    // clash.
    if (ownerOf(settings_.keys, usage, p, a, owner, action)) {
        note_ = menuKeyLabel(usage) + " is already " + playerName(owner) + "'s " +
                std::string(ACTION_NAMES[action]) + keeps;
        return {};
    }
    // Back clears the note and returns the cursor to the action's row, so it must come before the
    // notes below are written.
    input(MenuInput::Back);
    if (settings_.keys[p][a] == usage) {
        note_ = actionName(p, a) + " stays " + menuKeyLabel(usage);
        // Nothing changed, so the caller is not told to apply anything.
        return {};
    }
    settings_.keys[p][a] = usage;
    note_ = actionName(p, a) + " is now " + menuKeyLabel(usage);
    MenuAnswer answer{MenuAnswer::Kind::Changed};
    answer.setting = MenuSetting::Key;
    answer.player = p;
    answer.action = a;
    return answer;
}

// BindKey takes keys before they act as moves, so arrows, Enter and Backspace reach bind() like
// any other; only Esc leaves the page.
MenuAnswer Menu::keyPressed(int usage) {
    if (page_ == MenuPage::BindKey) {
        if (usage == USAGE_ESCAPE) return input(MenuInput::Back);
        return bind(usage);
    }
    switch (usage) {
        case USAGE_UP: return input(MenuInput::Up);
        case USAGE_DOWN: return input(MenuInput::Down);
        case USAGE_LEFT: return input(MenuInput::Left);
        case USAGE_RIGHT: return input(MenuInput::Right);
        case USAGE_ENTER:
        case USAGE_KEYPAD_ENTER:
        case USAGE_SPACE: return input(MenuInput::Accept);
        case USAGE_ESCAPE:
        case USAGE_BACKSPACE: return input(MenuInput::Back);
        default: return {};
    }
}

// Resting on a cell selects it and a click accepts it. Cells that cannot be chosen are left out of
// the count, to match cursor_.
MenuAnswer Menu::pointer(int x, int y, bool click) {
    const MenuLayout shown = layout();
    int choosable = 0;
    for (const MenuCell& cell : shown.cells) {
        if (!cell.choosable) continue;
        if (cell.box.contains(x, y)) {
            // The note survives while the pointer stays on one cell. Were it cleared on each call,
            // the second click on a taken save slot would only ask again.
            if (cursor_ != choosable) note_.clear();
            cursor_ = choosable;
            return click ? accept() : MenuAnswer{};
        }
        ++choosable;
    }
    // A click beside the panel goes back, which on the main page closes the menu. The slot pages
    // fill the display, so they have no outside.
    if (click && !shown.panel.contains(x, y)) return input(MenuInput::Back);
    return {};
}

// Depends on the menu's state alone and changes none of it, so pointer() can call it on every
// move.
MenuLayout Menu::layout() const {
    MenuLayout layout;
    switch (page_) {
        case MenuPage::Main: {
            std::vector<std::string> items(std::begin(MAIN_ITEMS), std::end(MAIN_ITEMS));
            layout =
                listPage("The game is paused", items, 140, cursor_, "Enter: choose   Esc: play on");
            break;
        }
        case MenuPage::Save:
        case MenuPage::Load: {
            const bool saving = page_ == MenuPage::Save;
            layout.panel = {0, 0, DISPLAY_WIDTH, DISPLAY_HEIGHT};
            layout.title = saving ? "Save the game into" : "Load a saved game";
            for (int i = 0; i < cellCount(); ++i) {
                const int slot = slotOfCell(i);
                MenuCell cell;
                // Card 5 is in column 1 of row 1: x = 2 + 79 = 81, y = 11 + 60 = 71.
                cell.box = {2 + i % GRID_COLUMNS * (CARD_WIDTH + 1),
                            CARD_TOP + i / GRID_COLUMNS * (CARD_HEIGHT + 1), CARD_WIDTH,
                            CARD_HEIGHT};
                cell.selected = i == cursor_;
                cell.pictureFrame = true;
                // slots_ may hold fewer entries than the page has cards; those cards read as
                // empty.
                const SlotInfo* info = slot < static_cast<int>(slots_.size())
                                           ? &slots_[static_cast<std::size_t>(slot)]
                                           : nullptr;
                std::string head = slotLabel(slot);
                if (info != nullptr && info->present && info->problem.empty()) {
                    const std::string played = playedTime(info->frame);
                    // Sets the time played against the right edge of 18 letters: a time of 5
                    // letters pads the label to 13. A longer label keeps one space and runs over.
                    head.resize(std::max<std::size_t>(head.size() + 1, 18 - played.size()), ' ');
                    cell.lines = {head + played, "frame " + std::to_string(info->frame),
                                  slotDate(info->savedAt)};
                    // Points into slots_ and copies nothing, so the layout must not be used once
                    // slots_ has changed.
                    if (!info->picture.empty()) cell.picture = &info->picture;
                } else if (info != nullptr && info->present) {
                    cell.lines = {head, "cannot be read"};
                } else {
                    cell.lines = {head, "empty"};
                }
                layout.cells.push_back(cell);
            }
            // One line at the foot: the last answer, else the keys.
            layout.footer = !note_.empty() ? note_
                            : saving       ? "Enter: save here   Esc: back"
                                           : "Enter: load   Esc: back";
            // Returns early because the note already stands in the footer; going on would give it
            // a second time in layout.note.
            return layout;
        }
        case MenuPage::Settings: {
            layout.panel = {2, 1, DISPLAY_WIDTH - 4, DISPLAY_HEIGHT - 2};
            layout.title = "Settings - kept in the settings file";
            const auto rows = settingRows();
            // One pass more than there are settings, for the Back row.
            for (std::size_t i = 0; i <= rows.size(); ++i) {
                MenuCell cell;
                cell.box = {layout.panel.x + 4, layout.panel.y + 11 + static_cast<int>(i) * 8,
                            layout.panel.w - 8, 8};
                cell.lines = {i < rows.size() ? rowText(settings_, rows[i]) : "Back"};
                cell.selected = static_cast<int>(i) == cursor_;
                layout.cells.push_back(cell);
            }
            layout.footer = "Enter: change   Left Right: value   Esc: back";
            break;
        }
        case MenuPage::BindKey: {
            layout.panel = centred(300, 56);
            layout.title = actionName(bindPlayer_, bindAction_);
            MenuCell text;
            // Keeps the pointer from selecting plain text, in keeping with the count of 0 in
            // cellCount().
            text.choosable = false;
            text.box = {layout.panel.x + 4, layout.panel.y + 13, layout.panel.w - 8, 14};
            text.lines = {"Press the new key",
                          "Esc keeps " + menuKeyLabel(settings_.keys[bindPlayer_][bindAction_])};
            layout.cells.push_back(text);
            break;
        }
        case MenuPage::Help: {
            std::size_t columns = 0;
            for (const std::string& line : helpCard_) columns = std::max(columns, line.size());
            const int rows = static_cast<int>(helpCard_.size());
            // Sized to the text: 10 lines of at most 40 letters give 40 x 4 + 12 = 172 by 10 x 6 +
            // 30 = 90.
            layout.panel = centred(static_cast<int>(columns) * GLYPH + 12, rows * 6 + 30);
            layout.title = "Help";
            MenuCell text;
            text.choosable = false;
            text.box = {layout.panel.x + 4, layout.panel.y + 11, layout.panel.w - 8, rows * 6 + 4};
            text.lines = helpCard_;
            layout.cells.push_back(text);
            layout.footer = "Enter or Esc: back";
            break;
        }
        case MenuPage::ConfirmEnd:
            layout = listPage("End the game?", {"Yes, end the game", "No, play on"}, 140, cursor_,
                              "Enter: yes   Esc: no");
            break;
    }
    layout.note = note_;
    return layout;
}
