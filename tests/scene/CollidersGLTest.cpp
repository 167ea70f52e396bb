// Picking with the renderer open on a 64x48 back buffer: the ray under a
// pixel (corners, centre, rows counted from the top, the back buffer's
// aspect), near-to-far results with the hit meshes, maxDepth, a camera
// inside a box, a moved and turned camera, and cameras whose projection
// gives no forward ray.
#include "scene/CollidersTestSupport.hpp"

#include "renderers/opengl/RendererImpl.hpp"
#include "support/CaptureStdout.hpp"
#include "support/RendererFixture.hpp"

#include <gtest/gtest.h>

#include <string>

using colliderstest::ColliderScene;
using colliderstest::Describe;
using scenetest::MakeModel;

namespace
{
const int width = 64;
const int height = 48;

// The camera at (0, 0, 10) looking down -z with 90 degrees vertically and
// the back buffer's aspect, so the pixel (0, 0) looks along (-4/3, 1, -1).
class CollidersGLTest : public rendertest::RendererTest
{
protected:
    void SetUp() override
    {
        RendererTest::SetUp();
        camera().SetProjection(90, static_cast<float>(width) / height, 0.1f, 100);
        camera().SetPosition(Vec3(0, 0, 10));
    }
    CameraImpl& camera() { return world.camera; }
    SceneImpl& scene() { return *world.scene; }

    ColliderScene world;
};
}

TEST_F(CollidersGLTest, TheBackBufferIsTheSizeThePixelsAreCountedIn)
{
    ASSERT_EQ(width, GetBackbufferWidth());
    ASSERT_EQ(height, GetBackbufferHeight());
}

TEST_F(CollidersGLTest, NearModelComesFirstWithItsMeshesAndMaxDepthCutsFarHits)
{
    const Vec3 one(1, 1, 1);
    // The far model is registered first and its box (z -21 to 5) is entered
    // first, at 5; the near one's (z -1 to 1) at 9. Its off-axis mesh is
    // missed.
    world.Add(MakeModel("far", Vec3(-1, -1, -1), Vec3(1, 1, 25), { { "far_mesh", Vec3(-1, -1, -1), Vec3(1, 1, 25) } }),
              Vec3(0, 0, -20));
    world.Add(MakeModel("near", -one, one,
                        { { "near_a", -one, one },
                          { "near_off", Vec3(0.5f, 0.5f, -1), Vec3(1, 1, 1) },
                          { "near_b", -one * 0.5f, one * 0.5f } }),
              Vec3(0, 0, 0));
    world.Update();

    const std::string unhandled = "Assertion failed: Unhandled collision test!\n";
    const std::string badDepth = "Scene::GetColliders: maxDepth must be > 0.\n";
    const struct
    {
        float maxDepth;
        int collisionTest;
        const char* expected;
        std::string log;
    } cases[] = {
        { 1e9f, 0, "near:near_a,near_b|far:far_mesh", "" },
        { 9.4f, 0, "near:near_a|far:far_mesh", "" }, // near_b is entered at 9.5
        { 9, 0, "far:far_mesh", "" },
        { 5, 0, "", "" },
        { 1e9f, 1, "", unhandled },
        { 0, 0, "", badDepth },
        { -1, 0, "", badDepth },
    };
    for (const auto& c : cases)
    {
        CaptureOutput capture;
        const std::string found = Describe(scene().GetColliders(width / 2, height / 2, c.collisionTest, c.maxDepth));
        const std::string log = capture.Take();
        EXPECT_EQ(c.expected, found) << "maxDepth " << c.maxDepth << ", collision test " << c.collisionTest;
        EXPECT_EQ(c.log, log) << "maxDepth " << c.maxDepth << ", collision test " << c.collisionTest;
    }
}

TEST_F(CollidersGLTest, PixelsMapToTheirCornersOfTheView)
{
    // Ten units along each corner's ray from the camera, and straight ahead.
    const float x = 10.0f * width / height;
    world.AddBox("topLeft", Vec3(-x, 10, 0), 0.4f);
    world.AddBox("topRight", Vec3(x, 10, 0), 0.4f);
    world.AddBox("bottomLeft", Vec3(-x, -10, 0), 0.4f);
    world.AddBox("bottomRight", Vec3(x, -10, 0), 0.4f);
    world.AddBox("centre", Vec3(0, 0, 0), 0.4f);
    world.Update();

    const struct
    {
        int x;
        int y;
        const char* expected;
    } cases[] = {
        { 0, 0, "topLeft:topLeft_mesh" },
        { width, 0, "topRight:topRight_mesh" },
        { 0, height, "bottomLeft:bottomLeft_mesh" },
        { width, height, "bottomRight:bottomRight_mesh" },
        { width / 2, height / 2, "centre:centre_mesh" },
        { width / 4, height / 2, "" },
        { width / 2, 0, "" },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(c.expected, Describe(scene().GetColliders(c.x, c.y, 0, 1000))) << c.x << ", " << c.y;
    }
}

