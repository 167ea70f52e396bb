// Scene work that needs real textures: shadow cameras fitted around the eye
// camera's view (directional lights) or down the light (spot lights) with
// their shadow maps' widths, and the skybox, which must be a cube map.
#include "scene/SceneImpl.hpp"

#include "core/Frustum.hpp"
#include "renderers/opengl/RendererImpl.hpp"
#include "renderers/opengl/TextureImpl.hpp"
#include "scene/CameraImpl.hpp"
#include "scene/LightImpl.hpp"
#include "scene/SceneTestModels.hpp"
#include "support/CaptureStdout.hpp"
#include "support/RendererFixture.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

using scenetest::MakeBox;

namespace
{
const int shadowMapSize = 1024;
const float step = 1.0f / shadowMapSize;

const testing::Environment* const environment =
    testing::AddGlobalTestEnvironment(new rendertest::RendererEnvironment(64, 64));

std::vector<Vec3> Corners(const Frustum& f)
{
    return { f.GetNearTopLeft(), f.GetNearTopRight(), f.GetNearBottomLeft(), f.GetNearBottomRight(),
             f.GetFarTopLeft(),  f.GetFarTopRight(),  f.GetFarBottomLeft(),  f.GetFarBottomRight() };
}

// Clip coordinates of a world point through a camera, divided by w.
Vec3 Clip(CameraImpl& camera, const Vec3& point, float* w = nullptr)
{
    Matrix44 viewProjection;
    Matrix44::Multiply(camera.GetView(), camera.GetProjection(), viewProjection);
    Vec4 clip;
    Matrix44::TransformVec4(Vec4(point), viewProjection, clip);
    if (w)
    {
        *w = clip.w;
    }
    return Vec3(clip.x / clip.w, clip.y / clip.w, clip.z / clip.w);
}

// A scene with a floor 40 by 40 across at y = 0, its light and its eye camera.
class ShadowFitTest : public rendertest::RendererTest
{
protected:
    void SetUp() override
    {
        RendererTest::SetUp();
        scene.reset(static_cast<SceneImpl*>(CreateScene()));
        floor = MakeBox("floor", Vec3(-20, -1, -20), Vec3(20, 0, 20));
        scene->AddModel(floor.get());
        eye.SetProjection(60, 1.5f, 0.5f, 30);
        Update();
    }

    void Update()
    {
        scene->GetRoot()->UpdateTransform();
        scene->UpdateLights();
        scene->UpdateModelAABBs();
        scene->GetRoot()->ClearDirtyRecursive();
    }

    // Fits the light's own shadow camera, drawing into its shadow map.
    CameraImpl& Fit(LightImpl& light)
    {
        light.SetCastShadow(true, shadowMapSize);
        EXPECT_TRUE(light.CastsShadow());
        CameraImpl& shadowCamera = light.GetShadowCamera();
        shadowCamera.SetTargetTexture(&light.GetShadowMap());
        scene->SolveShadowFrustum(&light, &eye, &shadowCamera);
        return shadowCamera;
    }

    std::unique_ptr<SceneImpl> scene;
    std::unique_ptr<ModelImpl> floor;
    CameraImpl eye;
};
}

