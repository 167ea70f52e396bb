// Cameras without a GL context: look-at, fly moves, the pitch limit, how
// rotations compose, projection queries, the target texture and when the
// lazy view and frustum are rebuilt.
#include "scene/CameraImpl.hpp"

#include "core/Frustum.hpp"
#include "renderers/opengl/TextureImpl.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace
{
void ExpectVec(const Vec3& expected, const Vec3& actual, float tol = 1e-4f)
{
    EXPECT_NEAR(expected.x, actual.x, tol);
    EXPECT_NEAR(expected.y, actual.y, tol);
    EXPECT_NEAR(expected.z, actual.z, tol);
}

Vec3 ViewPoint(CameraImpl& camera, const Vec3& world)
{
    Vec3 out;
    Matrix44::TransformPoint(world, camera.GetView(), out);
    return out;
}

// The same rotation (q and -q are one rotation).
void ExpectSameRotation(const Quaternion& expected, const Quaternion& actual)
{
    const float dot = expected.x * actual.x + expected.y * actual.y + expected.z * actual.z + expected.w * actual.w;
    EXPECT_NEAR(std::fabs(dot), 1.0f, 1e-5f) << "expected (" << expected.x << ", " << expected.y << ", "
                                              << expected.z << ", " << expected.w << "), got (" << actual.x
                                              << ", " << actual.y << ", " << actual.z << ", " << actual.w << ")";
}

Quaternion AxisAngle(const Vec3& axis, float degrees)
{
    Quaternion q;
    q.FromAxisAngle(axis, degrees);
    q.Normalize();
    return q;
}
}

TEST(Camera, NewCamera)
{
    std::unique_ptr<Camera> made(CreateCamera());
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->GetNodeType(), SceneGraphNode::TypeCamera);
    CameraImpl& camera = static_cast<CameraImpl&>(*made);
    EXPECT_EQ(camera.GetNear(), 0);
    EXPECT_EQ(camera.GetFar(), 0);
    EXPECT_EQ(camera.GetFovDegrees(), 0);
    EXPECT_EQ(camera.GetAspect(), 0);
    EXPECT_EQ(camera.GetTargetTexture(), nullptr);
    for (int i = 0; i < 16; ++i)
    {
        EXPECT_EQ(camera.GetProjection().m[i], identityMatrix.m[i]) << i;
        EXPECT_EQ(camera.GetView().m[i], identityMatrix.m[i]) << i;
    }
}

// After a look-at the camera sees the target straight ahead at its distance,
// its view direction points from the target to the eye, and a forward move
// of -1 goes one unit towards the target.
TEST(Camera, LookAtFromSeveralSides)
{
    const struct
    {
        Vec3 eye;
        Vec3 target;
    } cases[] = {
        { Vec3(0, 0, 5), Vec3(0, 0, 0) },   { Vec3(5, 0, 0), Vec3(0, 0, 0) },
        { Vec3(0, 0, -5), Vec3(0, 0, 0) },  { Vec3(3, 4, 12), Vec3(0, 0, 0) },
        { Vec3(1, 2, 3), Vec3(-2, 6, 15) },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "eye (" << c.eye.x << ", " << c.eye.y << ", " << c.eye.z << ")");
        CameraImpl camera;
        camera.LookAt(c.eye, c.target, Vec3(0, 1, 0));
        const Vec3 toEye = c.eye - c.target;
        const float distance = toEye.Length();
        ExpectVec(c.eye, camera.GetPosition());
        ExpectVec(toEye * (1 / distance), camera.GetViewDirection());
        ExpectVec(Vec3(0, 0, -distance), ViewPoint(camera, c.target), 1e-4f * distance);
        // Up stays up: a point above the target is above the view axis.
        EXPECT_GT(ViewPoint(camera, c.target + Vec3(0, 1, 0)).y, 0);

        camera.MoveForward(-1);
        ExpectVec(c.eye - toEye * (1 / distance), camera.GetPosition());
        ExpectVec(Vec3(0, 0, -(distance - 1)), ViewPoint(camera, c.target), 1e-4f * distance);
    }
}

