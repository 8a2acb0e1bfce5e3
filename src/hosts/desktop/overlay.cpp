// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "hosts/desktop/overlay.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "gfx/font.h"
#include "hosts/desktop/pads.h"
#include "run/keys.h"

namespace {

// Draws the window's text over a 32-bit picture and keeps the state behind it. overlayText makes
// the wording from the key and pad settings, OverlayState gathers what is to be shown into an
// OverlayView, and drawOverlay paints that view through a Canvas, later parts over earlier ones.
// JoinLineFade counts frames to fade the join line out, while a notice runs on a clock in
// milliseconds. The Canvas measures in picture pixels and multiplies font sizes by its scale, so
// the same code draws small lines and large notices.
constexpr int GLYPH_ADVANCE = 4;  // 3 columns and a gap, as the status line
constexpr int LINE_ADVANCE = 6;   // 5 rows and a gap
constexpr int PADDING = 3;        // font pixels of box around the text

// A key's name as the card shows it: the input scripts' name, or the
// page's for keys without one.
std::string keyLabel(int usage) {
    // An unknown key gives "?" instead of a null pointer to follow. The cast before toupper is
    // needed because a negative char is not a valid argument for it.
    const KeyInfo* key = keyByUsage(usage);
    if (key == nullptr) return "?";
    std::string name(key->script.empty() ? key->web : key->script);
    name[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
    return name;
}

std::string walkLabel(const PlayerKeys& keys) {
    // All four must be the arrows for the short name. Any other set is listed as up, left, down,
    // right, so W A S D reads in its usual order.
    if (keys[ACTION_UP] == 0x52 && keys[ACTION_LEFT] == 0x50 && keys[ACTION_DOWN] == 0x51 &&
        keys[ACTION_RIGHT] == 0x4F)
        return "arrow keys";
    return keyLabel(keys[ACTION_UP]) + " " + keyLabel(keys[ACTION_LEFT]) + " " +
           keyLabel(keys[ACTION_DOWN]) + " " + keyLabel(keys[ACTION_RIGHT]);
}

// Which pad plays whom, as the settings make it: "Pads: the first plays 1,
// the second 2;", "Pads: the second plays 1;", or empty when none plays.
std::string padsLabel(const std::array<int, 2>& pads) {
    std::string label;
    // An empty `label` marks the first pad that plays: if the first pad plays nobody, the second
    // still gets the opening words and the verb.
    for (int order = 1; order <= 2; ++order) {
        const int player = padPlayer(pads, order);
        if (player == 0) continue;
        label += label.empty() ? "Pads: the " : ", the ";
        label += order == 1 ? "first" : "second";
        // "the first plays 1, the second 2": the verb once is enough.
        label += label.find("plays") == std::string::npos ? " plays " : " ";
        label += std::to_string(player);
    }
    return label.empty() ? label : label + ";";
}

const OverlayText& gameKeysText() {
    static const OverlayText text = overlayText(GAME_KEYS);
    return text;
}

std::uint32_t blend(std::uint32_t under, std::uint32_t over, int alpha) {
    // The top byte stays as it was and the other three are mixed one by one. From 200 towards 100
    // at half of OVERLAY_OPAQUE gives 200 - 50 = 150; the sums are signed because `b - a` can be
    // negative.
    std::uint32_t out = under & 0xFF000000U;
    for (int shift = 0; shift <= 16; shift += 8) {
        const int a = static_cast<int>((under >> shift) & 0xFF);
        const int b = static_cast<int>((over >> shift) & 0xFF);
        out |= static_cast<std::uint32_t>(a + (b - a) * alpha / OVERLAY_OPAQUE) << shift;
    }
    return out;
}

// Darkens to a quarter: what lies below still shows, the ink reads on it.
std::uint32_t shade(std::uint32_t pixel) {
    // The mask removes the bits that the shift carries from one colour byte into the next, so a
    // byte of 200 becomes 50 whatever its neighbours hold.
    return (pixel & 0xFF000000U) | ((pixel >> 2) & 0x3F3F3FU);
}

struct Canvas {
    std::uint32_t* pixels;
    int width;
    int height;
    int pitch;
    int scale;
    int alpha;
    std::uint32_t ink;

    void fill(int x, int y, int w, int h, bool isInk) const {
        const int x0 = std::max(x, 0);
        const int y0 = std::max(y, 0);
        const int x1 = std::min(x + w, width);
        const int y1 = std::min(y + h, height);
        for (int row = y0; row < y1; ++row) {
            std::uint32_t* line = pixels + static_cast<std::ptrdiff_t>(row) * pitch;
            // The shade is taken from the pixel itself and then mixed in by `alpha`, so a box
            // fades together with its text.
            for (int col = x0; col < x1; ++col)
                line[col] = blend(line[col], isInk ? ink : shade(line[col]), alpha);
        }
    }

    // Text at (x, y) in picture pixels; letters as the status line has them.
    void text(int x, int y, std::string_view s) const {
        for (const char raw : s) {
            const char c = raw >= 'a' && raw <= 'z' ? static_cast<char>(raw - 'a' + 'A') : raw;
            if (c >= 0x20 && c <= 0x5A) {
                const std::uint16_t pattern = Font3x5[static_cast<std::size_t>(c - 0x20)];
                for (int bit = 0; bit < 15; ++bit)
                    if ((pattern >> bit) & 1)
                        fill(x + bit % 3 * scale, y + bit / 3 * scale, scale, scale, true);
            }
            x += GLYPH_ADVANCE * scale;
        }
    }

    // A shaded box round `lines`, its top-left corner at (x, y).
    void box(int x, int y, int columns, int rows) const {
        // Minus 1 drops the gap after the last column and row. Ten columns and one row give 10 * 4
        // - 1 + 6 = 45 by 6 - 1 + 6 = 11 font pixels.
        fill(x, y, (columns * GLYPH_ADVANCE - 1 + 2 * PADDING) * scale,
             (rows * LINE_ADVANCE - 1 + 2 * PADDING) * scale, false);
    }

    // One line in a box, centred across, its box's top at `y`.
    void centredLine(int y, std::string_view s) const {
        const int columns = static_cast<int>(s.size());
        const int boxWidth = (columns * GLYPH_ADVANCE - 1 + 2 * PADDING) * scale;
        const int x = (width - boxWidth) / 2;
        box(x, y, columns, 1);
        text(x + PADDING * scale, y + PADDING * scale, s);
    }

    int lineBoxHeight() const { return (LINE_ADVANCE - 1 + 2 * PADDING) * scale; }

    // Lines in one box, each centred in it, the box centred across with its
    // top at `y`.
    void centredBlock(int y, const std::vector<std::string>& lines) const {
        std::size_t columns = 0;
        for (const std::string& line : lines) columns = std::max(columns, line.size());
        const int rows = static_cast<int>(lines.size());
        const int boxWidth = (static_cast<int>(columns) * GLYPH_ADVANCE - 1 + 2 * PADDING) * scale;
        const int x = (width - boxWidth) / 2;
        box(x, y, static_cast<int>(columns), rows);
        for (int r = 0; r < rows; ++r) {
            const std::string& line = lines[static_cast<std::size_t>(r)];
            // Half the missing width: a line of 6 characters in a block 10 wide moves in by 4 * 4
            // / 2 = 8 font pixels.
            const int indent =
                (static_cast<int>(columns) - static_cast<int>(line.size())) * GLYPH_ADVANCE / 2;
            text(x + (PADDING + indent) * scale, y + (PADDING + r * LINE_ADVANCE) * scale, line);
        }
    }

    int blockHeight(int rows) const { return (rows * LINE_ADVANCE - 1 + 2 * PADDING) * scale; }

    // How many characters a line may have to fit across with its box.
    int columnsAcross() const {
        // The box width solved for the columns. At width 320 and scale 1 it gives 315 / 4 = 78, a
        // box of 317; 79 would need 321. At least 1, so that wrapping has a width to work with.
        return std::max(1, (width / scale - 2 * PADDING + 1) / GLYPH_ADVANCE);
    }
};

}  // namespace

void useNetworkJoinLines(OverlayText& text, const std::array<PlayerKeys, 2>& keys,
                         int localPlayer) {
    const std::string mine = keyLabel(keys[0][ACTION_START]) + " or " +
                             keyLabel(keys[1][ACTION_START]) + ": you join as player " +
                             std::to_string(localPlayer) + " / F1: help";
    // `localPlayer` has to be 1 or 2, as it is also an index. For 2, entries 3 and 2 say that you
    // join, and entry 1 speaks of player 1 on the other side.
    const int other = 3 - localPlayer;
    const std::string theirs =
        "player " + std::to_string(other) + " joins on the other side / F1: help";
    // Indexed by player1Waiting + 2 * player2Waiting.
    text.joinLines[3] = mine;
    text.joinLines[localPlayer] = mine;
    text.joinLines[other] = theirs;
}

OverlayText overlayText(const std::array<PlayerKeys, 2>& keys, const std::array<int, 2>& pads,
                        bool leftButtonEnds) {
    OverlayText text;
    const std::string join1 = keyLabel(keys[0][ACTION_START]);
    const std::string join2 = keyLabel(keys[1][ACTION_START]);
    text.joinLines[1] = join1 + ": player 1 joins / F1: help";
    text.joinLines[2] = join2 + ": player 2 joins / F1: help";
    text.joinLines[3] = join1 + ": player 1 joins / " + join2 + ": player 2 joins / F1: help";
    text.card = {
        "dovu - two players, one keyboard",
        "",
        "Player 1: " + walkLabel(keys[0]) + " walk, " + join1 + " joins",
        "Player 2: " + walkLabel(keys[1]) + " walk, " + join2 + " joins",
    };
    if (const std::string label = padsLabel(pads); !label.empty()) {
        text.card.push_back(label);
        text.card.push_back("  stick or d-pad walk, A or Start joins,");
        text.card.push_back(leftButtonEnds ? "  Y: the menu, Back ends the game"
                                           : "  Y: the menu, Back asks to end the game");
    } else {
        text.card.push_back("Pads: none, as the settings say");
    }
    text.card.insert(text.card.end(),
                     {
                         "",
                         "F11 or Alt+Enter: full screen",
                         "F12: screenshot    Pause: pause    M: sound",
                         "F5: save the game  F9: load that save",
                         "F3: network figures (network play)",
                         leftButtonEnds ? "Esc: the menu; the left button ends at once"
                                        : "Esc: the menu; the left button asks to end",
                         "Closing the window ends at once",
                         "F1: hide this card",
                     });
    return text;
}

// Whole steps of 240 rows, never below 2: 480 gives 2, 720 gives 3 and 1080 gives 4.
int noticeScaleFor(int windowHeight) { return std::max(2, windowHeight / 240); }

// Fills each line with as many words as fit. Runs of spaces count as one, leading spaces are lost,
// and text with no words gives no lines.
std::vector<std::string> wrapText(std::string_view text, int columns) {
    std::vector<std::string> lines;
    const auto width = static_cast<std::size_t>(std::max(columns, 1));
    std::string line;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t space = text.find(' ', at);
        std::string word(text.substr(at, space == std::string_view::npos ? text.npos : space - at));
        at = space == std::string_view::npos ? text.size() : space + 1;
        if (word.empty()) continue;
        if (!line.empty() && line.size() + 1 + word.size() > width) {
            lines.push_back(line);
            line.clear();
        }
        // A word too long for a line has already pushed out what stood before it, so `line` is
        // empty here. At width 4, abcdefghij gives abcd and efgh, and ij starts the next line.
        while (word.size() > width) {
            lines.push_back(word.substr(0, width));
            word.erase(0, width);
        }
        line += (line.empty() ? "" : " ") + word;
    }
    if (!line.empty()) lines.push_back(line);
    return lines;
}

