// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

// Which presenter makes the window's picture: the rule, without SDL.
//
// The GPU presenter pays off only where a graphics driver does the work.
// Where SDL's accelerated renderer is OpenGL on a software rasteriser
// (Mesa's llvmpipe, softpipe or swrast: virtual machines, remote desktops,
// CI), its textures cost far more processor time than the host's own
// scaler writing into the window, so `auto` takes the GPU presenter only
// for a hardware renderer.
#pragma once

#include <optional>
#include <string>

// What SDL says of the renderer it would use.
struct RendererFacts {
    std::string name;          // SDL's renderer name: "opengl", "direct3d11", "software", ...
    bool accelerated = false;  // SDL_RENDERER_ACCELERATED
    bool targets = false;      // SDL_RENDERER_TARGETTEXTURE
    std::string driver;        // the OpenGL renderer string, where there is one
};

// True for a renderer that a graphics processor runs.
bool isHardwareRenderer(const RendererFacts& facts);

enum class PresenterKind { Cpu, Gpu };

struct PresenterChoice {
    PresenterKind kind;
    std::string why;  // a short reason, for --verbose
};

// `asked` is cpu, gpu or auto, from --renderer or, when `fromSettings`, from
// the settings file's renderer; `facts` what the accelerated renderer is, or
// nullopt when none could be made.
PresenterChoice choosePresenter(const std::string& asked, const std::optional<RendererFacts>& facts,
                                bool fromSettings = false);

// What --verbose says of a choice: "cpu (llvmpipe is software)".
std::string presenterLine(const PresenterChoice& choice);
