// Box, ray and sphere tests and the numeric helpers.
#include "Veyrakon"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>

namespace
{
const Vec3 unitMin(-1, -1, -1);
const Vec3 unitMax(1, 1, 1);
const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();
}

TEST(GeometryTest, AABBCornersReplaceTheListInFixedOrder)
{
    // Three stale entries go in, so a function that appended instead of replacing would return
    // eleven corners. The expected order is the minimum corner, then x, y and z raised alone, then
    // xy, yz, all three, and xz.
    std::vector<Vec3> corners(3, Vec3(7, 7, 7));
    GetAABBCorners(Vec3(-1, -2, -3), Vec3(1, 2, 3), corners);
    const Vec3 expected[8] = {
        Vec3(-1, -2, -3), Vec3(1, -2, -3), Vec3(-1, 2, -3), Vec3(-1, -2, 3),
        Vec3(1, 2, -3),   Vec3(-1, 2, 3),  Vec3(1, 2, 3),   Vec3(1, -2, 3),
    };
    // This stops the test on a wrong count, because the loop below indexes eight entries.
    ASSERT_EQ(8u, corners.size());
    for (int i = 0; i < 8; ++i)
    {
        EXPECT_EQ(expected[i].x, corners[i].x) << i;
        EXPECT_EQ(expected[i].y, corners[i].y) << i;
        EXPECT_EQ(expected[i].z, corners[i].z) << i;
    }
}

TEST(GeometryTest, MinMax)
{
    Vec3 min(5, 5, 5), max(6, 6, 6);
    // An empty list must leave both outputs as they were, here 5 and 6.
    GetMinMax({}, min, max);
    EXPECT_EQ(5, min.x);
    EXPECT_EQ(6, max.z);

    // One point becomes both bounds. A maximum of 1 also shows that the old value 6 was discarded
    // and not merged with the new point.
    GetMinMax({ Vec3(1, 2, 3) }, min, max);
    EXPECT_EQ(1, min.x);
    EXPECT_EQ(3, min.z);
    EXPECT_EQ(1, max.x);
    EXPECT_EQ(3, max.z);

    // Each axis is searched on its own, so the bounds need not be an input point: the minimum
    // takes x from the second point, y from the first and z from the third.
    GetMinMax({ Vec3(1, -2, 3), Vec3(-4, 5, 0), Vec3(2, 0, -6) }, min, max);
    EXPECT_EQ(-4, min.x);
    EXPECT_EQ(-2, min.y);
    EXPECT_EQ(-6, min.z);
    EXPECT_EQ(2, max.x);
    EXPECT_EQ(5, max.y);
    EXPECT_EQ(3, max.z);
}

TEST(GeometryTest, AABBsOverlapNeedsPositiveVolume)
{
    const struct
    {
        float lo, hi;
        bool overlap;
    } cases[] = {
        { 1, 2, false },   // touching faces
        { 0.5f, 2, true }, // partial
        { -3, 3, true },   // containing
        { -2, -1, false }, // touching on the other side
        { 2, 3, false },   // apart
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.lo << ".." << c.hi);
        const Vec3 lo(c.lo, c.lo, c.lo), hi(c.hi, c.hi, c.hi);
        // Both argument orders are checked because overlap must be symmetric. A box from 1 to 2
        // only shares the corner at 1 with the unit box, which does not count.
        EXPECT_EQ(c.overlap, AABBsOverlap(unitMin, unitMax, lo, hi));
        EXPECT_EQ(c.overlap, AABBsOverlap(lo, hi, unitMin, unitMax));
    }
    // Overlap in two axes only is no overlap.
    EXPECT_FALSE(AABBsOverlap(unitMin, unitMax, Vec3(0, 0, 1), Vec3(2, 2, 2)));
}

