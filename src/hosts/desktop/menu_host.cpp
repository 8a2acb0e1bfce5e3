// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later
#include "hosts/desktop/menu_host.h"

#include <SDL.h>

#include <ctime>
#include <string>
#include <vector>

#include "hosts/desktop/input_sdl.h"
#include "hosts/desktop/menu.h"
#include "hosts/desktop/menu_draw.h"
#include "hosts/desktop/overlay.h"
#include "hosts/desktop/scaling.h"
#include "hosts/desktop/sound_sdl.h"
#include "hosts/desktop/window.h"
#include "machine/platform.h"
#include "run/dumps.h"
#include "run/saved_game.h"
#include "run/session.h"
#include "settings/config.h"
#include "settings/settings_writer.h"

namespace {

// Joins the menu to the running window. The window's keys, pointer and pads come in through
// menuKey, menuPointer and menuPad, the Menu turns them into answers, and answered carries these
// out: a save, a load, the end of the game or a changed setting. Refusals and results go back into
// the menu as its note. All of it works on the one MenuRun, `the`, and on the shared options and
// config, which a change updates before the settings file is written. startMenu hands over the two
// callbacks; until then they are null and are not called.
constexpr int USAGE_ENTER = 0x28;
constexpr int USAGE_KEYPAD_ENTER = 0x58;

struct MenuRun {
    Menu menu;
    MenuPage lastPage = MenuPage::Main;
    bool redraw = false;
    void (*keysChanged)() = nullptr;
    void (*notice)(std::string line) = nullptr;
} the;

std::filesystem::path settingsPath() {
    return options.configFile.empty() ? defaultConfigPath()
                                      : std::filesystem::path(options.configFile);
}

std::filesystem::path slotPath(int slot) { return stateFilePath(slotFileName(slot)); }

// The index in the list is the slot's number, which save relies on when it looks up the slot just
// written.
std::vector<SlotInfo> slotsNow() {
    std::vector<SlotInfo> slots;
    for (int slot = 0; slot < SLOT_COUNT; ++slot) slots.push_back(readSlot(slot, slotPath(slot)));
    return slots;
}

// Mute, full screen and size are asked of the sound and the window rather than taken from options,
// because they can change outside the menu.
MenuSettings settingsNow() {
    MenuSettings s;
    s.keys = config.keys;
    s.pads = config.pad;
    s.volume = options.volume;
    s.mute = soundMuted();
    s.vgaAspect = options.aspect != "1:1";
    s.integer = options.integerScale;
    s.renderer = options.renderer.empty() ? "auto" : options.renderer;
    s.fullscreen = windowIsFullscreen();
    windowedSize(s.width, s.height);
    const int base = baseWindowHeight(s.vgaAspect);
    s.mostMultiple = largestWindowMultiple(s.vgaAspect);
    const int multiple = s.width / BASE_WINDOW_WIDTH;
    // Both sides have to fit the same multiple. With an unscaled size of 320 x 240, 960 x 720
    // gives 3, while 960 x 700 gives 0, a size of the player's own.
    s.multiple =
        multiple >= 1 && s.width == BASE_WINDOW_WIDTH * multiple && s.height == base * multiple
            ? multiple
            : 0;
    return s;
}

void screenRgb(std::vector<std::uint8_t>& rgb) {
    // The buffer must have its full size first, three bytes for each display byte, since
    // screenToRgb gets only a bare pointer.
    rgb.resize(DISPLAY_BYTES * 3);
    screenToRgb(rgb.data());
}

// The session refuses both in a match: one side alone would part the games.
bool networkPlay() {
    return options.netHost || !options.netJoin.empty() || options.online ||
           !options.netSpectate.empty();
}

// Each check before the write that fails leaves its reason in the menu's note and returns, so the
// slot stays as it was.
void save(int slot) {
    if (networkPlay()) {
        the.menu.setNote("No saving in network play");
        return;
    }
    if (!sessionGameGoing()) {
        the.menu.setNote("The game has ended: there is nothing to save");
        return;
    }
    const std::filesystem::path path = slotPath(slot);
    if (path.empty()) {
        the.menu.setNote("No place for saves: set XDG_STATE_HOME or HOME");
        return;
    }
    // The tag has to be read before sessionSaveGame writes to the same path; afterwards the
    // earlier save's tag could not be read from it.
    const std::optional<SaveTag> before = saveTag(path);
    if (!sessionSaveGame(path.string())) {
        the.menu.setNote("Cannot save into " + path.string());
        return;
    }
    std::vector<std::uint8_t> rgb;
    screenRgb(rgb);
    keepSlotPicture(path, before, rgb.data(), static_cast<std::int64_t>(std::time(nullptr)));
    std::vector<SlotInfo> slots = slotsNow();
    // Taken before the list is moved into the menu, as the move leaves `slots` without dependable
    // contents. The number comes from the slots just read back.
    const std::uint64_t frame = slots[static_cast<std::size_t>(slot)].frame;
    the.menu.setSlots(std::move(slots));
    the.menu.setNote("Saved into " + slotLabel(slot) + " at frame " + std::to_string(frame));
}

void load(int slot) {
    const std::filesystem::path path = slotPath(slot);
    const SlotInfo info = readSlot(slot, path);
    if (!info.present) {
        the.menu.setNote(slotLabel(slot) + " is empty");
        return;
    }
    if (networkPlay()) {
        the.menu.setNote("No loading in network play");
        return;
    }
    if (!sessionGameGoing()) {
        the.menu.setNote("The game has ended: it cannot be loaded into");
        return;
    }
    const std::string refusal = saveRefusal(path);
    std::string said;
    // A refusal found beforehand stops the load before it touches the game. With no refusal, the
    // second half runs the load, and a failure there gets the general wording.
    if (!refusal.empty() || !sessionLoadGame(path.string(), &said)) {
        the.menu.setNote("Cannot load " + slotLabel(slot) + ": " +
                         (refusal.empty() ? "not a game on these data files" : refusal));
        return;
    }
    forgetHeldInput();
    the.menu.close();
    // The menu is gone: the window's own notice says what came back.
    if (the.notice != nullptr) the.notice(slotLabel(slot) + ": " + said);
}

void keep(const std::vector<SettingChange>& writes) {
    std::string why;
    // A failed write does not undo the setting, which is already in use. The reason goes to the
    // platform's notes as well, because the menu may be closed when keepMuteSetting calls this.
    if (!writeSettingChanges(settingsPath(), writes, why)) {
        the.menu.setNote("In use now, not kept: " + why);
        platformWriteNote(("dovu: the setting is not kept: " + why).c_str());
    }
}

// The setting just changed, made now and written into the file.
void changed(const MenuAnswer& answer) {
    // A reference into the menu, so it shows the player's new choice until updateSettings at the
    // end replaces it with what the window made of it.
    const MenuSettings& s = the.menu.settings();
    std::vector<SettingChange> writes;
    switch (answer.setting) {
        case MenuSetting::Key:
        case MenuSetting::Pad: {
            config.keys = s.keys;
            config.pad = s.pads;
            useDeviceSettings(config.keys, config.pad);
            if (the.keysChanged != nullptr) the.keysChanged();
            const std::string table = "player" + std::to_string(answer.player + 1);
            if (answer.setting == MenuSetting::Pad) {
                writes.push_back({table, "pad", std::to_string(s.pads[answer.player])});
            } else {
                const KeyInfo* key = keyByUsage(s.keys[answer.player][answer.action]);
                writes.push_back({table, std::string(ACTION_NAMES[answer.action]),
                                  tomlString(key->script.empty() ? key->web : key->script)});
            }
            break;
        }
        case MenuSetting::Volume:
            options.volume = s.volume;
            setSoundVolume(s.volume);
            writes.push_back({"sound", "volume", std::to_string(s.volume)});
            break;
        case MenuSetting::Mute:
            options.mute = s.mute;
            setSoundMuted(s.mute);
            writes.push_back({"sound", "mute", s.mute ? "true" : "false"});
            break;
        case MenuSetting::WindowSize:
            resizeWindow(s.width, s.height);
            writes.push_back({"window", "width", std::to_string(s.width)});
            writes.push_back({"window", "height", std::to_string(s.height)});
            break;
        case MenuSetting::Fullscreen:
            // toggleFullscreen only flips the state, so it is called just when window and setting
            // differ.
            if (windowIsFullscreen() != s.fullscreen) toggleFullscreen();
            writes.push_back({"window", "fullscreen", s.fullscreen ? "true" : "false"});
            break;
        case MenuSetting::Renderer:
            // The option is set before the rebuild, which takes no arguments and so has to find
            // the new value there.
            options.renderer = s.renderer;
            options.rendererFromSettings = true;
            rebuildPresenter();
            writes.push_back({"window", "renderer", tomlString(s.renderer)});
            break;
        case MenuSetting::Aspect:
            options.aspect = s.vgaAspect ? "4:3" : "1:1";
            rebuildPresenter();
            writes.push_back({"window", "aspect", tomlString(options.aspect)});
            break;
        case MenuSetting::Integer:
            options.integerScale = s.integer;
            rebuildPresenter();
            writes.push_back({"window", "integer", s.integer ? "true" : "false"});
            break;
    }
    keep(writes);
    // What the window made of it (a size the screen cannot hold, say).
    MenuSettings now = settingsNow();
    now.keys = s.keys;
    now.pads = s.pads;
    the.menu.updateSettings(now);
}

void answered(const MenuAnswer& answer) {
    // Set even for an answer of None, since the cursor or page may have moved without one.
    the.redraw = true;
    switch (answer.kind) {
        case MenuAnswer::Kind::None: break;
        case MenuAnswer::Kind::Resume: break;
        case MenuAnswer::Kind::Save: save(answer.slot); break;
        case MenuAnswer::Kind::Load: load(answer.slot); break;
        // As Enter did to the question: the left button alone, for the
        // rules' own end, so a recording of it plays back to that end.
        case MenuAnswer::Kind::End: chooseEndGame(); break;
        case MenuAnswer::Kind::Changed: changed(answer); break;
    }
    // The slots as the disk has them each time a slot page opens.
    const MenuPage page = the.menu.page();
    // Only a change of page reads the disk here, not each step of the cursor; save refreshes the
    // list itself.
    if (page != the.lastPage && (page == MenuPage::Save || page == MenuPage::Load))
        the.menu.setSlots(slotsNow());
    the.lastPage = the.menu.isOpen() ? page : MenuPage::Main;
    // The pointer shows only over the menu, as the original never shows it.
    SDL_ShowCursor(the.menu.isOpen() ? SDL_ENABLE : SDL_DISABLE);
}

}  // namespace

