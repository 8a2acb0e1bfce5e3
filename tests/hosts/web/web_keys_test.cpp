// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "hosts/web/web_keys.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

std::vector<int> bytes(const char* code, bool pressed) {
    std::uint8_t out[2] = {0, 0};
    const int count = webKeyBytes(code, pressed, out);
    return std::vector<int>(out, out + count);
}

struct Case {
    const char* code;
    std::vector<int> make;
    std::vector<int> release;
};

TEST(WebKeys, PlayersKeysBecomeTheirSet1Bytes) {
    const std::vector<Case> cases = {
        // Player 1: W S A D and P, no prefix.
        {"KeyW", {0x11}, {0x91}},
        {"KeyS", {0x1F}, {0x9F}},
        {"KeyA", {0x1E}, {0x9E}},
        {"KeyD", {0x20}, {0xA0}},
        {"KeyP", {0x19}, {0x99}},
        // Player 2: the grey arrows and Delete, after E0h both ways.
        {"ArrowUp", {0xE0, 0x48}, {0xE0, 0xC8}},
        {"ArrowDown", {0xE0, 0x50}, {0xE0, 0xD0}},
        {"ArrowLeft", {0xE0, 0x4B}, {0xE0, 0xCB}},
        {"ArrowRight", {0xE0, 0x4D}, {0xE0, 0xCD}},
        {"Delete", {0xE0, 0x53}, {0xE0, 0xD3}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(bytes(c.code, true), c.make) << c.code;
        EXPECT_EQ(bytes(c.code, false), c.release) << c.code;
    }
}

TEST(WebKeys, GreyBlockIsPrefixedAndKeypadIsNot) {
    for (const char* code : {"Home", "End", "Insert", "PageUp", "PageDown"}) {
        const std::vector<int> make = bytes(code, true);
        ASSERT_EQ(make.size(), 2U) << code;
        EXPECT_EQ(make[0], 0xE0) << code;
    }
    EXPECT_EQ(bytes("Home", true), (std::vector<int>{0xE0, 0x47}));
    EXPECT_EQ(bytes("PageDown", false), (std::vector<int>{0xE0, 0xD1}));
    // The keypad shares the codes of the grey keys, without the prefix.
    EXPECT_EQ(bytes("Numpad8", true), std::vector<int>{0x48});
    EXPECT_EQ(bytes("Numpad2", true), std::vector<int>{0x50});
    EXPECT_EQ(bytes("Numpad4", true), std::vector<int>{0x4B});
    EXPECT_EQ(bytes("Numpad6", false), std::vector<int>{0xCD});
    EXPECT_EQ(bytes("NumpadDecimal", true), std::vector<int>{0x53});
    EXPECT_EQ(bytes("Space", true), std::vector<int>{0x39});
    EXPECT_EQ(bytes("Escape", false), std::vector<int>{0x81});
}

TEST(WebKeys, KeysThePcDoesNotHaveSendNothing) {
    EXPECT_TRUE(bytes("", true).empty());
    EXPECT_TRUE(bytes("MediaPlayPause", true).empty());
    EXPECT_TRUE(bytes("Keyw", true).empty());  // codes are case-sensitive
    EXPECT_TRUE(bytes("PrintScreen", false).empty());
}

TEST(WebKeys, ScrollingAndFocusKeysStayWithTheGame) {
    for (const char* code : {"ArrowUp", "ArrowDown", "Space", "PageUp", "PageDown", "Home", "End",
                             "Tab", "Backspace", "KeyD", "Delete"})
        EXPECT_TRUE(webKeyKeptFromPage(code, false, false, false)) << code;
}

TEST(WebKeys, BrowserShortcutsStayWithTheBrowser) {
    EXPECT_FALSE(webKeyKeptFromPage("KeyR", true, false, false));
    EXPECT_FALSE(webKeyKeptFromPage("ArrowLeft", false, true, false));
    EXPECT_FALSE(webKeyKeptFromPage("KeyW", false, false, true));
    EXPECT_FALSE(webKeyKeptFromPage("F5", false, false, false));
    EXPECT_FALSE(webKeyKeptFromPage("F12", false, false, false));
    EXPECT_FALSE(webKeyKeptFromPage("MediaPlayPause", false, false, false));
}

}  // namespace