TEST_F(CollidersGLTest, BoxesAroundTheCameraAreNotHit)
{
    world.AddBox("around", Vec3(0, 0, 9), 2);
    world.AddBox("ahead", Vec3(0, 0, 0), 1);
    world.Update();
    EXPECT_EQ("ahead:ahead_mesh", Describe(scene().GetColliders(width / 2, height / 2, 0, 1000)));
}

TEST_F(CollidersGLTest, AMovedAndTurnedCameraPicksWhatLiesAlongItsView)
{
    const Vec3 eye(5, 3, 2);
    const Vec3 direction = Vec3(1, 0.5f, -1).Normalized();
    camera().LookAt(eye, eye + direction, Vec3(0, 1, 0));
    world.AddBox("ahead", eye + direction * 10, 0.5f);
    // Where the camera would look unturned, and unmoved.
    world.AddBox("unturned", eye + Vec3(0, 0, -10), 0.5f);
    world.AddBox("unmoved", direction * 10, 0.5f);
    world.Update();
    EXPECT_EQ("ahead:ahead_mesh", Describe(scene().GetColliders(width / 2, height / 2, 0, 1000)));
}

TEST_F(CollidersGLTest, ProjectionsWithoutAFarPlaneStillLookForwardOrNowhere)
{
    world.AddBox("ahead", Vec3(0, 0, 0), 1);
    world.AddBox("behind", Vec3(0, 0, 20), 1);
    world.AddBox("side", Vec3(10, 0, 10), 1);
    world.Update();

    // An infinite far plane (a far value below -0.999).
    camera().SetProjection(90, static_cast<float>(width) / height, 0.1f, -1);
    EXPECT_EQ("ahead:ahead_mesh", Describe(scene().GetColliders(width / 2, height / 2, 0, 1000)));

    // A camera that never had a projection has no ray at all.
    CameraImpl bare;
    bare.SetPosition(Vec3(0, 0, 10));
    scene().AddCamera(&bare);
    scene().SetActiveCamera(&bare);
    CaptureOutput capture;
    EXPECT_EQ("", Describe(scene().GetColliders(width / 2, height / 2, 0, 1000)));
    EXPECT_EQ("", Describe(scene().GetColliders(0, 0, 0, 1000)));
    EXPECT_EQ("", capture.Take());
    scene().Remove(&bare);
}

// An orthographic camera picks along parallel rays, from the pixel's point
// on the near plane: the pixel (48, 12) lies at half the extents right and
// up. The perspective ray of the fixture's camera through that pixel meets
// z = 0 at (20/3, 5), where the box "stale" waits for a ray that is wrong.
TEST_F(CollidersGLTest, OrthographicCamerasPickAlongParallelRays)
{
    world.AddBox("ortho", Vec3(4, 3, 0), 0.4f);
    world.AddBox("behind", Vec3(4, 3, 20), 0.4f);
    world.AddBox("stale", Vec3(20.0f / 3, 5, 0), 0.4f);
    world.AddBox("wide", Vec3(160, 360, 0), 4);
    world.AddBox("moved", Vec3(104, 3, 0), 0.4f);
    world.Update();

    CameraImpl bare;
    scene().AddCamera(&bare);
    const struct
    {
        const char* what;
        CameraImpl* camera;
        Vec3 position;
        float extents[6];  // left, right, bottom, top, near, far; all 0: perspective
        int x, y;
        const char* expected;
    } cases[] = {
        { "after a perspective projection", &camera(), Vec3(0, 0, 10), { -8, 8, -6, 6, 0.1f, 100 }, 48, 12,
          "ortho:ortho_mesh" },
        { "never perspective", &bare, Vec3(0, 0, 10), { -8, 8, -6, 6, 0.1f, 100 }, 48, 12, "ortho:ortho_mesh" },
        { "the centre", &bare, Vec3(0, 0, 10), { -8, 8, -6, 6, 0.1f, 100 }, 32, 24, "" },
        { "hundreds of units wide", &bare, Vec3(0, 0, 10), { 0, 640, 0, 480, 0.1f, 100 }, 16, 12, "wide:wide_mesh" },
        { "moved", &bare, Vec3(100, 0, 10), { -8, 8, -6, 6, 0.1f, 100 }, 48, 12, "moved:moved_mesh" },
        { "perspective again", &camera(), Vec3(0, 0, 10), {}, 48, 12, "stale:stale_mesh" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const float* e = c.extents;
        if (e[4] == 0 && e[5] == 0)
        {
            c.camera->SetProjection(90, static_cast<float>(width) / height, 0.1f, 100);
        }
        else
        {
            c.camera->SetProjection(e[0], e[1], e[2], e[3], e[4], e[5]);
        }
        c.camera->SetPosition(c.position);
        scene().SetActiveCamera(c.camera);
        EXPECT_EQ(c.expected, Describe(scene().GetColliders(c.x, c.y, 0, 1000)));
    }
    scene().Remove(&bare);
}

VK_RENDERER_TEST_MAIN(width, height)
