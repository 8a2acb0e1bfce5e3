#include "run/script.h"

#include <gtest/gtest.h>

namespace {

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
    const std::vector<std::pair<std::int64_t, std::uint16_t>> bytes = {
        {1, 0x19}, {1, 0x99}, {3, 0xE0}, {3, 0x48}, {3, 0xE0}, {3, 0xC8},
        {4, 0x48}, {4, 0xE0}, {4, 0x53}, {5, 0x2C}, {6, 0xE1}, {7, 3}};
    ASSERT_EQ(events.size(), bytes.size());
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        EXPECT_EQ(events[i].frame, bytes[i].first) << i;
        EXPECT_EQ(events[i].value, bytes[i].second) << i;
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
    const std::vector<ScriptEvent> events = {
        {1, false, 0x19}, {1, false, 0xE0}, {9, true, 1}, {123456, false, 0xFF}, {123456, true, 0}};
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
