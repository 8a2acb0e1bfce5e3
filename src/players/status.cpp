#include "players/status.h"

#include "core/game_state.h"
#include "gfx/sprites.h"

namespace {

constexpr int BLOCK_DISTANCE = 180;
constexpr std::uint8_t TEXT_COLOUR = 5;
constexpr ImageNumber KEY_IMAGE = 23;

void drawLabelled(int x, std::uint8_t y, std::string_view label, std::int32_t value) {
    ShortString text{};
    appendText(text, label);
    ShortString digits{};
    formatDecimal(value, digits);
    appendText(text, textOf(digits));
    drawText(backBuffer, static_cast<std::uint16_t>(x), y, TEXT_COLOUR, textOf(text));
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

void drawStatus() {
    for (int k = 0; k <= 1; ++k) {
        const int p = k + 1;
        const int x0 = BLOCK_DISTANCE * k;
        drawLabelled(x0 + 1, 1, "dovu ", p);
        drawLabelled(x0 + 1, 7, "score : ", game.playerScore[p]);
        drawLabelled(x0 + 1, 13, "vital : ", game.playerVitality[p] / 100);
        drawImage(backBuffer, KEY_IMAGE, static_cast<std::int16_t>(x0 + 90), 6);
        drawLabelled(x0 + 110, 10, "= ", game.playerKeys[p]);
        const auto greetingX = static_cast<std::uint16_t>(x0 + 32);
        if (game.playerState[p] == 0)
            drawText(backBuffer, greetingX, 1, TEXT_COLOUR, "Game over / press start");
        else if (game.playerState[p] == 1)
            drawText(backBuffer, greetingX, 1, game.playerColour[p], "bonne chance !!");
    }
}
