// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

// The catalogue of keys: every key of a PC keyboard the hosts know, with
// each name it goes by. The desktop host's table (by SDL scancode, which is
// the USB HID usage), the page's table (by KeyboardEvent.code) and the input
// scripts' key names all take their column from here, so a key means the
// same bytes everywhere.
//
// Every name is a position on the keyboard, not the letter printed on it, so
// W A S D stay where the game expects them on every layout. The keypad sends
// no prefix: its 8 2 4 6 and Del give the same make codes as the grey arrows
// and grey Delete, which come after E0h.
#pragma once

#include <cstdint>
#include <string_view>

struct KeyInfo {
    std::string_view script;  // name in input scripts; "" for none
    int usage;                // USB HID usage = SDL_Scancode
    std::string_view web;     // KeyboardEvent.code; "" for none
    std::uint8_t make;        // set-1 make code; the break code is make | 80h
    bool extended;            // sent after E0h, make and break alike
};

constexpr std::uint8_t KEY_EXTENDED_PREFIX = 0xE0;
constexpr std::uint8_t KEY_BREAK_BIT = 0x80;

// Pause has no make code of its own and is not listed; Print Screen's whole
// sequence (a fake Shift round its code) is the desktop host's to send.
inline constexpr KeyInfo KEY_CATALOGUE[] = {
    {"a", 0x04, "KeyA", 0x1E, false},
    {"b", 0x05, "KeyB", 0x30, false},
    {"c", 0x06, "KeyC", 0x2E, false},
    {"d", 0x07, "KeyD", 0x20, false},
    {"e", 0x08, "KeyE", 0x12, false},
    {"f", 0x09, "KeyF", 0x21, false},
    {"g", 0x0A, "KeyG", 0x22, false},
    {"h", 0x0B, "KeyH", 0x23, false},
    {"i", 0x0C, "KeyI", 0x17, false},
    {"j", 0x0D, "KeyJ", 0x24, false},
    {"k", 0x0E, "KeyK", 0x25, false},
    {"l", 0x0F, "KeyL", 0x26, false},
    {"m", 0x10, "KeyM", 0x32, false},
    {"n", 0x11, "KeyN", 0x31, false},
    {"o", 0x12, "KeyO", 0x18, false},
    {"p", 0x13, "KeyP", 0x19, false},
    {"q", 0x14, "KeyQ", 0x10, false},
    {"r", 0x15, "KeyR", 0x13, false},
    {"s", 0x16, "KeyS", 0x1F, false},
    {"t", 0x17, "KeyT", 0x14, false},
    {"u", 0x18, "KeyU", 0x16, false},
    {"v", 0x19, "KeyV", 0x2F, false},
    {"w", 0x1A, "KeyW", 0x11, false},
    {"x", 0x1B, "KeyX", 0x2D, false},
    {"y", 0x1C, "KeyY", 0x15, false},
    {"z", 0x1D, "KeyZ", 0x2C, false},
    {"1", 0x1E, "Digit1", 0x02, false},
    {"2", 0x1F, "Digit2", 0x03, false},
    {"3", 0x20, "Digit3", 0x04, false},
    {"4", 0x21, "Digit4", 0x05, false},
    {"5", 0x22, "Digit5", 0x06, false},
    {"6", 0x23, "Digit6", 0x07, false},
    {"7", 0x24, "Digit7", 0x08, false},
    {"8", 0x25, "Digit8", 0x09, false},
    {"9", 0x26, "Digit9", 0x0A, false},
    {"0", 0x27, "Digit0", 0x0B, false},
    {"enter", 0x28, "Enter", 0x1C, false},
    {"esc", 0x29, "Escape", 0x01, false},
    {"backspace", 0x2A, "Backspace", 0x0E, false},
    {"tab", 0x2B, "Tab", 0x0F, false},
    {"space", 0x2C, "Space", 0x39, false},
    {"minus", 0x2D, "Minus", 0x0C, false},
    {"equals", 0x2E, "Equal", 0x0D, false},
    {"", 0x2F, "BracketLeft", 0x1A, false},
    {"", 0x30, "BracketRight", 0x1B, false},
    {"", 0x31, "Backslash", 0x2B, false},
    {"", 0x32, "", 0x2B, false},  // the ISO key beside Enter
    {"", 0x33, "Semicolon", 0x27, false},
    {"", 0x34, "Quote", 0x28, false},
    {"", 0x35, "Backquote", 0x29, false},
    {"", 0x36, "Comma", 0x33, false},
    {"", 0x37, "Period", 0x34, false},
    {"", 0x38, "Slash", 0x35, false},
    {"capslock", 0x39, "CapsLock", 0x3A, false},
    {"", 0x3A, "F1", 0x3B, false},
    {"", 0x3B, "F2", 0x3C, false},
    {"", 0x3C, "F3", 0x3D, false},
    {"", 0x3D, "F4", 0x3E, false},
    {"", 0x3E, "F5", 0x3F, false},
    {"", 0x3F, "F6", 0x40, false},
    {"", 0x40, "F7", 0x41, false},
    {"", 0x41, "F8", 0x42, false},
    {"", 0x42, "F9", 0x43, false},
    {"", 0x43, "F10", 0x44, false},
    {"", 0x44, "F11", 0x57, false},
    {"", 0x45, "F12", 0x58, false},
    {"", 0x46, "", 0x37, true},  // Print Screen (its whole sequence is the desktop host's)
    {"", 0x47, "ScrollLock", 0x46, false},
    {"insert", 0x49, "Insert", 0x52, true},
    {"home", 0x4A, "Home", 0x47, true},
    {"", 0x4B, "PageUp", 0x49, true},
    {"del", 0x4C, "Delete", 0x53, true},
    {"end", 0x4D, "End", 0x4F, true},
    {"", 0x4E, "PageDown", 0x51, true},
    {"right", 0x4F, "ArrowRight", 0x4D, true},
    {"left", 0x50, "ArrowLeft", 0x4B, true},
    {"down", 0x51, "ArrowDown", 0x50, true},
    {"up", 0x52, "ArrowUp", 0x48, true},
    {"", 0x53, "NumLock", 0x45, false},
    {"", 0x54, "NumpadDivide", 0x35, true},
    {"", 0x55, "NumpadMultiply", 0x37, false},
    {"", 0x56, "NumpadSubtract", 0x4A, false},
    {"", 0x57, "NumpadAdd", 0x4E, false},
    {"", 0x58, "NumpadEnter", 0x1C, true},
    {"kp1", 0x59, "Numpad1", 0x4F, false},
    {"kp2", 0x5A, "Numpad2", 0x50, false},
    {"kp3", 0x5B, "Numpad3", 0x51, false},
    {"kp4", 0x5C, "Numpad4", 0x4B, false},
    {"kp5", 0x5D, "Numpad5", 0x4C, false},
    {"kp6", 0x5E, "Numpad6", 0x4D, false},
    {"kp7", 0x5F, "Numpad7", 0x47, false},
    {"kp8", 0x60, "Numpad8", 0x48, false},
    {"kp9", 0x61, "Numpad9", 0x49, false},
    {"kp0", 0x62, "Numpad0", 0x52, false},
    {"kpdel", 0x63, "NumpadDecimal", 0x53, false},
    {"", 0x64, "IntlBackslash", 0x56, false},
    {"", 0x65, "ContextMenu", 0x5D, true},
    {"", 0x66, "", 0x5E, true},   // Power
    {"", 0x67, "", 0x59, false},  // keypad =
    {"", 0x68, "", 0x64, false},  // F13
    {"", 0x69, "", 0x65, false},  // F14
    {"", 0x6A, "", 0x66, false},  // F15
    {"", 0x6B, "", 0x67, false},  // F16
    {"", 0x6C, "", 0x68, false},  // F17
    {"", 0x6D, "", 0x69, false},  // F18
    {"", 0x6E, "", 0x6A, false},  // F19
    {"", 0x6F, "", 0x6B, false},  // F20
    {"", 0x70, "", 0x6C, false},  // F21
    {"", 0x71, "", 0x6D, false},  // F22
    {"", 0x72, "", 0x6E, false},  // F23
    {"", 0x73, "", 0x76, false},  // F24
    {"", 0x85, "", 0x7E, false},  // keypad , (Brazilian)
    {"", 0x87, "IntlRo", 0x73, false},
    {"", 0x88, "", 0x70, false},  // Katakana/Hiragana
    {"", 0x89, "IntlYen", 0x7D, false},
    {"", 0x8A, "", 0x79, false},  // Henkan
    {"", 0x8B, "NonConvert", 0x7B, false},
    {"lctrl", 0xE0, "ControlLeft", 0x1D, false},
    {"lshift", 0xE1, "ShiftLeft", 0x2A, false},
    {"lalt", 0xE2, "AltLeft", 0x38, false},
    {"", 0xE3, "MetaLeft", 0x5B, true},
    {"", 0xE4, "ControlRight", 0x1D, true},
    {"rshift", 0xE5, "ShiftRight", 0x36, false},
    {"", 0xE6, "AltRight", 0x38, true},
    {"", 0xE7, "MetaRight", 0x5C, true},
};

