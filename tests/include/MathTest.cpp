// Math types: the matrix convention, the projection builders, the quaternion
// conventions and the shared vertex records.
#include "Veyrakon"
#include "support/CaptureStdout.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <random>
#include <string>
#include <vector>

// The vertex, face and skin records are uploaded and read from files exactly
// as they lie in memory.
static_assert(sizeof(Vertex) == 64, "Vertex is 64 bytes");
// Together the offsets leave no gaps: position takes bytes 0 to 11, u and v four each, normal 20
// to 31, tangent 32 to 47 and color 48 to 63. Moving or widening a field breaks one of these lines
// before it can corrupt uploaded or loaded data.
static_assert(offsetof(Vertex, position) == 0, "Vertex::position");
static_assert(offsetof(Vertex, u) == 12, "Vertex::u");
static_assert(offsetof(Vertex, v) == 16, "Vertex::v");
static_assert(offsetof(Vertex, normal) == 20, "Vertex::normal");
static_assert(offsetof(Vertex, tangent) == 32, "Vertex::tangent");
static_assert(offsetof(Vertex, color) == 48, "Vertex::color");
static_assert(sizeof(Face) == 6, "Face is three 16-bit indices");
static_assert(sizeof(Influence) == 32, "Influence is four indices and four weights");
// The size of 64 is a multiple of 16, so matrices in an array stay aligned too.
static_assert(alignof(Matrix44) == 16, "Matrix44 is 16-byte aligned");
static_assert(sizeof(Matrix44) == 64, "Matrix44 is sixteen floats");

namespace
{
constexpr float kTol = 1e-4f;

// The tolerance is absolute and applies per component. Passing 0 demands equal values, though 0
// and -0 still count as equal.
void ExpectVec(const Vec3& expected, const Vec3& actual, float tol = kTol)
{
    EXPECT_NEAR(expected.x, actual.x, tol);
    EXPECT_NEAR(expected.y, actual.y, tol);
    EXPECT_NEAR(expected.z, actual.z, tol);
}

// Taking the array by reference fixes its length at sixteen, so a shorter table does not compile.
// Elements are compared in storage order, with the translation in elements 12 to 14.
void ExpectMatrix(const float (&expected)[16], const Matrix44& actual, float tol = kTol)
{
    for (int i = 0; i < 16; ++i)
    {
        EXPECT_NEAR(expected[i], actual.m[i], tol) << "element " << i;
    }
}

Vec3 TransformPoint(const Vec3& p, const Matrix44& m)
{
    Vec3 out;
    Matrix44::TransformPoint(p, m, out);
    return out;
}

// The angle is in degrees, and the axis is passed on as it is: callers normalise it when they need
// a unit quaternion.
Quaternion AxisAngle(const Vec3& axis, float degrees)
{
    Quaternion q;
    q.FromAxisAngle(axis, degrees);
    return q;
}

// A matrix with rotation, non-uniform scale and translation, so products and
// inverses exercise every element.
Matrix44 AffineFixture()
{
    Matrix44 m(20, -35, 50);
    m.Scale(2, 0.5f, 3);
    m.Translate(Vec3(4, -5, 6));
    return m;
}
}

// The switch lies somewhere between lengths 0.00005 and 0.0002: the first gives the x axis, the
// second is scaled to a true unit vector. A zero vector therefore yields a usable direction
// instead of a division by zero.
TEST(Vec3Test, NormalizedFallsBackToXAxisBelowThreshold)
{
    const struct
    {
        Vec3 in;
        Vec3 expected;
    } cases[] = {
        { Vec3(0.00005f, 0, 0), Vec3(1, 0, 0) },
        { Vec3(0, 0, 0), Vec3(1, 0, 0) },
        { Vec3(0, 0.0002f, 0), Vec3(0, 1, 0) },
        { Vec3(3, 4, 0), Vec3(0.6f, 0.8f, 0) },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "(" << c.in.x << ", " << c.in.y << ", " << c.in.z << ")");
        ExpectVec(c.expected, c.in.Normalized(), 1e-6f);
    }
}