void startMenu(void (*keysChanged)(), void (*notice)(std::string line)) {
    the.keysChanged = keysChanged;
    the.notice = notice;
}

bool menuOpen() { return the.menu.isOpen(); }

void openMenu() {
    // A second call while open must not put the player back on the main page.
    if (the.menu.isOpen()) return;
    const OverlayText text = overlayText(config.keys, config.pad, config.leftButtonEnds);
    the.menu.open(settingsNow(), text.card);
    answered({});
}

bool menuTakeRedraw() {
    const bool redraw = the.redraw;
    the.redraw = false;
    return redraw;
}

void menuKey(int usage, bool alt) {
    // Alt+Enter is taken out before the menu sees it, or it would also act there as a plain Enter.
    // The new state is read back from the window, and it is not written to the settings file.
    if (alt && (usage == USAGE_ENTER || usage == USAGE_KEYPAD_ENTER)) {
        toggleFullscreen();
        MenuSettings now = the.menu.settings();
        now.fullscreen = windowIsFullscreen();
        the.menu.updateSettings(now);
        the.redraw = true;
        return;
    }
    answered(the.menu.keyPressed(usage));
}

void menuPointer(int windowX, int windowY, int button) {
    int x = 0;
    int y = 0;
    if (!windowToMenu(windowX, windowY, x, y)) return;
    if (button == SDL_BUTTON_RIGHT) {
        answered(the.menu.input(MenuInput::Back));
        return;
    }
    // Remembered because pointer may move the cursor. A plain move that changes neither cursor nor
    // answer is dropped, which spares a redraw for each twitch of the mouse.
    const int cursor = the.menu.cursor();
    const MenuAnswer answer = the.menu.pointer(x, y, button == SDL_BUTTON_LEFT);
    if (button != 0 || cursor != the.menu.cursor() || answer.kind != MenuAnswer::Kind::None)
        answered(answer);
}

