// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

// Which presenter --renderer and the renderer's own word choose.
#include "hosts/desktop/renderer_choice.h"

#include <gtest/gtest.h>

namespace {

RendererFacts gl(const char* driver) { return {"opengl", true, true, driver}; }

TEST(RendererChoice, AutoTakesTheGpuOnlyForAHardwareRenderer) {
    const struct {
        RendererFacts facts;
        PresenterKind kind;
        const char* title;
    } cases[] = {
        {gl("llvmpipe (LLVM 15.0.6, 256 bits)"), PresenterKind::Cpu,
         "dovu (cpu: llvmpipe is software)"},
        {gl("softpipe"), PresenterKind::Cpu, "dovu (cpu: softpipe is software)"},
        {gl("Software Rasterizer"), PresenterKind::Cpu,
         "dovu (cpu: software rasterizer is software)"},
        {{"opengles2", true, true, "Mesa swrast"},
         PresenterKind::Cpu,
         "dovu (cpu: swrast is software)"},
        {{"software", false, true, ""}, PresenterKind::Cpu, "dovu (cpu: software is software)"},
        {gl("Mesa Intel(R) UHD Graphics 620 (KBL GT2)"), PresenterKind::Gpu,
         "dovu (gpu: opengl is hardware)"},
        {gl("NVIDIA GeForce GTX 1060/PCIe/SSE2"), PresenterKind::Gpu,
         "dovu (gpu: opengl is hardware)"},
        {{"direct3d11", true, true, ""}, PresenterKind::Gpu, "dovu (gpu: direct3d11 is hardware)"},
        {{"metal", true, true, ""}, PresenterKind::Gpu, "dovu (gpu: metal is hardware)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.facts.name + " " + c.facts.driver);
        EXPECT_EQ(isHardwareRenderer(c.facts), c.kind == PresenterKind::Gpu);
        const PresenterChoice choice = choosePresenter("auto", c.facts);
        EXPECT_EQ(choice.kind, c.kind);
        EXPECT_EQ(windowTitle(choice), c.title);
    }
}

TEST(RendererChoice, TheOptionOverridesAuto) {
    const RendererFacts soft = gl("llvmpipe");
    const RendererFacts hard = gl("AMD Radeon RX 6600");
    EXPECT_EQ(choosePresenter("gpu", soft).kind, PresenterKind::Gpu);
    EXPECT_EQ(windowTitle(choosePresenter("gpu", soft)), "dovu (gpu: --renderer gpu)");
    EXPECT_EQ(choosePresenter("cpu", hard).kind, PresenterKind::Cpu);
    EXPECT_EQ(windowTitle(choosePresenter("cpu", hard)), "dovu (cpu: --renderer cpu)");
    // From the settings file, the title says so.
    EXPECT_EQ(windowTitle(choosePresenter("gpu", soft, true)),
              "dovu (gpu: the settings' renderer)");
    EXPECT_EQ(windowTitle(choosePresenter("cpu", hard, true)),
              "dovu (cpu: the settings' renderer)");
    EXPECT_EQ(windowTitle(choosePresenter("auto", soft, true)), "dovu (cpu: llvmpipe is software)");
    // Without an accelerated renderer the GPU presenter cannot be had.
    EXPECT_EQ(choosePresenter("gpu", std::nullopt).kind, PresenterKind::Cpu);
    EXPECT_EQ(windowTitle(choosePresenter("auto", std::nullopt)),
              "dovu (cpu: no accelerated renderer)");
}

}  // namespace