TEST(GeometryTest, IntersectRayAABB)
{
    // The expected value is the distance from the origin to the entry point, or -1 for no hit.
    // From z = -5 to the face at z = -1 that is 4. The target only sets the direction: in "near
    // target" it stops at -4.5, short of the box, and the result is still 4. The diagonal enters
    // at (-1, -1, 0), a distance of sqrt(8).
    const struct
    {
        const char* name;
        Vec3 origin, target;
        float expected;
    } cases[] = {
        { "hit", Vec3(0, 0, -5), Vec3(0, 0, 5), 4 },
        { "box behind", Vec3(0, 0, -5), Vec3(0, 0, -10), -1 },
        { "miss", Vec3(0, 3, -5), Vec3(0, 3, 5), -1 },
        // Entry lies one unit behind the origin: reported like a miss.
        { "origin inside", Vec3(0, 0, 0), Vec3(0, 0, 5), -1 },
        { "near target", Vec3(0, 0, -5), Vec3(0, 0, -4.5f), 4 },
        { "diagonal", Vec3(-3, -3, 0), Vec3(0, 0, 0), 2.828427f },
        { "along -x", Vec3(6, 0.5f, 0.5f), Vec3(-6, 0.5f, 0.5f), 5 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(c.expected, IntersectRayAABB(c.origin, c.target, unitMin, unitMax), 1e-5f);
    }
}

TEST(GeometryTest, SphereAgainstBox)
{
    // Limits are strict for "inside": radius 1 at the centre reaches the faces and is refused. In
    // "beside an edge" the centre is 0.5 from two face planes, less than the radius 0.6, although
    // the edge itself is about 0.707 away.
    const struct
    {
        const char* name;
        Vec3 center;
        float radius;
        bool intersects;
        bool inside;
    } cases[] = {
        { "crosses top", Vec3(0, 2, 0), 1.5f, true, false },
        { "above top", Vec3(0, 2.6f, 0), 1.5f, false, false },
        // Only face planes are tested: near an edge this counts as touching.
        { "beside an edge", Vec3(1.5f, 1.5f, 0), 0.6f, true, false },
        { "small inside", Vec3(0, 0, 0), 0.1f, true, true },
        { "touching faces from inside", Vec3(0, 0, 0), 1, true, false },
        { "enclosing", Vec3(0, 0, 0), 5, true, false },
        { "far away", Vec3(10, 0, 0), 1, false, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.intersects, SphereIntersectsAABB(c.center, c.radius, unitMin, unitMax));
        EXPECT_EQ(c.inside, SphereInsideAABB(c.center, c.radius, unitMin, unitMax));
    }
}

TEST(GeometryTest, SpherePlaneSides)
{
    // The normal points to the front.
    const Vec3 point(0, 1, 0), normal(0, 1, 0);
    // The distance is signed and measured along the normal only: y = -1 lies 2 behind the plane y
    // = 1, and the x and z offsets of 5 add nothing.
    EXPECT_EQ(-2, DistanceToPlane(point, normal, Vec3(5, -1, 5)));
    EXPECT_TRUE(SphereInFrontOfPlane(Vec3(0, 3, 0), 1, point, normal));
    // A sphere that just touches the plane, with distance equal to radius, counts as intersecting
    // and belongs to neither side. The same holds from behind with the centre at y = 0.
    EXPECT_FALSE(SphereInFrontOfPlane(Vec3(0, 2, 0), 1, point, normal));
    EXPECT_TRUE(SphereIntersectsPlane(Vec3(0, 2, 0), 1, point, normal));
    EXPECT_TRUE(SphereIntersectsPlane(Vec3(0, 0, 0), 1, point, normal));
    EXPECT_FALSE(SphereIntersectsPlane(Vec3(0, -1, 0), 1, point, normal));
    EXPECT_TRUE(SphereBehindPlane(Vec3(0, -1, 0), 1, point, normal));
    EXPECT_FALSE(SphereBehindPlane(Vec3(0, 0, 0), 1, point, normal));
}

TEST(NumericTest, ScalarHelpers)
{
    // Near 1 the tolerance lies between 0.000009 and 0.000011. A difference of 0.00001 from 0
    // already counts as unequal.
    EXPECT_TRUE(ApproxEqual(1, 1.000009f));
    EXPECT_FALSE(ApproxEqual(1, 1.000011f));
    EXPECT_FALSE(ApproxEqual(0, 0.00001f));

    EXPECT_EQ(2.5f, Lerp(2, 4, 0.25f));
    EXPECT_EQ(6, Lerp(2, 4, 2)); // not clamped
    // 5 is halfway through 0..10 and lands halfway through 10..20. The input 20 lies outside its
    // range and is extrapolated to 30, not clamped.
    EXPECT_EQ(15, Remap(5, 0, 10, 10, 20));
    EXPECT_EQ(30, Remap(20, 0, 10, 10, 20));

    // Halves go towards positive infinity, as floor(x + 0.5) does, so -1.5 becomes -1 and not -2
    // as std::round would give.
    const struct
    {
        float in, out;
    } rounding[] = { { 1.5f, 2 }, { -1.5f, -1 }, { 2.49f, 2 }, { -2.5f, -2 }, { -2.51f, -3 } };
    for (const auto& r : rounding)
    {
        EXPECT_EQ(r.out, RoundHalfUp(r.in)) << r.in;
    }
    EXPECT_EQ(-1, Ceil(-1.5f));
    EXPECT_EQ(-2, Floor(-1.5f));
}

TEST(NumericTest, MaxMinTakeTheSecondOperandWhenTheComparisonFails)
{
    // Any ordered comparison with NaN is false, so the second operand is returned. The result
    // therefore depends on argument order, and a caller that must drop NaN has to pass it first.
    EXPECT_EQ(1, Max(kNaN, 1));
    EXPECT_TRUE(IsNaN(Max(1, kNaN)));
    EXPECT_EQ(1, Min(kNaN, 1));
    EXPECT_TRUE(IsNaN(Min(1, kNaN)));
    EXPECT_EQ(3, Max(3, -kInf));
    EXPECT_EQ(-kInf, Min(3, -kInf));
    EXPECT_TRUE(IsNaN(kNaN));
    EXPECT_FALSE(IsNaN(kInf));
}

TEST(NumericTest, IsPowerOfTwo)
{
    // Zero passes as a power of two, so callers that need a positive size must check that
    // separately.
    const struct
    {
        int n;
        bool expected;
    } cases[] = {
        { 0, true }, { 1, true }, { 2, true }, { 64, true }, { 1 << 30, true },
        // n & (n - 1) is 0 for the most negative integer too.
        { INT_MIN, true }, { 3, false }, { 6, false }, { INT_MAX, false }, { -1, false }, { -2, false },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(c.expected, IsPowerOfTwo(c.n)) << c.n;
    }
}

TEST(NumericTest, FloatToHalf)
{
    // A half has a sign bit, five exponent bits with bias 15 and ten fraction bits. For -2.0 the
    // exponent field is 16, giving 0x8000 + 0x4000 = 0xC000. The input 1.00048828125 is 1 + 2^-11,
    // half of the last fraction step, and so loses its excess.
    const struct
    {
        float in;
        unsigned short expected;
    } cases[] = {
        { 1.0f, 0x3C00 },
        { -2.0f, 0xC000 },
        { 0.5f, 0x3800 },
        { std::ldexp(1.0f, -14), 0x0400 }, // smallest normal half
        { 0.00003f, 0x0000 },              // would be subnormal: flushed
        { -0.00003f, 0x8000 },             // keeps its sign
        { 0.0f, 0x0000 },
        { 1.00048828125f, 0x3C00 },        // truncated, not rounded up
        { 65504.0f, 0x7BFF },              // largest half
        { 70000.0f, 0x7C00 },              // too large: infinity
        { -kInf, 0xFC00 },
        { kNaN, 0x7E00 },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(c.expected, FloatToHalf(c.in)) << c.in;
    }
}

TEST(NumericTest, RandomFloatStaysInRange)
{
    // Both start values lie outside 2..3 on the wrong side, so the first sample replaces them.
    float lowest = 10, highest = -10;
    for (int i = 0; i < 2000; ++i)
    {
        const float r = RandomFloat(2, 3);
        ASSERT_GE(r, 2.0f);
        ASSERT_LE(r, 3.0f);
        lowest = std::fmin(lowest, r);
        highest = std::fmax(highest, r);
    }
    // Spread over the range, not one value.
    EXPECT_LT(lowest, 2.1f);
    EXPECT_GT(highest, 2.9f);
}