void menuPad(MenuPadButton button) {
    switch (button) {
        case MenuPadButton::Up: answered(the.menu.input(MenuInput::Up)); break;
        case MenuPadButton::Down: answered(the.menu.input(MenuInput::Down)); break;
        case MenuPadButton::Left: answered(the.menu.input(MenuInput::Left)); break;
        case MenuPadButton::Right: answered(the.menu.input(MenuInput::Right)); break;
        case MenuPadButton::A: answered(the.menu.input(MenuInput::Accept)); break;
        case MenuPadButton::B:
        case MenuPadButton::Y:
        case MenuPadButton::Start: answered(the.menu.input(MenuInput::Back)); break;
    }
}

void drawMenuOver(std::uint32_t* pixels, int width, int height, int pitch, int scale,
                  std::uint32_t ink) {
    if (the.menu.isOpen()) drawMenu(pixels, width, height, pitch, scale, the.menu.layout(), ink);
}

void keepMuteSetting() {
    if (soundMuted() == options.mute) return;  // no sound device: nothing changed
    options.mute = soundMuted();
    keep({{"sound", "mute", options.mute ? "true" : "false"}});
}

std::optional<SaveTag> slotTagNow(int slot) {
    const std::filesystem::path path = slotPath(slot);
    return path.empty() ? std::nullopt : saveTag(path);
}

// Has to run while the screen still shows the saved frame, since the picture is taken from the
// screen now and not from the save. `before` is what slotTagNow gave before that save.
void keepPictureOf(int slot, const std::optional<SaveTag>& before) {
    const std::filesystem::path path = slotPath(slot);
    if (path.empty()) return;
    std::vector<std::uint8_t> rgb;
    screenRgb(rgb);
    keepSlotPicture(path, before, rgb.data(), static_cast<std::int64_t>(std::time(nullptr)));
}
