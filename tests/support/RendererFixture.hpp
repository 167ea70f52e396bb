// One renderer for a whole test program, opened in host-context mode on a
// headless GL context with the built-in assets, plus what pass tests need
// around it: the OpenGL errors seen by a KHR_debug callback, pixel reads
// with y counted from the top, and a way to read back any render target.
//
// The renderer is a process-wide singleton that opens once, so every pass
// test of one executable shares it: register RendererEnvironment once in
// main (or through VK_RENDERER_TEST_MAIN) and use RendererTest as fixture.
#ifndef VK_TESTS_RENDERER_FIXTURE_HPP
#define VK_TESTS_RENDERER_FIXTURE_HPP

#include "support/GLTestContext.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

class RendererImpl;
class TempDir;
class TextureImpl;

namespace rendertest
{
// The context, the renderer and the result of its OpenWindow.
struct Shared
{
    GLTestContext* context = nullptr;
    RendererImpl* renderer = nullptr;
    int openResult = -1;
    // What the KHR_debug callback reported during OpenWindow.
    std::vector<std::string> openErrors;
};
Shared& Get();

// Six solid size by size RGB PNG faces written into dir as prefix + "nx.png",
// "px.png", "ny.png", "py.png", "pz.png", "nz.png": the paths in the order
// CreateTextureCube takes them (-X, +X, -Y, +Y, +Z, -Z), face f of colours[f].
std::array<std::string, 6> WriteCubeFaces(const TempDir& dir, const unsigned char colours[6][3], int size = 4,
                                          const std::string& prefix = std::string());

// OpenGL errors and other high-severity messages reported since the last
// ClearDebugMessages, as "type 0x..: text" lines.
const std::vector<std::string>& DebugErrors();
void ClearDebugMessages();

class RendererEnvironment : public ::testing::Environment
{
public:
    // The asset directory is VK_ASSET_DIR unless one is given.
    RendererEnvironment(int width, int height, const std::string& assetDir = std::string(), int samples = 1);
    void SetUp() override;
    void TearDown() override;

private:
    int width;
    int height;
    std::string assets;
    int samples;
};

class RendererTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    RendererImpl& Renderer() { return *Get().renderer; }
    int Width() const { return Get().context->Width(); }
    int Height() const { return Get().context->Height(); }
    // RGBA8 of one pixel of the host's framebuffer, y from the top row.
    std::vector<uint8_t> ScreenPixel(int x, int y);
    // Every pixel of the host's framebuffer, RGBA8, row by row from the top.
    std::vector<uint8_t> Screen();
    // RGBA of one texel of a 2D render target, y from the top row, read as
    // floats (any colour format).
    std::vector<float> TargetTexel(TextureImpl& target, int x, int y);
};
}

// A main for a pass-test executable: one renderer of the given size.
#define VK_RENDERER_TEST_MAIN(w, h)                                                   \
    int main(int argc, char** argv)                                                   \
    {                                                                                 \
        ::testing::InitGoogleTest(&argc, argv);                                       \
        ::testing::AddGlobalTestEnvironment(new rendertest::RendererEnvironment(w, h)); \
        return RUN_ALL_TESTS();                                                       \
    }

#endif
