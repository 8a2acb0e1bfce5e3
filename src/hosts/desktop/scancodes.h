// Key positions to the bytes a PC keyboard sends (scan code set 1).
//
// Keys are named by their USB HID keyboard usage, which is what SDL's
// scancodes are: a position on the keyboard, not the letter printed on it,
// so W A S D stay where the game expects them on every layout.
#pragma once

#include <array>
#include <cstdint>

// One key of a PC keyboard: its make code, and whether the keyboard sends
// E0h before the make and before the break (the grey keys that the original
// 83-key keyboard did not have). make 0: no such key on a PC keyboard.
struct Set1Key {
    std::uint8_t make;
    bool extended;
};

constexpr int HID_USAGE_COUNT = 0xE8;  // up to and including Right GUI

// Indexed by HID usage (= SDL_Scancode). The keypad sends no prefix, so its
// 8 2 4 6 and Del give the same make codes as the grey arrows and grey
// Delete, which do.
inline constexpr std::array<Set1Key, HID_USAGE_COUNT> SET1_KEYS = [] {
    std::array<Set1Key, HID_USAGE_COUNT> t{};
    auto plain = [&t](int usage, int make) { t[usage] = {static_cast<std::uint8_t>(make), false}; };
    auto grey = [&t](int usage, int make) { t[usage] = {static_cast<std::uint8_t>(make), true}; };
    // Letters A..Z (04h..1Dh).
    constexpr std::uint8_t letters[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17,
                                          0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13,
                                          0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
    for (int i = 0; i < 26; ++i) plain(0x04 + i, letters[i]);
    // Digits 1..9, 0 (1Eh..27h) are make codes 02h..0Bh.
    for (int i = 0; i < 10; ++i) plain(0x1E + i, 0x02 + i);
    plain(0x28, 0x1C);  // Enter
    plain(0x29, 0x01);  // Esc
    plain(0x2A, 0x0E);  // Backspace
    plain(0x2B, 0x0F);  // Tab
    plain(0x2C, 0x39);  // Space
    plain(0x2D, 0x0C);  // - _
    plain(0x2E, 0x0D);  // = +
    plain(0x2F, 0x1A);  // [ {
    plain(0x30, 0x1B);  // ] }
    plain(0x31, 0x2B);  // backslash
    plain(0x32, 0x2B);  // the ISO key beside Enter sits where backslash is
    plain(0x33, 0x27);  // ; :
    plain(0x34, 0x28);  // ' "
    plain(0x35, 0x29);  // ` ~
    plain(0x36, 0x33);  // , <
    plain(0x37, 0x34);  // . >
    plain(0x38, 0x35);  // / ?
    plain(0x39, 0x3A);  // Caps Lock
    for (int i = 0; i < 10; ++i) plain(0x3A + i, 0x3B + i);  // F1..F10
    plain(0x44, 0x57);                                       // F11
    plain(0x45, 0x58);                                       // F12
    grey(0x46, 0x37);   // Print Screen; its full sequence is in set1Bytes
    plain(0x47, 0x46);  // Scroll Lock
    // Pause (48h) has no make code of its own; its sequence is in set1Bytes.
    grey(0x49, 0x52);   // Insert
    grey(0x4A, 0x47);   // Home
    grey(0x4B, 0x49);   // Page Up
    grey(0x4C, 0x53);   // Delete
    grey(0x4D, 0x4F);   // End
    grey(0x4E, 0x51);   // Page Down
    grey(0x4F, 0x4D);   // Right
    grey(0x50, 0x4B);   // Left
    grey(0x51, 0x50);   // Down
    grey(0x52, 0x48);   // Up
    plain(0x53, 0x45);  // Num Lock
    grey(0x54, 0x35);   // keypad /
    plain(0x55, 0x37);  // keypad *
    plain(0x56, 0x4A);  // keypad -
    plain(0x57, 0x4E);  // keypad +
    grey(0x58, 0x1C);   // keypad Enter
    // Keypad 1..9, 0 and Del, as with Num Lock off: the cursor block's codes.
    constexpr std::uint8_t keypad[11] = {0x4F, 0x50, 0x51, 0x4B, 0x4C, 0x4D,
                                         0x47, 0x48, 0x49, 0x52, 0x53};
    for (int i = 0; i < 11; ++i) plain(0x59 + i, keypad[i]);
    plain(0x64, 0x56);  // the ISO key beside left Shift
    grey(0x65, 0x5D);   // Menu
    grey(0x66, 0x5E);   // Power
    plain(0x67, 0x59);  // keypad =
    constexpr std::uint8_t f13to24[12] = {0x64, 0x65, 0x66, 0x67, 0x68, 0x69,
                                          0x6A, 0x6B, 0x6C, 0x6D, 0x6E, 0x76};
    for (int i = 0; i < 12; ++i) plain(0x68 + i, f13to24[i]);
    plain(0x85, 0x7E);  // keypad , (Brazilian)
    plain(0x87, 0x73);  // Ro
    plain(0x88, 0x70);  // Katakana/Hiragana
    plain(0x89, 0x7D);  // Yen
    plain(0x8A, 0x79);  // Henkan
    plain(0x8B, 0x7B);  // Muhenkan
    plain(0xE0, 0x1D);  // left Ctrl
    plain(0xE1, 0x2A);  // left Shift
    plain(0xE2, 0x38);  // left Alt
    grey(0xE3, 0x5B);   // left Windows
    grey(0xE4, 0x1D);   // right Ctrl
    plain(0xE5, 0x36);  // right Shift
    grey(0xE6, 0x38);   // right Alt (AltGr)
    grey(0xE7, 0x5C);   // right Windows
    return t;
}();

constexpr Set1Key set1Key(int usage) {
    return usage >= 0 && usage < HID_USAGE_COUNT ? SET1_KEYS[usage] : Set1Key{0, false};
}

constexpr int HID_USAGE_PRINT_SCREEN = 0x46;
constexpr int HID_USAGE_PAUSE = 0x48;

// The longest sequence one key event sends (Pause, six bytes).
constexpr int MAX_KEY_BYTES = 6;

// The bytes the keyboard sends when the key goes down (press, and again for
// each auto-repeat) or comes up: the make code, or make | 80h, after E0h for
// a grey key. Print Screen and Pause send what a PC keyboard sends for them:
// Print Screen wraps its code in a fake Shift (E0 2A E0 37, released as
// E0 B7 E0 AA); Pause sends E1 1D 45 E1 9D C5 on the press and nothing on the
// release. Returns the number of bytes in `out`; 0 for a key a PC keyboard
// does not have.
int set1Bytes(int usage, bool press, std::array<std::uint8_t, MAX_KEY_BYTES>& out);
