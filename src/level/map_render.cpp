#include "level/map_render.h"

#include "game/game_state.h"
#include "game/stops.h"
#include "gfx/sprites.h"
#include "level/level.h"

void drawMap() {
    if (game.cameraX < CAMERA_MIN || game.cameraY < CAMERA_MIN || game.cameraX > CAMERA_MAX_X ||
        game.cameraY > CAMERA_MAX_Y)
        stopProgram(1);
    const std::int32_t cellX = game.cameraX / CELL_SIZE;
    const std::int32_t cellY = game.cameraY / CELL_SIZE;
    const std::int32_t fineX = game.cameraX % CELL_SIZE;
    const std::int32_t fineY = game.cameraY % CELL_SIZE;
    for (int i = -1; i <= 15; ++i) {
        for (int j = -1; j <= 21; ++j) {
            const TileCode code = getPixel(game.levelMap, static_cast<std::uint16_t>(cellX + j),
                                           static_cast<std::uint16_t>(cellY + i));
            const auto px = static_cast<std::int16_t>(CELL_SIZE * j - fineX);
            const auto py = static_cast<std::int16_t>(CELL_SIZE * i - fineY);
            drawImage(backBuffer, game.backgroundImage, px, py);
            if (code != TILE_FLOOR && code < TileImageTable.size())
                drawImage(backBuffer, TileImageTable[code], px, py);
            if (code == TILE_BLOCK) drawImage(backBuffer, BLOCK_IMAGE, px, py);
        }
    }
}