TEST(Camera, MovesAfterLookAtAndTheirDeadZone)
{
    const struct
    {
        void (Camera::*move)(float);
        float amount;
        Vec3 position;
    } cases[] = {
        { &Camera::MoveForward, -1, Vec3(0, 0, 4) },       { &Camera::MoveForward, 1, Vec3(0, 0, 6) },
        { &Camera::MoveRight, 1, Vec3(1, 0, 5) },          { &Camera::MoveRight, -2, Vec3(-2, 0, 5) },
        { &Camera::MoveUp, 2, Vec3(0, 2, 5) },             { &Camera::MoveForward, 0.000009f, Vec3(0, 0, 5) },
        { &Camera::MoveForward, -0.000009f, Vec3(0, 0, 5) }, { &Camera::MoveForward, 0.00002f, Vec3(0, 0, 5.00002f) },
        { &Camera::MoveRight, 0.000009f, Vec3(0, 0, 5) },  { &Camera::MoveRight, 0.00002f, Vec3(0.00002f, 0, 5) },
    };
    for (const auto& c : cases)
    {
        CameraImpl camera;
        camera.LookAt(Vec3(0, 0, 5), Vec3(0, 0, 0), Vec3(0, 1, 0));
        (camera.*c.move)(c.amount);
        const Vec3 p = camera.GetPosition();
        EXPECT_FLOAT_EQ(p.x, c.position.x) << c.amount;
        EXPECT_FLOAT_EQ(p.y, c.position.y) << c.amount;
        EXPECT_FLOAT_EQ(p.z, c.position.z) << c.amount;
    }
}

TEST(Camera, MovesFollowTheRotationButMoveUpDoesNot)
{
    CameraImpl camera;
    camera.SetPosition(Vec3(1, 2, 3));
    camera.Rotate(Vec3(0, 1, 0), 90);  // local +Z now points along world +X
    camera.Rotate(Vec3(1, 0, 0), 40);
    const Vec3 before = camera.GetPosition();
    camera.MoveUp(2);
    const Vec3 after = camera.GetPosition();
    EXPECT_EQ(after.x, before.x);
    EXPECT_EQ(after.y, before.y + 2);
    EXPECT_EQ(after.z, before.z);

    CameraImpl yawed;
    yawed.Rotate(Vec3(0, 1, 0), 90);
    yawed.MoveForward(2);
    ExpectVec(Vec3(2, 0, 0), yawed.GetPosition());
    yawed.MoveRight(1);
    ExpectVec(Vec3(2, 0, -1), yawed.GetPosition());
}

// Turns about exactly (+-1, 0, 0) are refused once the pitch would pass
// 0.9999 radians (57.3 degrees), whichever way the step goes.
TEST(Camera, PitchLimit)
{
    struct Step
    {
        Vec3 axis;
        float degrees;
    };
    const struct
    {
        const char* name;
        std::vector<Step> steps;
        Quaternion expected;
    } cases[] = {
        { "one step of 30", { { Vec3(1, 0, 0), 30 } }, AxisAngle(Vec3(1, 0, 0), 30) },
        { "second 30 refused", { { Vec3(1, 0, 0), 30 }, { Vec3(1, 0, 0), 30 } }, AxisAngle(Vec3(1, 0, 0), 30) },
        { "negative axis", { { Vec3(-1, 0, 0), 30 }, { Vec3(-1, 0, 0), 30 } }, AxisAngle(Vec3(-1, 0, 0), 30) },
        { "back to level", { { Vec3(1, 0, 0), 30 }, { Vec3(1, 0, 0), -30 } }, Quaternion() },
        { "past level the other way", { { Vec3(1, 0, 0), 30 }, { Vec3(1, 0, 0), -90 } },
          AxisAngle(Vec3(1, 0, 0), 30) },
        { "57 degrees", { { Vec3(1, 0, 0), 57 } }, AxisAngle(Vec3(1, 0, 0), 57) },
        { "57.5 degrees", { { Vec3(1, 0, 0), 57.5f } }, Quaternion() },
        { "steps of 10 stop at 50",
          std::vector<Step>(8, Step{ Vec3(1, 0, 0), 10 }), AxisAngle(Vec3(1, 0, 0), 50) },
        { "axis close to x is not limited", { { Vec3(0.9999f, 0, 0), 80 } }, AxisAngle(Vec3(0.9999f, 0, 0), 80) },
        { "roll is not limited", { { Vec3(0, 0, 1), 80 } }, AxisAngle(Vec3(0, 0, 1), 80) },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        CameraImpl camera;
        for (const Step& step : c.steps)
        {
            camera.Rotate(step.axis, step.degrees);
        }
        ExpectSameRotation(c.expected, camera.GetRotation());
    }
}

