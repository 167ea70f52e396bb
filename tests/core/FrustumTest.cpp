// View frustum: corners and planes for perspective and orthographic volumes,
// and the conservative box test.
#include "core/Frustum.hpp"

#include <gtest/gtest.h>

namespace
{
// Places a frustum with SetProjection and Update, then compares its corners, planes and box test
// with values worked out by hand. Update takes the camera position and its z axis, which points
// backwards, so (0, 0, 1) looks along -z. SetProjection alone does not move the corners; they
// follow at the next Update. Planes are checked both through the frustum and on their own, built
// from points or from a normal.
void ExpectVec(const Vec3& expected, const Vec3& actual, float tol = 1e-4f)
{
    EXPECT_NEAR(expected.x, actual.x, tol);
    EXPECT_NEAR(expected.y, actual.y, tol);
    EXPECT_NEAR(expected.z, actual.z, tol);
}

// fov 90, aspect 2, near 1, far 100 at the origin, looking along -z.
class PerspectiveFrustumTest : public testing::Test
{
protected:
    // Half of 90 degrees has a tangent of 1, so the half height equals the distance and the half
    // width is twice that: 1 and 2 at the near plane, 100 and 200 at the far one.
    void SetUp() override
    {
        frustum.SetProjection(90, 2, 1, 100);
        frustum.Update(Vec3(0, 0, 0), Vec3(0, 0, 1));
    }

    Frustum frustum;
};
}

TEST(FrustumTest, NewFrustumIsEmpty)
{
    const Frustum f;
    EXPECT_EQ(0, f.GetNear());
    EXPECT_EQ(0, f.GetFar());
    ExpectVec(Vec3(0, 0, 0), f.GetFarBottomRight(), 0);
    EXPECT_EQ(0, f.GetPlane(Frustum::FarPlane).d);
}

TEST_F(PerspectiveFrustumTest, CornersAndCentres)
{
    EXPECT_EQ(1, frustum.GetNear());
    EXPECT_EQ(100, frustum.GetFar());
    // Half extents: near 2 wide and 1 high, far 200 and 100.
    ExpectVec(Vec3(-2, 1, -1), frustum.GetNearTopLeft());
    ExpectVec(Vec3(2, 1, -1), frustum.GetNearTopRight());
    ExpectVec(Vec3(-2, -1, -1), frustum.GetNearBottomLeft());
    ExpectVec(Vec3(2, -1, -1), frustum.GetNearBottomRight());
    ExpectVec(Vec3(-200, 100, -100), frustum.GetFarTopLeft());
    ExpectVec(Vec3(200, 100, -100), frustum.GetFarTopRight());
    ExpectVec(Vec3(-200, -100, -100), frustum.GetFarBottomLeft());
    ExpectVec(Vec3(200, -100, -100), frustum.GetFarBottomRight());
    Vec3 centroid;
    frustum.Centroid(centroid);
    ExpectVec(Vec3(0, 0, -50.5f), centroid);
}

// A point is inside a plane when normal · point + d is positive. For the far plane the centroid
// gives -50.5 + 100 = 49.5. The side planes pass through the camera at the origin, hence their d
// of 0.
TEST_F(PerspectiveFrustumTest, PlanesFaceInwards)
{
    const struct
    {
        Frustum::PlaneIndex index;
        Vec3 normal;
        float d;
    } cases[] = {
        { Frustum::FarPlane, Vec3(0, 0, 1), 100 },
        { Frustum::NearPlane, Vec3(0, 0, -1), -1 },
        { Frustum::BottomPlane, Vec3(0, 0.70711f, -0.70711f), 0 },
        { Frustum::TopPlane, Vec3(0, -0.70711f, -0.70711f), 0 },
        { Frustum::LeftPlane, Vec3(0.44721f, 0, -0.89443f), 0 },
        { Frustum::RightPlane, Vec3(-0.44721f, 0, -0.89443f), 0 },
    };
    Vec3 centroid;
    frustum.Centroid(centroid);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.index);
        const Plane& p = frustum.GetPlane(c.index);
        ExpectVec(c.normal, p.normal);
        EXPECT_NEAR(c.d, p.d, 1e-4f);
        EXPECT_GT(p.Distance(centroid), 0);
    }
}

TEST_F(PerspectiveFrustumTest, BoxInFrustum)
{
    const struct
    {
        const char* name;
        Vec3 min, max;
        // The expected answer may be true for a box that is really outside, since a box is
        // rejected only when it lies wholly behind a single plane. In the last row the corner at x
        // 201, z -103 is 2.2 inside the right plane and the corners at z -99 are 1 inside the far
        // plane, so neither plane rejects it.
        bool inside;
    } cases[] = {
        { "in front", Vec3(-1, -1, -10), Vec3(1, 1, -5), true },
        { "behind the camera", Vec3(-1, -1, 5), Vec3(1, 1, 10), false },
        { "beside it", Vec3(150, 0, -50), Vec3(160, 1, -40), false },
        { "before the near plane", Vec3(-0.5f, -0.5f, -0.5f), Vec3(0.5f, 0.5f, 0.5f), false },
        { "beyond the far plane", Vec3(0, 0, -100.5f), Vec3(1, 1, -100.2f), false },
        { "crossing the near plane", Vec3(-0.5f, -0.5f, -2), Vec3(0.5f, 0.5f, 0.5f), true },
        { "enclosing the volume", Vec3(-1000, -1000, -1000), Vec3(1000, 1000, 1000), true },
        // Conservative: beyond the far right edge, yet not wholly outside
        // the right plane nor the far plane.
        { "beyond the far right edge", Vec3(201, -1, -103), Vec3(205, 1, -99), true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.inside, frustum.BoxInFrustum(c.min, c.max));
    }
}