// Every corner of the eye camera's view volume lies inside the directional
// light's box, which is snug across the light (x and y): its bounds are
// snapped down by less than one step of one over the map's width, so a
// corner may stand out by that much on the high side and no more.
TEST_F(ShadowFitTest, ADirectionalLightsBoxHoldsTheWholeView)
{
    const struct
    {
        const char* name;
        Vec3 direction;
        Vec3 eyePosition;
        Vec3 eyeTarget;
    } cases[] = {
        { "straight down", Vec3(0, -1, 0), Vec3(0, 5, 12), Vec3(0, 0, 0) },
        { "slanted", Vec3(1, -2, -1), Vec3(-3, 4, 8), Vec3(2, 0, -3) },
        { "along -z", Vec3(0, 0, -1), Vec3(1, 2, 3), Vec3(-4, 1, -6) },
        { "low from +x", Vec3(-1, -0.2f, 0.3f), Vec3(6, 3, -2), Vec3(0, 1, 0) },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        eye.LookAt(c.eyePosition, c.eyeTarget, Vec3(0, 1, 0));
        LightImpl light(Light::Directional);
        light.SetDirection(c.direction);
        CameraImpl& shadow = Fit(light);

        const Matrix44& projection = shadow.GetProjection();
        ASSERT_FLOAT_EQ(1, projection.m[15]) << "orthographic";
        const float tolX = step * projection.m[0] + 1e-4f;
        const float tolY = step * projection.m[5] + 1e-4f;
        const float tolZ = step * std::fabs(projection.m[10]) + 1e-4f;
        float reachX = 0;
        float reachY = 0;
        for (const Vec3& corner : Corners(eye.GetFrustum()))
        {
            const Vec3 p = Clip(shadow, corner);
            EXPECT_LE(std::fabs(p.x), 1 + tolX);
            EXPECT_LE(std::fabs(p.y), 1 + tolY);
            EXPECT_LE(std::fabs(p.z), 1 + tolZ);
            reachX = std::max(reachX, std::fabs(p.x));
            reachY = std::max(reachY, std::fabs(p.y));
        }
        EXPECT_GT(reachX, 0.99f);
        EXPECT_GT(reachY, 0.99f);

        // Each side sits on a whole step, at most one step below the view's
        // own extent in light space (so negative bounds move away from 0).
        std::vector<Vec3> lightSpace;
        for (const Vec3& corner : Corners(eye.GetFrustum()))
        {
            Vec3 p;
            Matrix44::TransformPoint(corner, shadow.GetView(), p);
            lightSpace.push_back(p);
        }
        Vec3 low;
        Vec3 high;
        GetMinMax(lightSpace, low, high);
        const float m0 = projection.m[0], m5 = projection.m[5], m12 = projection.m[12], m13 = projection.m[13];
        const struct
        {
            const char* side;
            float bound;
            float extent;
        } sides[] = {
            { "left", -(1 + m12) / m0, low.x },
            { "right", (1 - m12) / m0, high.x },
            { "bottom", -(1 + m13) / m5, low.y },
            { "top", (1 - m13) / m5, high.y },
            { "far", -shadow.GetFar(), low.z },
        };
        for (const auto& side : sides)
        {
            const float steps = side.bound / step;
            EXPECT_NEAR(std::round(steps), steps, 0.02f) << side.side;
            EXPECT_LE(side.bound, side.extent + 2e-5f) << side.side;
            EXPECT_GT(side.bound, side.extent - step - 2e-5f) << side.side;
        }

        // The light looks along its direction.
        Vec3 toward = shadow.GetViewDirection() * -1.0f;
        const Vec3 d = c.direction.Normalized();
        EXPECT_NEAR(1, Vec3::Dot(toward, d), 1e-4f);
    }
}

// Towards the light the box reaches as far as the scene's box does, so a
// caster above the view throws its shadow into it; what lies beyond the view
// on the far side does not change the box.
TEST_F(ShadowFitTest, TheBoxReachesBackToTheScenesFurthestCasterTowardsTheLight)
{
    eye.LookAt(Vec3(0, 5, 12), Vec3(0, 0, 0), Vec3(0, 1, 0));
    LightImpl light(Light::Directional);
    light.SetDirection(Vec3(0, -1, 0));
    CameraImpl& shadow = Fit(light);
    const Matrix44 floorOnly = shadow.GetProjection();
    const float floorNear = shadow.GetNear();

    // Straight down, depth is the height below the shadow camera, and the
    // near plane is at the highest of the view's corners and the floor's top.
    Vec3 centroid;
    eye.GetFrustum().Centroid(centroid);
    const float cameraHeight = centroid.y + eye.GetFrustum().GetFar();
    float highest = 0;
    for (const Vec3& corner : Corners(eye.GetFrustum()))
    {
        highest = std::max(highest, corner.y);
    }
    EXPECT_NEAR(cameraHeight - highest, floorNear, step + 1e-4f);

    auto below = MakeBox("below", Vec3(-1, -501, -1), Vec3(1, -500, 1));
    scene->AddModel(below.get());
    Update();
    Fit(light);
    for (int i = 0; i < 16; ++i)
    {
        EXPECT_FLOAT_EQ(floorOnly.m[i], shadow.GetProjection().m[i]) << i;
    }

    auto tower = MakeBox("tower", Vec3(-1, 0, -1), Vec3(1, 500, 1));
    tower->SetPosition(Vec3(60, 0, 0)); // far outside the view, across the light
    scene->AddModel(tower.get());
    Update();
    Fit(light);
    EXPECT_NEAR(cameraHeight - 500, shadow.GetNear(), 2 * step + 1e-3f);
    EXPECT_FLOAT_EQ(floorOnly.m[0], shadow.GetProjection().m[0]);
    EXPECT_FLOAT_EQ(floorOnly.m[5], shadow.GetProjection().m[5]);
}