// A yaw turns about the parent's Y axis (composed on the left), a pitch or
// roll about the camera's own axis (on the right). With the wrong order both
// cameras below would look along +X.
TEST(Camera, YawIsAboutTheWorldAxisPitchAboutTheCamerasOwn)
{
    const Vec3 expected(std::cos(0.5235988f), -0.5f, 0);

    CameraImpl pitchThenYaw;
    pitchThenYaw.Rotate(Vec3(1, 0, 0), 30);
    pitchThenYaw.Rotate(Vec3(0, 1, 0), 90);
    ExpectVec(expected, pitchThenYaw.GetViewDirection());

    CameraImpl yawThenPitch;
    yawThenPitch.Rotate(Vec3(0, 1, 0), 90);
    yawThenPitch.Rotate(Vec3(1, 0, 0), 30);
    ExpectVec(expected, yawThenPitch.GetViewDirection());
}

TEST(Camera, ProjectionQueries)
{
    CameraImpl camera;
    camera.SetProjection(60, 1.5f, 0.1f, 100);
    EXPECT_EQ(camera.GetFovDegrees(), 60);
    EXPECT_EQ(camera.GetAspect(), 1.5f);
    EXPECT_FLOAT_EQ(camera.GetNear(), 0.1f);
    EXPECT_FLOAT_EQ(camera.GetFar(), 100);
    Matrix44 perspective;
    perspective.MakeProjection(60, 1.5f, 0.1f, 100);
    for (int i = 0; i < 16; ++i)
    {
        EXPECT_EQ(camera.GetProjection().m[i], perspective.m[i]) << i;
    }

    camera.SetProjection(-2, 4, -1, 3, 0.5f, 50);
    EXPECT_EQ(camera.GetFovDegrees(), 60);
    EXPECT_EQ(camera.GetAspect(), 1.5f);
    EXPECT_FLOAT_EQ(camera.GetNear(), 0.5f);
    EXPECT_FLOAT_EQ(camera.GetFar(), 50);
    Matrix44 orthographic;
    orthographic.MakeOrthographic(-2, 4, -1, 3, 0.5f, 50);
    for (int i = 0; i < 16; ++i)
    {
        EXPECT_EQ(camera.GetProjection().m[i], orthographic.m[i]) << i;
    }

    CameraImpl orthoOnly;
    orthoOnly.SetProjection(0, 640, 0, 480, -1, 1);
    EXPECT_EQ(orthoOnly.GetFovDegrees(), 0);
    EXPECT_EQ(orthoOnly.GetAspect(), 0);
}

TEST(Camera, TargetTextureIsTheLibrarysTextureOnly)
{
    class OtherTexture : public Texture
    {
    public:
        int GetHeight() const override { return 1; }
        int GetWidth() const override { return 1; }
    };
    TextureImpl target;
    OtherTexture other;
    CameraImpl camera;
    camera.SetTargetTexture(&target);
    EXPECT_EQ(camera.GetTargetTexture(), &target);
    camera.SetTargetTexture(&other);
    EXPECT_EQ(camera.GetTargetTexture(), nullptr);
    camera.SetTargetTexture(&target);
    camera.SetTargetTexture(nullptr);
    EXPECT_EQ(camera.GetTargetTexture(), nullptr);
}

// Placing a camera through the node's own setters, as a host or a scene file
// does, and changing its projection are seen at the next read of the view or
// the frustum, even when the view was already built.
TEST(Camera, NodeSettersAndProjectionsRebuildABuiltView)
{
    CameraImpl camera;
    SceneGraphNode* node = &camera; // the host calls the node's slots
    camera.SetProjection(90, 2, 1, 100);
    ExpectVec(Vec3(0, 0, -1), ViewPoint(camera, Vec3(0, 0, -1)));

    node->SetPosition(Vec3(0, 0, 5));
    ExpectVec(Vec3(0, 0, -6), ViewPoint(camera, Vec3(0, 0, -1)));
    ExpectVec(Vec3(-2, 1, 4), camera.GetFrustum().GetNearTopLeft());

    Quaternion yaw;
    yaw.FromAxisAngle(Vec3(0, 1, 0), 90);
    node->SetRotation(yaw);
    ExpectVec(Vec3(1, 0, 0), camera.GetViewDirection());
    ExpectVec(Vec3(0, 0, -5), ViewPoint(camera, Vec3(-5, 0, 5)));

    // A new projection reshapes the frustum built for the old one.
    node->SetRotation(Quaternion());
    camera.GetFrustum();
    camera.SetProjection(90, 1, 1, 10);
    ExpectVec(Vec3(-10, 10, -5), camera.GetFrustum().GetFarTopLeft());
    camera.SetProjection(-2, 4, -1, 3, 0.5f, 50);
    ExpectVec(Vec3(-6, 4, 4.5f), camera.GetFrustum().GetNearTopLeft());
    EXPECT_FLOAT_EQ(camera.GetFrustum().GetFar(), 50);
}
