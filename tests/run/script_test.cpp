// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "run/script.h"

#include <gtest/gtest.h>

namespace {

// A refused script is reported by EXPECT_TRUE, which doesn't stop the test, so this still returns
// whatever events were read; callers assert the size before they index.
std::vector<ScriptEvent> parse(std::string_view text) {
    std::vector<ScriptEvent> events;
    ScriptError error;
    EXPECT_TRUE(parseScript(text, events, error)) << error.line << ": " << error.message;
    return events;
}

}  // namespace

TEST(ScriptTest, KeysBecomeTheBytesAKeyboardSends) {
    const auto events = parse(
        "# a comment\n"
        "\n"
        "1 press p\n"
        "1 release P   # case does not matter\n"
        "3 press up\n"
        "3 release up\n"
        "4 press kp8\n"
        "4 press del\n"
        "5 press 0x2c\n"
        "6 byte 0xE1\n"
        "7 mouse 3\n");
    // Nine event lines give twelve events. A release is the press code with bit 7 set, so p's 0x19
    // becomes 0x99. Up and del send 0xE0 first, as an event of its own on the same frame; kp8
    // sends up's 0x48 without that prefix.
    const std::vector<std::pair<std::int64_t, std::uint16_t>> bytes = {
        {1, 0x19}, {1, 0x99}, {3, 0xE0}, {3, 0x48}, {3, 0xE0}, {3, 0xC8},
        {4, 0x48}, {4, 0xE0}, {4, 0x53}, {5, 0x2C}, {6, 0xE1}, {7, 3}};
    ASSERT_EQ(events.size(), bytes.size());
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        EXPECT_EQ(events[i].frame, bytes[i].first) << i;
        EXPECT_EQ(events[i].value, bytes[i].second) << i;
        // Only the last event comes from a mouse line; its 3 is told from a key byte by this flag
        // alone.
        EXPECT_EQ(events[i].mouse, i == bytes.size() - 1) << i;
    }
}

TEST(ScriptTest, ErrorsNameTheLine) {
    const std::pair<const char*, int> cases[] = {
        {"1 press p\n0 press p\n", 2},
        {"2 press p\n1 press p\n", 2},
        {"x press p\n", 1},
        {"1 jump p\n", 1},
        {"1 press nokey\n", 1},
        {"1 byte 0x100\n", 1},
        {"1 mouse -1\n", 1},
        {"1 press\n", 1},
        {"1 press p extra\n", 1},
        {"\n\n1 press 0x80\n", 3},
        {"4294967297 press p\n4294967296 press p\n", 2},
        {"18446744073709551616 press p\n", 1},  // 2^64: past any frame
    };
    for (const auto& [text, line] : cases) {
        std::vector<ScriptEvent> events;
        ScriptError error;
        EXPECT_FALSE(parseScript(text, events, error)) << text;
        EXPECT_EQ(error.line, line) << text;
        EXPECT_FALSE(error.message.empty());
    }
}

TEST(ScriptTest, FormattedEventsParseBackToThemselves) {
    // The frames must not decrease here, or parse would refuse the joined text. The two events on
    // frame 123456 show that a shared frame keeps its order and its mouse flags, and UINT64_MAX is
    // the largest frame a script can hold.
    const std::vector<ScriptEvent> events = {
        {1, false, 0x19},      {1, false, 0xE0},  {9, true, 1},
        {123456, false, 0xFF}, {123456, true, 0}, {std::uint64_t{1} << 32, false, 0x19},
        {UINT64_MAX, true, 1}};
    std::string text;
    for (const ScriptEvent& event : events) text += formatEvent(event) + "\n";
    const auto back = parse(text);
    ASSERT_EQ(back.size(), events.size());
    for (std::size_t i = 0; i < events.size(); ++i) {
        EXPECT_EQ(back[i].frame, events[i].frame);
        EXPECT_EQ(back[i].mouse, events[i].mouse);
        EXPECT_EQ(back[i].value, events[i].value);
    }
}