void drawOverlay(std::uint32_t* pixels, int width, int height, int pitch, int scale,
                 const OverlayView& view, std::uint32_t ink, int noticeScale) {
    if (pixels == nullptr || width <= 0 || height <= 0 || scale <= 0) return;
    const Canvas full{pixels, width, height, pitch, scale, OVERLAY_OPAQUE, ink};
    Canvas big = full;
    big.scale = noticeScale > 0 ? noticeScale : scale;
    // Never so large that the question would not fit across.
    while (big.scale > 1 && big.columnsAcross() < static_cast<int>(CONFIRM_END_TEXT.size()))
        --big.scale;
    const OverlayText& text = view.text != nullptr ? *view.text : gameKeysText();
    const int footLine = height - full.lineBoxHeight() - 2 * scale;
    bool joinLineShown = false;
    // A screen stands for the game: nothing of the game's lines round it.
    const bool screenShown = view.screen != nullptr && !view.screen->empty();
    if (view.joinLineAlpha > 0 && !screenShown) {
        const std::string& line =
            text.joinLines[(view.player1Waiting ? 1 : 0) + (view.player2Waiting ? 2 : 0)];
        if (!line.empty()) {
            Canvas faded = full;
            faded.alpha = std::min(view.joinLineAlpha, OVERLAY_OPAQUE);
            faded.centredLine(footLine, line);
            joinLineShown = true;
        }
    }
    // The lines at the foot stack upwards: join line, status line, network line.
    int nextLine = joinLineShown ? footLine - full.lineBoxHeight() - scale : footLine;
    // Only a line that is drawn moves the next one up, so no gaps are left. At scale 1 and height
    // 200, with the join line shown, the three stand at 187, 175 and 163.
    for (const std::string_view line : {view.statusLine, view.netLine}) {
        if (line.empty() || screenShown) continue;
        full.centredLine(nextLine, line);
        nextLine -= full.lineBoxHeight() + scale;
    }
    if (view.helpCard) {
        std::size_t columns = 0;
        for (const std::string& line : text.card) columns = std::max(columns, line.size());
        const int rows = static_cast<int>(text.card.size());
        const int boxWidth = (static_cast<int>(columns) * GLYPH_ADVANCE - 1 + 2 * PADDING) * scale;
        const int boxHeight = (rows * LINE_ADVANCE - 1 + 2 * PADDING) * scale;
        const int x = (width - boxWidth) / 2;
        const int y = (height - boxHeight) / 2;
        // One box for all rows, with the text left-aligned in it; centredBlock would shift each
        // line by its length and spoil the card's indents.
        full.box(x, y, static_cast<int>(columns), rows);
        for (int r = 0; r < rows; ++r)
            full.text(x + PADDING * scale, y + (PADDING + r * LINE_ADVANCE) * scale,
                      text.card[static_cast<std::size_t>(r)]);
    }
    if (!view.notice.empty())
        big.centredBlock(2 * big.scale, wrapText(view.notice, big.columnsAcross()));
    if (view.screen != nullptr && !view.screen->empty()) {
        std::vector<std::string> lines;
        for (const std::string& line : *view.screen) {
            // wrapText gives nothing for an empty line, so blank rows are added here.
            if (line.empty()) {
                lines.emplace_back();
                continue;
            }
            for (std::string& part : wrapText(line, big.columnsAcross()))
                lines.push_back(std::move(part));
        }
        const int rows = static_cast<int>(lines.size());
        // A block taller than the picture starts at the top and loses its end, not its beginning.
        big.centredBlock(std::max(0, (height - big.blockHeight(rows)) / 2), lines);
    }
    const int middle = (height - big.lineBoxHeight()) / 2;
    if (view.paused) big.centredLine(middle, PAUSED_TEXT);
    if (view.confirmEnd)
        big.centredLine(view.paused ? middle + big.lineBoxHeight() + 2 * big.scale : middle,
                        CONFIRM_END_TEXT);
}

