// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "players/status.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "core/game_state.h"
#include "gfx/pixel_groups.h"
#include "gfx/sprites.h"

namespace {

constexpr int BLOCK_DISTANCE = 180;
constexpr std::uint8_t TEXT_COLOUR = 5;
constexpr ImageNumber KEY_IMAGE = 23;

// One pass over the line's layout: drawing into `frame`, or with frame
// nullptr only finding the lowest frame row it can reach, `bottom`.
struct StatusPass {
    Block frame;
    int bottom;
};

// drawText goes down a line of 6 rows once x passes 316; a text that cannot
// get there reaches from row y to row y + 5 (a glyph at x 318 or 319 spills
// into the next row's first column). One that can may reach any row.
void text(StatusPass& pass, int x, std::uint8_t y, std::uint8_t colour, std::string_view chars) {
    if (pass.frame != nullptr)
        drawText(pass.frame, static_cast<std::uint16_t>(x), y, colour, chars);
    const int last = x + 4 * (static_cast<int>(chars.size()) - 1);
    pass.bottom = std::max(pass.bottom, last <= 316 ? y + 5 : DISPLAY_HEIGHT - 1);
}

void labelled(StatusPass& pass, int x, std::uint8_t y, std::string_view label, std::int32_t value) {
    ShortString chars{};
    appendText(chars, label);
    ShortString digits{};
    formatDecimal(value, digits);
    appendText(chars, textOf(digits));
    text(pass, x, y, TEXT_COLOUR, textOf(chars));
}

// The key picture's rows from its header alone, cut to the frame: its top
// is y less the hotspot in 16 bits, read as signed, as drawImage takes it.
void keyPicture(StatusPass& pass, int x, int y) {
    if (pass.frame != nullptr)
        drawImage(pass.frame, KEY_IMAGE, static_cast<std::int16_t>(x),
                  static_cast<std::int16_t>(y));
    const Block picture = ImageTable[KEY_IMAGE];
    if (picture == nullptr || picture->size < IMAGE_HEADER_BYTES) return;
    const auto top =
        static_cast<std::int16_t>(static_cast<std::uint16_t>(y) - picture->bytes[IMAGE_HOTSPOT_Y]);
    const int lowest = top + picture->bytes[IMAGE_HEIGHT] - 1;
    pass.bottom = std::max(pass.bottom, std::min(lowest, DISPLAY_HEIGHT - 1));
}

void statusPass(StatusPass& pass) {
    for (int k = 0; k <= 1; ++k) {
        const int p = k + 1;
        const int x0 = BLOCK_DISTANCE * k;
        labelled(pass, x0 + 1, 1, "dovu ", p);
        labelled(pass, x0 + 1, 7, "score : ", game.playerScore[p]);
        labelled(pass, x0 + 1, 13, "vital : ", game.playerVitality[p] / 100);
        keyPicture(pass, x0 + 90, 6);
        labelled(pass, x0 + 110, 10, "= ", game.playerKeys[p]);
        const int greetingX = x0 + 32;
        if (game.playerState[p] == 0)
            text(pass, greetingX, 1, TEXT_COLOUR, "Game over / press start");
        else if (game.playerState[p] == 1)
            text(pass, greetingX, 1, game.playerColour[p], "bonne chance !!");
    }
}

void drawStatusOn(Block frame) {
    StatusPass pass{frame, 0};
    statusPass(pass);
}

// The status line changes a few times a second at most, so it is drawn once
// and laid from that picture while nothing that decides it changes. Every
// step of it (glyphs, the key picture) sets a pixel to a colour or leaves it
// alone, whatever the pixel held: the line is a layer, a mask and the
// colours under it, laid the same over any frame. It is found by drawing the
// line on rows of 00h and on rows of FFh, as far down as it can reach: a
// pixel the line leaves alone differs between the two, one it sets holds
// the same colour in both.
//
// What decides the layer: the numbers shown, the states and colours, and
// the key picture's block, size and every byte (it may be changed in place,
// or come back from a snapshot in another block). A key picture of more
// than KEY_BYTES bytes is not kept; the line is then drawn the plain way.
constexpr std::uint16_t KEY_BYTES = 1024;
constexpr int GROUP = 16;
constexpr int GROUPS = DISPLAY_BYTES / GROUP;
constexpr int GROUPS_A_ROW = DISPLAY_WIDTH / GROUP;

struct StatusInputs {
    std::array<std::int32_t, 10> numbers;  // per player: state, colour, score, vitality / 100, keys
    bool keyPresent;
    std::uint16_t keySize;
    std::array<std::uint8_t, KEY_BYTES> keyBytes;
};

// Fills `in` from the game; false when the key picture is too large to keep.
bool readInputs(StatusInputs& in) {
    for (int p = 1; p <= 2; ++p) {
        std::int32_t* n = in.numbers.data() + 5 * (p - 1);
        n[0] = game.playerState[p];
        n[1] = game.playerColour[p];
        n[2] = game.playerScore[p];
        n[3] = game.playerVitality[p] / 100;
        n[4] = game.playerKeys[p];
    }
    const Block key = ImageTable[KEY_IMAGE];
    in.keyPresent = key != nullptr;
    in.keySize = key != nullptr ? key->size : 0;
    if (in.keySize > KEY_BYTES) return false;
    if (in.keySize > 0) std::memcpy(in.keyBytes.data(), key->bytes, in.keySize);
    return true;
}

bool sameInputs(const StatusInputs& a, const StatusInputs& b) {
    return a.numbers == b.numbers && a.keyPresent == b.keyPresent && a.keySize == b.keySize &&
           std::memcmp(a.keyBytes.data(), b.keyBytes.data(), a.keySize) == 0;
}

struct StatusLayer {
    bool valid;
    StatusInputs inputs;
    // After buildLayer(), in the rows the line reaches: `low` holds the
    // colours (0 outside the mask), `high` the mask. Below those rows both
    // hold whatever an earlier layer left, never read. `touched` lists the
    // groups with any pixel of the mask.
    std::array<std::uint8_t, DISPLAY_BYTES> low;
    std::array<std::uint8_t, DISPLAY_BYTES> high;
    std::array<std::uint16_t, GROUPS> touched;
    int touchedCount;
};

StatusLayer layer{};
StatusInputs current{};

void buildLayer() {
    using namespace groups;
    StatusPass reach{nullptr, 0};
    statusPass(reach);
    const int groupCount = (reach.bottom + 1) * GROUPS_A_ROW;
    std::fill_n(layer.low.begin(), GROUP * groupCount, std::uint8_t{0x00});
    std::fill_n(layer.high.begin(), GROUP * groupCount, std::uint8_t{0xFF});
    BlockData low{DISPLAY_BYTES, layer.low.data()};
    BlockData high{DISPLAY_BYTES, layer.high.data()};
    drawStatusOn(&low);
    drawStatusOn(&high);
    layer.touchedCount = 0;
    for (int g = 0; g < groupCount; ++g) {
        std::uint8_t* l = layer.low.data() + GROUP * g;
        std::uint8_t* h = layer.high.data() + GROUP * g;
        const Group16 colour = load16(l);
        const Group16 mask = same16(colour, load16(h));
        if (none16(mask)) continue;
        store16(l, and16(colour, mask));
        store16(h, mask);
        layer.touched[layer.touchedCount++] = static_cast<std::uint16_t>(g);
    }
}

}  // namespace

void formatDecimal(std::int32_t value, ShortString& out) {
    char reversed[12];
    int count = 0;
    // Work in 64 bits so that the most negative value has a magnitude too.
    std::int64_t magnitude = value < 0 ? -static_cast<std::int64_t>(value) : value;
    do {
        reversed[count++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    out.length = 0;
    if (value < 0) out.chars[out.length++] = '-';
    while (count > 0) out.chars[out.length++] = reversed[--count];
}

void drawStatusReference() { drawStatusOn(backBuffer); }

void drawStatus() {
    if (!readInputs(current)) {
        layer.valid = false;
        drawStatusOn(backBuffer);
        return;
    }
    if (!layer.valid || !sameInputs(current, layer.inputs)) {
        buildLayer();
        layer.inputs = current;
        layer.valid = true;
    }
    using namespace groups;
    std::uint8_t* frame = backBuffer->bytes;
    for (int i = 0; i < layer.touchedCount; ++i) {
        const int at = GROUP * layer.touched[i];
        store16(frame + at, masked16(load16(frame + at), load16(layer.high.data() + at),
                                     load16(layer.low.data() + at)));
    }
}
