// Render textures and binding when the renderer runs with four samples.
#include "renderers/opengl/TextureImpl.hpp"
#include "renderers/opengl/RendererImpl.hpp"
#include "renderers/opengl/TextureTestSupport.hpp"

using namespace texturetest;

namespace
{
// Opens one renderer with four samples for the whole program and checks through GL queries which
// textures get multisampled storage. The environment's SetUp opens the renderer before the test
// runs, so the test first confirms that result and the sample count. It then follows the render
// texture from its colour storage and depth renderbuffer through its framebuffer to the resolved
// texture that Bind exposes. A loaded image and a cube render texture serve as the single-sampled
// counterparts. GL errors gather over the steps and are read in two places.
const auto* const environment = ::testing::AddGlobalTestEnvironment(new RendererEnvironment(4));

TEST(MultisampledTextures, RenderTextureIsMultisampledAndImagesAreNot)
{
    // openResult starts at -1, so 0 proves that OpenWindow ran and returned 0.
    ASSERT_EQ(RendererEnvironment::openResult, 0);
    ASSERT_EQ(GetRendererImpl()->GetSampleCount(), 4);

    CaptureOutput out;
    TextureImpl rt;
    rt.CreateRenderTexture2D(32, 16, RenderTextureRGBA16F, 0, 1, "msaa");
    // Sampler parameters on a multisampled texture would be GL errors.
    EXPECT_EQ(out.Take(), "");
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

    glBindTexture(GL_TEXTURE_2D_MULTISAMPLE, rt.GetID());
    EXPECT_EQ(LevelParam(GL_TEXTURE_2D_MULTISAMPLE, 0, GL_TEXTURE_SAMPLES), 4);
    EXPECT_EQ(LevelParam(GL_TEXTURE_2D_MULTISAMPLE, 0, GL_TEXTURE_FIXED_SAMPLE_LOCATIONS), GL_TRUE);
    EXPECT_EQ(LevelParam(GL_TEXTURE_2D_MULTISAMPLE, 0, GL_TEXTURE_INTERNAL_FORMAT), GL_RGBA16F);
    EXPECT_EQ(LevelParam(GL_TEXTURE_2D_MULTISAMPLE, 0, GL_TEXTURE_WIDTH), 32);
    glBindTexture(GL_TEXTURE_2D_MULTISAMPLE, 0);

    // Colour and depth attachments need the same sample count for a complete framebuffer, so the
    // renderbuffer must also report 4.
    glBindRenderbuffer(GL_RENDERBUFFER, rt.GetDepthRenderbuffer());
    GLint samples = 0, depthBits = 0;
    glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_SAMPLES, &samples);
    glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_DEPTH_SIZE, &depthBits);
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
    EXPECT_EQ(samples, 4);
    EXPECT_EQ(depthBits, 24);

    glBindFramebuffer(GL_FRAMEBUFFER, rt.GetFBO());
    EXPECT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
    // The framebuffer put back is the one the test context reports, not name 0.
    glBindFramebuffer(GL_FRAMEBUFFER, RendererEnvironment::context->Framebuffer());

    // Samplers read a single-sampled copy of the same size, format, filter
    // and wrap.
    ASSERT_NE(rt.GetResolvedID(), 0u);
    glBindTexture(GL_TEXTURE_2D, rt.GetResolvedID());
    EXPECT_EQ(LevelParam(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT), GL_RGBA16F);
    EXPECT_EQ(LevelParam(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH), 32);
    EXPECT_EQ(LevelParam(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT), 16);
    GLint filter = 0, wrap = 0;
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &filter);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &wrap);
    EXPECT_EQ(filter, GL_NEAREST);
    EXPECT_EQ(wrap, GL_CLAMP_TO_EDGE);
    glBindTexture(GL_TEXTURE_2D, 0);

    rt.Bind(1);
    // The binding queries below answer for the active unit, so unit 1 is selected explicitly
    // instead of relying on what Bind left active.
    glActiveTexture(GL_TEXTURE1);
    EXPECT_EQ(Integer(GL_TEXTURE_BINDING_2D), static_cast<GLint>(rt.GetResolvedID()));
    // The multisampled texture itself must not end up on the unit, since a sampler2D cannot read
    // it.
    EXPECT_EQ(Integer(GL_TEXTURE_BINDING_2D_MULTISAMPLE), 0);

    TempDir dir;
    const std::string path = WritePng(dir, "image.png", 2, 2, 3, { 1, 2, 3 });
    TextureImpl image(path.c_str(), false, true, 0, 1);
    image.Bind(1);
    glActiveTexture(GL_TEXTURE1);
    // An image has no resolve step: the name bound is its own.
    EXPECT_EQ(Integer(GL_TEXTURE_BINDING_2D), static_cast<GLint>(image.GetID()));

    // A cube render texture is never multisampled.
    TextureImpl cube;
    cube.CreateRenderTextureCube(8);
    cube.Bind(2);
    glActiveTexture(GL_TEXTURE2);
    EXPECT_EQ(Integer(GL_TEXTURE_BINDING_CUBE_MAP), static_cast<GLint>(cube.GetID()));
    glActiveTexture(GL_TEXTURE0);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}
}