TEST(Vec3Test, CrossIsRightHanded)
{
    ExpectVec(Vec3(0, 0, 1), Vec3::Cross(Vec3(1, 0, 0), Vec3(0, 1, 0)), 0);
    // By hand: (2*6 - 3*5, 3*4 - 1*6, 1*5 - 2*4) = (-3, 6, -3). These small whole numbers are
    // exact in float, so the tolerance can be 0.
    ExpectVec(Vec3(-3, 6, -3), Vec3::Cross(Vec3(1, 2, 3), Vec3(4, 5, 6)), 0);
    // No square root is taken: 3*3 + 4*4 + 0 = 25.
    EXPECT_FLOAT_EQ(25.0f, DistanceSquared(Vec3(1, 1, 1), Vec3(4, 5, 1)));
}

TEST(Matrix44Test, MultiplyAppliesLeftOperandFirstAndAllowsAliasing)
{
    const Matrix44 a(0, 90, 0);
    Matrix44 b;
    b.Translate(Vec3(10, 0, 0));

    Matrix44 ab;
    Matrix44::Multiply(a, b, ab);
    // The point is turned by a first, then moved by b.
    const Vec3 p(1, 0, 0);
    // The order is visible in the numbers: a turns (1, 0, 0) to (0, 0, 1) and b moves it to (10,
    // 0, 1). The other way round the point would go to (11, 0, 0) and then to (0, 0, 11).
    ExpectVec(TransformPoint(TransformPoint(p, a), b), TransformPoint(p, ab));

    // The output may be either operand. Had Multiply written elements while still reading the
    // operands, later elements would be built from results instead of inputs.
    Matrix44 inA = a;
    Matrix44::Multiply(inA, b, inA);
    Matrix44 inB = b;
    Matrix44::Multiply(a, inB, inB);
    for (int i = 0; i < 16; ++i)
    {
        // Exact equality is intended: aliasing must not change a single bit of the product.
        EXPECT_EQ(ab.m[i], inA.m[i]) << i;
        EXPECT_EQ(ab.m[i], inB.m[i]) << i;
    }
}

TEST(Matrix44Test, TranslateAndScaleOfIdentity)
{
    const Vec3 p(1, -2, 3);
    Matrix44 t;
    t.Translate(Vec3(5, 6, 7));
    ExpectVec(Vec3(6, 4, 10), TransformPoint(p, t), 0);
    // The translation sits in elements 12 to 14, the layout in which a point is a row vector
    // multiplied from the left.
    EXPECT_EQ(5, t.m[12]);
    EXPECT_EQ(6, t.m[13]);
    EXPECT_EQ(7, t.m[14]);

    Matrix44 s;
    s.Scale(2, 3, 4);
    ExpectVec(Vec3(2, -6, 12), TransformPoint(p, s), 0);

    // Directions ignore the translation.
    Vec3 d;
    // A direction is transformed as if its w were 0, so p must come back unchanged from a pure
    // translation.
    Matrix44::TransformDirection(p, t, d);
    ExpectVec(p, d, 0);
}

TEST(Matrix44Test, TransformsAcceptTheirInputAsOutput)
{
    // With rotation in the matrix, an output component depends on several input components. A
    // transform that stored x before computing y would read the new x and fail here.
    const Matrix44 m = AffineFixture();
    Vec3 p(1, 2, 3);
    const Vec3 expected = TransformPoint(p, m);
    Matrix44::TransformPoint(p, m, p);
    ExpectVec(expected, p, 0);

    // A w of 0.5 makes the translation count by half, which separates this case from both a point
    // and a direction.
    Vec4 v(1, 2, 3, 0.5f);
    Vec4 expected4;
    Matrix44::TransformVec4(v, m, expected4);
    Matrix44::TransformVec4(v, m, v);
    EXPECT_EQ(expected4.x, v.x);
    EXPECT_EQ(expected4.w, v.w);
}

