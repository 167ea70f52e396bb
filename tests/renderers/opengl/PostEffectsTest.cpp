// The post-effect steps of the scene frame, each run on built-in targets the
// test fills itself: the bloom chain, the blur's texel offset, the tone map's
// composition, the SSAO pass and the skybox, and what switching an effect off
// leaves for the tone map.
#include "renderers/opengl/BuiltinResources.hpp"
#include "renderers/opengl/GLStateCache.hpp"
#include "renderers/opengl/GfxDevice.hpp"
#include "renderers/opengl/RendererImpl.hpp"
#include "support/CaptureStdout.hpp"
#include "support/RendererFixture.hpp"

#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

namespace
{
class PostEffectsTest : public rendertest::RendererTest
{
protected:
    void SetUp() override
    {
        rendertest::RendererTest::SetUp();
        // As the scene frame runs them: after the cameras, without depth test.
        GetGfxDevice().SetDepthTest(GfxDevice::DepthOff);
    }

    void TearDown() override
    {
        // Leave the shared renderer as the next test expects it.
        Renderer().SetBloom(false, 0, 1);
        Renderer().SetSSAO(false, 0, 0);
        Renderer().ClearDisabledEffects();
        Renderer().SetClearColor(0, 0, 0);
        rendertest::RendererTest::TearDown();
    }

    TextureImpl& Target(BuiltinTarget which) { return Renderer().GetBuiltins().GetTarget(which); }

    // Fills a rectangle of a target (the whole target when w is 0) with one
    // colour, without the library's help.
    void Fill(TextureImpl& target, const float colour[4], int x = 0, int y = 0, int w = 0, int h = 0)
    {
        glBindFramebuffer(GL_FRAMEBUFFER, target.GetFBO());
        if (w > 0)
        {
            glEnable(GL_SCISSOR_TEST);
            glScissor(x, y, w, h);
        }
        glClearBufferfv(GL_COLOR, 0, colour);
        glDisable(GL_SCISSOR_TEST);
        GLStateCache::Reset();
    }

    void FillAll(BuiltinTarget which, float r, float g, float b, float a = 1)
    {
        const float colour[4] = { r, g, b, a };
        Fill(Target(which), colour);
    }
};

// sRGB encoding of a linear value, as the back buffer stores it.
int ToSRGB(float linear)
{
    const float s = linear <= 0.0031308f ? linear * 12.92f : 1.055f * std::pow(linear, 1 / 2.4f) - 0.055f;
    return static_cast<int>(std::lround(s * 255));
}

TEST_F(PostEffectsTest, BloomSpreadsABrightSpotAroundWhereItWas)
{
    FillAll(BuiltinTarget::Hdr, 0, 0, 0);
    TextureImpl& hdr = Target(BuiltinTarget::Hdr);
    const float bright[4] = { 4, 4, 4, 1 };
    // An 8 by 8 spot at the centre of the 128 by 96 picture.
    Fill(hdr, bright, 60, 44, 8, 8);
    Renderer().SetBloom(true, 1, 2);
    Renderer().RenderBloom();

    TextureImpl& bloom = Target(BuiltinTarget::BloomBlurV);
    // The spot covers 256 +- 16 across and 256 +- 21 down in the 512 by 512
    // result.
    const float centre = TargetTexel(bloom, 256, 256)[0];
    const float justOutside = TargetTexel(bloom, 256 + 18, 256)[0];
    const float below = TargetTexel(bloom, 256, 256 + 23)[0];
    const float far = TargetTexel(bloom, 40, 40)[0];
    EXPECT_GT(centre, 0.9f);
    EXPECT_GT(justOutside, 0.02f) << "the blur spreads the spot sideways";
    EXPECT_GT(below, 0.02f) << "and downwards";
    EXPECT_LT(justOutside, centre);
    EXPECT_EQ(far, 0.0f);
    // Symmetric about the spot: it stays where it was.
    EXPECT_NEAR(TargetTexel(bloom, 256 - 19, 256)[0], justOutside, 0.05f);
}

TEST_F(PostEffectsTest, BlurOffsetIsATexelAndASixthOfTheTargetWidth)
{
    FillAll(BuiltinTarget::Hdr, 0.5f, 0.5f, 0.5f);
    Shader& blur = Renderer().GetBuiltins().GetShader(BuiltinShader::Blur);
    const GLint location = glGetUniformLocation(blur.GetProgram(), "texelOffset");
    ASSERT_GE(location, 0);
    const float expected = 1.16666657f / 512.0f;
    struct Row
    {
        bool horizontal;
        float x;
        float y;
    };
    for (const Row& row : { Row{ true, expected, 0 }, Row{ false, 0, expected } })
    {
        Renderer().Blur(&Target(BuiltinTarget::Hdr), &Target(BuiltinTarget::BloomBlurH), row.horizontal);
        GLfloat offset[3] = { -1, -1, -1 };
        glGetUniformfv(blur.GetProgram(), location, offset);
        EXPECT_FLOAT_EQ(offset[0], row.x);
        EXPECT_FLOAT_EQ(offset[1], row.y);
        EXPECT_FLOAT_EQ(offset[2], 0);
    }
    // A flat picture stays flat.
    EXPECT_NEAR(TargetTexel(Target(BuiltinTarget::BloomBlurH), 100, 100)[0], 0.5f, 0.01f);
}

TEST_F(PostEffectsTest, ToneMapComposesPictureOcclusionAndBloom)
{
    struct Row
    {
        const char* what;
        float occlusion;
        float bloom;
        float bloomFactor;
        float expected; // linear, before the back buffer's sRGB encoding
    };
    const Row rows[] = {
        { "the creation colours leave the picture as it is", 1, 0, 0.5f, 0.5f },
        { "occlusion darkens", 0.5f, 0, 0.5f, 0.25f },
        { "bloom adds its share", 1, 0.4f, 0.5f, 0.7f },
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.what);
        FillAll(BuiltinTarget::Hdr, 0.5f, 0.5f, 0.5f);
        FillAll(BuiltinTarget::SSAOBlur, row.occlusion, row.occlusion, row.occlusion);
        FillAll(BuiltinTarget::BloomBlurV, row.bloom, row.bloom, row.bloom);
        Renderer().SetBloom(false, row.bloomFactor, 1);
        // The tone map leaves depth testing on for what follows it.
        GetGfxDevice().SetDepthTest(GfxDevice::DepthOff);
        Renderer().ToneMap();
        const std::vector<uint8_t> pixel = ScreenPixel(Width() / 2, Height() / 2);
        EXPECT_NEAR(pixel[0], ToSRGB(row.expected), 1);
        EXPECT_NEAR(pixel[2], ToSRGB(row.expected), 1);
    }
}

