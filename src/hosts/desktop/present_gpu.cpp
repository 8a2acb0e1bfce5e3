// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

// The GPU presenter: the 320x200 frame uploaded, the renderer scaling it.
#include <SDL.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "hosts/convert.h"
#include "hosts/desktop/host_sdl.h"
#include "hosts/desktop/overlay.h"
#include "hosts/desktop/presenter.h"
#include "hosts/desktop/scaling.h"
#include "machine/platform.h"

namespace {

// Turns a 320x200 frame of palette indices into 32-bit colour in one streaming texture and lets
// SDL's renderer enlarge it into the window. A show runs upload, which converts the frame and puts
// the overlay on it, then draw, which stretches the texture and presents. Both work from layout,
// which is computed again when stale is set, by whichever of them needs it first. start must
// succeed before the first show, since it makes the texture that upload fills. The object owns the
// renderer and its textures, but not the window.
class GpuPresenter final : public Presenter {
   public:
    GpuPresenter(SDL_Window* w, SDL_Renderer* r, PictureShape s, bool buffer)
        : window(w), renderer(r), shape(s), viaBuffer(buffer) {}
    // The textures go first: SDL_DestroyRenderer frees the textures that still belong to it, so
    // destroying them afterwards would use dead pointers.
    ~GpuPresenter() override {
        if (prescaled != nullptr) SDL_DestroyTexture(prescaled);
        if (frame != nullptr) SDL_DestroyTexture(frame);
        SDL_DestroyRenderer(renderer);
    }

    bool start() {
        frame = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                  DISPLAY_WIDTH, DISPLAY_HEIGHT);
        if (frame == nullptr) return false;
        // Nearest sampling keeps the pixels' edges sharp when the frame is blown up by a whole
        // multiple.
        SDL_SetTextureScaleMode(frame, SDL_ScaleModeNearest);
        if (viaBuffer) pixels.resize(DISPLAY_BYTES);
        return true;
    }

    // The frame is uploaded and drawn whole on every call, so the flag for lost window pixels
    // changes nothing here. Colour 0 of the palette goes on to draw for the borders.
    void show(const std::uint8_t* indices, const std::array<std::uint32_t, 256>& argb,
              bool /*everything*/, PresentTimes& times) override {
        const std::int64_t t0 = desktopClockNs();
        upload(indices, argb);
        const std::int64_t t1 = desktopClockNs();
        draw(argb[0]);
        times.scaleNs = t1 - t0;
        times.presentNs = desktopClockNs() - t1;
    }

    // Only marks the layout. The work waits for the next show, so a burst of resize events costs
    // one relayout.
    void windowChanged() override { stale = true; }

    // Drops the intermediate texture and marks the layout stale, so that relayout makes a new one
    // before the next picture is drawn.
    void texturesLost() override {
        if (prescaled != nullptr) SDL_DestroyTexture(prescaled);
        prescaled = nullptr;
        prescaledWidth = 0;
        stale = true;
    }

   private:
    // Fills the frame texture by one of two routes, through the pixels vector or straight into the
    // locked texture. The overlay goes in after the conversion, which would otherwise overwrite
    // it.
    void upload(const std::uint8_t* indices, const std::array<std::uint32_t, 256>& argb) {
        const bool withOverlay = overlaid();
        // inkRgb has no alpha, so the top byte is set to opaque: 0x00FFCC00 becomes 0xFFFFCC00.
        const std::uint32_t ink = 0xFF000000U | overlay.inkRgb;
        if (viaBuffer) {
            convertIndexedToArgb(indices, argb, pixels.data(), DISPLAY_BYTES);
            if (withOverlay)
                overlay.draw(pixels.data(), DISPLAY_WIDTH, DISPLAY_HEIGHT, DISPLAY_WIDTH, 1,
                             noticeScale(), ink);
            // SDL counts this pitch in bytes: 320 pixels of 4 bytes are 1280.
            SDL_UpdateTexture(frame, nullptr, pixels.data(), DISPLAY_WIDTH * 4);
            return;
        }
        void* locked = nullptr;
        int pitch = 0;
        // If the lock fails the texture is left as it was, and show still goes on to draw it.
        if (SDL_LockTexture(frame, nullptr, &locked, &pitch) != 0) return;
        auto* out = static_cast<std::uint8_t*>(locked);
        // SDL may pad the rows of a locked texture. Without padding the frame converts in one run;
        // otherwise the source advances 320 indices a row and the target advances pitch bytes.
        if (pitch == DISPLAY_WIDTH * 4) {
            convertIndexedToArgb(indices, argb, reinterpret_cast<std::uint32_t*>(out),
                                 DISPLAY_BYTES);
        } else {
            for (int y = 0; y < DISPLAY_HEIGHT; ++y)
                convertIndexedToArgb(indices + y * DISPLAY_WIDTH, argb,
                                     reinterpret_cast<std::uint32_t*>(out + y * pitch),
                                     DISPLAY_WIDTH);
        }
        // Into the 320x200 frame, so the renderer scales it with the game.
        if (withOverlay)
            overlay.draw(reinterpret_cast<std::uint32_t*>(out), DISPLAY_WIDTH, DISPLAY_HEIGHT,
                         pitch / 4, 1, noticeScale(), ink);
        // The overlay has to be drawn before this, because the locked pointer is no longer valid
        // once the texture is unlocked.
        SDL_UnlockTexture(frame);
    }

    // The notices' font pixel in frame pixels: the window's notice scale
    // through the renderer's magnification of the frame, at least one.
    int noticeScale() {
        if (stale) relayout();
        int w = 0;
        int h = 0;
        if (SDL_GetRendererOutputSize(renderer, &w, &h) != 0) SDL_GetWindowSize(window, &w, &h);
        const int shown = std::max(layout.picture.h, 1);
        // A division rounded up. With a picture 1200 pixels high, a window scale of 8 gives (8 *
        // 200 + 1199) / 1200 = 2 frame pixels, and a scale of 3 gives 1.
        return std::max(1, (noticeScaleFor(h) * DISPLAY_HEIGHT + shown - 1) / shown);
    }