TEST(Matrix44Test, InverseTransposeAndInvertOfTranslation)
{
    Matrix44 t;
    t.Translate(Vec3(1, 2, 3));

    Matrix44 it;
    t.InverseTranspose(it);
    // The negated translation appears in elements 3, 7 and 11. The plain inverse below holds the
    // same three values in elements 12 to 14.
    const float expectedIt[16] = { 1, 0, 0, -1, 0, 1, 0, -2, 0, 0, 1, -3, 0, 0, 0, 1 };
    ExpectMatrix(expectedIt, it, 1e-6f);

    Matrix44 inv;
    t.Invert(inv);
    const float expectedInv[16] = { 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -1, -2, -3, 1 };
    ExpectMatrix(expectedInv, inv, 1e-6f);
}

TEST(Matrix44Test, SingularMatrixInvertsToIdentity)
{
    float ones[16];
    for (float& e : ones)
    {
        e = 1;
    }
    const Matrix44 singular(ones);
    // The outputs start as all ones, so the identity has to be written by the calls. Leaving the
    // target untouched when the determinant is zero would not pass.
    Matrix44 it(ones), inv(ones);
    singular.InverseTranspose(it);
    singular.Invert(inv);
    ExpectMatrix(identityMatrix.m, it, 0);
    ExpectMatrix(identityMatrix.m, inv, 0);
}

TEST(Matrix44Test, InvertUndoesGeneralMatrices)
{
    // A perspective matrix is not affine: its last column is not (0, 0, 0, 1), so an inverse that
    // takes that shape for granted would fail on it.
    Matrix44 projection;
    projection.MakeProjection(70, 1.25f, 0.5f, 20);
    // No zero in the last column: every cofactor term counts.
    const float denseValues[16] = { 2, 1, 0, 3, 1, 3, 2, 1, 0, 1, 4, 2, 1, 0.5f, 2, 5 };
    const struct
    {
        const char* name;
        Matrix44 m;
    } cases[] = {
        { "affine", AffineFixture() },
        { "projection", projection },
        { "dense", Matrix44(denseValues) },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Matrix44 inv;
        c.m.Invert(inv);
        Matrix44 product;
        // Checks the inverse by its definition, matrix times inverse equals identity, so no table
        // of expected inverses is needed.
        Matrix44::Multiply(c.m, inv, product);
        ExpectMatrix(identityMatrix.m, product, 1e-5f);

        // In place, and as the transpose of the inverse transpose.
        Matrix44 inPlace = c.m;
        inPlace.Invert(inPlace);
        Matrix44 it, itT;
        c.m.InverseTranspose(it);
        it.Transpose(itT);
        // Transposes in place. This is compared with itT below, which was filled from the
        // untouched matrix just before.
        it.Transpose(it);
        for (int i = 0; i < 16; ++i)
        {
            EXPECT_FLOAT_EQ(inv.m[i], inPlace.m[i]) << i;
            EXPECT_FLOAT_EQ(inv.m[i], itT.m[i]) << i;
            // Transposing merely moves values, so this comparison is exact. The ones above it
            // allow the few last-place units by which two routes to the inverse may differ.
            EXPECT_EQ(itT.m[i], it.m[i]) << i;
        }
    }
}

