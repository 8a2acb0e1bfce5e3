// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "players/players.h"

#include "gfx/sprites.h"
#include "input/input.h"
#include "level/level.h"
#include "players/pickups.h"

namespace {

constexpr std::int32_t JOIN_VITALITY = 400000;

// The two step rules differ only in these constants.
struct Axis {
    bool vertical;
    int probeReach;       // pixels from the centre to the probe point
    std::int16_t low;     // own steps keep the coordinate above this ...
    std::int16_t high;    // ... and below this
    std::int16_t centre;  // view centre on this axis
};

constexpr Axis VERTICAL{true, 7, 10, 180, VIEW_CENTRE_Y};
constexpr Axis HORIZONTAL{false, 6, 10, 300, VIEW_CENTRE_X};

std::int16_t coordinate(std::uint8_t sprite, const Axis& axis) {
    return axis.vertical ? spriteY(sprite) : spriteX(sprite);
}

void setCoordinate(std::uint8_t sprite, const Axis& axis, std::int16_t value) {
    if (axis.vertical)
        setSpritePosition(sprite, spriteX(sprite), value);
    else
        setSpritePosition(sprite, value, spriteY(sprite));
}

std::int16_t add16(std::int32_t a, std::int32_t b) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(a + b));
}

void movePlayer(std::uint8_t p, std::int8_t d, const Axis& axis) {
    const int s = signOf(d);
    const std::int32_t centreX = game.cameraX + spriteX(p) + 8;
    const std::int32_t centreY = game.cameraY + spriteY(p) + 8;
    const TileCode c = axis.vertical ? tileAt(centreX, centreY + axis.probeReach * s)
                                     : tileAt(centreX + axis.probeReach * s, centreY);
    touchTile(p, c);
    if (c == TILE_WALL || c == TILE_BLOCK || c == TILE_DOOR) return;
    const std::int16_t own = coordinate(p, axis);
    if (!((d > 0 && own < axis.high) || (d < 0 && own > axis.low))) return;
    setCoordinate(p, axis, add16(own, d));

    const std::uint8_t q = static_cast<std::uint8_t>(3 - p);
    if (!isSpriteVisible(q)) setSpritePosition(q, spriteX(p), spriteY(p));
    const std::int16_t mid =
        static_cast<std::int16_t>(add16(coordinate(q, axis), coordinate(p, axis)) / 2);
    const std::int16_t offCentre = add16(axis.centre, -mid);
    const std::int32_t a = (d < 0 ? -d : d) * signOf(offCentre);
    if (axis.vertical)
        game.cameraY -= a;
    else
        game.cameraX -= a;
    shiftSprites(axis.vertical ? SPRITE_Y : SPRITE_X, a);
}

}  // namespace

int signOf(std::int32_t value) { return (value > 0) - (value < 0); }

int walkPhase() {
    // speed is 1 all run; a divisor of 0 (speed above 18) is never reached,
    // and is read as 1 rather than left undefined.
    const int period = game.speed == 0 || 18 / game.speed == 0 ? 1 : 18 / game.speed;
    return game.frameCounter / period % 3;
}

void movePlayerVertical(std::uint8_t p, std::int8_t d) { movePlayer(p, d, VERTICAL); }
void movePlayerHorizontal(std::uint8_t p, std::int8_t d) { movePlayer(p, d, HORIZONTAL); }

void spawnPlayer(std::int32_t wx, std::int32_t wy, std::uint16_t image, std::uint8_t sprite) {
    auto place = [&](std::int32_t x, std::int32_t y) {
        initSprite(sprite, static_cast<std::int16_t>(x - game.cameraX),
                   static_cast<std::int16_t>(y - game.cameraY), image);
    };
    if (isFreeSpot(wx, wy)) {
        place(wx, wy);
        return;
    }
    if (isSpriteVisible(sprite)) return;
    // The original recurses: left first, then right, up and down on the way
    // back. Once the sprite stands on the first free point k pixels to the
    // left, every later call either places it again or returns at once, so
    // the recursion comes down to this loop. Left of world x -8 the probe
    // 7 pixels left lies off the map, so no point there is free.
    std::int32_t k = 1;
    while (wx - k >= -8 && !isFreeSpot(wx - k, wy)) ++k;
    if (wx - k < -8) {
        place(wx, wy);
        return;
    }
    place(wx - k, wy);
    for (std::int32_t i = k - 1; i >= 0; --i) {
        const std::int32_t x = wx - i;
        if (i == 0 && isFreeSpot(x + 1, wy)) place(x + 1, wy);
        if (isFreeSpot(x, wy - 1)) place(x, wy - 1);
        if (isFreeSpot(x, wy + 1)) place(x, wy + 1);
    }
}

void updatePlayers() {
    for (std::uint8_t p = 1; p <= 2; ++p) {
        const ControlKeys& keys = KeyBindings[p];
        const std::uint16_t base = static_cast<std::uint16_t>((p - 1) * PLAYER_2_IMAGE_OFFSET);
        if (game.playerState[p] == 0) {
            if (KeyTable[keys.start] == 1) {
                game.playerState[p] = 1;
                game.playerVitality[p] = JOIN_VITALITY;
                game.playerScore[p] = 0;
                spawnPlayer(game.cameraX + VIEW_CENTRE_X, game.cameraY + VIEW_CENTRE_Y,
                            static_cast<std::uint16_t>(base + 1), p);
                game.playerKeys[p] = 0;
            }
            continue;
        }
        // Vitality has no floor and wraps in 32 bits rather than overflow.
        game.playerVitality[p] = static_cast<std::int32_t>(
            static_cast<std::uint32_t>(game.playerVitality[p]) - game.speed);
        const auto step = static_cast<std::int8_t>(game.speed);
        const int phase = walkPhase();
        if (KeyTable[keys.down] == 1) {
            movePlayerVertical(p, step);
            setSpriteImage(p, static_cast<std::uint16_t>(base + 1 + phase));
        }
        if (KeyTable[keys.up] == 1) {
            movePlayerVertical(p, static_cast<std::int8_t>(-step));
            setSpriteImage(p, static_cast<std::uint16_t>(base + 4 + phase));
        }
        if (KeyTable[keys.left] == 1) {
            movePlayerHorizontal(p, static_cast<std::int8_t>(-step));
            setSpriteImage(p, static_cast<std::uint16_t>(base + 10 + phase));
        }
        if (KeyTable[keys.right] == 1) {
            movePlayerHorizontal(p, step);
            setSpriteImage(p, static_cast<std::uint16_t>(base + 7 + phase));
        }
    }
}
