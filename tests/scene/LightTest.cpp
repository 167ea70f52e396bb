// Lights without a GL context: settings and their refusals, the node slots
// the light fills, the world pose under a moved, turned or scaled parent, and
// every way of asking for shadows that must leave them off.
#include "scene/LightImpl.hpp"

#include "support/CaptureStdout.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace
{
// Compares each component with an absolute tolerance; the default absorbs the rounding of quarter
// turns written as 0.7071068. The checks are non-fatal, so one call can report all three
// components. A failure is reported at a line in this helper, which is why table loops name their
// row with SCOPED_TRACE.
void ExpectVec(const Vec3& expected, const Vec3& actual, float tol = 1e-5f)
{
    EXPECT_NEAR(expected.x, actual.x, tol);
    EXPECT_NEAR(expected.y, actual.y, tol);
    EXPECT_NEAR(expected.z, actual.z, tol);
}
}

TEST(Light, NewSpotLight)
{
    std::unique_ptr<Light> made(CreateLight(Light::Spot));
    ASSERT_NE(made, nullptr);
    // The cast is unchecked: it relies on CreateLight building a LightImpl.
    LightImpl& light = static_cast<LightImpl&>(*made);
    EXPECT_EQ(light.GetNodeType(), SceneGraphNode::TypeLight);
    // The enum value is compared as a raw number, so renumbering Light::Spot fails here.
    EXPECT_EQ(light.GetType(), 2);
    ExpectVec(Vec3(0.95f, 0.95f, 0.95f), light.GetColor());
    EXPECT_EQ(light.GetRadius(), 5);
    // 0.5 is the cosine of 60 degrees, the stored form of the default cone angle.
    EXPECT_EQ(light.GetConeAngleCos(), 0.5f);
    ExpectVec(Vec3(0, 0, -1), light.GetDirection());
    ExpectVec(Vec3(0, 0, 0), light.GetWorldPosition());
    // The world direction stays zero until a world transform update runs, even though the local
    // direction already points down -Z.
    ExpectVec(Vec3(0, 0, 0), light.GetWorldDirection());
    EXPECT_FALSE(light.CastsShadow());
    EXPECT_EQ(light.GetShadowMap().GetID(), 0u);
}

TEST(Light, AnyTypeCodeIsAccepted)
{
    std::unique_ptr<Light> light(CreateLight(7));
    ASSERT_NE(light, nullptr);
    EXPECT_EQ(light->GetType(), 7);
}

// The full angle goes into the cosine, not half of it: 60 degrees must store 0.5, where a
// half-angle version would store about 0.866. The tolerance is needed because the cosine of 90
// degrees in floating point is close to 0 but not exactly 0.
TEST(Light, ConeAngleStoresTheCosineOfTheWholeAngle)
{
    const struct
    {
        float degrees;
        float cosine;
    } cases[] = { { 60, 0.5f }, { 0, 1 }, { 90, 0 }, { 180, -1 }, { 45, 0.7071068f } };
    for (const auto& c : cases)
    {
        LightImpl light(Light::Spot);
        light.SetConeAngle(c.degrees);
        EXPECT_NEAR(light.GetConeAngleCos(), c.cosine, 1e-6f) << c.degrees;
    }
}

TEST(Light, NegativeRadiusBecomesFive)
{
    // Zero is a legal radius and stays silent; -0.001 is already refused. A refused value is
    // replaced by 5, neither clamped to 0 nor ignored.
    const struct
    {
        float radius;
        float stored;
        bool logged;
    } cases[] = { { -1, 5, true }, { -0.001f, 5, true }, { 0, 0, false }, { 12.5f, 12.5f, false } };
    for (const auto& c : cases)
    {
        LightImpl light(Light::Point);
        // Starting from 30 separates the replacement from a call that leaves the old radius alone:
        // after SetRadius(-1) the result must be 5, not 30.
        light.SetRadius(30);
        CaptureOutput capture;
        light.SetRadius(c.radius);
        EXPECT_EQ(capture.Take(), c.logged ? "Light::SetRadius: Radius cannot be less than 0.\n" : "") << c.radius;
        EXPECT_EQ(light.GetRadius(), c.stored) << c.radius;
    }
}

// No clamping and no normalising: the colour has components above 1 and below 0, and the direction
// (0, -3, 4) has length 5.
TEST(Light, ColorAndDirectionAreStoredUnchanged)
{
    LightImpl light(Light::Directional);
    light.SetColor(Vec3(2, -1, 0.5f));
    light.SetDirection(Vec3(0, -3, 4));
    ExpectVec(Vec3(2, -1, 0.5f), light.GetColor());
    ExpectVec(Vec3(2, -1, 0.5f), light.GetColorRef());
    ExpectVec(Vec3(0, -3, 4), light.GetDirection());
}