void JoinLineFade::frameShown(bool player1Joined, bool player2Joined) {
    joined1 = joined1 || player1Joined;
    joined2 = joined2 || player2Joined;
    // A negative count means not started. The frame of the first join already counts as 1, and on
    // the call that brings it to WALK_FRAMES, or once both have joined, the fade begins and takes
    // its first step too. Both counts stop at their limits.
    if (sinceFirstJoin < 0 && (joined1 || joined2)) sinceFirstJoin = 0;
    if (sinceFirstJoin >= 0 && sinceFirstJoin < WALK_FRAMES) ++sinceFirstJoin;
    if (fading < 0 && ((joined1 && joined2) || sinceFirstJoin >= WALK_FRAMES)) fading = 0;
    if (fading >= 0 && fading < FADE_FRAMES) ++fading;
}

int JoinLineFade::alpha() const {
    if (fading < 0) return OVERLAY_OPAQUE;
    // Multiplied before dividing, or whole-number division would give 0 from the first step on.
    // The fade ends at exactly 0 when `fading` reaches FADE_FRAMES.
    return OVERLAY_OPAQUE * (FADE_FRAMES - fading) / FADE_FRAMES;
}

// The view holds pointers to this object's text and screen, so it must not outlive the object.
OverlayView OverlayState::view() const {
    OverlayView view;
    view.text = &text;
    view.joinLineAlpha = joinLineOn ? joinFade.alpha() : 0;
    view.player1Waiting = joinFade.player1Waiting();
    view.player2Waiting = joinFade.player2Waiting();
    view.helpCard = helpShown;
    view.confirmEnd = confirmingEnd;
    view.paused = paused;
    view.statusLine = statusLine;
    if (netLineOn) view.netLine = netLine;
    view.notice = notice;
    view.screen = &screen;
    return view;
}

bool OverlayState::visible() const {
    // Asks the view for the join and network lines, so that those switched off do not count.
    const OverlayView shown = view();
    return shown.joinLineAlpha > 0 || shown.helpCard || shown.confirmEnd || shown.paused ||
           !shown.statusLine.empty() || !shown.netLine.empty() || !notice.empty() ||
           !screen.empty();
}

void OverlayState::showNotice(std::string line, std::uint64_t nowMs) {
    notice = std::move(line);
    noticeUntilMs = nowMs + NOTICE_MS;
    changed = true;
}

bool OverlayState::noticeExpired(std::uint64_t nowMs) {
    // True just once for each notice, at or after its deadline, as clearing it makes the next call
    // return false. `nowMs` must come from the same clock as in showNotice.
    if (notice.empty() || nowMs < noticeUntilMs) return false;
    notice.clear();
    changed = true;
    return true;
}