TEST_F(PostEffectsTest, SSAOOfAFlatWallIsUnoccludedAndOfAStepDarker)
{
    RendererImpl& renderer = Renderer();
    renderer.GetFrame().projection.MakeProjection(60, static_cast<float>(Width()) / Height(), 0.1f, 100);
    renderer.SetSSAO(true, 1, 1);

    // A wall facing the camera at distance 5: normal (0, 0, 1), view z -5.
    FillAll(BuiltinTarget::DepthNormal, 0, 0, 1, -5);
    renderer.RenderSSAO(60);
    TextureImpl& result = Target(BuiltinTarget::SSAOBlur);
    const int w = result.GetWidth();
    const int h = result.GetHeight();
    EXPECT_NEAR(TargetTexel(result, w / 4, h / 2)[0], 1.0f, 0.02f);
    EXPECT_NEAR(TargetTexel(result, 3 * w / 4, h / 2)[0], 1.0f, 0.02f);

    Shader& ssao = renderer.GetBuiltins().GetShader(BuiltinShader::SSAO);
    GLfloat value = 0;
    glGetUniformfv(ssao.GetProgram(), glGetUniformLocation(ssao.GetProgram(), "uTanHalfFov"), &value);
    EXPECT_NEAR(value, 0.57735f, 1e-5f);
    glGetUniformfv(ssao.GetProgram(), glGetUniformLocation(ssao.GetProgram(), "uAspectRatio"), &value);
    EXPECT_FLOAT_EQ(value, static_cast<float>(Width()) / static_cast<float>(Height()));

    // The right half steps half a unit towards the camera: the left half's
    // samples near the step lie behind it.
    TextureImpl& depthNormal = Target(BuiltinTarget::DepthNormal);
    const float nearer[4] = { 0, 0, 1, -4.5f };
    Fill(depthNormal, nearer, Width() / 2, 0, Width() / 2, Height());
    renderer.RenderSSAO(60);
    const float open = TargetTexel(result, 2, h / 2)[0];
    const float byTheStep = TargetTexel(result, w / 2 - 2, h / 2)[0];
    EXPECT_LT(byTheStep, open - 0.05f);
}