TEST_F(PerspectiveFrustumTest, UpdateFollowsTheCamera)
{
    // Turned to look along +x from (0, 0, 10): zAxis is -x.
    frustum.Update(Vec3(0, 0, 10), Vec3(-1, 0, 0));
    EXPECT_TRUE(frustum.BoxInFrustum(Vec3(20, -1, 9), Vec3(22, 1, 11)));
    // This box lies 20 units along -z, the old viewing direction, and the next one lies behind the
    // turned camera.
    EXPECT_FALSE(frustum.BoxInFrustum(Vec3(-1, -1, -11), Vec3(1, 1, -9)));
    EXPECT_FALSE(frustum.BoxInFrustum(Vec3(-22, -1, 9), Vec3(-20, 1, 11)));

    // A new projection changes nothing until the next update.
    const Vec3 before = frustum.GetNearTopLeft();
    frustum.SetProjection(30, 1, 5, 10);
    ExpectVec(before, frustum.GetNearTopLeft(), 0);
    // The distances change at once while the corners wait, so the two disagree until Update is
    // called.
    EXPECT_EQ(5, frustum.GetNear());
}

TEST_F(PerspectiveFrustumTest, CopiesAreIndependent)
{
    Frustum copy(frustum);
    frustum.Update(Vec3(5, 0, 0), Vec3(0, 0, 1));
    ExpectVec(Vec3(-2, 1, -1), copy.GetNearTopLeft());
    copy = frustum;
    ExpectVec(Vec3(3, 1, -1), copy.GetNearTopLeft());
}

// The full width, 4 - (-2) = 6, is laid off on each side of the view axis, so the volume spans 12
// by 8. The off-centre limits do not shift it sideways.
TEST(FrustumTest, OrthographicUsesFullExtents)
{
    Frustum f;
    f.SetProjection(-2.0f, 4.0f, -1.0f, 3.0f, 0.5f, 50.0f);
    f.Update(Vec3(0, 0, 0), Vec3(0, 0, 1));
    EXPECT_EQ(0.5f, f.GetNear());
    EXPECT_EQ(50, f.GetFar());
    // Widths 6, heights 4, about the view axis.
    ExpectVec(Vec3(-6, 4, -0.5f), f.GetNearTopLeft());
    ExpectVec(Vec3(6, -4, -50), f.GetFarBottomRight());

    // A screen-sized camera.
    f.SetProjection(0.0f, 640.0f, 0.0f, 480.0f, 0.1f, 1.0f);
    f.Update(Vec3(0, 0, 0), Vec3(0, 0, 1));
    ExpectVec(Vec3(-640, 480, -0.1f), f.GetNearTopLeft());
    ExpectVec(Vec3(640, -480, -0.1f), f.GetNearBottomRight());
    EXPECT_TRUE(f.BoxInFrustum(Vec3(100, 100, -0.5f), Vec3(110, 110, -0.4f)));
}

// With the z axis along world up, their cross product is zero and gives no x axis, so a fixed one
// has to stand in.
TEST(FrustumTest, LookingStraightDownFallsBackToTheXAxis)
{
    Frustum f;
    f.SetProjection(90, 2, 1, 10);
    f.Update(Vec3(0, 0, 0), Vec3(0, 1, 0));
    // xAxis (1, 0, 0), yAxis (0, 0, -1).
    ExpectVec(Vec3(-2, -1, -1), f.GetNearTopLeft());
    ExpectVec(Vec3(2, -1, 1), f.GetNearBottomRight());
    EXPECT_TRUE(f.BoxInFrustum(Vec3(-1, -5, -1), Vec3(1, -4, 1)));
    EXPECT_FALSE(f.BoxInFrustum(Vec3(-1, 4, -1), Vec3(1, 5, 1)));
}

// The order of the points sets the facing: (b - a) x (c - a) = (0, 0, 1) x (1, 0, 0) = (0, 1, 0).
// Then d = -2, and a point at height 5 is 3 above the plane.
TEST(PlaneTest, FromPointsAndFromNormal)
{
    Plane p;
    p.a = Vec3(0, 2, 0);
    p.b = Vec3(0, 2, 1);
    p.c = Vec3(1, 2, 0);
    p.ComputeFromPoints();
    ExpectVec(Vec3(0, 1, 0), p.normal, 1e-6f);
    EXPECT_NEAR(-2, p.d, 1e-6f);
    EXPECT_NEAR(3, p.Distance(Vec3(7, 5, -7)), 1e-6f);

    // Collinear points give the fallback normal.
    p.c = Vec3(0, 2, 5);
    p.ComputeFromPoints();
    ExpectVec(Vec3(1, 0, 0), p.normal, 0);

    Plane q;
    // The normal is given with length 4 and must come out with length 1. The last check shows that
    // the point goes into d and is not stored in a.
    q.SetNormalAndPoint(Vec3(0, 0, -4), Vec3(0, 0, 3));
    ExpectVec(Vec3(0, 0, -1), q.normal, 1e-6f);
    EXPECT_NEAR(3, q.d, 1e-6f);
    ExpectVec(Vec3(0, 0, 0), q.a, 0);
}
