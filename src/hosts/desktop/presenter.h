// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

// The two ways the desktop host puts the game's picture into its window.
//
// Both take the 8-bit frame and the palette as they stand, make the sharp
// picture of scaling.h (nearest-neighbour to a whole multiple, then one
// linear step; with --integer the whole multiple alone), fill the rest of
// the window with palette colour 0 and show it:
//
//   cpu  the host's own scaler (scaler.h) writes straight into the window's
//        surface, and only the rows that changed are pushed to the screen.
//        SDL never scales. Cheapest wherever there is no graphics driver.
//   gpu  the 320x200 frame alone is uploaded; the renderer blows it up into
//        a target texture and scales that linearly into the window.
//
// Neither waits for the display's refresh: the host paces the frames.
#pragma once

#include <SDL.h>

#include <array>
#include <cstdint>
#include <memory>

#include "hosts/desktop/renderer_choice.h"

// What one show cost, in nanoseconds.
struct PresentTimes {
    std::int64_t scaleNs = 0;    // palette, conversion and (cpu) scaling
    std::int64_t presentNs = 0;  // (gpu) the renderer's scaling, and the present
};

// What the host draws over the picture once the frame is in it (the help
// and the questions of overlay.h), never into display memory.
struct PictureOverlay {
    // True while there is anything to draw.
    bool (*visible)() = nullptr;
    // Draws into the picture's 32-bit pixels: its top-left pixel, its size,
    // `pitch` pixels a row, font pixels `scale` wide (the notices'
    // `noticeScale`, which follows the window's size), text in `ink`.
    void (*draw)(std::uint32_t* pixels, int width, int height, int pitch, int scale,
                 int noticeScale, std::uint32_t ink) = nullptr;
    std::uint32_t inkRgb = 0;  // the text colour, 0xRRGGBB
};

class Presenter {
   public:
    virtual ~Presenter() = default;
    void setOverlay(const PictureOverlay& drawn) { overlay = drawn; }
    // Shows the frame. `everything`: the window's pixels were lost (exposed),
    // so all of it is drawn and shown, changed or not.
    virtual void show(const std::uint8_t* indices, const std::array<std::uint32_t, 256>& argb,
                      bool everything, PresentTimes& times) = 0;
    // The window's size (or fullscreen) changed.
    virtual void windowChanged() = 0;
    // The renderer lost its textures (SDL_RENDER_TARGETS_RESET, _DEVICE_RESET).
    virtual void texturesLost() {}

   protected:
    bool overlaid() const { return overlay.visible != nullptr && overlay.visible(); }
    PictureOverlay overlay;
};

struct PictureShape {
    bool vgaAspect;
    bool integerOnly;
};

// The CPU presenter on the window's surface, or nullptr when the window has
// none (SDL_GetError says why). The window must have no renderer.
std::unique_ptr<Presenter> makeCpuPresenter(SDL_Window* window, PictureShape shape);

// The GPU presenter on `renderer`, which it then owns. `viaBuffer` uploads
// as the host did before it had presenters (the frame converted into memory
// of its own, then copied into the texture), for the benchmark's baseline.
std::unique_ptr<Presenter> makeGpuPresenter(SDL_Window* window, SDL_Renderer* renderer,
                                            PictureShape shape, bool viaBuffer = false);

// What SDL says of `renderer`, with the OpenGL renderer string when it is
// an OpenGL one whose context is current.
RendererFacts rendererFacts(SDL_Renderer* renderer);
