// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

// Which presenter --renderer and the renderer's own word choose.
#include "hosts/desktop/renderer_choice.h"

#include <gtest/gtest.h>

namespace {

// Feeds descriptions of a renderer to choosePresenter and checks both the kind it picks and the
// text presenterLine makes of the reason. This helper builds OpenGL facts that differ only in the
// driver text, since that text is what separates a software rasterizer from a graphics card there.
// Other backends are spelled out in the table.
RendererFacts gl(const char* driver) { return {"opengl", true, true, driver}; }

TEST(RendererChoice, AutoTakesTheGpuOnlyForAHardwareRenderer) {
    // The software names are found inside a longer driver text and without regard to case, so
    // "Mesa swrast" is reported as swrast. An empty driver text does not count as software by
    // itself: direct3d11 with none is still hardware.
    const struct {
        RendererFacts facts;
        PresenterKind kind;
        const char* line;
    } cases[] = {
        {gl("llvmpipe (LLVM 15.0.6, 256 bits)"), PresenterKind::Cpu, "cpu (llvmpipe is software)"},
        {gl("softpipe"), PresenterKind::Cpu, "cpu (softpipe is software)"},
        {gl("Software Rasterizer"), PresenterKind::Cpu, "cpu (software rasterizer is software)"},
        {{"opengles2", true, true, "Mesa swrast"}, PresenterKind::Cpu, "cpu (swrast is software)"},
        {{"software", false, true, ""}, PresenterKind::Cpu, "cpu (software is software)"},
        {gl("Mesa Intel(R) UHD Graphics 620 (KBL GT2)"), PresenterKind::Gpu,
         "gpu (opengl is hardware)"},
        {gl("NVIDIA GeForce GTX 1060/PCIe/SSE2"), PresenterKind::Gpu, "gpu (opengl is hardware)"},
        {{"direct3d11", true, true, ""}, PresenterKind::Gpu, "gpu (direct3d11 is hardware)"},
        {{"metal", true, true, ""}, PresenterKind::Gpu, "gpu (metal is hardware)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.facts.name + " " + c.facts.driver);
        // The predicate and the automatic choice must agree on every row.
        EXPECT_EQ(isHardwareRenderer(c.facts), c.kind == PresenterKind::Gpu);
        const PresenterChoice choice = choosePresenter("auto", c.facts);
        EXPECT_EQ(choice.kind, c.kind);
        EXPECT_EQ(presenterLine(choice), c.line);
    }
}

TEST(RendererChoice, TheOptionOverridesAuto) {
    const RendererFacts soft = gl("llvmpipe");
    const RendererFacts hard = gl("AMD Radeon RX 6600");
    EXPECT_EQ(choosePresenter("gpu", soft).kind, PresenterKind::Gpu);
    EXPECT_EQ(presenterLine(choosePresenter("gpu", soft)), "gpu (--renderer gpu)");
    EXPECT_EQ(choosePresenter("cpu", hard).kind, PresenterKind::Cpu);
    EXPECT_EQ(presenterLine(choosePresenter("cpu", hard)), "cpu (--renderer cpu)");
    // From the settings file, the line says so.
    EXPECT_EQ(presenterLine(choosePresenter("gpu", soft, true)), "gpu (the settings' renderer)");
    EXPECT_EQ(presenterLine(choosePresenter("cpu", hard, true)), "cpu (the settings' renderer)");
    // The settings flag changes only the reason given for an explicit choice; auto still explains
    // itself by the driver.
    EXPECT_EQ(presenterLine(choosePresenter("auto", soft, true)), "cpu (llvmpipe is software)");
    // Without an accelerated renderer the GPU presenter cannot be had.
    EXPECT_EQ(choosePresenter("gpu", std::nullopt).kind, PresenterKind::Cpu);
    // An empty optional means that no accelerated renderer was found, so there is no driver to
    // name in the reason.
    EXPECT_EQ(presenterLine(choosePresenter("auto", std::nullopt)),
              "cpu (no accelerated renderer)");
}

}  // namespace
