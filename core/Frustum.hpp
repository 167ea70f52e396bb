// A camera's view volume in world space: eight corners, the centres of the
// near and far faces and six inward-facing planes, with a box test.
#ifndef VK_CORE_FRUSTUM_HPP
#define VK_CORE_FRUSTUM_HPP

#include "core/Plane.hpp"

#include <memory>

class Frustum
{
public:
    enum PlaneIndex
    {
        FarPlane = 0,
        NearPlane = 1,
        BottomPlane = 2,
        TopPlane = 3,
        LeftPlane = 4,
        RightPlane = 5
    };

    Frustum();
    Frustum(const Frustum& other);
    Frustum& operator=(const Frustum& other);
    virtual ~Frustum();

    // Perspective extents: half widths and heights of the near and far faces.
    // Points and planes follow at the next Update.
    void SetProjection(float fovDegrees, float aspect, float nearDepth, float farDepth);
    // Orthographic extents: the full widths and heights, so the corners span
    // twice the volume about the view axis (enclosing it when left <= 0 <= right
    // and bottom <= 0 <= top).
    void SetProjection(float left, float right, float bottom, float top, float nearDepth, float farDepth);
    // zAxis is the camera's local +Z in world space; the camera looks along -zAxis.
    void Update(Vec3 position, Vec3 zAxis);
    // Conservative: false only when the box lies wholly outside one plane.
    bool BoxInFrustum(const Vec3& min, const Vec3& max) const;
    void Centroid(Vec3& out) const;

    const Vec3& GetNearTopLeft() const;
    const Vec3& GetNearTopRight() const;
    const Vec3& GetNearBottomLeft() const;
    const Vec3& GetNearBottomRight() const;
    const Vec3& GetFarTopLeft() const;
    const Vec3& GetFarTopRight() const;
    const Vec3& GetFarBottomLeft() const;
    const Vec3& GetFarBottomRight() const;
    float GetNear() const;
    float GetFar() const;
    // One of the six planes, by PlaneIndex (clamped to the valid range).
    const Plane& GetPlane(int index) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl;
};

#endif
