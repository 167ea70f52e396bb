// Cameras and lights with an open renderer: where WorldToScreen puts points
// on a back buffer that is wider than high, and the shadow maps that lights
// make, re-make and keep.
#include "renderers/opengl/GLDiagnostics.hpp"
#include "renderers/opengl/GLStateCache.hpp"
#include "renderers/opengl/RendererImpl.hpp"
#include "scene/CameraImpl.hpp"
#include "scene/LightImpl.hpp"
#include "support/CaptureStdout.hpp"
#include "support/RendererFixture.hpp"

#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <string>

namespace
{
const int backbufferWidth = 64;
const int backbufferHeight = 48;

const testing::Environment* const environment =
    testing::AddGlobalTestEnvironment(new rendertest::RendererEnvironment(backbufferWidth, backbufferHeight));

void ExpectVec(const Vec3& expected, const Vec3& actual, float tol = 1e-4f)
{
    EXPECT_NEAR(expected.x, actual.x, tol);
    EXPECT_NEAR(expected.y, actual.y, tol);
    EXPECT_NEAR(expected.z, actual.z, tol);
}

GLint LevelParam(GLenum pname)
{
    GLint v = -1;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, pname, &v);
    return v;
}

GLint TexParam(GLenum pname)
{
    GLint v = -1;
    glGetTexParameteriv(GL_TEXTURE_2D, pname, &v);
    return v;
}

std::string Label(GLuint id)
{
    char label[64] = {};
    GLsizei length = 0;
    glGetObjectLabel(GL_TEXTURE, id, sizeof(label), &length, label);
    return std::string(label, static_cast<size_t>(length));
}

// What the shadow pass samples: a size-by-size RGBA32F colour texture with
// linear filtering, clamped, and the back buffer bound again afterwards.
void ExpectShadowMap(TextureImpl& map, int size)
{
    EXPECT_EQ(map.GetWidth(), size);
    EXPECT_EQ(map.GetHeight(), size);
    ASSERT_NE(map.GetFBO(), 0u);
    glBindTexture(GL_TEXTURE_2D, map.GetID());
    EXPECT_EQ(LevelParam(GL_TEXTURE_WIDTH), size);
    EXPECT_EQ(LevelParam(GL_TEXTURE_HEIGHT), size);
    EXPECT_EQ(LevelParam(GL_TEXTURE_INTERNAL_FORMAT), GL_RGBA32F);
    EXPECT_EQ(TexParam(GL_TEXTURE_MIN_FILTER), GL_LINEAR);
    EXPECT_EQ(TexParam(GL_TEXTURE_WRAP_S), GL_CLAMP_TO_EDGE);
    EXPECT_EQ(TexParam(GL_TEXTURE_WRAP_T), GL_CLAMP_TO_EDGE);
    glBindTexture(GL_TEXTURE_2D, 0);
    GLStateCache::ForgetTextures();
    if (IsExtensionSupported("GL_KHR_debug"))
    {
        EXPECT_EQ(Label(map.GetID()), "shadow map");
    }
    GLint bound = -1;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
    EXPECT_EQ(bound, static_cast<GLint>(rendertest::Get().context->Framebuffer()));
}
}

class CameraScreen : public rendertest::RendererTest
{
};

class LightShadows : public rendertest::RendererTest
{
};

