// A plane through three points, or given by a normal and a point; the
// frustum keeps six of them.
#ifndef VK_CORE_PLANE_HPP
#define VK_CORE_PLANE_HPP

#include "Veyrakon"

// The signed distance of p is Dot(normal, p) + d; positive is the normal's side.
struct Plane
{
    // Sets normal and d from a, b and c (collinear points give normal (1, 0, 0)).
    void ComputeFromPoints();
    // Sets normal (normalised n) and d; a, b and c are left as they are.
    void SetNormalAndPoint(const Vec3& n, const Vec3& point);
    float Distance(const Vec3& point) const;

    Vec3 a, b, c;
    Vec3 normal;
    float d = 0;
};

#endif
