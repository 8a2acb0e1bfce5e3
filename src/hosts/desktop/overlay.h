// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

// What the desktop host draws over the picture it presents: the line that
// says how to join, the help card, the question before ending, "paused",
// the short notices that answer the window's keys, and the screens of a
// network match (the wait for the other player, why it ended).
//
// It is drawn into the host's own 32-bit copy of the picture, after display
// memory has been converted, so the game's frame (and with it --dump-screen,
// traces, recordings and F12's screenshots) never holds any of it. The text
// is the game's own 3 x 5 font, each font pixel a square block, so it scales
// as crisply as the game does. Pure: no SDL, so any presenter can call it.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "run/options.h"
#include "settings/config.h"

// The overlay's text colour, a warm white that no palette entry of the
// game's 6-bit palette produces exactly, so a capture can tell it apart.
constexpr std::uint32_t OVERLAY_INK = 0xFFFFF5E1U;

// Full strength of a fade.
constexpr int OVERLAY_OPAQUE = 256;

// What the overlay says, in the player's own keys: built once for a run.
struct OverlayText {
    // The join line for each pair of who is waiting, indexed by
    // player1Waiting + 2 * player2Waiting; [0] is empty.
    std::array<std::string, 4> joinLines;
    std::vector<std::string> card;  // the help card, top to bottom
};
// `pads` is the settings' pad of each player, as padPlayer reads it;
// `leftButtonEnds` the settings' choice of the original's instant end.
OverlayText overlayText(const std::array<PlayerKeys, 2>& keys,
                        const std::array<int, 2>& pads = {1, 2}, bool leftButtonEnds = false);

// In a network match each side's keyboard joins only its own player, with
// either player's start key: the join line says so, and names the other
// player as joining on the other side.
void useNetworkJoinLines(OverlayText& text, const std::array<PlayerKeys, 2>& keys, int localPlayer);

struct OverlayView {
    const OverlayText* text = nullptr;  // nullptr: the game's own keys
    // 0 (gone) .. OVERLAY_OPAQUE. The join line names only the players who
    // have not joined yet.
    int joinLineAlpha = 0;
    bool player1Waiting = true;
    bool player2Waiting = true;
    bool helpCard = false;
    bool confirmEnd = false;
    bool paused = false;
    // A line kept at the foot of the picture while it is not empty, above
    // the join line when both show: in network play, who plays with whom,
    // the round trip and the input delay.
    std::string_view statusLine;
    // A short answer to what the player did ("Saved at frame 812"), near
    // the top, wrapped to the picture's width.
    std::string_view notice;
    // A screen of lines in the middle, over everything else: the wait for
    // the other player, or why a match ended. Empty: none.
    const std::vector<std::string>* screen = nullptr;
    // The network figures, above the status line; empty: not shown.
    std::string_view netLine;
};

constexpr std::string_view CONFIRM_END_TEXT = "End the game?  Enter: yes / Esc: no";
constexpr std::string_view PAUSED_TEXT = "Paused - Pause: play on";

// The size of a font pixel of the notices, the question and the screens, in
// window pixels, for a window `windowHeight` pixels high: they keep a
// readable size in a small window, where the picture's own scale would
// make them a pixel a font pixel, and grow with a large one.
int noticeScaleFor(int windowHeight);

// The words of `text` in lines of at most `columns` characters; a word
// longer than that is cut.
std::vector<std::string> wrapText(std::string_view text, int columns);

// Draws `view` into a picture of 0xAARRGGBB pixels, `pitch` pixels a row,
// every font pixel of the join line, the network line and the help card a
// `scale` x `scale` block, and of the notice, the question, "paused" and
// the screens a `noticeScale` one (0: `scale`). Text goes on a darkened
// box so it reads over any part of the maze.
// `ink` is OVERLAY_INK in the pixels' own format; the top byte of each pixel
// (alpha, or unused) is left as it is.
void drawOverlay(std::uint32_t* pixels, int width, int height, int pitch, int scale,
                 const OverlayView& view, std::uint32_t ink = OVERLAY_INK, int noticeScale = 0);

// When the join line fades: it stays until someone joins, then goes over
// FADE_FRAMES once both have joined or WALK_FRAMES after the first join.
// Counted in frames the host has shown, which nothing in the game reads.
class JoinLineFade {
   public:
    static constexpr int WALK_FRAMES = 10 * FRAMES_PER_SECOND;
    static constexpr int FADE_FRAMES = FRAMES_PER_SECOND;

    // One frame shown, with who is in the game now.
    void frameShown(bool player1Joined, bool player2Joined);
    int alpha() const;
    bool player1Waiting() const { return !joined1; }
    bool player2Waiting() const { return !joined2; }

   private:
    bool joined1 = false;
    bool joined2 = false;
    int sinceFirstJoin = -1;  // -1: nobody yet
    int fading = -1;          // frames into the fade; -1: not begun
};

// The host's own screens over the game as they stand, for the run of one
// window.
struct OverlayState {
    OverlayText text = overlayText(GAME_KEYS);
    JoinLineFade joinFade;
    bool joinLineOn = true;  // the settings' join_line
    bool helpShown = false;
    bool confirmingEnd = false;
    bool paused = false;
    // The network match's line (who, round trip, input delay); empty otherwise.
    std::string statusLine;
    // The network figures of the last second, and whether they are shown
    // (the settings' net_line, then the window's key).
    std::string netLine;
    bool netLineOn = false;
    // The notice shown now, and the host's clock time (ms) it goes at.
    std::string notice;
    std::uint64_t noticeUntilMs = 0;
    // The screen in the middle (overlay.h's OverlayView::screen).
    std::vector<std::string> screen;
    bool changed = false;  // to be drawn again at once, while no frame comes

    // How long a notice stays: long enough to read a path.
    static constexpr std::uint64_t NOTICE_MS = 4000;
    void showNotice(std::string line, std::uint64_t nowMs);
    // Takes the notice away once its time is up; true when it just went.
    bool noticeExpired(std::uint64_t nowMs);

    OverlayView view() const;
    // True while any of it is to be drawn.
    bool visible() const;
};