TEST(Matrix44Test, ProjectionValues)
{
    // With a field of view of 60 degrees m5 is 1/tan(30) = 1.73205, and m0 is that divided by the
    // aspect 1.5, so the angle is the vertical one. In the finite row m10 is (100 + 0.1)/(0.1 -
    // 100) = -1.00200 and m14 is 2*100*0.1/(0.1 - 100) = -0.20020.
    const struct
    {
        const char* name;
        float fov, aspect, nearDepth, farDepth;
        float m0, m5, m10, m14;
    } cases[] = {
        { "finite", 60, 1.5f, 0.1f, 100, 1.15470f, 1.73205f, -1.00200f, -0.20020f },
        { "infinite far", 60, 1.5f, 0.1f, -1, 1.15470f, 1.73205f, -0.999f, -0.1998f },
        // -0.999 is not below the threshold: the finite formulas apply.
        { "threshold far", 60, 1.5f, 0.1f, -0.999f, 1.15470f, 1.73205f, -0.81802f, -0.18180f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Matrix44 p;
        p.MakeProjection(c.fov, c.aspect, c.nearDepth, c.farDepth);
        // The -1 in element 11 makes the resulting w the negated view-space z, so the view looks
        // along -z. Element 15 is 0, unlike in an affine matrix.
        const float expected[16] = { c.m0, 0, 0, 0, 0, c.m5, 0, 0, 0, 0, c.m10, -1, 0, 0, c.m14, 0 };
        ExpectMatrix(expected, p, 1e-4f);
    }
}

TEST(Matrix44Test, OrthographicValues)
{
    Matrix44 o;
    // The arguments are left, right, bottom, top, near, far. The width of 6 gives 2/6 in element 0
    // and the off-centre shift -(4 - 2)/6 = -0.33333 in element 12. The depth of 49.5 gives
    // -2/49.5 = -0.04040 and -(50 + 0.5)/49.5 = -1.02020.
    o.MakeOrthographic(-2, 4, -1, 3, 0.5f, 50);
    const float expected[16] = { 0.33333f, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0, -0.04040f, 0, -0.33333f, -0.5f, -1.02020f, 1 };
    ExpectMatrix(expected, o, 1e-4f);
}

TEST(Matrix44Test, LookAtKeepsPlainNegatedEye)
{
    Matrix44 v;
    v.MakeLookAt(Vec3(1, 2, 3), Vec3(4, 2, -1), Vec3(0, 1, 0));
    // The view direction is (3, 0, -4)/5 = (0.6, 0, -0.8). The columns hold the axes: right (0.8,
    // 0, 0.6), up (0, 1, 0) and backward (-0.6, 0, 0.8). Elements 12 to 14 are the eye with its
    // signs turned, not rotated into those axes, and the test pins exactly that.
    const float expected[16] = { 0.8f, 0, -0.6f, 0, 0, 1, 0, 0, 0.6f, 0, 0.8f, 0, -1, -2, -3, 1 };
    ExpectMatrix(expected, v, 1e-5f);
}

TEST(Matrix44Test, RotationXYZ)
{
    const Matrix44 r(30, 0, 0);
    EXPECT_NEAR(0.86603f, r.m[5], 1e-5f);
    EXPECT_NEAR(0.86603f, r.m[10], 1e-5f);
    EXPECT_NEAR(-0.5f, r.m[6], 1e-5f);
    EXPECT_NEAR(0.5f, r.m[9], 1e-5f);
    // A positive angle about x takes +y towards -z, the opposite of a right-handed turn of the
    // point. The signs of elements 6 and 9 above encode the same direction.
    ExpectVec(Vec3(0, 0.86603f, -0.5f), TransformPoint(Vec3(0, 1, 0), r), 1e-5f);

    // The table is Rz * Ry * Rx of the column-vector convention: the same as
    // the matrix of the composed quaternion qz (x) qy (x) qx.
    const Matrix44 xyz(30, 40, 50);
    // Three different angles on three axes make a swapped order of the factors change the result;
    // a single-axis rotation could not show that.
    const Quaternion q =
        AxisAngle(Vec3(0, 0, 1), 50).Multiply(AxisAngle(Vec3(0, 1, 0), 40)).Multiply(AxisAngle(Vec3(1, 0, 0), 30));
    Matrix44 fromQ;
    q.GetMatrix(fromQ);
    ExpectMatrix(fromQ.m, xyz, 1e-5f);
}

TEST(Matrix44Test, ConstantMatrices)
{
    Matrix44 fresh;
    ExpectMatrix(identityMatrix.m, fresh, 0);
    const float identity[16] = { 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1 };
    ExpectMatrix(identity, identityMatrix, 0);

    // Clip space -1..1 to texture space 0..1.
    Vec4 v;
    Matrix44::TransformVec4(Vec4(-1, 1, 0, 1), biasMatrix, v);
    EXPECT_EQ(0, v.x);
    EXPECT_EQ(1, v.y);
    EXPECT_EQ(0.5f, v.z);
    EXPECT_EQ(1, v.w);
    // With w = 2 the offset of 0.5 counts twice: x is 0.5*2 + 0.5*2 = 2 and y is 0.5*-4 + 0.5*2 =
    // -1. Dividing by w afterwards gives the same as biasing the divided point, so the matrix can
    // be applied before the perspective division.
    Matrix44::TransformVec4(Vec4(2, -4, 6, 2), biasMatrix, v);
    EXPECT_EQ(2, v.x);
    EXPECT_EQ(-1, v.y);
    EXPECT_EQ(4, v.z);
    EXPECT_EQ(2, v.w);
}

TEST(Matrix44Test, PrintWritesFourRowsAndAnEmptyLine)
{
    const float values[16] = { 1, -0.5f, 1.0f / 3.0f, 1e-7f, 123456789.0f, 0, 2, 3, 4, 5, 6, 7, 8, 9, 10, -11 };
    const Matrix44 m(values);
    CaptureOutput cap;
    m.Print();
    // Numbers carry six significant digits, so 1/3 prints as 0.333333 and 123456789 as
    // 1.23457e+08. A space follows every number, the last in a row included.
    EXPECT_EQ("1 -0.5 0.333333 1e-07 \n1.23457e+08 0 2 3 \n4 5 6 7 \n8 9 10 -11 \n\n", cap.Take());
}

// The axis length scales the vector part: 2*sin(45) = 1.41421, while w stays cos(45) = 0.70711. A
// caller who wants a rotation must therefore pass a unit axis.
TEST(QuaternionTest, FromAxisAngleDoesNotNormaliseTheAxis)
{
    const Quaternion q = AxisAngle(Vec3(0, 2, 0), 90);
    EXPECT_NEAR(0, q.x, 1e-6f);
    EXPECT_NEAR(1.41421f, q.y, 1e-5f);
    EXPECT_NEAR(0, q.z, 1e-6f);
    EXPECT_NEAR(0.70711f, q.w, 1e-5f);
}

// The two ways to turn a vector run in opposite directions for the same quaternion. Replacing
// Rotate by GetMatrix plus TransformPoint, or the reverse, needs a conjugate in between.
TEST(QuaternionTest, RotateTurnsForwardWhileMatrixTurnsBack)
{
    const Quaternion q = AxisAngle(Vec3(0, 1, 0), 90);
    ExpectVec(Vec3(0, 0, -1), q.Rotate(Vec3(1, 0, 0)), 1e-6f);
    Matrix44 m;
    q.GetMatrix(m);
    ExpectVec(Vec3(0, 0, 1), TransformPoint(Vec3(1, 0, 0), m), 1e-6f);

    // In general: p through GetMatrix(q) equals p rotated by the conjugate.
    Quaternion g = AxisAngle(Vec3(1, 2, -3).Normalized(), 73);
    g.GetMatrix(m);
    const Vec3 p(0.3f, -2, 5);
    ExpectVec(g.Conjugate().Rotate(p), TransformPoint(p, m), 1e-5f);
}

TEST(QuaternionTest, FromMatrixRecoversTheRotationInEveryBranch)
{
    // The trace of a rotation matrix is 1 + 2*cos(angle): about 2.53 at 40 degrees, -0.99 at 175
    // and -1 at a half turn. A half turn about x has the diagonal (1, -1, -1), so the largest
    // diagonal entry shows which component is dominant.
    const struct
    {
        const char* name;
        Quaternion q;
    } cases[] = {
        { "positive trace", AxisAngle(Vec3(1, 2, 3).Normalized(), 40) },
        { "x dominant", AxisAngle(Vec3(1, 0, 0), 180) },
        { "y dominant", AxisAngle(Vec3(0, 1, 0), 180) },
        { "z dominant", AxisAngle(Vec3(0, 0, 1), 180) },
        { "near half turn", AxisAngle(Vec3(0.2f, 1, 0.1f).Normalized(), 175) },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Matrix44 m;
        c.q.GetMatrix(m);
        Quaternion back;
        back.FromMatrix(m);
        // q and -q are the same rotation.
        const float sign = (back.x * c.q.x + back.y * c.q.y + back.z * c.q.z + back.w * c.q.w) < 0 ? -1.0f : 1.0f;
        // The sign brings both quaternions to the same side before comparing, since a conversion
        // may return either of the two.
        EXPECT_NEAR(c.q.x, sign * back.x, 1e-4f);
        EXPECT_NEAR(c.q.y, sign * back.y, 1e-4f);
        EXPECT_NEAR(c.q.z, sign * back.z, 1e-4f);
        EXPECT_NEAR(c.q.w, sign * back.w, 1e-4f);
    }
}

// The round trip through the matrix must hold for every rotation, half turns
// (trace -1, where a trace-based form divides by almost nothing) included.
// A rotation that is clearly not a half turn comes back as q itself, w > 0.
TEST(QuaternionTest, FromMatrixRoundTripsEveryRotation)
{
    struct Case
    {
        std::string name;
        Quaternion q;
    };
    std::vector<Case> cases;
    const Vec3 halfTurnAxes[] = { Vec3(1, 1, 0), Vec3(1, 0, 0), Vec3(0, 1, 0), Vec3(0, 0, 1), Vec3(1, -2, 3),
                                  Vec3(-1, 1, 1), Vec3(0, 3, -4) };
    for (const Vec3& axis : halfTurnAxes)
    {
        // The turns just short of 180 degrees in both directions have w = cos(89.95) = 0.00087.
        // That is where dividing by a value derived from w would magnify rounding errors most.
        for (float degrees : { 180.0f, 179.9f, -179.9f })
        {
            cases.push_back({ "turn " + std::to_string(degrees) + " about (" + std::to_string(axis.x) + ", " +
                                  std::to_string(axis.y) + ", " + std::to_string(axis.z) + ")",
                              AxisAngle(axis.Normalized(), degrees) });
        }
    }
    // The fixed seed makes the generator repeat its sequence, so a failing "random" case can be
    // run again.
    std::mt19937 rng(20261226);
    std::normal_distribution<float> normal;
    for (int i = 0; i < 1000; ++i)
    {
        float c[4];
        float length = 0;
        // Four normal values scaled to length one are spread evenly over all rotations. Very short
        // draws are thrown away, because the division below would blow up their rounding errors or
        // divide by zero.
        do
        {
            // The sum restarts for every draw; otherwise the squares of a rejected draw would be
            // added to the next.
            length = 0;
            for (float& v : c)
            {
                v = normal(rng);
                length += v * v;
            }
            length = std::sqrt(length);
        } while (length < 1e-3f);
        cases.push_back({ "random " + std::to_string(i),
                          Quaternion(Vec3(c[0] / length, c[1] / length, c[2] / length), c[3] / length) });
    }

    int off = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Matrix44 m;
        c.q.GetMatrix(m);
        Quaternion back;
        back.FromMatrix(m);
        const float dot = back.x * c.q.x + back.y * c.q.y + back.z * c.q.z + back.w * c.q.w;
        const float sign = dot < 0 ? -1.0f : 1.0f;
        // The largest deviation of the four components decides, so an error confined to one of
        // them is not averaged away.
        const float error = std::max(std::max(std::fabs(c.q.x - sign * back.x), std::fabs(c.q.y - sign * back.y)),
                                     std::max(std::fabs(c.q.z - sign * back.z), std::fabs(c.q.w - sign * back.w)));
        if (error > 1e-5f)
        {
            ++off;
            // ADD_FAILURE records the case and goes on, so one run lists all the rotations that
            // are off.
            ADD_FAILURE() << "q (" << c.q.x << ", " << c.q.y << ", " << c.q.z << ", " << c.q.w << ") came back ("
                          << back.x << ", " << back.y << ", " << back.z << ", " << back.w << "), off by " << error;
        }
        // Near a half turn w is almost 0 and rounding may decide its sign, so the sign is checked
        // just outside that zone. Random inputs with a negative w must come back as their
        // negation, with w positive.
        if (std::fabs(c.q.w) > 0.01f)
        {
            EXPECT_GT(back.w, 0) << "the sign of a rotation away from a half turn";
        }
    }
    EXPECT_EQ(off, 0) << "of " << cases.size() << " rotations";
}

