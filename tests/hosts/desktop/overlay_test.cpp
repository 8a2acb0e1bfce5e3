// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "hosts/desktop/overlay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <utility>
#include <vector>

#include "hosts/desktop/pads.h"

namespace {

constexpr int W = 320;
constexpr int H = 200;
constexpr std::uint32_t GROUND = 0xFF406080U;

int inkCount(const std::vector<std::uint32_t>& pixels) {
    return static_cast<int>(std::count(pixels.begin(), pixels.end(), OVERLAY_INK));
}

TEST(JoinLineFade, StaysUntilSomeoneJoinsThenFades) {
    const struct {
        const char* name;
        int framesAlone;  // nobody in
        bool p1;
        bool p2;
        int framesAfter;
        int alpha;
    } cases[] = {
        {"nobody, however long", 5000, false, false, 0, OVERLAY_OPAQUE},
        {"one joined, walking a while", 0, true, false, 100, OVERLAY_OPAQUE},
        {"one joined, walking long", 0, true, false,
         JoinLineFade::WALK_FRAMES + JoinLineFade::FADE_FRAMES, 0},
        {"both joined, half faded", 0, true, true, JoinLineFade::FADE_FRAMES / 2,
         OVERLAY_OPAQUE / 2},
        {"both joined, gone", 0, true, true, JoinLineFade::FADE_FRAMES, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        JoinLineFade fade;
        for (int i = 0; i < c.framesAlone; ++i) fade.frameShown(false, false);
        for (int i = 0; i < c.framesAfter; ++i) fade.frameShown(c.p1, c.p2);
        EXPECT_EQ(fade.alpha(), c.alpha);
        EXPECT_EQ(fade.player1Waiting(), !c.p1);
    }
}

TEST(OverlayText, NamesOnlyThePlayersStillWaitingAndTheirOwnKeys) {
    const OverlayText game = overlayText(GAME_KEYS);
    EXPECT_EQ(game.joinLines[3], "P: player 1 joins / Del: player 2 joins / F1: help");
    EXPECT_EQ(game.joinLines[2], "Del: player 2 joins / F1: help");
    EXPECT_EQ(game.joinLines[0], "");

    // A network match: this keyboard joins only its own player, with either
    // start key.
    for (const int local : {1, 2}) {
        OverlayText net = overlayText(GAME_KEYS);
        useNetworkJoinLines(net, GAME_KEYS, local);
        const std::string mine =
            "P or Del: you join as player " + std::to_string(local) + " / F1: help";
        EXPECT_EQ(net.joinLines[3], mine);
        EXPECT_EQ(net.joinLines[local], mine);
        EXPECT_EQ(net.joinLines[3 - local],
                  "player " + std::to_string(3 - local) + " joins on the other side / F1: help");
        EXPECT_EQ(net.joinLines[0], "");
    }
    EXPECT_EQ(game.card[2], "Player 1: W A S D walk, P joins");
    EXPECT_EQ(game.card[3], "Player 2: arrow keys walk, Del joins");

    auto keys = GAME_KEYS;
    keys[0] = {0x0C, 0x0E, 0x0D, 0x0F, 0x2C};  // I K J L, Space
    keys[1][ACTION_START] = 0x30;              // ]
    const OverlayText mine = overlayText(keys);
    EXPECT_EQ(mine.joinLines[3], "Space: player 1 joins / BracketRight: player 2 joins / F1: help");
    EXPECT_EQ(mine.card[2], "Player 1: I J K L walk, Space joins");
}

// The card says which pad plays whom as the settings' pad entries make it,
// the same way the pads are handed out.
TEST(OverlayText, ThePadsLineSaysWhatTheSettingsMakeTrue) {
    const struct {
        std::array<int, 2> pads;  // player 1's pad, player 2's
        const char* line;
    } cases[] = {
        {{1, 2}, "Pads: the first plays 1, the second 2;"},
        {{2, 1}, "Pads: the first plays 2, the second 1;"},
        {{1, 0}, "Pads: the first plays 1;"},
        {{0, 1}, "Pads: the first plays 2;"},
        {{2, 0}, "Pads: the second plays 1;"},
        {{1, 1}, "Pads: the first plays 1;"},
        {{0, 0}, "Pads: none, as the settings say"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const OverlayText text = overlayText(GAME_KEYS, c.pads);
        const auto pads = std::find_if(text.card.begin(), text.card.end(), [](const auto& line) {
            return line.rfind("Pads:", 0) == 0;
        });
        ASSERT_NE(pads, text.card.end());
        EXPECT_EQ(*pads, c.line);
        EXPECT_EQ(std::count_if(text.card.begin(), text.card.end(),
                                [](const auto& line) { return line.rfind("Pads:", 0) == 0; }),
                  1);
        // How a pad plays is said only when one does.
        const bool anyPlays = c.pads != std::array<int, 2>{0, 0};
        EXPECT_EQ(std::count(text.card.begin(), text.card.end(),
                             "  stick or d-pad walk, A or Start joins,"),
                  anyPlays ? 1 : 0);
        for (int order = 1; order <= 2; ++order)
            EXPECT_EQ(pads->find(order == 1 ? "first" : "second") != std::string::npos,
                      padPlayer(c.pads, order) != 0);
    }
    // Without settings, the pads as they are handed out by default.
    EXPECT_EQ(overlayText(GAME_KEYS).card, overlayText(GAME_KEYS, {1, 2}).card);
}

TEST(OverlayText, EveryLineIsInTheFontAndFitsThePicture) {
    std::vector<std::string> lines = overlayText(GAME_KEYS).card;
    for (const std::array<int, 2> pads : {std::array<int, 2>{2, 1}, std::array<int, 2>{0, 0}})
        for (const std::string& line : overlayText(GAME_KEYS, pads).card) lines.push_back(line);
    for (const int local : {1, 2}) {
        OverlayText net = overlayText(GAME_KEYS);
        useNetworkJoinLines(net, GAME_KEYS, local);
        lines.insert(lines.end(), net.joinLines.begin() + 1, net.joinLines.end());
    }
    for (const std::string& line : lines) {
        EXPECT_LE(static_cast<int>(line.size()) * 4 + 6, W) << line;
        for (const char c : line) {
            const char upper = c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
            EXPECT_TRUE(upper >= 0x20 && upper <= 0x5A) << "'" << c << "' in " << line;
        }
    }
}

TEST(DrawOverlay, NothingShownLeavesThePictureAlone) {
    std::vector<std::uint32_t> pixels(W * H, GROUND);
    drawOverlay(pixels.data(), W, H, W, 1, OverlayView{});
    EXPECT_TRUE(std::all_of(pixels.begin(), pixels.end(), [](auto p) { return p == GROUND; }));
}

// Each screen draws ink where it belongs and, at twice the scale, four
// times the ink; nothing lands outside the rows and pitch given.
TEST(DrawOverlay, EachScreenInItsPlaceAndScaledByWholeBlocks) {
    const struct {
        const char* name;
        OverlayView view;
        int top;  // the ink lies in these rows, as a share of the height
        int bottom;
    } screens[] = {
        {"join line",
         {nullptr, OVERLAY_OPAQUE, true, true, false, false, false, {}, {}, nullptr, {}},
         85,
         100},
        {"help card", {nullptr, 0, true, true, true, false, false, {}, {}, nullptr, {}}, 25, 75},
        {"confirm", {nullptr, 0, true, true, false, true, false, {}, {}, nullptr, {}}, 40, 60},
        {"paused", {nullptr, 0, true, true, false, false, true, {}, {}, nullptr, {}}, 40, 60},
        {"network line",
         {nullptr,
          0,
          true,
          true,
          false,
          false,
          false,
          "Player 1 with 127.0.0.1:7698",
          {},
          nullptr,
          {}},
         85,
         100},
        {"network line over the join line",
         {nullptr,
          OVERLAY_OPAQUE,
          true,
          true,
          false,
          false,
          false,
          "Player 2 with 127.0.0.2",
          {},
          nullptr,
          {}},
         75,
         100},
    };
    for (const auto& s : screens) {
        SCOPED_TRACE(s.name);
        int inkAtOne = 0;
        for (const int scale : {1, 2}) {
            const int w = W * scale;
            const int h = H * scale;
            const int pitch = w + 7;  // a row longer than the picture
            std::vector<std::uint32_t> pixels(static_cast<std::size_t>(pitch) * h, GROUND);
            drawOverlay(pixels.data(), w, h, pitch, scale, s.view);
            int inside = 0;
            for (int row = 0; row < h; ++row)
                for (int col = 0; col < pitch; ++col) {
                    const std::uint32_t p = pixels[static_cast<std::size_t>(row) * pitch + col];
                    if (col >= w) {
                        EXPECT_EQ(p, GROUND) << "past the row's end";
                    }
                    if (p != OVERLAY_INK) continue;
                    EXPECT_GE(row * 100, s.top * h) << row;
                    EXPECT_LT(row * 100, s.bottom * h) << row;
                    ++inside;
                }
            EXPECT_GT(inside, 0);
            if (scale == 1) inkAtOne = inside;
            if (scale == 2) {
                EXPECT_EQ(inside, 4 * inkAtOne);
            }
        }
    }
}

// The network line and the join line share the foot without overlapping:
// together they draw exactly the ink each draws alone.
TEST(DrawOverlay, TheNetworkLineSitsAboveTheJoinLine) {
    auto ink = [](const OverlayView& view) {
        std::vector<std::uint32_t> pixels(W * H, GROUND);
        drawOverlay(pixels.data(), W, H, W, 1, view);
        return inkCount(pixels);
    };
    const OverlayView join{nullptr, OVERLAY_OPAQUE, true, true, false, false, false, {},
                           {},      nullptr,        {}};
    OverlayView net{};
    net.statusLine = "Player 1 with 127.0.0.1:7698 / round trip 30 ms";
    OverlayView both = join;
    both.statusLine = net.statusLine;
    ASSERT_GT(ink(net), 0);
    EXPECT_EQ(ink(both), ink(join) + ink(net));
    // The figures' line goes above both, and alone takes the foot.
    OverlayView figures{};
    figures.netLine =
        "RTT 9999 MS  DELAY 99  AHEAD -99.9  ROLLBACKS 99.9/S MAX 99  OUT 999K IN 999K";
    ASSERT_GT(ink(figures), 0);
    OverlayView all = both;
    all.netLine = figures.netLine;
    EXPECT_EQ(ink(all), ink(join) + ink(net) + ink(figures));
    // A screen stands for the game: no figures over it.
    const std::vector<std::string> waiting = {"Waiting"};
    OverlayView screen{};
    screen.screen = &waiting;
    OverlayView screenAndFigures = screen;
    screenAndFigures.netLine = figures.netLine;
    EXPECT_EQ(ink(screenAndFigures), ink(screen));
}

TEST(DrawOverlay, AFadingLineBlendsAndDrawsNoFullInk) {
    std::vector<std::uint32_t> pixels(W * H, GROUND);
    drawOverlay(
        pixels.data(), W, H, W, 1,
        {nullptr, OVERLAY_OPAQUE / 2, true, true, false, false, false, {}, {}, nullptr, {}});
    EXPECT_EQ(inkCount(pixels), 0);
    EXPECT_GT(std::count_if(pixels.begin(), pixels.end(), [](auto p) { return p != GROUND; }), 0);
}

// The notice sits at the top and the screens in the middle, at the scale
// given for them, which leaves the join line at the picture's: a notice
// drawn with font pixels twice as large has four times the ink, and one
// too long for the picture is wrapped inside it.
TEST(DrawOverlay, NoticesAndScreensTakeTheirOwnScale) {
    const std::vector<std::string> waiting = {"Waiting for the other player", "",
                                              "dovu --join ADDRESS:7698/ABCD-EFGH"};
    const struct {
        const char* name;
        OverlayView view;
        int top;  // the ink lies in these rows, as a share of the height
        int bottom;
    } cases[] = {
        {"notice",
         {nullptr, 0, true, true, false, false, false, {}, "Saved at frame 812", nullptr, {}},
         0,
         15},
        {"screen", {nullptr, 0, true, true, false, false, false, {}, {}, &waiting, {}}, 30, 70},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::array<int, 3> ink{};
        for (const int noticeScale : {1, 2}) {
            std::vector<std::uint32_t> pixels(W * H, GROUND);
            drawOverlay(pixels.data(), W, H, W, 1, c.view, OVERLAY_INK, noticeScale);
            ink[noticeScale] = inkCount(pixels);
            for (int row = 0; row < H; ++row)
                for (int col = 0; col < W; ++col)
                    if (pixels[static_cast<std::size_t>(row) * W + col] == OVERLAY_INK) {
                        ASSERT_GE(row * 100, c.top * H * noticeScale / 2) << row;
                        ASSERT_LT(row * 100, c.bottom * H) << row;
                    }
        }
        EXPECT_GT(ink[1], 0);
        EXPECT_EQ(ink[2], 4 * ink[1]);
    }
    // The join line keeps the picture's scale whatever the notices' is.
    auto joinInk = [](int noticeScale) {
        std::vector<std::uint32_t> pixels(W * H, GROUND);
        drawOverlay(pixels.data(), W, H, W, 1,
                    {nullptr, OVERLAY_OPAQUE, true, true, false, false, false, {}, {}, nullptr, {}},
                    OVERLAY_INK, noticeScale);
        return inkCount(pixels);
    };
    EXPECT_EQ(joinInk(3), joinInk(1));
    // A path too long for one line at the notices' scale: wrapped, every
    // line in the picture, none of its ink lost past the right edge.
    const std::string path =
        "Screenshot: /home/player/Pictures/dovu/dovu-2026-12-25-203512-frame-812.png";
    std::vector<std::uint32_t> pixels(W * H, GROUND);
    OverlayView view;
    view.notice = path;
    drawOverlay(pixels.data(), W, H, W, 1, view, OVERLAY_INK, 2);
    std::vector<std::uint32_t> wide(4 * W * H, GROUND);
    drawOverlay(wide.data(), 4 * W, H, 4 * W, 1, view, OVERLAY_INK, 2);
    EXPECT_EQ(inkCount(pixels), inkCount(wide));
}

TEST(Notices, WrapAtWordsAndScaleWithTheWindow) {
    const struct {
        const char* text;
        int columns;
        std::vector<std::string> lines;
    } cases[] = {
        {"Saved at frame 812", 40, {"Saved at frame 812"}},
        {"Saved at frame 812", 10, {"Saved at", "frame 812"}},
        {"Screenshot: /a/very/long/path.png", 12, {"Screenshot:", "/a/very/long", "/path.png"}},
        {"  two  spaces ", 20, {"two spaces"}},
        {"", 10, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(wrapText(c.text, c.columns), c.lines) << c.text;
    // Never below two window pixels a font pixel; a quarter more for each
    // 240 rows beyond.
    const std::pair<int, int> scales[] = {{200, 2}, {240, 2},  {480, 2},
                                          {720, 3}, {1080, 4}, {2160, 9}};
    for (const auto& [height, scale] : scales) EXPECT_EQ(noticeScaleFor(height), scale) << height;
}

TEST(Notices, GoWhenTheirTimeIsUp) {
    OverlayState state;
    state.joinLineOn = false;
    EXPECT_FALSE(state.visible());
    state.showNotice("Sound off - M: on", 1000);
    EXPECT_TRUE(state.visible());
    EXPECT_EQ(state.view().notice, "Sound off - M: on");
    state.changed = false;
    EXPECT_FALSE(state.noticeExpired(1000 + OverlayState::NOTICE_MS - 1));
    EXPECT_FALSE(state.changed);
    EXPECT_TRUE(state.noticeExpired(1000 + OverlayState::NOTICE_MS));
    EXPECT_TRUE(state.changed) << "its going is drawn at once";
    EXPECT_FALSE(state.visible());
    EXPECT_FALSE(state.noticeExpired(1000 + 2 * OverlayState::NOTICE_MS));
}

}  // namespace