// 90 degrees vertically on a 64 by 48 buffer: one unit to the side at a
// distance of 10 is 0.075 of the half width, one unit up 0.1 of the half
// height; z is the clip z before the division.
TEST_F(CameraScreen, WorldToScreen)
{
    ASSERT_EQ(GetBackbufferWidth(), backbufferWidth);
    ASSERT_EQ(GetBackbufferHeight(), backbufferHeight);
    CameraImpl camera;
    camera.SetProjection(90, static_cast<float>(backbufferWidth) / backbufferHeight, 1, 100);
    camera.GetView();
    const float clipZ = 10 * 101.0f / 99.0f - 200.0f / 99.0f;
    const struct
    {
        Vec3 world;
        Vec3 screen;
    } cases[] = {
        { Vec3(0, 0, -10), Vec3(32, 24, clipZ) },
        { Vec3(1, 0, -10), Vec3(34.4f, 24, clipZ) },
        { Vec3(0, 1, -10), Vec3(32, 21.6f, clipZ) },
        { Vec3(-2, -2, -10), Vec3(27.2f, 28.8f, clipZ) },
        { Vec3(0, 0, -1), Vec3(32, 24, -1) },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "(" << c.world.x << ", " << c.world.y << ", " << c.world.z << ")");
        ExpectVec(c.screen, camera.WorldToScreen(c.world));
    }
}

// WorldToScreen reads the view as last built: a move shows only once a
// refreshing read has rebuilt it.
TEST_F(CameraScreen, WorldToScreenUsesTheViewAsLastBuilt)
{
    CameraImpl camera;
    camera.SetProjection(90, static_cast<float>(backbufferWidth) / backbufferHeight, 1, 100);
    camera.GetView();
    camera.MoveRight(5);
    const Vec3 stale = camera.WorldToScreen(Vec3(0, 0, -10));
    EXPECT_NEAR(stale.x, 32, 1e-4f);
    EXPECT_NEAR(stale.y, 24, 1e-4f);
    camera.GetView();
    const Vec3 fresh = camera.WorldToScreen(Vec3(0, 0, -10));
    EXPECT_NEAR(fresh.x, 20, 1e-4f);
    EXPECT_NEAR(fresh.y, 24, 1e-4f);
}

TEST_F(LightShadows, MapSizesAndReuse)
{
    LightImpl light(Light::Directional);
    light.SetCastShadow(true, 2048);
    EXPECT_TRUE(light.CastsShadow());
    ExpectShadowMap(light.GetShadowMap(), 2048);

    // Every enabling call makes the map anew, at the new size.
    light.SetCastShadow(true, 512);
    EXPECT_TRUE(light.CastsShadow());
    ExpectShadowMap(light.GetShadowMap(), 512);

    // Disabling keeps the map.
    const unsigned id = light.GetShadowMap().GetID();
    light.SetCastShadow(false, 512);
    EXPECT_FALSE(light.CastsShadow());
    EXPECT_EQ(light.GetShadowMap().GetID(), id);
    ExpectShadowMap(light.GetShadowMap(), 512);

    // An invalid size turns shadows off and leaves the map alone.
    light.SetCastShadow(true, 512);
    CaptureOutput capture;
    light.SetCastShadow(true, 0);
    EXPECT_EQ(capture.Take(), "Light::SetCastShadow: invalid shadow map size 0.\n");
    EXPECT_FALSE(light.CastsShadow());
    ExpectShadowMap(light.GetShadowMap(), 512);

    // The shadow camera is the renderer's to aim and target.
    EXPECT_EQ(light.GetShadowCamera().GetTargetTexture(), nullptr);
    EXPECT_EQ(light.GetShadowCamera().GetNodeType(), SceneGraphNode::TypeCamera);
}

TEST_F(LightShadows, SpotMakesAMapPointRefuses)
{
    LightImpl spot(Light::Spot);
    spot.SetCastShadow(true, 256);
    EXPECT_TRUE(spot.CastsShadow());
    ExpectShadowMap(spot.GetShadowMap(), 256);

    LightImpl point(Light::Point);
    CaptureOutput capture;
    point.SetCastShadow(true, 1024);
    EXPECT_EQ(capture.Take(), "Light::SetCastShadow:  Point lights currently do not support shadow maps.\n");
    EXPECT_FALSE(point.CastsShadow());
    EXPECT_EQ(point.GetShadowMap().GetID(), 0u);
    EXPECT_EQ(point.GetShadowMap().GetFBO(), 0u);
}