// Frames are the run's count, not the game's 32-bit counter: past 2^31 and
// 2^32 they stay in order, and a message names them whole.
TEST(ScriptTest, FramesPastThe32BitCounterKeepTheirOrder) {
    // The frames step across 2^31 and 2^32. Held in a signed 32-bit number, 2147483648 would turn
    // negative and seem to come before 2147483647; the last frame, 2^32 + 1, is written in hex.
    const auto events = parse(
        "2147483647 press p\n"
        "2147483648 release p\n"
        "4294967295 press d\n"
        "4294967296 release d\n"
        "0x100000001 mouse 1\n");
    const std::vector<std::uint64_t> frames = {2147483647, 2147483648, 4294967295, 4294967296,
                                               4294967297};
    ASSERT_EQ(events.size(), frames.size());
    for (std::size_t i = 0; i < frames.size(); ++i) EXPECT_EQ(events[i].frame, frames[i]) << i;
    std::vector<ScriptEvent> refused;
    ScriptError error;
    // Cut to 32 bits, 4294967297 would be 1, the same as the next line's frame, and since equal
    // frames are allowed the decrease would go unseen.
    ASSERT_FALSE(parseScript("4294967297 press p\n1 release p\n", refused, error));
    EXPECT_EQ(error.message, "frame 1 comes after frame 4294967297; frames never decrease");
}

// Numbers are digits only; a sign, even on zero, is no number.
TEST(ScriptTest, SignedNumbersAreRefused) {
    // A range check alone would miss -0, whose value is 0, and the C library's number readers
    // accept a sign, so it is tried both before the digits and after 0x.
    for (const char* text : {"1 byte 0x-0\n", "1 byte -0\n", "1 byte +1\n", "1 mouse 0x+1\n",
                             "-0 press p\n", "+1 press p\n", "1 press 0x-1\n"}) {
        std::vector<ScriptEvent> events;
        ScriptError error;
        EXPECT_FALSE(parseScript(text, events, error)) << text;
        EXPECT_EQ(error.line, 1) << text;
    }
}

// A byte-order mark at the start is passed over; LF, CR LF and a lone CR
// all end a line, and errors count lines the same way.
TEST(ScriptTest, ByteOrderMarkAndEveryLineEndAreRead) {
    const std::string lf = "1 press p\n2 release p\n3 mouse 1\n";
    const auto expected = parse(lf);
    ASSERT_EQ(expected.size(), 3U);
    // The mark is a literal of its own because a hex escape takes in every hex digit after it,
    // here the 1 of the first line. The last text mixes the line ends and stops without one.
    for (const char* text :
         {"\xEF\xBB\xBF"
          "1 press p\n2 release p\n3 mouse 1\n",
          "1 press p\r\n2 release p\r\n3 mouse 1\r\n", "1 press p\r2 release p\r3 mouse 1\r",
          "1 press p\r\n2 release p\r3 mouse 1"}) {
        const auto events = parse(text);
        ASSERT_EQ(events.size(), expected.size()) << text;
        for (std::size_t i = 0; i < events.size(); ++i) {
            EXPECT_EQ(events[i].frame, expected[i].frame) << text;
            EXPECT_EQ(events[i].value, expected[i].value) << text;
        }
    }
    std::vector<ScriptEvent> events;
    ScriptError error;
    EXPECT_FALSE(parseScript("1 press p\r\r1 jump p\r", events, error));
    EXPECT_EQ(error.line, 3);
    // A mark anywhere else is text, and refused as such.
    EXPECT_FALSE(
        parseScript("1 press p\n\xEF\xBB\xBF"
                    "2 press p\n",
                    events, error));
    EXPECT_EQ(error.line, 2);
}

// A bad token is quoted short and escaped: no control byte, no long run of
// the script, reaches the terminal.
TEST(ScriptTest, MessagesQuoteAShortEscapedExcerpt) {
    // The length 12 keeps the text whole past its NUL byte, where a plain C string would end. Of
    // the 300 k's, 24 are quoted, then three dots.
    const std::pair<std::string, std::string> cases[] = {
        {"1 press \x1b[2Jgone\n", "unknown key '\\x1B[2Jgone'"},
        {std::string("1 press a\0b\n", 12), "unknown key 'a\\x00b'"},
        {"1 press " + std::string(300, 'k') + "\n",
         "unknown key '" + std::string(24, 'k') + "...'"},
        {"\x07\x07 press p\n", "found '\\x07\\x07'"},
        {"1 byte 0x\xff\xfe\n", "found '0x\\xFF\\xFE'"},
        {"1 \x9bjump p\n", "unknown event '\\x9Bjump'"},
    };
    for (const auto& [text, quoted] : cases) {
        std::vector<ScriptEvent> events;
        ScriptError error;
        ASSERT_FALSE(parseScript(text, events, error)) << quoted;
        EXPECT_NE(error.message.find(quoted), std::string::npos) << error.message;
        // The whole message is checked, not just the quoted part: 0x07 and 0x1B would fail the
        // lower bound, 0x9B and 0xFF the upper one.
        for (char c : error.message)
            EXPECT_TRUE(static_cast<unsigned char>(c) >= 0x20 &&
                        static_cast<unsigned char>(c) < 0x7F)
                << error.message;
    }
}