// Normalize leaves a quaternion alone when its length is already very near 1 and also when it is
// very small. So after the call the length is not guaranteed to be 1: w = 0.0031 stays as it is.
TEST(QuaternionTest, NormalizeHasTwoDeadZones)
{
    const struct
    {
        Quaternion in;
        Quaternion expected;
    } cases[] = {
        { Quaternion(Vec3(0, 0, 0), 2), Quaternion(Vec3(0, 0, 0), 1) },
        { Quaternion(Vec3(1, 1, 1), 1), Quaternion(Vec3(0.5f, 0.5f, 0.5f), 0.5f) },
        { Quaternion(Vec3(0, 0, 0), 1.000001f), Quaternion(Vec3(0, 0, 0), 1.000001f) },
        { Quaternion(Vec3(0, 0, 0), 0.0031f), Quaternion(Vec3(0, 0, 0), 0.0031f) },
    };
    for (const auto& c : cases)
    {
        Quaternion q = c.in;
        q.Normalize();
        SCOPED_TRACE(testing::Message() << "w " << c.in.w);
        EXPECT_FLOAT_EQ(c.expected.x, q.x);
        EXPECT_FLOAT_EQ(c.expected.y, q.y);
        EXPECT_FLOAT_EQ(c.expected.z, q.z);
        // EXPECT_FLOAT_EQ allows four units in the last place, and 1.000001 is about eight away
        // from 1. The third case would thus fail if the value were normalised after all.
        EXPECT_FLOAT_EQ(c.expected.w, q.w);
    }
}

