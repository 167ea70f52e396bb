/*
 * Recomputes a camera's view only when someone reads it. Methods that move or turn the camera, and
 * both SetProjection overloads, just raise viewDirty; GetView, GetProjection, GetFrustum and
 * GetViewDirection then call UpdateView, which rebuilds the view and the frustum together and
 * clears the flag. Position and rotation are inherited from the scene node, so code here that
 * writes them directly has to raise the flag itself. WorldToScreen uses the stored view as it is,
 * so one of those getters has to run first after a change.
 */
#include "scene/CameraImpl.hpp"

#include "core/Frustum.hpp"
#include "core/Log.hpp"
#include "renderers/opengl/RendererImpl.hpp"
#include "renderers/opengl/TextureImpl.hpp"

#include <exception>

// The matrices are 16-byte aligned (Matrix44 says so), and new of this record
// honours its alignment, so the renderer may hand them to aligned loads.
struct CameraImpl::Impl
{
    Matrix44 projection;
    Matrix44 view;
    Frustum frustum;
    float fov = 0;
    float aspect = 0;
    // Which kind of projection the last SetProjection set.
    bool orthographic = false;
    // Borrowed, not owned: the camera does not delete it, so the texture has to outlive its use
    // here.
    TextureImpl* targetTexture = nullptr;
    // Starts true so that the first read builds a view even if the camera was never moved.
    bool viewDirty = true;
};

static_assert(alignof(Matrix44) >= 16, "camera matrices are 16-byte aligned");

CameraImpl::CameraImpl() : impl(new Impl())
{
    nodeType = TypeCamera;
}

CameraImpl::~CameraImpl() = default;

void CameraImpl::SetPosition(const Vec3& aPosition)
{
    SceneGraphNode::SetPosition(aPosition);
    impl->viewDirty = true;
}

void CameraImpl::SetRotation(const Quaternion& aRotation)
{
    SceneGraphNode::SetRotation(aRotation);
    impl->viewDirty = true;
}

void CameraImpl::UpdateView()
{
    // The camera's own local placement only: a parent's transform does not
    // enter the view.
    Matrix44 rotationMatrix;
    rotation.GetMatrix(rotationMatrix);
    Matrix44 translation;
    translation.Translate(-position);
    // Multiply applies its first argument first: the world is shifted until the camera sits at the
    // origin, then turned. In the other order the offset itself would be turned.
    Matrix44::Multiply(translation, rotationMatrix, impl->view);

    const float* v = impl->view.m;
    // Elements 2, 6 and 10 hold the camera's local +Z axis in world space; an unrotated camera
    // gives (0, 0, 1).
    const Vec3 viewDir = Vec3(v[2], v[6], v[10]).Normalized();
    impl->frustum.Update(position, viewDir);
    impl->viewDirty = false;
}

void CameraImpl::LookAt(const Vec3& eye, const Vec3& target, const Vec3& up)
{
    Matrix44 lookAt;
    lookAt.MakeLookAt(eye, target, up);
    rotation.FromMatrix(lookAt);
    position = eye;
    impl->viewDirty = true;
}

void CameraImpl::MoveForward(float amount)
{
    if (ApproxEqual(amount, 0))
    {
        return;
    }
    position += rotation.Rotate(Vec3(0, 0, amount));
    impl->viewDirty = true;
}

void CameraImpl::MoveRight(float amount)
{
    if (ApproxEqual(amount, 0))
    {
        return;
    }
    position += rotation.Rotate(Vec3(amount, 0, 0));
    impl->viewDirty = true;
}

void CameraImpl::MoveUp(float amount)
{
    position.y += amount;
    impl->viewDirty = true;
}

