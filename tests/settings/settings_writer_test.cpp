// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later
#include "settings/settings_writer.h"

#include <gtest/gtest.h>

#include "settings/config.h"
#include "support/fixtures.h"

namespace fs = std::filesystem;
using namespace fixtures;

namespace {

// Every other line of the player's file stays as it was, byte for byte.
TEST(SettingsWriter, ChangesOneLineAndKeepsTheRestOfTheFile) {
    // The value in a change is TOML source and goes in as written, so a string brings its own
    // quotes ("\"l\"") while a number or boolean stands bare (960, true). In the last case the old
    // value is a"#b: neither its escaped quote nor the hash inside it ends the value, and the
    // comment kept is the one from the second hash on.
    const struct {
        const char* name;
        const char* before;
        SettingChange change;
        const char* after;
    } cases[] = {
        {"in place, the comment after it kept",
         "# my keys\n[player1]\nup = \"i\"\nright = \"d\"   # the old one\n\n[window]\n",
         {"player1", "right", "\"l\""},
         "# my keys\n[player1]\nup = \"i\"\nright = \"l\"   # the old one\n\n[window]\n"},
        {"a quoted key, other spacing",
         "[player1]\n  \"right\"=\"d\"\n",
         {"player1", "right", "\"l\""},
         "[player1]\n  \"right\"=\"l\"\n"},
        {"the same key in another table is not it",
         "[player2]\nright = \"right\"\n[player1]\nright = \"d\"\n",
         {"player1", "right", "\"l\""},
         "[player2]\nright = \"right\"\n[player1]\nright = \"l\"\n"},
        {"after its commented default",
         "[window]\n# Size in pixels.\n# width = 0\n# height = 0\nfullscreen = false\n",
         {"window", "width", "960"},
         "[window]\n# Size in pixels.\n# width = 0\nwidth = 960\n# height = 0\nfullscreen = "
         "false\n"},
        {"after the table's last entry, before the next table's comments",
         "[player1]\nup = \"i\"\n\n# player two\n[player2]\nup = \"up\"\n",
         {"player1", "pad", "0"},
         "[player1]\nup = \"i\"\npad = 0\n\n# player two\n[player2]\nup = \"up\"\n"},
        {"a table not there goes at the end",
         "[player1]\nup = \"i\"",
         {"sound", "volume", "40"},
         "[player1]\nup = \"i\"\n\n[sound]\nvolume = 40\n"},
        {"Windows line ends stay",
         "# mine\r\n[sound]\r\nmute = false\r\n",
         {"sound", "mute", "true"},
         "# mine\r\n[sound]\r\nmute = true\r\n"},
        {"a string with a quote in it",
         "[player1]\nright = \"a\\\"#b\" # c\n",
         {"player1", "right", "\"l\""},
         "[player1]\nright = \"l\" # c\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string text = c.before;
        // The edit is made in place on a copy, and the whole text is compared, so a changed line
        // end, space or comment elsewhere fails the case too.
        ASSERT_TRUE(applySettingChange(text, c.change));
        EXPECT_EQ(text, c.after);
    }
}

// Forms the line editor cannot change as the reader would read them are
// refused, and the text stays as it was.
TEST(SettingsWriter, RefusesWhatItCannotEditLineByLine) {
    // In order: a dotted key, an inline table, a multi-line string and an array. Each gives
    // player1 a right, so adding a second entry for it would not be a harmless way out.
    const char* const texts[] = {
        "player1.right = \"d\"\n",
        "player1 = { right = \"d\" }\n",
        "[player1]\nright = \"\"\"d\"\"\"\n",
        "[player1]\nright = [\"d\"]\n",
    };
    for (const char* before : texts) {
        SCOPED_TRACE(before);
        std::string text = before;
        EXPECT_FALSE(applySettingChange(text, {"player1", "right", "\"l\""}));
        // A false return has to mean that nothing was touched; an edit begun and then given up
        // would show here.
        EXPECT_EQ(text, before);
    }
}

TEST(SettingsWriter, WritesTheFileThroughALinkAndStartsFromTheDefaults) {
    const fs::path dir = freshDirectory("settings-writer");
    std::string why;

    // No file yet: the commented defaults, with the change, read back whole.
    const fs::path fresh = dir / "new" / "dovu.toml";
    // The directory "new" is not made beforehand, so the writer has to create it as well as the
    // file. Both changes go in with one call.
    ASSERT_TRUE(writeSettingChanges(
        fresh, {{"player1", "right", tomlString("l")}, {"sound", "volume", "30"}}, why))
        << why;
    const ConfigRead read = parseConfig(readText(fresh), "dovu.toml");
    EXPECT_TRUE(read.problems.empty()) << read.problems.front();
    EXPECT_EQ(read.config.keys[0][ACTION_RIGHT], 0x0F);
    EXPECT_EQ(read.config.volume, 30);
    // The same two changes applied in memory to the default text give the exact bytes expected:
    // right is a live entry and is edited in place, while volume is commented out there and gets a
    // line of its own.
    std::string expected = defaultConfigText();
    ASSERT_TRUE(applySettingChange(expected, {"player1", "right", "\"l\""}));
    ASSERT_TRUE(applySettingChange(expected, {"sound", "volume", "30"}));
    EXPECT_EQ(readText(fresh), expected);

    // A linked file is changed where it lives; the link stays a link.
    const fs::path real = dir / "dotfiles.toml";
    const std::string mine = "# mine\n[sound]\nmute = false\n";
    writeFile(real, std::vector<std::uint8_t>(mine.begin(), mine.end()));
    const fs::path link = dir / "dovu.toml";
    fs::create_symlink(real, link);
    ASSERT_TRUE(writeSettingChanges(link, {{"sound", "mute", "true"}}, why)) << why;
    // Both checks are needed: replacing the link itself with a new file would leave the old text
    // in the real one.
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(readText(real), "# mine\n[sound]\nmute = true\n");

    // A file that is not TOML is named and left alone.
    const fs::path broken = dir / "broken.toml";
    const std::string bad = "[player1]\nup = \"i\n";
    writeFile(broken, std::vector<std::uint8_t>(bad.begin(), bad.end()));
    EXPECT_FALSE(writeSettingChanges(broken, {{"sound", "mute", "true"}}, why));
    EXPECT_NE(why.find(broken.string() + ":2"), std::string::npos) << why;
    EXPECT_EQ(readText(broken), bad);
    // Reached only if no ASSERT above has failed, since those return from the test; the files then
    // stay on disk.
    fs::remove_all(dir);
}

}  // namespace
