// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later
// The window's menu (menu.h) in the running window: what opens it, what its
// answers do (saves into the slots, loads, the end, each setting made at
// once and written into the settings file), and the slots' pictures kept
// beside the saves made by F5 and by closing the window.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "hosts/desktop/save_slots.h"

// `keysChanged` is called once the players' keys or pads changed, for the
// help card and the join line to name the new ones; `notice` shows a line
// in the window once the menu has closed (after a load).
void startMenu(void (*keysChanged)(), void (*notice)(std::string line));

bool menuOpen();
// Esc, or a pad's Y: the menu over the game, which stands still meanwhile.
void openMenu();
// True once after anything the menu shows has changed.
bool menuTakeRedraw();

// What the window's devices give the menu while it is open: a key that
// went down (not a repeat), the pointer in window points (`button` 0 for a
// move, else the SDL button let go), a pad's buttons just pressed.
void menuKey(int usage, bool alt);
void menuPointer(int windowX, int windowY, int button);
enum class MenuPadButton { Up, Down, Left, Right, A, B, Y, Start };
void menuPad(MenuPadButton button);

// Draws the menu over the picture, as the overlay's draw (presenter.h).
void drawMenuOver(std::uint32_t* pixels, int width, int height, int pitch, int scale,
                  std::uint32_t ink);

// M turned the sound off or on: kept in the settings file, as the menu's
// Sound is, so the next start sounds the same.
void keepMuteSetting();

// Around a save written by something other than the menu (F5, the end):
// the tag before, and after it the picture of the screen beside it.
std::optional<SaveTag> slotTagNow(int slot);
void keepPictureOf(int slot, const std::optional<SaveTag>& before);