void CameraImpl::Rotate(const Vec3& axis, float degrees)
{
    Quaternion rot;
    rot.FromAxisAngle(axis, degrees);
    // Pitch and roll turn about the camera's own axis, yaw about the parent's.
    Quaternion newRotation = ApproxEqual(axis.y, 0) ? rotation.Multiply(rot) : rot.Multiply(rotation);
    newRotation.Normalize();

    const bool pitchAxis = (axis.x == 1 || axis.x == -1) && axis.y == 0 && axis.z == 0;
    // The test reads the candidate rotation before it is stored, so a refused turn leaves both
    // rotation and viewDirty as they were.
    if (pitchAxis && newRotation.TwistAngle(Vec3(1, 0, 0)) > 0.9999f)
    {
        return;
    }
    rotation = newRotation;
    impl->viewDirty = true;
}

Vec3 CameraImpl::WorldToScreen(const Vec3& worldPoint)
{
    Matrix44 viewProjection;
    Matrix44::Multiply(impl->view, impl->projection, viewProjection);
    Vec4 pos;
    Matrix44::TransformVec4(Vec4(worldPoint.x, worldPoint.y, worldPoint.z, 1), viewProjection, pos);
    pos.x /= pos.w;
    pos.y /= pos.w;

    const float halfWidth = static_cast<float>(GetBackbufferWidth()) * 0.5f;
    const float halfHeight = static_cast<float>(GetBackbufferHeight()) * 0.5f;
    // y is negated because pixel rows count downwards: on a 640 by 400 back buffer, (0.5, 0.5)
    // after the division becomes pixel (480, 100).
    return Vec3(pos.x * halfWidth + halfWidth, -pos.y * halfHeight + halfHeight, pos.z);
}

void CameraImpl::SetProjection(float left, float right, float bottom, float top, float nearDepth, float farDepth)
{
    impl->projection.MakeOrthographic(left, right, bottom, top, nearDepth, farDepth);
    impl->orthographic = true;
    impl->frustum.SetProjection(left, right, bottom, top, nearDepth, farDepth);
    // The frustum's corners and planes must follow the new extents.
    impl->viewDirty = true;
}

void CameraImpl::SetProjection(float fovDegrees, float aspect, float nearDepth, float farDepth)
{
    impl->fov = fovDegrees;
    impl->projection.MakeProjection(fovDegrees, aspect, nearDepth, farDepth);
    impl->orthographic = false;
    impl->frustum.SetProjection(fovDegrees, aspect, nearDepth, farDepth);
    impl->aspect = aspect;
    impl->viewDirty = true;
}

void CameraImpl::SetTargetTexture(Texture* texture)
{
    impl->targetTexture = dynamic_cast<TextureImpl*>(texture);
}

Vec3 CameraImpl::GetViewDirection()
{
    if (impl->viewDirty)
    {
        UpdateView();
    }
    const float* v = impl->view.m;
    return Vec3(v[2], v[6], v[10]).Normalized();
}

float CameraImpl::GetFar() const
{
    return impl->frustum.GetFar();
}

float CameraImpl::GetNear() const
{
    return impl->frustum.GetNear();
}

const Matrix44& CameraImpl::GetView()
{
    if (impl->viewDirty)
    {
        UpdateView();
    }
    return impl->view;
}

const Matrix44& CameraImpl::GetProjection()
{
    // SetProjection has already built the matrix; the refresh here brings the view and frustum up
    // to date with it.
    if (impl->viewDirty)
    {
        UpdateView();
    }
    return impl->projection;
}

const Frustum& CameraImpl::GetFrustum()
{
    if (impl->viewDirty)
    {
        UpdateView();
    }
    return impl->frustum;
}

TextureImpl* CameraImpl::GetTargetTexture() const
{
    return impl->targetTexture;
}

float CameraImpl::GetFovDegrees() const
{
    return impl->fov;
}

float CameraImpl::GetAspect() const
{
    return impl->aspect;
}

bool CameraImpl::IsOrthographic() const
{
    return impl->orthographic;
}

// A std::exception must not cross the C interface, so it is logged and reported as null. Otherwise
// the caller owns the new camera.
extern "C" VK_EXPORT Camera* CreateCamera()
{
    try
    {
        return new CameraImpl();
    }
    catch (const std::exception& e)
    {
        Print("CreateCamera: %s", e.what());
        return nullptr;
    }
}
