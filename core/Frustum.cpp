/*
 * Keeps a camera's view volume and tests boxes against it. SetProjection stores only the face
 * distances and extents; Update turns them, with the camera's position and axis, into corners and
 * then planes, which BoxInFrustum and the getters read. A new projection therefore reaches the
 * corners and the box test only at the next Update, while GetNear and GetFar give it at once.
 */
#include "core/Frustum.hpp"

#include <cmath>

namespace
{
enum PointIndex
{
    NearTopLeft = 0,
    NearTopRight,
    NearBottomLeft,
    NearBottomRight,
    FarTopLeft,
    FarTopRight,
    FarBottomLeft,
    FarBottomRight,
    NearCenter,
    FarCenter,
    PointCount
};
}

struct Frustum::Impl
{
    Vec3 points[PointCount];
    float nearDistance = 0;
    float farDistance = 0;
    // Update adds these to and subtracts them from a face's centre, so they act as half extents
    // whichever SetProjection stored them.
    float nearWidth = 0;
    float nearHeight = 0;
    float farWidth = 0;
    float farHeight = 0;
    Plane planes[6];
};

Frustum::Frustum() : impl(new Impl())
{
}

Frustum::Frustum(const Frustum& other) : impl(new Impl(*other.impl))
{
}

// Overwrites the record in place, so references handed out earlier by this frustum's getters stay
// valid and show the copied values.
Frustum& Frustum::operator=(const Frustum& other)
{
    *impl = *other.impl;
    return *this;
}

Frustum::~Frustum() = default;

void Frustum::SetProjection(float fovDegrees, float aspect, float nearDepth, float farDepth)
{
    impl->nearDistance = nearDepth;
    impl->farDistance = farDepth;
    // Tangent of half the vertical angle: 90 degrees gives t = 1, so near 1, far 100 and aspect 2
    // store 2 by 1 for the near face and 200 by 100 for the far one.
    const float t = std::tan(0.017453292f * fovDegrees * 0.5f);
    impl->nearHeight = nearDepth * t;
    impl->nearWidth = impl->nearHeight * aspect;
    impl->farHeight = farDepth * t;
    impl->farWidth = impl->farHeight * aspect;
}

void Frustum::SetProjection(float left, float right, float bottom, float top, float nearDepth, float farDepth)
{
    impl->nearDistance = nearDepth;
    impl->farDistance = farDepth;
    impl->nearHeight = top - bottom;
    impl->nearWidth = right - left;
    impl->farHeight = impl->nearHeight;
    impl->farWidth = impl->nearWidth;
}

void Frustum::Update(Vec3 position, Vec3 zAxis)
{
    // Looking straight up or down makes the cross product vanish; Normalized
    // then falls back to the x axis.
    const Vec3 xAxis = Vec3::Cross(Vec3(0, 1, 0), zAxis).Normalized();
    // Unit length only when zAxis is, which the corner offsets rely on. For zAxis (0, 1, 0) the
    // fallback x axis (1, 0, 0) gives (0, 0, -1) here.
    const Vec3 yAxis = Vec3::Cross(zAxis, xAxis);

    Vec3* p = impl->points;
    const Vec3 nc = position - zAxis * impl->nearDistance;
    const Vec3 fc = position - zAxis * impl->farDistance;
    p[NearCenter] = nc;
    p[FarCenter] = fc;

    const Vec3 nearUp = yAxis * impl->nearHeight;
    const Vec3 nearSide = xAxis * impl->nearWidth;
    const Vec3 farUp = yAxis * impl->farHeight;
    const Vec3 farSide = xAxis * impl->farWidth;
    p[NearTopLeft] = nc + nearUp - nearSide;
    p[NearTopRight] = nc + nearUp + nearSide;
    p[NearBottomLeft] = nc - nearUp - nearSide;
    p[NearBottomRight] = nc - nearUp + nearSide;
    p[FarTopLeft] = fc + farUp - farSide;
    p[FarTopRight] = fc + farUp + farSide;
    p[FarBottomLeft] = fc - farUp - farSide;
    p[FarBottomRight] = fc - farUp + farSide;

    // Corner orders chosen so every normal points into the volume.
    auto fromPoints = [&](int plane, int a, int b, int c) {
        Plane& pl = impl->planes[plane];
        pl.a = p[a];
        pl.b = p[b];
        pl.c = p[c];
        pl.ComputeFromPoints();
    };
    // Needs the corners set above. A perspective near depth must not be 0: the near corners would
    // meet in one point, and three points on a line fix no plane.
    fromPoints(TopPlane, NearTopRight, NearTopLeft, FarTopLeft);
    fromPoints(BottomPlane, NearBottomLeft, NearBottomRight, FarBottomRight);
    fromPoints(LeftPlane, NearTopLeft, NearBottomLeft, FarBottomLeft);
    fromPoints(RightPlane, NearBottomRight, NearTopRight, FarBottomRight);
    impl->planes[NearPlane].SetNormalAndPoint(-zAxis, nc);
    impl->planes[FarPlane].SetNormalAndPoint(zAxis, fc);
}

bool Frustum::BoxInFrustum(const Vec3& min, const Vec3& max) const
{
    for (const Plane& plane : impl->planes)
    {
        // The corner furthest along the normal: if even that is behind the
        // plane, the whole box is.
        // Plane::Distance written out, in its order of operations: this
        // runs for every model and camera of every frame.
        const Vec3& n = plane.normal;
        // A normal of (0, 0, -1) picks max.x, max.y and min.z. A box just touching the plane sums
        // to 0 and is kept.
        const float x = n.x >= 0 ? max.x : min.x;
        const float y = n.y >= 0 ? max.y : min.y;
        const float z = n.z >= 0 ? max.z : min.z;
        if (n.x * x + n.y * y + n.z * z + plane.d < 0)
        {
            return false;
        }
    }
    return true;
}

void Frustum::Centroid(Vec3& out) const
{
    // Halfway between the two faces along the view axis; in a perspective volume the centre of
    // mass lies nearer the far face.
    out = (impl->points[NearCenter] + impl->points[FarCenter]) * 0.5f;
}

const Vec3& Frustum::GetNearTopLeft() const { return impl->points[NearTopLeft]; }
const Vec3& Frustum::GetNearTopRight() const { return impl->points[NearTopRight]; }
const Vec3& Frustum::GetNearBottomLeft() const { return impl->points[NearBottomLeft]; }
const Vec3& Frustum::GetNearBottomRight() const { return impl->points[NearBottomRight]; }
const Vec3& Frustum::GetFarTopLeft() const { return impl->points[FarTopLeft]; }
const Vec3& Frustum::GetFarTopRight() const { return impl->points[FarTopRight]; }
const Vec3& Frustum::GetFarBottomLeft() const { return impl->points[FarBottomLeft]; }
const Vec3& Frustum::GetFarBottomRight() const { return impl->points[FarBottomRight]; }

float Frustum::GetNear() const
{
    return impl->nearDistance;
}

float Frustum::GetFar() const
{
    return impl->farDistance;
}

const Plane& Frustum::GetPlane(int index) const
{
    if (index < 0) index = 0;
    if (index > 5) index = 5;
    return impl->planes[index];
}
