// How the shell tells a software rasterizer from a GPU.
#include <gtest/gtest.h>

#include <string>

#include "platform/shell/painting.h"

namespace quibel::shell {
namespace {

TEST(Painting, RendererNamesOfRasterizersAndOfGpus) {
    struct Case {
        const char* renderer;
        bool software;
    };
    // Renderer strings as drivers report them.
    const Case cases[] = {
        {"llvmpipe (LLVM 15.0.6, 256 bits)", true},
        {"softpipe", true},
        {"Software Rasterizer", true},
        {"Mesa X11 swrast", true},
        {"zink Vulkan 1.3(llvmpipe (LLVM 15.0.6, 256 bits) (MESA_LLVMPIPE))", true},
        {"D3D12 (Microsoft Basic Render Driver)", true},
        {"AMD Radeon RX 6600 (radeonsi, navi23, LLVM 15.0.6, DRM 3.49, 6.1.0-13-amd64)", false},
        {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false},
        {"NVIDIA GeForce RTX 3060/PCIe/SSE2", false},
        {"virgl (AMD Radeon RX 6600 (radeonsi, navi23, LLVM 15.0.6))", false},
        {"SVGA3D; build: RELEASE; LLVM;", false},
        {"D3D12 (NVIDIA GeForce RTX 3060)", false},
    };
    for (const Case& c : cases) EXPECT_EQ(names_software_renderer(c.renderer), c.software) << c.renderer;
}

// Only a GPU found keeps the engine's own painting; a probe with no answer may
// have met a rasterizer as well as a slow driver.
TEST(Painting, OnlyAGpuFoundLeavesTheEnginesPainting) {
    EXPECT_FALSE(paints_on_cpu(OpenGl::hardware));
    EXPECT_TRUE(paints_on_cpu(OpenGl::software));
    EXPECT_TRUE(paints_on_cpu(OpenGl::unknown));
}

// This machine has no GPU: the context made as the engine makes one is Mesa's rasterizer.
TEST(Painting, WithoutAGpuTheProbeFindsTheRasterizer) { EXPECT_EQ(probe_opengl(), OpenGl::software); }

}  // namespace
}  // namespace quibel::shell
