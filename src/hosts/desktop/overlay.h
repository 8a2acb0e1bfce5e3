// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

// What the desktop host draws over the picture it presents: the line that
// says how to join, the help card, the question before ending, "paused".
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
// `pads` is the settings' pad of each player, as padPlayer reads it.
OverlayText overlayText(const std::array<PlayerKeys, 2>& keys,
                        const std::array<int, 2>& pads = {1, 2});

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
};

constexpr std::string_view CONFIRM_END_TEXT = "End the game?  Enter: yes / Esc: no";
constexpr std::string_view PAUSED_TEXT = "Paused - Pause: play on";

// Draws `view` into a picture of 0xAARRGGBB pixels, `pitch` pixels a row,
// every font pixel a `scale` x `scale` block. Text goes on a darkened box so
// it reads over any part of the maze.
// `ink` is OVERLAY_INK in the pixels' own format; the top byte of each pixel
// (alpha, or unused) is left as it is.
void drawOverlay(std::uint32_t* pixels, int width, int height, int pitch, int scale,
                 const OverlayView& view, std::uint32_t ink = OVERLAY_INK);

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
    bool changed = false;  // to be drawn again at once, while no frame comes

    OverlayView view() const;
    // True while any of it is to be drawn.
    bool visible() const;
};
