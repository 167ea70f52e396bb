/*
 * Holds a plane as a unit normal and an offset, so Distance needs only a dot product.
 */
#include "core/Plane.hpp"

void Plane::ComputeFromPoints()
{
    normal = Vec3::Cross(c - b, a - b).Normalized();
    d = -Vec3::Dot(normal, b);
}

void Plane::SetNormalAndPoint(const Vec3& n, const Vec3& point)
{
    normal = n.Normalized();
    d = -Vec3::Dot(normal, point);
}

float Plane::Distance(const Vec3& point) const
{
    return Vec3::Dot(normal, point) + d;
}
