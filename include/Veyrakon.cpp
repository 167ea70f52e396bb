// Implementation of the public header's value types, geometric helpers, the
// scene graph node and the error texts. A host may compile this file into its
// own program next to the header, so it uses the C++ standard library only.
#include "Veyrakon"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iostream>
#include <limits>
#include <new>
#include <random>
#include <typeinfo>
#include <utility>
#include <vector>

namespace
{
constexpr float degToRad = 0.017453292f;

// The bit pattern of a float, read without aliasing tricks.
std::uint32_t FloatBits(float f)
{
    std::uint32_t bits;
    std::memcpy(&bits, &f, sizeof(bits));
    return bits;
}

// acos that stays finite when rounding pushes a cosine just past +-1.
float SafeAcos(float c)
{
    return std::acos(c < -1.0f ? -1.0f : (c > 1.0f ? 1.0f : c));
}

// Matrix44 holds four rows and multiplies row vectors from the left, with the translation in
// elements 12 to 14. This one therefore maps each coordinate c to 0.5 c + 0.5, taking -1 to 0 and
// 1 to 1.
constexpr float biasValues[16] = { 0.5f, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0, 0.5f, 0, 0.5f, 0.5f, 0.5f, 1 };
}

// Both are constant-initialised: they are valid before any other static
// constructor of the library or the host runs.
const Matrix44 identityMatrix;
const Matrix44 biasMatrix(biasValues);

// ---------------------------------------------------------------------------
// Vec3
// ---------------------------------------------------------------------------

Vec3& Vec3::operator+=(const Vec3& v)
{
    x += v.x;
    y += v.y;
    z += v.z;
    return *this;
}

Vec3& Vec3::operator*=(float f)
{
    x *= f;
    y *= f;
    z *= f;
    return *this;
}

Vec3& Vec3::operator/=(float f)
{
    const float inv = 1.0f / f;
    x *= inv;
    y *= inv;
    z *= inv;
    return *this;
}