    // Asks for the output size in the renderer's pixels, which can differ from the window's size
    // on high-density displays; the window's size is the fallback.
    void relayout() {
        stale = false;
        int w = 0;
        int h = 0;
        if (SDL_GetRendererOutputSize(renderer, &w, &h) != 0) SDL_GetWindowSize(window, &w, &h);
        layout = layoutScreen(w, h, shape.vgaAspect, shape.integerOnly);
        const int pw = DISPLAY_WIDTH * layout.prescaleX;
        const int ph = DISPLAY_HEIGHT * layout.prescaleY;
        // Many window sizes share a whole multiple, so the texture is kept while its size fits.
        // Multiples of 4 and 5, for instance, need 1280 x 1000.
        if (prescaled != nullptr && pw == prescaledWidth && ph == prescaledHeight) return;
        if (prescaled != nullptr) SDL_DestroyTexture(prescaled);
        prescaled = nullptr;
        // The size is recorded even if no texture gets made, because draw compares the picture
        // with it.
        prescaledWidth = pw;
        prescaledHeight = ph;
        if (SDL_RenderTargetSupported(renderer) == SDL_FALSE) return;
        prescaled =
            SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, pw, ph);
        if (prescaled != nullptr) SDL_SetTextureScaleMode(prescaled, SDL_ScaleModeLinear);
    }

    // Nearest to the whole multiple, then linear into the window, borders
    // in palette colour 0.
    void draw(std::uint32_t border) {
        // upload has already done this if an overlay was drawn; otherwise it happens here.
        if (stale) relayout();
        const PixelRect& p = layout.picture;
        // When the picture is itself the whole multiple, nearest-neighbour
        // straight into the window is the same picture, one pass cheaper.
        const bool exact = p.w == prescaledWidth && p.h == prescaledHeight;
        SDL_Texture* source = frame;
        if (prescaled != nullptr && !exact) {
            // The first step: the whole frame stretched over the whole target, sampled nearest.
            // The target must then be set back to null, or the second copy would not reach the
            // window.
            SDL_SetRenderTarget(renderer, prescaled);
            SDL_RenderCopy(renderer, frame, nullptr, nullptr);
            SDL_SetRenderTarget(renderer, nullptr);
            source = prescaled;
        }
        int w = 0;
        int h = 0;
        SDL_GetRendererOutputSize(renderer, &w, &h);
        // A picture that covers the output overwrites it completely, so clearing is needed only
        // when a border shows. What the back buffer holds after a present is not defined, so the
        // borders are painted again for each frame.
        if (p.x > 0 || p.y > 0 || p.w < w || p.h < h) {
            SDL_SetRenderDrawColor(renderer, static_cast<Uint8>(border >> 16),
                                   static_cast<Uint8>(border >> 8), static_cast<Uint8>(border),
                                   255);
            SDL_RenderClear(renderer);
        }
        const SDL_Rect to{p.x, p.y, p.w, p.h};
        // Without render targets the picture goes straight to the window,
        // sharp but with uneven rows at sizes that are not whole multiples.
        SDL_RenderCopy(renderer, source, nullptr, &to);
        SDL_RenderPresent(renderer);
    }

    SDL_Window* window;
    SDL_Renderer* renderer;
    PictureShape shape;
    bool viaBuffer;
    SDL_Texture* frame = nullptr;      // 320 x 200, sampled nearest
    SDL_Texture* prescaled = nullptr;  // a whole multiple of it, sampled linearly
    int prescaledWidth = 0;
    int prescaledHeight = 0;
    ScreenLayout layout{};
    // True from the start, so the first show computes the layout.
    bool stale = true;
    std::vector<std::uint32_t> pixels;
};

}  // namespace

// The renderer belongs to the presenter as soon as it is constructed. If start fails, the
// presenter's destructor destroys the renderer before nullptr is returned, so the caller must not
// use it again in either case.
std::unique_ptr<Presenter> makeGpuPresenter(SDL_Window* window, SDL_Renderer* renderer,
                                            PictureShape shape, bool viaBuffer) {
    auto presenter = std::make_unique<GpuPresenter>(window, renderer, shape, viaBuffer);
    if (!presenter->start()) return nullptr;
    return presenter;
}

// If SDL gives no information the defaults go back: no name and not accelerated, which
// isHardwareRenderer takes as software.
RendererFacts rendererFacts(SDL_Renderer* renderer) {
    RendererFacts facts;
    SDL_RendererInfo info{};
    if (SDL_GetRendererInfo(renderer, &info) != 0) return facts;
    facts.name = info.name != nullptr ? info.name : "";
    facts.accelerated = (info.flags & SDL_RENDERER_ACCELERATED) != 0;
    facts.targets = (info.flags & SDL_RENDERER_TARGETTEXTURE) != 0;
    // A prefix test, so "opengles2" matches as well as "opengl". glGetString can only answer with
    // a current context, hence the second condition.
    if (facts.name.rfind("opengl", 0) == 0 && SDL_GL_GetCurrentContext() != nullptr) {
        using GetString = const unsigned char* (*)(unsigned int);
        constexpr unsigned int GL_RENDERER_NAME = 0x1F01;  // GL_RENDERER
        auto getString = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
        if (getString != nullptr) {
            const unsigned char* text = getString(GL_RENDERER_NAME);
            if (text != nullptr) facts.driver = reinterpret_cast<const char*>(text);
        }
    }
    return facts;
}
