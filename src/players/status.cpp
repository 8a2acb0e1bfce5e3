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

void drawLabelled(Block frame, int x, std::uint8_t y, std::string_view label, std::int32_t value) {
    ShortString text{};
    appendText(text, label);
    ShortString digits{};
    formatDecimal(value, digits);
    appendText(text, textOf(digits));
    drawText(frame, static_cast<std::uint16_t>(x), y, TEXT_COLOUR, textOf(text));
}

void drawStatusOn(Block frame) {
    for (int k = 0; k <= 1; ++k) {
        const int p = k + 1;
        const int x0 = BLOCK_DISTANCE * k;
        drawLabelled(frame, x0 + 1, 1, "dovu ", p);
        drawLabelled(frame, x0 + 1, 7, "score : ", game.playerScore[p]);
        drawLabelled(frame, x0 + 1, 13, "vital : ", game.playerVitality[p] / 100);
        drawImage(frame, KEY_IMAGE, static_cast<std::int16_t>(x0 + 90), 6);
        drawLabelled(frame, x0 + 110, 10, "= ", game.playerKeys[p]);
        const auto greetingX = static_cast<std::uint16_t>(x0 + 32);
        if (game.playerState[p] == 0)
            drawText(frame, greetingX, 1, TEXT_COLOUR, "Game over / press start");
        else if (game.playerState[p] == 1)
            drawText(frame, greetingX, 1, game.playerColour[p], "bonne chance !!");
    }
}

// The status line changes a few times a second at most, so it is drawn once
// and laid from that picture while nothing that decides it changes. Every
// step of it (glyphs, the key picture) sets a pixel to a colour or leaves it
// alone, whatever the pixel held: the line is a layer, a mask and the
// colours under it, laid the same over any frame. It is found by drawing the
// line on a frame of 00h and on one of FFh: a pixel the line leaves alone
// differs between the two, one it sets holds the same colour in both.
//
// What decides the layer: the numbers shown, the states and colours, and
// the key picture's block, size and every byte (it may be changed in place,
// or come back from a snapshot in another block). A key picture of more
// than KEY_BYTES bytes is not kept; the line is then drawn the plain way.
constexpr std::uint16_t KEY_BYTES = 1024;
constexpr int GROUP = 16;
constexpr int GROUPS = DISPLAY_BYTES / GROUP;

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
    // After build(): `low` holds the colours (0 outside the mask), `high`
    // the mask; `touched` lists the groups with any pixel of the mask.
    std::array<std::uint8_t, DISPLAY_BYTES> low;
    std::array<std::uint8_t, DISPLAY_BYTES> high;
    std::array<std::uint16_t, GROUPS> touched;
    int touchedCount;
};

StatusLayer layer{};
StatusInputs current{};

void buildLayer() {
    using namespace groups;
    layer.low.fill(0x00);
    layer.high.fill(0xFF);
    BlockData low{DISPLAY_BYTES, layer.low.data()};
    BlockData high{DISPLAY_BYTES, layer.high.data()};
    drawStatusOn(&low);
    drawStatusOn(&high);
    layer.touchedCount = 0;
    for (int g = 0; g < GROUPS; ++g) {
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