float Vec3::Dot(const Vec3& a, const Vec3& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

Vec3 Vec3::Cross(const Vec3& a, const Vec3& b)
{
    return Vec3(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}

float Vec3::Length() const
{
    return std::sqrt(x * x + y * y + z * z);
}

// A length under 0.0001 counts as zero, so tiny vectors also come back as (1, 0, 0).
// Frustum::Update and MakeLookAt lean on this when the view runs along the up vector.
Vec3 Vec3::Normalized() const
{
    const float length = Length();
    if (length < 1e-4f)
    {
        // Degenerate input still yields a usable axis instead of NaNs.
        return Vec3(1, 0, 0);
    }
    return *this * (1.0f / length);
}

float DistanceSquared(const Vec3& a, const Vec3& b)
{
    const Vec3 d = b - a;
    return d.x * d.x + d.y * d.y + d.z * d.z;
}

// ---------------------------------------------------------------------------
// Matrix44
// ---------------------------------------------------------------------------

Matrix44::Matrix44(const Matrix44& other)
{
    InitFrom(other.m);
}

Matrix44::Matrix44(float xDeg, float yDeg, float zDeg)
{
    MakeRotationXYZ(xDeg, yDeg, zDeg);
}

Matrix44& Matrix44::operator=(const Matrix44& other)
{
    InitFrom(other.m);
    return *this;
}

void Matrix44::MakeIdentity()
{
    InitFrom(identityMatrix.m);
}

void Matrix44::InitFrom(const float* sixteen)
{
    // memmove: the source may be this matrix's own elements.
    std::memmove(m, sixteen, sizeof(m));
}

// Points are row vectors, so the product applies a first and then b. Scale, Translate and
// SceneGraphNode::UpdateTransform build on that order.
void Matrix44::Multiply(const Matrix44& a, const Matrix44& b, Matrix44& out)
{
    // Copies first, result last: out may alias either operand.
    alignas(16) float ta[16];
    alignas(16) float tb[16];
    std::memcpy(ta, a.m, sizeof(ta));
    std::memcpy(tb, b.m, sizeof(tb));
    alignas(16) float result[16];
    for (int r = 0; r < 4; ++r)
    {
        for (int c = 0; c < 4; ++c)
        {
            float sum = ta[4 * r] * tb[c];
            sum += ta[4 * r + 1] * tb[4 + c];
            sum += ta[4 * r + 2] * tb[8 + c];
            sum += ta[4 * r + 3] * tb[12 + c];
            result[4 * r + c] = sum;
        }
    }
    std::memcpy(out.m, result, sizeof(result));
}

// The scale goes on the right, so it acts after everything already in the matrix, the translation
// included: a matrix that moves by (2, 0, 0) moves by (6, 0, 0) after Scale(3, 3, 3).
void Matrix44::Scale(float sx, float sy, float sz)
{
    Matrix44 s;
    s.m[0] = sx;
    s.m[5] = sy;
    s.m[10] = sz;
    Multiply(*this, s, *this);
}

// Acts after the existing turn and scale, so t itself is neither rotated nor scaled by them.
void Matrix44::Translate(const Vec3& t)
{
    Matrix44 tm;
    tm.m[12] = t.x;
    tm.m[13] = t.y;
    tm.m[14] = t.z;
    Multiply(*this, tm, *this);
}

void Matrix44::Transpose(Matrix44& out) const
{
    float t[16];
    for (int r = 0; r < 4; ++r)
    {
        for (int c = 0; c < 4; ++c)
        {
            t[4 * c + r] = m[4 * r + c];
        }
    }
    out.InitFrom(t);
}

// Divides the matrix of cofactors by the determinant, which gives the transpose of the inverse;
// Invert then only has to transpose it. For a scale of (2, 4, 1), co[0] is 4 and the determinant
// 8, so the first element becomes 0.5. out is written only at the end, so it may be this matrix.
void Matrix44::InverseTranspose(Matrix44& out) const
{
    const float* a = m;
    float co[16];

    // 2x2 determinants of column pairs of rows 2 and 3 give the cofactors of
    // rows 0 and 1.
    const float s01 = a[8] * a[13] - a[9] * a[12];
    const float s02 = a[8] * a[14] - a[10] * a[12];
    const float s03 = a[8] * a[15] - a[11] * a[12];
    const float s12 = a[9] * a[14] - a[10] * a[13];
    const float s13 = a[9] * a[15] - a[11] * a[13];
    const float s23 = a[10] * a[15] - a[11] * a[14];

    co[0] = a[5] * s23 - a[6] * s13 + a[7] * s12;
    co[1] = -(a[4] * s23 - a[6] * s03 + a[7] * s02);
    co[2] = a[4] * s13 - a[5] * s03 + a[7] * s01;
    co[3] = -(a[4] * s12 - a[5] * s02 + a[6] * s01);
    co[4] = -(a[1] * s23 - a[2] * s13 + a[3] * s12);
    co[5] = a[0] * s23 - a[2] * s03 + a[3] * s02;
    co[6] = -(a[0] * s13 - a[1] * s03 + a[3] * s01);
    co[7] = a[0] * s12 - a[1] * s02 + a[2] * s01;

    // Likewise rows 0 and 1 give the cofactors of rows 2 and 3.
    const float t01 = a[0] * a[5] - a[1] * a[4];
    const float t02 = a[0] * a[6] - a[2] * a[4];
    const float t03 = a[0] * a[7] - a[3] * a[4];
    const float t12 = a[1] * a[6] - a[2] * a[5];
    const float t13 = a[1] * a[7] - a[3] * a[5];
    const float t23 = a[2] * a[7] - a[3] * a[6];

    co[8] = a[13] * t23 - a[14] * t13 + a[15] * t12;
    co[9] = -(a[12] * t23 - a[14] * t03 + a[15] * t02);
    co[10] = a[12] * t13 - a[13] * t03 + a[15] * t01;
    co[11] = -(a[12] * t12 - a[13] * t02 + a[14] * t01);
    co[12] = -(a[9] * t23 - a[10] * t13 + a[11] * t12);
    co[13] = a[8] * t23 - a[10] * t03 + a[11] * t02;
    co[14] = -(a[8] * t13 - a[9] * t03 + a[11] * t01);
    co[15] = a[8] * t12 - a[9] * t02 + a[10] * t01;

    const float det = a[0] * co[0] + a[1] * co[1] + a[2] * co[2] + a[3] * co[3];
    if (std::fabs(det) < 1e-4f)
    {
        // A determinant this close to zero counts as having no inverse. The identity keeps
        // infinities out of the result, and the caller gets no other sign of it.
        out = identityMatrix;
        return;
    }
    for (float& e : co)
    {
        e /= det;
    }
    out.InitFrom(co);
}

void Matrix44::Invert(Matrix44& out) const
{
    Matrix44 inverseTranspose;
    InverseTranspose(inverseTranspose);
    inverseTranspose.Transpose(out);
}

// The result is Rz . Ry . Rx, so a row vector is turned about z first, then y, then x. With zDeg =
// 90 alone, m[1] is -1 and m[4] is 1: TransformPoint takes (1, 0, 0) to (0, -1, 0). The layout
// matches Quaternion::GetMatrix.
void Matrix44::MakeRotationXYZ(float xDeg, float yDeg, float zDeg)
{
    const float rx = xDeg * degToRad;
    const float ry = yDeg * degToRad;
    const float rz = zDeg * degToRad;
    const float sx = std::sin(rx), cx = std::cos(rx);
    const float sy = std::sin(ry), cy = std::cos(ry);
    const float sz = std::sin(rz), cz = std::cos(rz);

    m[0] = cy * cz;
    m[1] = cz * sx * sy - cx * sz;
    m[2] = cx * cz * sy + sx * sz;
    m[3] = 0;
    m[4] = cy * sz;
    m[5] = cx * cz + sx * sy * sz;
    m[6] = -cz * sx + cx * sy * sz;
    m[7] = 0;
    m[8] = -sy;
    m[9] = cy * sx;
    m[10] = cx * cy;
    m[11] = 0;
    m[12] = 0;
    m[13] = 0;
    m[14] = 0;
    m[15] = 1;
}

void Matrix44::MakeLookAt(const Vec3& eye, const Vec3& target, const Vec3& up)
{
    const Vec3 forward = (target - eye).Normalized();
    const Vec3 right = Vec3::Cross(forward, up).Normalized();
    const Vec3 newUp = Vec3::Cross(right, forward);

    // The camera axes fill the columns, so a row vector is dotted with right, newUp and -forward
    // in turn; what lies ahead gets a negative z.
    m[0] = right.x;
    m[4] = right.y;
    m[8] = right.z;
    m[1] = newUp.x;
    m[5] = newUp.y;
    m[9] = newUp.z;
    m[2] = -forward.x;
    m[6] = -forward.y;
    m[10] = -forward.z;
    m[3] = m[7] = m[11] = 0;
    m[12] = m[13] = m[14] = 0;
    m[15] = 1;

    // The rotation part carries no translation, so this only writes -eye into
    // the translation row; callers that need the eye take it separately.
    Translate(-eye);
}

void Matrix44::MakeProjection(float fovDegrees, float aspect, float nearDepth, float farDepth)
{
    const float top = std::tan(fovDegrees * 0.008726646f) * nearDepth;
    const float bottom = -top;
    const float left = aspect * bottom;
    const float right = aspect * top;

    for (float& e : m)
    {
        e = 0;
    }
    m[0] = 2 * nearDepth / (right - left);
    m[5] = 2 * nearDepth / (top - bottom);
    m[8] = (right + left) / (right - left);
    m[9] = (top + bottom) / (top - bottom);
    // Puts -z into w, so the divide by w shrinks things with their distance ahead of the camera.
    m[11] = -1;
    m[15] = 0;

    if (farDepth < -0.999f)
    {
        // A far value below -0.999 asks for a far plane at infinity.
        m[10] = -0.999f;
        // After the divide, depth runs from -0.999 at the near plane towards 0.999: with nearDepth
        // 1, a point at z = -1 gets 0.999 - 1.998 = -0.999 over w = 1.
        m[14] = -2 * nearDepth * 0.999f;
    }
    else
    {
        // Maps the near plane to -1 and the far plane to 1. Near 1 and far 3 give -2 here and -3
        // below: z = -1 becomes -1 / 1, and z = -3 becomes 3 / 3. The two depths must differ.
        m[10] = -(farDepth + nearDepth) / (farDepth - nearDepth);
        m[14] = -2 * farDepth * nearDepth / (farDepth - nearDepth);
    }
}

// bottom may exceed top, which flips y: the text benchmark passes bottom 768 and top 0, so y = 0
// lands on 1, the top of the screen, and y = 768 on -1. The two bounds of each pair must differ,
// as their difference is a divisor.
void Matrix44::MakeOrthographic(float left, float right, float bottom, float top, float nearDepth, float farDepth)
{
    for (float& e : m)
    {
        e = 0;
    }
    m[0] = 2 / (right - left);
    m[5] = 2 / (top - bottom);
    m[10] = -2 / (farDepth - nearDepth);
    m[12] = -(right + left) / (right - left);
    m[13] = -(top + bottom) / (top - bottom);
    m[14] = -(farDepth + nearDepth) / (farDepth - nearDepth);
    m[15] = 1;
}

void Matrix44::TransformVec4(const Vec4& v, const Matrix44& m, Vec4& out)
{
    const float in[4] = { v.x, v.y, v.z, v.w };
    float result[4];
    for (int c = 0; c < 4; ++c)
    {
        // Pairwise sum, the order of two horizontal additions.
        const float p0 = in[0] * m.m[c];
        const float p1 = in[1] * m.m[4 + c];
        const float p2 = in[2] * m.m[8 + c];
        const float p3 = in[3] * m.m[12 + c];
        result[c] = (p0 + p1) + (p2 + p3);
    }
    out.x = result[0];
    out.y = result[1];
    out.z = result[2];
    out.w = result[3];
}

// w is 1, so the translation applies. The resulting w is dropped without a divide, so a
// perspective matrix needs TransformVec4 instead.
void Matrix44::TransformPoint(const Vec3& p, const Matrix44& m, Vec3& out)
{
    Vec4 r;
    TransformVec4(Vec4(p.x, p.y, p.z, 1), m, r);
    out = Vec3(r.x, r.y, r.z);
}

// w is 0, which leaves the translation out; a scale still applies, so the length may change.
void Matrix44::TransformDirection(const Vec3& d, const Matrix44& m, Vec3& out)
{
    Vec4 r;
    TransformVec4(Vec4(d.x, d.y, d.z, 0), m, r);
    out = Vec3(r.x, r.y, r.z);
}

void Matrix44::Print() const
{
    for (int i = 0; i < 16; ++i)
    {
        std::cout << m[i] << " ";
        if (i % 4 == 3)
        {
            std::cout << std::endl;
        }
    }
    std::cout << std::endl;
}

// ---------------------------------------------------------------------------
// Quaternion
// ---------------------------------------------------------------------------

void Quaternion::GetMatrix(Matrix44& out) const
{
    float* e = out.m;
    // These terms give a pure rotation only for a unit quaternion.
    e[0] = 1 - 2 * (y * y + z * z);
    e[1] = 2 * (x * y - w * z);
    e[2] = 2 * (x * z + w * y);
    e[3] = 0;
    e[4] = 2 * (x * y + w * z);
    e[5] = 1 - 2 * (x * x + z * z);
    e[6] = 2 * (y * z - w * x);
    e[7] = 0;
    e[8] = 2 * (x * z - w * y);
    e[9] = 2 * (y * z + w * x);
    e[10] = 1 - 2 * (x * x + y * y);
    e[11] = 0;
    e[12] = 0;
    e[13] = 0;
    e[14] = 0;
    e[15] = 1;
}

// The axis must have unit length for the result to be a unit quaternion. 90 degrees about z takes
// the sine and cosine of 45 degrees: z and w are both 0.707.
void Quaternion::FromAxisAngle(const Vec3& axis, float angleDeg)
{
    const float half = angleDeg * degToRad * 0.5f;
    const float s = std::sin(half);
    x = axis.x * s;
    y = axis.y * s;
    z = axis.z * s;
    w = std::cos(half);
}

void Quaternion::FromMatrix(const Matrix44& mat)
{
    // Each form divides by the square root of the quantity it starts from, so
    // start from the largest of the trace and the three diagonal elements: the
    // divisor is then at least 1 and no form cancels near a half turn.
    const float* e = mat.m;
    const float trace = e[0] + e[5] + e[10];
    if (trace >= e[0] && trace >= e[5] && trace >= e[10])
    {
        // For a rotation, 1 + trace is 4w squared, so s is 4w, and each difference of mirrored
        // elements is 4w times one component. The identity has trace 3, so s = 4 and w = 1.
        const float s = 2 * std::sqrt(1 + trace);
        x = (e[9] - e[6]) / s;
        y = (e[2] - e[8]) / s;
        z = (e[4] - e[1]) / s;
        w = 0.25f * s;
        return;
    }
    if (e[0] > e[5] && e[0] > e[10])
    {
        // A half turn about x has the diagonal 1, -1, -1: s is 4, x is 1 and w is 0.
        const float s = 2 * std::sqrt(1 + e[0] - e[5] - e[10]);
        x = 0.25f * s;
        y = (e[4] + e[1]) / s;
        z = (e[2] + e[8]) / s;
        w = (e[9] - e[6]) / s;
    }
    else if (e[5] > e[10])
    {
        const float s = 2 * std::sqrt(1 + e[5] - e[0] - e[10]);
        x = (e[4] + e[1]) / s;
        y = 0.25f * s;
        z = (e[9] + e[6]) / s;
        w = (e[2] - e[8]) / s;
    }
    else
    {
        const float s = 2 * std::sqrt(1 + e[10] - e[0] - e[5]);
        x = (e[2] + e[8]) / s;
        y = (e[9] + e[6]) / s;
        z = 0.25f * s;
        w = (e[4] - e[1]) / s;
    }
    // With a positive 1 + trace the result has always had w > 0; keep that
    // sign, so only the precision changes for such matrices.
    if (1 + trace > 0 && w < 0)
    {
        // q and -q are the same rotation, so all four parts must flip together.
        x = -x;
        y = -y;
        z = -z;
        w = -w;
    }
}

void Quaternion::GetAxisAngle(Vec3& axis, float& angleRad) const
{
    // The angle takes the vector part's length as well as w: acos(w) alone
    // is 0 for turns below about 0.03 degrees, where w rounds to 1 in float,
    // and coarse for a while above. For a unit quaternion both give the same
    // angle, 0 to 2 pi.
    const double s = std::sqrt(double(x) * x + double(y) * y + double(z) * z);
    if (s < 1e-5)
    {
        axis = Vec3(0, 0, 0);
    }
    else
    {
        axis = Vec3(static_cast<float>(x / s), static_cast<float>(y / s), static_cast<float>(z / s));
    }
    angleRad = static_cast<float>(2 * std::atan2(s, double(w)));
}

// Order matters: rotating with the product turns by o first and then by this quaternion.
Quaternion Quaternion::Multiply(const Quaternion& o) const
{
    Quaternion r;
    r.w = w * o.w - x * o.x - y * o.y - z * o.z;
    r.x = w * o.x + x * o.w + y * o.z - z * o.y;
    r.y = w * o.y + y * o.w + z * o.x - x * o.z;
    r.z = w * o.z + z * o.w + x * o.y - y * o.x;
    return r;
}

// Computes q p q*, with v as a quaternion whose w is 0. The conjugate is the inverse only at unit
// length; a quaternion of length 2 would stretch v by 4.
Vec3 Quaternion::Rotate(const Vec3& v) const
{
    const Quaternion p(v, 0);
    const Quaternion turned = Multiply(p.Multiply(Conjugate()));
    return Vec3(turned.x, turned.y, turned.z);
}

Quaternion Quaternion::Conjugate() const
{
    return Quaternion(Vec3(-x, -y, -z), w);
}

void Quaternion::Normalize()
{
    const float n = w * w + x * x + y * y + z * z;
    // Leave near-zero quaternions alone, and skip the work for ones that are
    // already unit length within tolerance.
    if (std::fabs(n) <= 1e-5f || std::fabs(n - 1) <= 1e-5f)
    {
        return;
    }
    const float inv = 1.0f / std::sqrt(n);
    x *= inv;
    y *= inv;
    z *= inv;
    w *= inv;
}

// Turns a vector perpendicular to axis, drops the part along axis and measures the angle to where
// it began. The arccosine yields 0 to pi, so turns of 90 and -90 degrees about the axis both
// return pi / 2. axis must have unit length.
float Quaternion::TwistAngle(const Vec3& axis) const
{
    Vec3 first, second;
    MakeOrthonormalPair(axis, first, second);
    const Vec3 transformed = Rotate(first);
    const Vec3 flattened = (transformed - axis * Vec3::Dot(transformed, axis)).Normalized();
    return SafeAcos(Vec3::Dot(first, flattened));
}

void MakeOrthonormalPair(const Vec3& axis, Vec3& first, Vec3& second)
{
    Vec3 ww;
    Matrix44::TransformDirection(axis, Matrix44(90, 0, 0), ww);
    // For a unit axis this dot product is x squared; above 0.6 the turned copy is too nearly
    // parallel for a steady cross product. The turn about y makes it y squared, then below 0.4.
    // For (1, 0, 0) the first turn changes nothing, the second gives (0, 0, 1), and first becomes
    // (0, -1, 0).
    if (std::fabs(Vec3::Dot(axis, ww)) > 0.6f)
    {
        Matrix44::TransformDirection(axis, Matrix44(0, 90, 0), ww);
    }
    ww = ww.Normalized();
    first = Vec3::Cross(axis, ww).Normalized();
    second = Vec3::Cross(axis, first).Normalized();
}

// ---------------------------------------------------------------------------
// Geometric tests and numeric helpers
// ---------------------------------------------------------------------------

void GetAABBCorners(const Vec3& min, const Vec3& max, std::vector<Vec3>& outCorners)
{
    outCorners = {
        Vec3(min.x, min.y, min.z), Vec3(max.x, min.y, min.z), Vec3(min.x, max.y, min.z), Vec3(min.x, min.y, max.z),
        Vec3(max.x, max.y, min.z), Vec3(min.x, max.y, max.z), Vec3(max.x, max.y, max.z), Vec3(max.x, min.y, max.z),
    };
}

void GetMinMax(const std::vector<Vec3>& points, Vec3& outMin, Vec3& outMax)
{
    if (points.empty())
    {
        // Without points the outputs keep what the caller put there.
        return;
    }
    outMin = points[0];
    outMax = points[0];
    for (size_t i = 1; i < points.size(); ++i)
    {
        const Vec3& p = points[i];
        if (outMin.x > p.x) outMin.x = p.x;
        if (outMin.y > p.y) outMin.y = p.y;
        if (outMin.z > p.z) outMin.z = p.z;
        if (p.x > outMax.x) outMax.x = p.x;
        if (p.y > outMax.y) outMax.y = p.y;
        if (p.z > outMax.z) outMax.z = p.z;
    }
}

// The comparisons are strict: boxes that merely share a face do not overlap, as with x ranges 0 to
// 1 and 1 to 2.
bool AABBsOverlap(const Vec3& minA, const Vec3& maxA, const Vec3& minB, const Vec3& maxB)
{
    return maxB.x > minA.x && maxA.x > minB.x && maxB.y > minA.y && maxA.y > minB.y && maxB.z > minA.z &&
           maxA.z > minB.z;
}

namespace
{
// 1/d with an explicitly signed infinity for a zero component, so the slab
// test never divides by zero.
float InverseOrInfinity(float d)
{
    if (d == 0)
    {
        return std::copysign(std::numeric_limits<float>::infinity(), d);
    }
    return 1.0f / d;
}
}

// Clips the ray against three pairs of planes and hits when the last entry is no later than the
// first exit. From (0, 0, 0) towards (10, 0, 0), a box from (4, -1, -1) to (6, 1, 1) gives 4 and 6
// on x and infinite ranges on y and z, so the result is 4. target only sets the direction: a box
// beyond it still counts.
float IntersectRayAABB(const Vec3& origin, const Vec3& target, const Vec3& min, const Vec3& max)
{
    const Vec3 dir = (target - origin).Normalized();
    const Vec3 inv(InverseOrInfinity(dir.x), InverseOrInfinity(dir.y), InverseOrInfinity(dir.z));

    const float t1 = (min.x - origin.x) * inv.x;
    const float t2 = (max.x - origin.x) * inv.x;
    const float t3 = (min.y - origin.y) * inv.y;
    const float t4 = (max.y - origin.y) * inv.y;
    const float t5 = (min.z - origin.z) * inv.z;
    const float t6 = (max.z - origin.z) * inv.z;

    const float tEnter = Max(Max(Min(t1, t2), Min(t3, t4)), Min(t5, t6));
    const float tExit = Min(Min(Max(t1, t2), Max(t3, t4)), Max(t5, t6));

    if (tExit < 0 || tExit < tEnter)
    {
        return -1;
    }
    return tEnter;
}

// Positive on the side the normal points to. The value is a distance only for a unit normal, which
// the sphere tests below depend on.
float DistanceToPlane(const Vec3& pointOnPlane, const Vec3& normal, const Vec3& point)
{
    return Vec3::Dot(point - pointOnPlane, normal);
}

// For a radius of at least 0, this test and the next two split all cases: with radius 2, a signed
// distance of 3 is in front, -5 is behind, and 2 or -1 intersects.
bool SphereInFrontOfPlane(const Vec3& center, float radius, const Vec3& pointOnPlane, const Vec3& normal)
{
    return radius < DistanceToPlane(pointOnPlane, normal, center);
}

bool SphereIntersectsPlane(const Vec3& center, float radius, const Vec3& pointOnPlane, const Vec3& normal)
{
    return radius >= std::fabs(DistanceToPlane(pointOnPlane, normal, center));
}

bool SphereBehindPlane(const Vec3& center, float radius, const Vec3& pointOnPlane, const Vec3& normal)
{
    return radius < -DistanceToPlane(pointOnPlane, normal, center);
}

namespace
{
// min lies on three of the faces and max on the other three, so two corners supply all six planes;
// the normals point outwards.
struct BoxFaces
{
    BoxFaces(const Vec3& min, const Vec3& max)
        : front{ min, Vec3(0, 0, -1) }, back{ max, Vec3(0, 0, 1) }, top{ max, Vec3(0, 1, 0) },
          bottom{ min, Vec3(0, -1, 0) }, left{ min, Vec3(-1, 0, 0) }, right{ max, Vec3(1, 0, 0) }
    {
    }

    struct FacePlane
    {
        Vec3 point;
        Vec3 normal;
    };
    FacePlane front, back, top, bottom, left, right;
};
}

// For each face in turn, the sphere must cross its plane without lying wholly in front of any of
// the four neighbouring faces. A sphere inside the box may cross no plane at all, hence the last
// test.
bool SphereIntersectsAABB(const Vec3& center, float radius, const Vec3& min, const Vec3& max)
{
    const BoxFaces f(min, max);
    auto inFront = [&](const BoxFaces::FacePlane& face) {
        return SphereInFrontOfPlane(center, radius, face.point, face.normal);
    };
    auto crosses = [&](const BoxFaces::FacePlane& face) {
        return SphereIntersectsPlane(center, radius, face.point, face.normal);
    };

    if (crosses(f.top) && !inFront(f.left) && !inFront(f.right) && !inFront(f.front) && !inFront(f.back))
        return true;
    if (crosses(f.bottom) && !inFront(f.left) && !inFront(f.right) && !inFront(f.front) && !inFront(f.back))
        return true;
    if (crosses(f.left) && !inFront(f.top) && !inFront(f.bottom) && !inFront(f.front) && !inFront(f.back))
        return true;
    if (crosses(f.right) && !inFront(f.top) && !inFront(f.bottom) && !inFront(f.front) && !inFront(f.back))
        return true;
    if (crosses(f.front) && !inFront(f.top) && !inFront(f.bottom) && !inFront(f.left) && !inFront(f.right))
        return true;
    if (crosses(f.back) && !inFront(f.top) && !inFront(f.bottom) && !inFront(f.left) && !inFront(f.right))
        return true;
    return SphereInsideAABB(center, radius, min, max);
}

// The limit is strict: a sphere of radius 1 at the centre of a box 2 wide touches the faces from
// within and does not count as inside.
bool SphereInsideAABB(const Vec3& center, float radius, const Vec3& min, const Vec3& max)
{
    const BoxFaces f(min, max);
    for (const BoxFaces::FacePlane* face : { &f.front, &f.back, &f.top, &f.bottom, &f.left, &f.right })
    {
        if (!SphereBehindPlane(center, radius, face->point, face->normal))
        {
            return false;
        }
    }
    return true;
}

// The tolerance is absolute: near 1000, neighbouring floats already lie about 0.00006 apart, so
// there only equal values pass.
bool ApproxEqual(float a, float b)
{
    return std::fabs(a - b) < 1e-5f;
}

// t is not clamped: from 2 to 6, t = 0.25 gives 3 and t = 2 gives 10.
float Lerp(float a, float b, float t)
{
    return a + (b - a) * t;
}

float Ceil(float x)
{
    return std::ceil(x);
}

float Floor(float x)
{
    return std::floor(x);
}

// Halves go up below zero as well: 2.5 gives 3 and -2.5 gives -2, where std::round would give -3.
float RoundHalfUp(float x)
{
    return Floor(x + 0.5f);
}

// Values outside the input range are not clamped: 12 in 0 to 10 maps to 220 in 100 to 200. inMin
// and inMax must differ.
float Remap(float value, float inMin, float inMax, float outMin, float outMax)
{
    return (value - inMin) * (outMax - outMin) / (inMax - inMin) + outMin;
}

float Max(float a, float b)
{
    // A failed comparison (NaN in either operand) takes b.
    return a > b ? a : b;
}

float Min(float a, float b)
{
    return a < b ? a : b;
}

bool IsNaN(float x)
{
    return x != x;
}

bool IsPowerOfTwo(int n)
{
    // Unsigned arithmetic: n - 1 would overflow for the most negative int.
    const unsigned u = static_cast<unsigned>(n);
    // Subtracting 1 clears the lowest set bit and sets the zeros below it, so a single bit
    // vanishes: 8 & 7 is 0, but 12 & 11 is 8.
    return (u & (u - 1u)) == 0;
}

unsigned short FloatToHalf(float x)
{
    const std::uint32_t bits = FloatBits(x);
    const std::uint32_t sign = (bits >> 16) & 0x8000u;
    // 112 is the difference between the two exponent biases, 127 and 15; 65536 has 143 and so
    // gives 31, the first value too large.
    const int exponent = static_cast<int>((bits >> 23) & 0xffu) - 112;
    const std::uint32_t mantissa = bits & 0x7fffffu;

    if (exponent <= 0)
    {
        // Below the smallest normal half: signed zero, no subnormals.
        return static_cast<unsigned short>(sign);
    }
    if (exponent >= 31)
    {
        // Too large for five exponent bits: infinity, or a quiet NaN for NaN.
        const bool nan = ((bits >> 23) & 0xffu) == 0xffu && mantissa != 0;
        return static_cast<unsigned short>(sign | (nan ? 0x7e00u : 0x7c00u));
    }
    // The 13 lowest mantissa bits are cut off, not rounded. 1.5 has exponent 15 here and mantissa
    // 0x400000, which gives 0x3c00 | 0x200 = 0x3e00.
    return static_cast<unsigned short>(sign | (static_cast<std::uint32_t>(exponent) << 10) | (mantissa >> 13));
}

// ---------------------------------------------------------------------------
// Error codes
// ---------------------------------------------------------------------------

// One text per ErrorCode, empty until the first look-up fills them.
std::string errorTexts[17];

// Returns a reference to a string that lives as long as the program, and prints the code to
// standard output on each call. 768 shifts down to 3, the class factory text; 14 gives an empty
// string, and codes outside 0 to 16 give the unknown text.
const std::string& GetErrorText(int returnCode)
{
    static bool textsWritten = false;
    if (!textsWritten)
    {
        textsWritten = true;
        errorTexts[0] = "No errors.";
        errorTexts[1] = "DLL not found or unreadable.";
        errorTexts[2] = "Unsupported renderer on this system.";
        errorTexts[3] = "Class factory not found.";
        errorTexts[4] = "DLL version does not match header version.";
        errorTexts[5] = "Expected result does not match real result.";
        errorTexts[6] = "Shader source file not found.";
        errorTexts[7] = "Vertex shader compile failed.";
        errorTexts[8] = "Fragment shader compile failed.";
        errorTexts[9] = "Geometry shader compile failed.";
        errorTexts[10] = "Shader linking failed.";
        errorTexts[11] = "File not found.";
        errorTexts[12] = "Corrupted data.";
        errorTexts[13] = "Out of memory.";
        // 14 has no text.
        errorTexts[15] = "Compute shader compile failed.";
        errorTexts[16] = "Generic error.";
    }

    // The ErrorCode lives in bits 8 and up; the shift keeps the sign.
    const int code = returnCode >> 8;
    std::printf("return code: %d\n", code);
    std::fflush(stdout);

    static const std::string unknown = "Unknown error.";
    if (code < 0 || code > 16)
    {
        return unknown;
    }
    return errorTexts[code];
}

// ---------------------------------------------------------------------------
// Process-wide state
// ---------------------------------------------------------------------------
//
// This file is compiled into the engine library, and a host that loads the
// library at run time compiles it into itself as well: the node code then
// exists twice in one process. What of it must be one per process lives in
// one record. Each copy starts with its own; the library hands out its
// record through VeyrakonProcessState, and the loader has the host's copy use
// it (VeyrakonUseProcessState) once it accepts the library, so the nodes of
// both copies announce to the same scene, tell the same destroy hook and
// draw from the same generator.

namespace
{
float OwnRandomFloat(float min, float max)
{
    static std::mt19937 generator(static_cast<std::uint32_t>(std::time(nullptr)));
    std::uniform_real_distribution<float> distribution(min, max);
    return distribution(generator);
}

// Each copy of the node code that uses a record enters here the functions its
// plain nodes have in the slots of UpdateTransform, FindByName and
// GetChildren, so every copy's walks tell a plain node of another copy from a
// node whose class has its own operation.
constexpr int maxNodeCodeCopies = 4;

// Who the next walk of UpdateTransform reports to (see VeyrakonReportNextWalk).
struct WalkReport
{
    void (*visit)(void* context, SceneGraphNode* node, const void* entry, bool flagSet);
    void* context;
    const void* const* hints;
    std::size_t hintCount;
    bool* handedOver;
};

struct ProcessState
{
    // The record's layout, checked before another copy uses the record.
    std::uint32_t layout;
    Scene* currentScene;
    SceneGraphNode::DestroyHook destroyHook;
    float (*randomFloat)(float, float);
    const void* plainUpdateTransform[maxNodeCodeCopies];
    const void* plainFindByName[maxNodeCodeCopies];
    const void* plainGetChildren[maxNodeCodeCopies];
    WalkReport nextWalk;
};

constexpr std::uint32_t processStateLayout = 0x564b0000u + static_cast<std::uint32_t>(sizeof(ProcessState));

// Constant-initialised: good before any static constructor runs.
ProcessState ownState = { processStateLayout, nullptr, nullptr, &OwnRandomFloat, {}, {}, {}, {} };
ProcessState* processState = &ownState;

// Where the virtual-table entry of a virtual operation of the node sits, in
// bytes from the table's start; -1 where that cannot be told. Itanium C++
// ABI: a pointer to a virtual member holds it as 1 + the offset (on ARM as
// the offset, with the low bit of the adjustment set).
#if defined(__GNUC__) && !defined(_WIN32)
#define VK_NODE_SLOT_ENTRIES 1
template <class Operation>
std::ptrdiff_t SlotOffset(Operation operation)
{
    static_assert(sizeof(Operation) == 2 * sizeof(std::ptrdiff_t), "Itanium member pointer");
    std::ptrdiff_t rep[2];
    std::memcpy(rep, &operation, sizeof(rep));
#if defined(__arm__) || defined(__aarch64__)
    return (rep[1] & 1) != 0 ? rep[0] : -1;
#else
    return (rep[0] & 1) != 0 ? rep[0] - 1 : -1;
#endif
}

// The function a node's class has in the entry at that offset.
const void* SlotEntry(const SceneGraphNode* node, std::ptrdiff_t offset)
{
    const char* table;
    std::memcpy(&table, static_cast<const void*>(node), sizeof(table));
    const void* entry;
    std::memcpy(&entry, table + offset, sizeof(entry));
    return entry;
}

// A plain node of this copy, never destroyed: its virtual table holds this
// copy's own operations.
const SceneGraphNode& PlainNode()
{
    alignas(SceneGraphNode) static unsigned char storage[sizeof(SceneGraphNode)];
    static const SceneGraphNode* node = new (storage) SceneGraphNode();
    return *node;
}

void Enter(const void* (&entries)[maxNodeCodeCopies], const void* entry)
{
    for (const void*& slot : entries)
    {
        if (slot == entry)
        {
            return;
        }
        if (!slot)
        {
            slot = entry;
            return;
        }
    }
}
#endif

// Enters this copy's plain operations in the record.
void EnterPlainOperations(ProcessState& state)
{
#ifdef VK_NODE_SLOT_ENTRIES
    const std::ptrdiff_t update = SlotOffset(&SceneGraphNode::UpdateTransform);
    const std::ptrdiff_t find = SlotOffset(&SceneGraphNode::FindByName);
    const std::ptrdiff_t children = SlotOffset(&SceneGraphNode::GetChildren);
    if (update >= 0 && find >= 0 && children >= 0)
    {
        Enter(state.plainUpdateTransform, SlotEntry(&PlainNode(), update));
        Enter(state.plainFindByName, SlotEntry(&PlainNode(), find));
        Enter(state.plainGetChildren, SlotEntry(&PlainNode(), children));
    }
#else
    (void)state;
#endif
}

// Whether a node's class keeps the node's own operation (UpdateTransform,
// FindByName or GetChildren), so that a walk may do that operation's work for
// the node in place: true for plain nodes of any copy of this code and for
// classes that do not override the operation. A class that does is handed the
// operation through the virtual table.
class OwnOperation
{
public:
    template <class Operation>
    OwnOperation(Operation operation, const void* const (&somePlainEntries)[maxNodeCodeCopies])
        : plainEntries(somePlainEntries)
    {
#ifdef VK_NODE_SLOT_ENTRIES
        offset = SlotOffset(operation);
        mine = offset >= 0 ? SlotEntry(&PlainNode(), offset) : nullptr;
#else
        (void)operation;
#endif
    }

    bool KeptBy(const SceneGraphNode* node) const
    {
#ifdef VK_NODE_SLOT_ENTRIES
        if (offset < 0)
        {
            return false;
        }
        const void* entry = SlotEntry(node, offset);
        if (entry == mine)
        {
            return true;
        }
        for (const void* plain : plainEntries)
        {
            if (plain == entry)
            {
                return true;
            }
        }
        return false;
#else
        return typeid(*node) == typeid(SceneGraphNode);
#endif
    }

private:
    const void* const (&plainEntries)[maxNodeCodeCopies];
#ifdef VK_NODE_SLOT_ENTRIES
    std::ptrdiff_t offset = -1;
    const void* mine = nullptr;
#endif
};
}

// The library's record, for the loader of a host that compiles this file.
extern "C" VK_EXPORT void* VeyrakonProcessState()
{
    EnterPlainOperations(ownState);
    return &ownState;
}

// Called by the loader (Veyrakon_API.cpp) with what the accepted library's
// VeyrakonProcessState returned. A record of another layout is refused.
bool VeyrakonUseProcessState(void* state)
{
    ProcessState* record = static_cast<ProcessState*>(state);
    if (!record || record->layout != processStateLayout)
    {
        return false;
    }
    EnterPlainOperations(*record);
    processState = record;
    return true;
}

// The engine's frame learns what is in the tree from the walk UpdateTransform
// makes of it anyway, instead of walking the tree again. The next walk of
// UpdateTransform takes this report (it waits for that walk only) and tells
// visit each node it updates in place, the top first, then parents before
// children and children in list order: with the address of the list entry it
// was met in (null for the top) and whether the node's own flag was set.
// When the walk meets a node whose class has its own UpdateTransform or
// GetChildren, whose subtree it then does not see as the tree's other walks
// do, it sets *handedOver and tells visit nothing more. The hints, if any,
// are hintCount pairs of entry and node that visit was told by the walk
// before: the walk asks for them a few places ahead of its turn, since nodes
// and list entries lie scattered over the heap and each entry is known only
// once the one before it has been read. They are never read, only asked for,
// so hints that are out of date cost time only.
void VeyrakonReportNextWalk(void (*visit)(void*, SceneGraphNode*, const void*, bool), void* context,
                            const void* const* hints, std::size_t hintCount, bool* handedOver)
{
    processState->nextWalk = { visit, context, hints, hintCount, handedOver };
}

float RandomFloat(float min, float max)
{
    return processState->randomFloat(min, max);
}

// ---------------------------------------------------------------------------
// SceneGraphNode
// ---------------------------------------------------------------------------

SceneGraphNode::SceneGraphNode() = default;

namespace
{
// Takes the node out of a child list, looking from both ends at once: a list
// emptied in the order its nodes were added, or in the reverse, costs a step
// or two per node.
void EraseChild(std::list<SceneGraphNode*>& list, const SceneGraphNode* node)
{
    auto front = list.begin();
    auto back = list.end();
    while (front != back)
    {
        if (*front == node)
        {
            list.erase(front);
            return;
        }
        ++front;
        if (front == back)
        {
            return;
        }
        --back;
        if (*back == node)
        {
            list.erase(back);
            return;
        }
    }
}

// One level of a walk down a tree: the children of a node still to visit.
struct WalkLevel
{
    WalkLevel() = default;
    WalkLevel(std::list<SceneGraphNode*>& children, const SceneGraphNode* aParent, bool aDirty)
        : next(children.begin()), end(children.end()), ahead(children.begin()), parent(aParent), dirty(aDirty)
    {
        for (int i = 0; i < lookAhead && ahead != end; ++i)
        {
            ++ahead;
        }
    }

    // The next node, after asking for the node a few places further on:
    // nodes of one list lie scattered over the heap.
    SceneGraphNode* Take()
    {
        if (ahead != end)
        {
#if defined(__GNUC__)
            const char* node = reinterpret_cast<const char*>(*ahead);
            __builtin_prefetch(node);
            __builtin_prefetch(node + 64);
            __builtin_prefetch(node + 128);
#endif
            ++ahead;
        }
        taken = &*next;
        return *next++;
    }

    static constexpr int lookAhead = 4;
    std::list<SceneGraphNode*>::iterator next;
    std::list<SceneGraphNode*>::iterator end;
    std::list<SceneGraphNode*>::iterator ahead;
    // The list entry of the node Take returned last.
    const void* taken = nullptr;
    const SceneGraphNode* parent = nullptr;
    // Whether the parent or one of its ancestors is dirty.
    bool dirty = false;
};

// The levels of a walk, one per depth below its top. The first few live in
// the walk's own frame, so a walk of a shallow tree, a frame's usual one,
// allocates nothing; deeper levels go on the heap, so the depth of a tree
// never reaches the machine stack.
class WalkStack
{
public:
    explicit WalkStack(const WalkLevel& top) { Push(top); }

    bool Empty() const { return count == 0; }
    WalkLevel& Back() { return count <= inFrame ? near[count - 1] : deep.back(); }
    void Push(const WalkLevel& level)
    {
        if (count < inFrame)
        {
            near[count] = level;
        }
        else
        {
            deep.push_back(level);
        }
        ++count;
    }
    void Pop()
    {
        if (count > inFrame)
        {
            deep.pop_back();
        }
        --count;
    }

private:
    static constexpr size_t inFrame = 16;
    WalkLevel near[inFrame];
    std::vector<WalkLevel> deep;
    size_t count = 0;
};

// Visits every node below a node, parents before children, children in list
// order: visit(node, level, dirty) is given each node with the level of the
// list it was met in, and returns the node's child list to go on below it
// (null for none), with dirty set to what the node's children inherit.
template <class Visit>
void WalkBelow(SceneGraphNode* top, std::list<SceneGraphNode*>& children, bool dirty, Visit visit)
{
    if (children.empty())
    {
        return;
    }
    WalkStack levels(WalkLevel(children, top, dirty));
    while (!levels.Empty())
    {
        WalkLevel& level = levels.Back();
        if (level.next == level.end)
        {
            levels.Pop();
            continue;
        }
        SceneGraphNode* node = level.Take();
        bool nodeDirty = false;
        std::list<SceneGraphNode*>* below = visit(node, static_cast<const WalkLevel&>(level), nodeDirty);
        if (below && !below->empty())
        {
            levels.Push(WalkLevel(*below, node, nodeDirty));
        }
    }
}
}

// Nodes do not own each other, but none may be left pointing at a node that
// is gone: the children lose their parent and the parent loses this child.
SceneGraphNode::~SceneGraphNode()
{
    if (processState->destroyHook)
    {
        processState->destroyHook(this);
    }
    for (SceneGraphNode* child : children)
    {
        child->parent = nullptr;
    }
    DetachFromParent();
}

// Every node lists its children and names its parent, and a node is in
// exactly the list of the parent it names (AddChild, DetachFromParent and the
// destructor keep it so), so the parent pointers alone tell which tree a node
// is in: no walk here goes down a tree, and none recurses.
bool SceneGraphNode::AddChild(SceneGraphNode* child)
{
    if (!child)
    {
        return false;
    }
    bool inTree = child == this;
    if (!inTree && !child->parent)
    {
        // The top of its own tree: in this one only as an ancestor of this
        // node, which a node without children cannot be.
        if (!child->children.empty())
        {
            for (const SceneGraphNode* up = parent; up && !inTree; up = up->parent)
            {
                inTree = up == child;
            }
        }
    }
    else if (!inTree)
    {
        const SceneGraphNode* top = this;
        while (top->parent)
        {
            top = top->parent;
        }
        const SceneGraphNode* childTop = child;
        while (childTop->parent)
        {
            childTop = childTop->parent;
        }
        inTree = top == childTop;
    }
    if (inTree)
    {
        return false;
    }
    // A node hangs under one parent only: leave the old parent's list first,
    // so no walk can visit it twice or run round a loop.
    if (child->parent)
    {
        EraseChild(child->parent->children, child);
    }
    child->parent = this;
    children.push_back(child);
    if (processState->currentScene)
    {
        processState->currentScene->OnNodeAdded(child);
    }
    return true;
}

bool SceneGraphNode::IsInSubtree(const SceneGraphNode* node) const
{
    for (const SceneGraphNode* up = node; up; up = up->parent)
    {
        if (up == this)
        {
            return true;
        }
    }
    return false;
}

// Depth first, parents before children, nothing below a match; the last
// match met wins.
void SceneGraphNode::FindByName(const char* nameToFind, SceneGraphNode** out)
{
    if (!nameToFind || !out)
    {
        return;
    }
    if (GetName() == nameToFind)
    {
        *out = this;
        return;
    }
    const OwnOperation own(&SceneGraphNode::FindByName, processState->plainFindByName);
    WalkBelow(this, children, false,
              [&](SceneGraphNode* node, const WalkLevel&, bool&) -> std::list<SceneGraphNode*>* {
                  if (!own.KeptBy(node))
                  {
                      node->FindByName(nameToFind, out);
                      return nullptr;
                  }
                  if (node->GetName() == nameToFind)
                  {
                      *out = node;
                      return nullptr;
                  }
                  return &node->children;
              });
}

void SceneGraphNode::SetLayer(int layerMask)
{
    layer = layerMask;
}

void SceneGraphNode::SetName(const std::string& newName)
{
    name = newName;
}

// Only marks the node: localToWorld keeps its old value until UpdateTransform runs.
void SceneGraphNode::SetPosition(const Vec3& newPosition)
{
    position = newPosition;
    transformDirty = true;
}

void SceneGraphNode::SetRotation(const Quaternion& newRotation)
{
    rotation = newRotation;
    transformDirty = true;
}

Quaternion SceneGraphNode::GetRotation() const
{
    return rotation;
}

void SceneGraphNode::SetScale(float newScale)
{
    scale = newScale;
    transformDirty = true;
}

float SceneGraphNode::GetScale() const
{
    return scale;
}

// Recomputes every node of the subtree whose own flag or an ancestor's is
// set, parents before children.
void SceneGraphNode::UpdateTransform()
{
    // rotation . scale . translation . parent: points are turned, scaled,
    // moved, then carried by the parent.
    const auto recompute = [](SceneGraphNode* node) {
        node->rotation.GetMatrix(node->localToWorld);
        node->localToWorld.Scale(node->scale, node->scale, node->scale);
        node->localToWorld.Translate(node->position);
        if (node->parent)
        {
            Matrix44::Multiply(node->localToWorld, node->parent->localToWorld, node->localToWorld);
        }
    };
    // A report waits for the next walk only: this one.
    WalkReport report = processState->nextWalk;
    processState->nextWalk = WalkReport();
    const bool dirty = IsDirtyInChain();
    if (dirty)
    {
        recompute(this);
    }
    if (report.visit)
    {
        report.visit(report.context, this, nullptr, transformDirty);
    }
    const OwnOperation own(&SceneGraphNode::UpdateTransform, processState->plainUpdateTransform);
    const OwnOperation ownChildren(&SceneGraphNode::GetChildren, processState->plainGetChildren);
    constexpr std::size_t entryAhead = 16, nodeAhead = 8;
    std::size_t position = 0;
    WalkBelow(this, children, dirty,
              [&](SceneGraphNode* node, const WalkLevel& level, bool& nodeDirty) -> std::list<SceneGraphNode*>* {
                  const bool keepsUpdate = own.KeptBy(node);
                  if (report.visit)
                  {
                      ++position;
#if defined(__GNUC__)
                      if (position + entryAhead < report.hintCount)
                      {
                          // An entry's links may sit just before its value.
                          const void* entry = report.hints[2 * (position + entryAhead)];
                          __builtin_prefetch(entry);
                          __builtin_prefetch(
                              reinterpret_cast<const void*>(reinterpret_cast<std::uintptr_t>(entry) - 16));
                      }
                      if (position + nodeAhead < report.hintCount)
                      {
                          const char* ahead = static_cast<const char*>(report.hints[2 * (position + nodeAhead) + 1]);
                          __builtin_prefetch(ahead);
                          __builtin_prefetch(ahead + 64);
                          __builtin_prefetch(ahead + 128);
                      }
#endif
                      if (!keepsUpdate || !ownChildren.KeptBy(node))
                      {
                          *report.handedOver = true;
                          report.visit = nullptr;
                      }
                  }
                  if (!keepsUpdate)
                  {
                      node->UpdateTransform();
                      return nullptr;
                  }
                  // The chain above is the walk's when the node names the
                  // parent whose list it was met in; a node put in another
                  // list by hand asks its own.
                  nodeDirty = node->transformDirty ||
                              (node->parent == level.parent ? level.dirty : node->IsDirtyInChain());
                  if (nodeDirty)
                  {
                      recompute(node);
                  }
                  if (report.visit)
                  {
                      report.visit(report.context, node, level.taken, node->transformDirty);
                  }
                  return &node->children;
              });
}

SceneGraphNode* SceneGraphNode::GetParent() const
{
    return parent;
}

std::string SceneGraphNode::GetName() const
{
    return name;
}

int SceneGraphNode::GetNodeType() const
{
    return nodeType;
}

int SceneGraphNode::GetLayer() const
{
    return layer;
}

// Hands out the live list. Changing it directly leaves the parent pointers as they were; AddChild
// and DetachFromParent keep both sides in step.
std::list<SceneGraphNode*>& SceneGraphNode::GetChildren()
{
    return children;
}

Vec3 SceneGraphNode::GetPosition() const
{
    return position;
}

SceneGraphNode* SceneGraphNode::GetRoot()
{
    SceneGraphNode* node = this;
    while (SceneGraphNode* up = node->GetParent())
    {
        node = up;
    }
    return node;
}

void SceneGraphNode::ClearDirtyRecursive()
{
    transformDirty = false;
    WalkBelow(this, children, false, [](SceneGraphNode* node, const WalkLevel&, bool&) {
        // Written only where set: a frame in which nothing moved leaves the
        // nodes' memory as it was.
        if (node->transformDirty)
        {
            node->transformDirty = false;
        }
        return &node->children;
    });
}

// A change to an ancestor moves all nodes below it, so the flags are checked all the way up to the
// root.
bool SceneGraphNode::IsDirtyInChain() const
{
    for (const SceneGraphNode* node = this; node; node = node->parent)
    {
        if (node->transformDirty)
        {
            return true;
        }
    }
    return false;
}

void SceneGraphNode::SetScene(Scene* scene)
{
    processState->currentScene = scene;
}

void SceneGraphNode::ClearScene()
{
    processState->currentScene = nullptr;
}

Scene* SceneGraphNode::GetCurrentScene()
{
    return processState->currentScene;
}

void SceneGraphNode::DetachFromParent()
{
    if (parent)
    {
        EraseChild(parent->children, this);
        parent = nullptr;
    }
}

void SceneGraphNode::SetDestroyHook(DestroyHook hook)
{
    processState->destroyHook = hook;
}