TEST_F(PostEffectsTest, SwitchingAnEffectOffClearsWhatItLeft)
{
    RendererImpl& renderer = Renderer();
    FillAll(BuiltinTarget::Hdr, 1, 1, 1);
    renderer.SetBloom(true, 1, 1);
    renderer.RenderBloom();
    renderer.GetFrame().projection.MakeProjection(60, 1.3f, 0.1f, 100);
    renderer.SetSSAO(true, 1, 1);
    FillAll(BuiltinTarget::DepthNormal, 0, 0, 1, -5);
    const float nearer[4] = { 0, 0, 1, -4.5f };
    Fill(Target(BuiltinTarget::DepthNormal), nearer, Width() / 2, 0, Width() / 2, Height());
    renderer.RenderSSAO(60);
    ASSERT_GT(TargetTexel(Target(BuiltinTarget::BloomBlurV), 256, 256)[0], 0.5f);

    renderer.SetClearColor(0.2f, 0.3f, 0.4f);
    renderer.SetBloom(false, 1, 1);
    renderer.SetSSAO(false, 1, 1);
    renderer.ClearDisabledEffects();
    EXPECT_EQ(TargetTexel(Target(BuiltinTarget::BloomBlurV), 256, 256)[0], 0.0f);
    TextureImpl& occlusion = Target(BuiltinTarget::SSAOBlur);
    EXPECT_EQ(TargetTexel(occlusion, occlusion.GetWidth() / 2 - 1, occlusion.GetHeight() / 2)[0], 1.0f);
    // The host's clear colour is back.
    GLfloat clear[4] = {};
    glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
    EXPECT_FLOAT_EQ(clear[0], 0.2f);
    EXPECT_FLOAT_EQ(clear[2], 0.4f);
}

// A cube map whose six faces each have one colour.
TextureImpl* MakeColouredCube(const TempDir& dir, const unsigned char colours[6][3])
{
    const std::array<std::string, 6> paths = rendertest::WriteCubeFaces(dir, colours);
    return static_cast<TextureImpl*>(CreateTextureCube(paths[0], paths[1], paths[2], paths[3], paths[4], paths[5]));
}

TEST_F(PostEffectsTest, SkyboxShowsTheFaceInEachDirection)
{
    // In the order of CreateTextureCube: -X, +X, -Y, +Y, +Z, -Z.
    const unsigned char colours[6][3] = { { 255, 0, 0 },   { 0, 255, 0 },   { 0, 0, 255 },
                                          { 255, 255, 0 }, { 0, 255, 255 }, { 255, 0, 255 } };
    TempDir dir;
    TextureImpl* cube = MakeColouredCube(dir, colours);
    ASSERT_NE(cube, nullptr);

    struct Row
    {
        Vec3 direction;
        Vec3 up;
        int face;
    };
    const Row rows[] = {
        { Vec3(-1, 0, 0), Vec3(0, 1, 0), 0 }, { Vec3(1, 0, 0), Vec3(0, 1, 0), 1 },
        { Vec3(0, -1, 0), Vec3(0, 0, 1), 2 }, { Vec3(0, 1, 0), Vec3(0, 0, 1), 3 },
        { Vec3(0, 0, 1), Vec3(0, 1, 0), 4 },  { Vec3(0, 0, -1), Vec3(0, 1, 0), 5 },
    };
    RendererImpl& renderer = Renderer();
    FrameRecord& frame = renderer.GetFrame();
    const Vec3 eye(3, -2, 7);
    frame.cameraPosition = eye;
    frame.projection.MakeProjection(90, static_cast<float>(Width()) / Height(), 0.1f, 1000);
    frame.skybox = cube;
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.face);
        frame.view.MakeLookAt(eye, eye + row.direction, row.up);
        GfxDevice& device = GetGfxDevice();
        device.SetRenderTarget(nullptr, 0);
        device.ClearColorAndDepth();
        renderer.RenderSkybox();
        const std::vector<uint8_t> pixel = ScreenPixel(Width() / 2, Height() / 2);
        EXPECT_EQ(pixel[0], colours[row.face][0]);
        EXPECT_EQ(pixel[1], colours[row.face][1]);
        EXPECT_EQ(pixel[2], colours[row.face][2]);
    }
    // The cube writes no depth: everything drawn later lies in front of it.
    float depth = 0;
    glBindFramebuffer(GL_READ_FRAMEBUFFER, rendertest::Get().context->Framebuffer());
    glReadPixels(Width() / 2, Height() / 2, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &depth);
    GLStateCache::Reset();
    EXPECT_EQ(depth, 1.0f);
    frame.skybox = nullptr;
    delete cube;
}
}

VK_RENDERER_TEST_MAIN(128, 96)
