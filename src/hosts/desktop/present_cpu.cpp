// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

// The CPU presenter: the host's scaler straight into the window's surface.
#include <SDL.h>

#include <algorithm>
#include <array>
#include <vector>

#include "hosts/desktop/host_sdl.h"
#include "hosts/desktop/overlay.h"
#include "hosts/desktop/presenter.h"
#include "hosts/desktop/scaler.h"
#include "hosts/desktop/scaling.h"

namespace {

// True when every channel of the format is one whole byte of a 32-bit
// pixel, so the scaler's bytewise blend is a blend of colours.
bool bytewise32(const SDL_PixelFormat* f) {
    if (f->BytesPerPixel != 4) return false;
    for (const Uint32 mask : {f->Rmask, f->Gmask, f->Bmask}) {
        if (mask != 0xFFU && mask != 0xFF00U && mask != 0xFF0000U && mask != 0xFF000000U)
            return false;
    }
    return true;
}

class CpuPresenter final : public Presenter {
   public:
    CpuPresenter(SDL_Window* w, PictureShape s) : window(w), shape(s) {}
    ~CpuPresenter() override {
        if (staging != nullptr) SDL_FreeSurface(staging);
    }

    bool start() { return reopen(); }

    void show(const std::uint8_t* indices, const std::array<std::uint32_t, 256>& argb,
              bool everything, PresentTimes& times) override {
        const std::int64_t t0 = desktopClockNs();
        if (stale && !reopen()) return;
        if (everything) {
            scaler.forget();
            bordersDrawn = false;
        }
        // The overlay lies on rows the scaler would leave as they are: while
        // it shows, and once after, every row is drawn afresh under it.
        const bool withOverlay = overlaid();
        if (withOverlay || overlaidBefore) scaler.forget();
        overlaidBefore = withOverlay;
        SDL_Surface* target = staging != nullptr ? staging : surface;
        mapPalette(argb, target->format);
        rects.clear();
        if (SDL_MUSTLOCK(target) && SDL_LockSurface(target) != 0) return;
        const int pitch = target->pitch / 4;
        auto* pixels = static_cast<std::uint32_t*>(target->pixels);
        if (!bordersDrawn || mapped[0] != border) drawBorders(target);
        const PixelRect& p = layout.picture;
        for (const RowBand& band : scaler.draw(
                 indices, mapped, pixels + static_cast<std::ptrdiff_t>(p.y) * pitch + p.x, pitch))
            rects.push_back({p.x, p.y + band.first, p.w, band.end - band.first});
        if (withOverlay) {
            // Whole blocks of window pixels per font pixel, so it stays sharp.
            const int scale = std::max(1, std::min(p.w / DISPLAY_WIDTH, p.h / DISPLAY_HEIGHT));
            const Uint32 ink = SDL_MapRGB(target->format, static_cast<Uint8>(overlay.inkRgb >> 16),
                                          static_cast<Uint8>(overlay.inkRgb >> 8),
                                          static_cast<Uint8>(overlay.inkRgb));
            overlay.draw(pixels + static_cast<std::ptrdiff_t>(p.y) * pitch + p.x, p.w, p.h, pitch,
                         scale, noticeScaleFor(target->h), ink);
        }
        if (SDL_MUSTLOCK(target)) SDL_UnlockSurface(target);
        if (staging != nullptr)
            for (SDL_Rect& r : rects) {
                SDL_Rect to = r;
                SDL_BlitSurface(staging, &r, surface, &to);
            }
        const std::int64_t t1 = desktopClockNs();
        if (!rects.empty() &&
            SDL_UpdateWindowSurfaceRects(window, rects.data(), static_cast<int>(rects.size())) != 0)
            stale = true;
        times.scaleNs = t1 - t0;
        times.presentNs = desktopClockNs() - t1;
    }

    void windowChanged() override { stale = true; }

   private:
    // The window's surface, anew: after a resize the old one is gone.
    bool reopen() {
        surface = SDL_GetWindowSurface(window);
        if (surface == nullptr) return false;
        if (staging != nullptr) SDL_FreeSurface(staging);
        staging = nullptr;
        if (!bytewise32(surface->format)) {
            staging = SDL_CreateRGBSurfaceWithFormat(0, surface->w, surface->h, 32,
                                                     SDL_PIXELFORMAT_ARGB8888);
            if (staging == nullptr) return false;
        }
        layout = layoutScreen(surface->w, surface->h, shape.vgaAspect, shape.integerOnly);
        scaler.setLayout(layout);
        bordersDrawn = false;
        stale = false;
        return true;
    }

    void mapPalette(const std::array<std::uint32_t, 256>& argb, const SDL_PixelFormat* format) {
        if (format->format == SDL_PIXELFORMAT_ARGB8888 ||
            format->format == SDL_PIXELFORMAT_RGB888) {
            mapped = argb;
            return;
        }
        for (std::size_t i = 0; i < argb.size(); ++i)
            mapped[i] =
                SDL_MapRGBA(format, static_cast<Uint8>(argb[i] >> 16),
                            static_cast<Uint8>(argb[i] >> 8), static_cast<Uint8>(argb[i]), 255);
    }

    // What the picture leaves of the window, in colour 0.
    void drawBorders(SDL_Surface* target) {
        border = mapped[0];
        bordersDrawn = true;
        const PixelRect& p = layout.picture;
        const int w = target->w;
        const int h = target->h;
        const SDL_Rect sides[] = {{0, 0, w, p.y},
                                  {0, p.y + p.h, w, h - p.y - p.h},
                                  {0, p.y, p.x, p.h},
                                  {p.x + p.w, p.y, w - p.x - p.w, p.h}};
        const bool locked = SDL_MUSTLOCK(target);
        if (locked) SDL_UnlockSurface(target);
        for (const SDL_Rect& r : sides) {
            if (r.w <= 0 || r.h <= 0) continue;
            SDL_FillRect(target, &r, border);
            rects.push_back(r);
        }
        if (locked) SDL_LockSurface(target);
    }

    SDL_Window* window;
    PictureShape shape;
    SDL_Surface* surface = nullptr;  // the window's; SDL owns it
    SDL_Surface* staging = nullptr;  // 32-bit pixels for a window of another format
    ScreenLayout layout{};
    PictureScaler scaler;
    std::array<std::uint32_t, 256> mapped{};
    std::uint32_t border = 0;
    bool bordersDrawn = false;
    bool stale = true;
    bool overlaidBefore = false;
    std::vector<SDL_Rect> rects;
};

}  // namespace

std::unique_ptr<Presenter> makeCpuPresenter(SDL_Window* window, PictureShape shape) {
    auto presenter = std::make_unique<CpuPresenter>(window, shape);
    if (!presenter->start()) return nullptr;
    return presenter;
}