// The entry a script name, a usage or a page code names; nullptr for none.
constexpr const KeyInfo* keyByScriptName(std::string_view name) {
    for (const KeyInfo& key : KEY_CATALOGUE) {
        if (!key.script.empty() && key.script == name) return &key;
    }
    return nullptr;
}

constexpr const KeyInfo* keyByUsage(int usage) {
    for (const KeyInfo& key : KEY_CATALOGUE) {
        if (key.usage == usage) return &key;
    }
    return nullptr;
}

constexpr const KeyInfo* keyByWebCode(std::string_view code) {
    for (const KeyInfo& key : KEY_CATALOGUE) {
        if (!key.web.empty() && key.web == code) return &key;
    }
    return nullptr;
}

// What a key the desktop window keeps for itself does there.
enum class WindowKeyJob {
    Help,        // the help card, on and off
    QuickSave,   // the game as it stands, saved
    QuickLoad,   // that save, loaded
    Fullscreen,  // fullscreen, on and off (Alt+Enter too)
    Screenshot,  // the picture, into two PNG files
    Mute,        // sound off, and on again
    AskToEnd,    // the question whether to end, asked or taken back
    Pause,       // the frame loop held, and let go
    EndChosen,   // Enter while the window asks whether to end: yes
    NetLine,     // the network line of a match, on and off
};

struct WindowKey {
    int usage;              // USB HID usage = SDL_Scancode
    std::string_view name;  // as the settings file and the help name it
    WindowKeyJob job;
};

// The keys the desktop window keeps: the game never sees them, nor their
// repeats and releases, and the settings refuse them as a player's key. The
// game's rules read none of them. Enter is the window's only with Alt held
// or while the window asks whether to end, so it is no player's loss.
inline constexpr WindowKey WINDOW_KEYS[] = {
    {0x3A, "F1", WindowKeyJob::Help},        {0x3E, "F5", WindowKeyJob::QuickSave},
    {0x42, "F9", WindowKeyJob::QuickLoad},   {0x44, "F11", WindowKeyJob::Fullscreen},
    {0x45, "F12", WindowKeyJob::Screenshot}, {0x10, "M", WindowKeyJob::Mute},
    {0x29, "Esc", WindowKeyJob::AskToEnd},   {0x48, "Pause", WindowKeyJob::Pause},
    {0x3C, "F3", WindowKeyJob::NetLine},
};

constexpr const WindowKey* windowKeyByUsage(int usage) {
    for (const WindowKey& key : WINDOW_KEYS) {
        if (key.usage == usage) return &key;
    }
    return nullptr;
}