// A spot light's shadow camera looks down the light from its world position
// with a fixed perspective, whatever the eye camera and the scene; a view
// inside that cone lies wholly in it.
TEST_F(ShadowFitTest, ASpotLightLooksDownItsDirection)
{
    SceneGraphNode carrier;
    carrier.SetPosition(Vec3(0, 10, 0));
    LightImpl light(Light::Spot);
    light.SetDirection(Vec3(0, 0, -1));
    scene->GetRoot()->AddChild(&carrier);
    carrier.AddChild(&light);
    Update();

    eye.SetProjection(20, 1, 1, 5);
    eye.LookAt(Vec3(0, 10, -20), Vec3(1, 10, -30), Vec3(0, 1, 0));
    CameraImpl& shadow = Fit(light);

    const Vec3 position = shadow.GetPosition();
    EXPECT_NEAR(0, position.x, 1e-5f);
    EXPECT_NEAR(10, position.y, 1e-5f);
    EXPECT_NEAR(0, position.z, 1e-5f);
    const Vec3 ahead = Clip(shadow, Vec3(0, 10, -100));
    EXPECT_NEAR(0, ahead.x, 1e-5f);
    EXPECT_NEAR(0, ahead.y, 1e-5f);
    Matrix44 expected;
    expected.MakeProjection(45, 1, 1, 200);
    for (int i = 0; i < 16; ++i)
    {
        EXPECT_FLOAT_EQ(expected.m[i], shadow.GetProjection().m[i]) << i;
    }
    EXPECT_FLOAT_EQ(200, shadow.GetFar());

    for (const Vec3& corner : Corners(eye.GetFrustum()))
    {
        float w = 0;
        const Vec3 p = Clip(shadow, corner, &w);
        EXPECT_GT(w, 0);
        EXPECT_LE(std::fabs(p.x), 1);
        EXPECT_LE(std::fabs(p.y), 1);
        EXPECT_LE(std::fabs(p.z), 1);
    }
}

TEST_F(ShadowFitTest, APointLightHasNoShadowCamera)
{
    LightImpl light(Light::Point);
    CameraImpl shadowCamera;
    shadowCamera.SetProjection(30, 2, 3, 40);
    const Matrix44 before = shadowCamera.GetProjection();
    CaptureOutput capture;
    scene->SolveShadowFrustum(&light, &eye, &shadowCamera);
    EXPECT_EQ("Assertion failed: SolveShadowFrustum not implemented for point lights.\n", capture.Take());
    for (int i = 0; i < 16; ++i)
    {
        EXPECT_EQ(before.m[i], shadowCamera.GetProjection().m[i]) << i;
    }
    const Vec3 position = shadowCamera.GetPosition();
    EXPECT_EQ(0, position.x);
    EXPECT_EQ(0, position.y);
    EXPECT_EQ(0, position.z);
}

class SceneSkybox : public rendertest::RendererTest
{
};

TEST_F(SceneSkybox, OnlyACubeMapIsTaken)
{
    std::unique_ptr<SceneImpl> scene(static_cast<SceneImpl*>(CreateScene()));
    TextureImpl cube;
    cube.CreateRenderTextureCube(16);
    ASSERT_TRUE(cube.IsCube());
    TextureImpl flat;
    flat.CreateRenderTexture2D(16, 16, RenderTextureRGBA8, TextureFilterLinear, TextureWrapClamp, "flat");

    scene->SetSkybox(&cube);
    EXPECT_EQ(&cube, scene->GetSkybox());
    CaptureOutput capture;
    scene->SetSkybox(&flat);
    EXPECT_EQ("SetSkybox: cubeMap is not a cube map.\n", capture.Take());
    EXPECT_EQ(&cube, scene->GetSkybox());
}
