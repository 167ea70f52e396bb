// With four samples every built-in 2D target is multisampled: the passes
// read resolved single-sample copies, so the picture still arrives.
#include "renderers/opengl/BuiltinResources.hpp"
#include "renderers/opengl/GLStateCache.hpp"
#include "renderers/opengl/GfxDevice.hpp"
#include "renderers/opengl/RendererImpl.hpp"
#include "support/RendererFixture.hpp"

#include <epoxy/gl.h>
#include <gtest/gtest.h>

namespace
{
using rendertest::RendererTest;

void FillAll(TextureImpl& target, float r, float g, float b)
{
    const float colour[4] = { r, g, b, 1 };
    glBindFramebuffer(GL_FRAMEBUFFER, target.GetFBO());
    glClearBufferfv(GL_COLOR, 0, colour);
    GLStateCache::Reset();
}

TEST_F(RendererTest, TargetsAreMultisampledAndThePassesReadThemResolved)
{
    BuiltinResources& builtins = Renderer().GetBuiltins();
    TextureImpl& hdr = builtins.GetTarget(BuiltinTarget::Hdr);
    ASSERT_EQ(hdr.GetSamples(), 4);

    FillAll(hdr, 0.5f, 0.5f, 0.5f);
    FillAll(builtins.GetTarget(BuiltinTarget::SSAOBlur), 0.5f, 0.5f, 0.5f);
    GetGfxDevice().SetDepthTest(GfxDevice::DepthOff);
    Renderer().ToneMap();
    // hdr 0.5 darkened by occlusion 0.5: linear 0.25, sRGB 137.
    const std::vector<uint8_t> pixel = ScreenPixel(Width() / 2, Height() / 2);
    EXPECT_NEAR(pixel[0], 137, 1);

    // The blur reads a resolved copy too.
    Renderer().SetBloom(true, 1, 1);
    Renderer().RenderBloom();
    TextureImpl& bloom = builtins.GetTarget(BuiltinTarget::BloomBlurV);
    ASSERT_EQ(bloom.GetSamples(), 4);
    FillAll(builtins.GetTarget(BuiltinTarget::SSAOBlur), 1, 1, 1);
    FillAll(hdr, 0, 0, 0);
    Renderer().SetBloom(false, 1, 1);
    GetGfxDevice().SetDepthTest(GfxDevice::DepthOff);
    Renderer().ToneMap();
    // Black picture plus the blurred 0.5 at factor 1.
    EXPECT_NEAR(ScreenPixel(Width() / 2, Height() / 2)[0], 188, 2);
}
}

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new rendertest::RendererEnvironment(64, 48, std::string(), 4));
    return RUN_ALL_TESTS();
}