// Slots 6 and 7, as a host calls them: the local value is stored and the node
// is marked for the next transform update.
TEST(Light, NodeSlotsStoreAndMarkDirty)
{
    LightImpl light(Light::Point);
    SceneGraphNode* node = &light;
    // Cleared first, so that a set flag afterwards can be credited to the setter and not to
    // construction.
    light.ClearDirtyRecursive();
    node->SetPosition(Vec3(1, 2, 3));
    EXPECT_TRUE(light.IsTransformDirty());
    ExpectVec(Vec3(1, 2, 3), light.GetPosition());

    light.ClearDirtyRecursive();
    Quaternion turn;
    turn.FromAxisAngle(Vec3(0, 0, 1), 40);
    node->SetRotation(turn);
    EXPECT_TRUE(light.IsTransformDirty());
    EXPECT_EQ(light.GetRotation().z, turn.z);
    EXPECT_EQ(light.GetRotation().w, turn.w);
}

// Parent translation moves the position but not the direction: 10 + 1 gives x = 11 while the
// direction stays (0, 0, -1). Scale reaches both, so the world direction is not unit length under
// a scaled parent. In the turned row, (1, 2, 3) becomes (-3, 2, 1).
TEST(Light, WorldPoseFollowsItsParent)
{
    const struct
    {
        const char* name;
        Vec3 parentPosition;
        Quaternion parentRotation;
        float parentScale;
        Vec3 worldPosition;
        Vec3 worldDirection;
    } cases[] = {
        { "moved", Vec3(10, 0, 0), Quaternion(), 1, Vec3(11, 2, 3), Vec3(0, 0, -1) },
        { "scaled", Vec3(0, 0, 0), Quaternion(), 2, Vec3(2, 4, 6), Vec3(0, 0, -2) },
        // A quarter turn about Y carries local (1, 0, 0) to (0, 0, 1) and the
        // direction (0, 0, -1) to (1, 0, 0) (points on the left of the matrix).
        { "turned", Vec3(0, 0, 0), Quaternion(Vec3(0, 0.7071068f, 0), 0.7071068f), 1, Vec3(-3, 2, 1),
          Vec3(1, 0, 0) },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        SceneGraphNode parent;
        LightImpl light(Light::Spot);
        ASSERT_TRUE(parent.AddChild(&light));
        light.SetPosition(Vec3(1, 2, 3));
        parent.SetPosition(c.parentPosition);
        parent.SetRotation(c.parentRotation);
        parent.SetScale(c.parentScale);
        // The parent goes first, because the light's world pose is expected to reflect the
        // parent's new transform.
        parent.UpdateTransform();
        light.UpdateWorldTransform();
        ExpectVec(c.worldPosition, light.GetWorldPosition());
        ExpectVec(c.worldDirection, light.GetWorldDirection());
        // The update must leave the local values alone; otherwise repeated updates would pile the
        // parent transform up.
        ExpectVec(Vec3(1, 2, 3), light.GetPosition());
        ExpectVec(Vec3(0, 0, -1), light.GetDirection());
        // The light is on the stack and is destroyed before the parent, so it is taken off the
        // child list while both still exist.
        parent.GetChildren().clear();
    }
}

// A failed type assertion writes a message and returns, so both mismatched calls run and the log
// holds the text twice.
TEST(Light, TypeAssertions)
{
    const std::string failed = "Assertion failed: Wrong light type!\n";
    LightImpl point(Light::Point);
    LightImpl spot(Light::Spot);
    CaptureOutput capture;
    point.AssertIsPointLight();
    spot.AssertIsSpotLight();
    EXPECT_EQ(capture.Take(), "");
    CaptureOutput wrong;
    spot.AssertIsPointLight();
    point.AssertIsSpotLight();
    EXPECT_EQ(wrong.Take(), failed + failed);
}

// Refusals and a missing context: none of them may leave a light casting
// shadows without a shadow map to draw them into.
TEST(Light, ShadowRequestsThatLeaveShadowsOff)
{
    // The point light refusal comes before the size check, so size 0 on a point light logs the
    // point light message. Size is judged just for enabling requests: disabling with 0 is silent.
    // The last row is a valid request that fails at texture creation, so it needs a process with
    // no current GL context.
    const struct
    {
        int type;
        bool enable;
        int size;
        const char* log;
    } cases[] = {
        { Light::Point, true, 1024, "Light::SetCastShadow:  Point lights currently do not support shadow maps.\n" },
        { Light::Point, false, 1024, "" },
        { Light::Point, true, 0, "Light::SetCastShadow:  Point lights currently do not support shadow maps.\n" },
        { Light::Directional, true, 0, "Light::SetCastShadow: invalid shadow map size 0.\n" },
        { Light::Spot, true, -3, "Light::SetCastShadow: invalid shadow map size -3.\n" },
        { Light::Directional, false, 0, "" },
        { Light::Directional, true, 1024, "CreateRenderTexture2D: no OpenGL context is current.\n" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "type " << c.type << ", " << c.enable << ", size " << c.size);
        LightImpl light(c.type);
        CaptureOutput capture;
        light.SetCastShadow(c.enable, c.size);
        EXPECT_EQ(capture.Take(), c.log);
        EXPECT_FALSE(light.CastsShadow());
        EXPECT_EQ(light.GetShadowMap().GetID(), 0u);
        EXPECT_EQ(light.GetShadowMap().GetWidth(), 0);
    }
}