TEST(QuaternionTest, AxisAngle)
{
    // Both outputs start at 9, a value no result here has, so a call that left one unwritten would
    // be noticed.
    Vec3 axis(9, 9, 9);
    float angle = 9;
    Quaternion().GetAxisAngle(axis, angle);
    ExpectVec(Vec3(0, 0, 0), axis, 0);
    EXPECT_EQ(0, angle);

    AxisAngle(Vec3(0, 0, 1), 90).GetAxisAngle(axis, angle);
    ExpectVec(Vec3(0, 0, 1), axis, 1e-6f);
    // GetAxisAngle reports radians, although FromAxisAngle takes degrees.
    EXPECT_NEAR(1.570796f, angle, 1e-5f);
}

// The angle comes from the vector part as well as w: w alone rounds to 1 in
// float for turns below about 0.03 degrees, and is coarse for a while above.
// Turns of either direction and past a half turn give the angle they were
// made with, and the axis is the unit vector part.
TEST(QuaternionTest, AxisAngleOfSmallAndLargeTurns)
{
    const Vec3 axes[] = { Vec3(0, 1, 0), Vec3(1, 2, 3).Normalized(), Vec3(-0.6f, 0, 0.8f) };
    // At 0.01 degrees w already rounds to 1, so the angle must come from the vector part. At 270
    // and 359 degrees w is negative, and the full angle is expected rather than the shorter turn
    // the other way.
    const double degreesList[] = { 0.01, 0.03, 0.1, 1, 90, 179, 270, 359 };
    for (const Vec3& n : axes)
    {
        for (const double degrees : degreesList)
        {
            SCOPED_TRACE(std::to_string(degrees) + " degrees about (" + std::to_string(n.x) + ", " +
                         std::to_string(n.y) + ", " + std::to_string(n.z) + ")");
            const double radians = degrees * 3.14159265358979323846 / 180;
            // Built directly from double-precision sine and cosine, so rounding inside
            // FromAxisAngle cannot blur what is measured here.
            const Quaternion q(n * static_cast<float>(std::sin(radians / 2)), static_cast<float>(std::cos(radians / 2)));
            Vec3 axis;
            float angle = 0;
            q.GetAxisAngle(axis, angle);
            // The tolerance is relative: for 0.01 degrees it is about 1.7e-10 radians. A fixed
            // 1e-6 would accept errors of over half a percent there.
            EXPECT_NEAR(radians, angle, 1e-6 * radians);
            ExpectVec(n, axis, 1e-6f);
        }
    }

    // Without a vector part: no axis, and the angle of w alone.
    Vec3 axis(9, 9, 9);
    float angle = 9;
    // With w = -1 and no vector part the angle is 2*acos(-1), a full turn, not 0.
    Quaternion(Vec3(0, 0, 0), -1).GetAxisAngle(axis, angle);
    ExpectVec(Vec3(0, 0, 0), axis, 0);
    EXPECT_FLOAT_EQ(6.2831853f, angle) << "a full turn";
    // A vector part shorter than 1e-5 has no axis, but keeps its angle.
    Quaternion(Vec3(4e-6f, 0, 0), 1).GetAxisAngle(axis, angle);
    ExpectVec(Vec3(0, 0, 0), axis, 0);
    // For so small a turn the length of the vector part is half the angle: 2 * 4e-6 = 8e-6.
    EXPECT_NEAR(8e-6f, angle, 1e-12f);
}

TEST(QuaternionTest, TwistAngleIgnoresDirectionAndOtherAxes)
{
    // The twist is a magnitude from 0 to half a turn, in radians. 200 degrees one way is 160 the
    // other, hence 2.7925268, and -50 degrees counts as 50. A turn about a perpendicular axis adds
    // no twist.
    const struct
    {
        const char* name;
        Vec3 axis;
        Quaternion q;
        float expectedRadians;
    } cases[] = {
        { "200 degrees about y", Vec3(0, 1, 0), AxisAngle(Vec3(0, 1, 0), 200), 2.7925268f },
        { "-50 degrees about x", Vec3(1, 0, 0), AxisAngle(Vec3(1, 0, 0), -50), 0.8726646f },
        { "turn about y seen from x", Vec3(1, 0, 0), AxisAngle(Vec3(0, 1, 0), 70), 0 },
        { "identity", Vec3(0, 0, 1), Quaternion(), 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const float twist = c.q.TwistAngle(c.axis);
        // An arc cosine whose argument is rounded just past 1 gives NaN, and the identity is the
        // case most exposed to that. This line names such a failure directly.
        EXPECT_FALSE(std::isnan(twist));
        EXPECT_NEAR(c.expectedRadians, twist, 1e-3f);
    }
}

TEST(QuaternionTest, OrthonormalPair)
{
    // In both rows second equals the cross product of axis and first, for example (0, 1, 0) x (-1,
    // 0, 0) = (0, 0, 1), so the three vectors form a right-handed set in that order.
    const struct
    {
        Vec3 axis;
        Vec3 first;
        Vec3 second;
    } cases[] = {
        { Vec3(0, 1, 0), Vec3(-1, 0, 0), Vec3(0, 0, 1) },
        // The first rotation maps x onto itself, so the second one is taken.
        { Vec3(1, 0, 0), Vec3(0, -1, 0), Vec3(0, 0, -1) },
    };
    for (const auto& c : cases)
    {
        Vec3 first, second;
        MakeOrthonormalPair(c.axis, first, second);
        ExpectVec(c.first, first, 1e-5f);
        ExpectVec(c.second, second, 1e-5f);
    }
}

TEST(RecordTest, Constructors)
{
    const Face f(70000, 1, 2);
    // Indices are stored in 16 bits and wrap without a check: 70000 - 65536 = 4464. A mesh with
    // more than 65536 vertices cannot be addressed through Face.
    EXPECT_EQ(4464, f.a);
    EXPECT_EQ(1, f.b);
    EXPECT_EQ(2, f.c);

    const Vertex v(Vec3(1, 2, 3), 0.25f, 0.75f, Vec3(0, 1, 0), Vec4(1, 0, 0, -1));
    EXPECT_EQ(0.25f, v.u);
    EXPECT_EQ(0.75f, v.v);
    EXPECT_EQ(-1, v.tangent.w);
    // The constructor takes no colour, and the field is set to zero rather than left undefined.
    EXPECT_EQ(0, v.color.x);
    EXPECT_EQ(0, v.color.w);

    const Vec4 fromVec3(Vec3(1, 2, 3));
    // A Vec4 made from a Vec3 gets w = 1, so it behaves as a point and picks up a matrix's
    // translation.
    EXPECT_EQ(1, fromVec3.w);
}
