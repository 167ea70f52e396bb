// A scene camera: turns the node's own position and rotation into a view
// matrix, holds a perspective or orthographic projection with the matching
// frustum, and names the render texture it draws into (none: the screen).
// The camera looks along its local -Z axis, +X right, +Y up. The view and the
// frustum's corners and planes are rebuilt lazily, on the first read after a
// change.
#ifndef VK_SCENE_CAMERA_IMPL_HPP
#define VK_SCENE_CAMERA_IMPL_HPP

#include "Veyrakon"

#include <memory>

class Frustum;
class TextureImpl;

class CameraImpl : public Camera
{
public:
    CameraImpl();
    ~CameraImpl() override;
    CameraImpl(const CameraImpl&) = delete;
    CameraImpl& operator=(const CameraImpl&) = delete;

    // The node's own setters, in their slots: they also mark the view dirty,
    // so a camera placed through the node interface is seen at the next read.
    void SetPosition(const Vec3& position) override;
    void SetRotation(const Quaternion& rotation) override;

    // Camera interface, in slot order.
    void LookAt(const Vec3& eye, const Vec3& target, const Vec3& up) override;
    // Along the local +Z axis (away from what the camera sees); amounts with
    // |amount| < 1e-5 are ignored.
    void MoveForward(float amount) override;
    // Along the local +X axis; the same dead zone as MoveForward.
    void MoveRight(float amount) override;
    // Along the Y axis of the parent space, whatever the rotation.
    void MoveUp(float amount) override;
    // Yaw (an axis with a y component) turns about the parent's axis, any
    // other axis about the camera's own. A turn about exactly (+-1, 0, 0) is
    // refused when it would leave the pitch above 0.9999 radians.
    void Rotate(const Vec3& axis, float degrees) override;
    // Pixel x and y from the top-left corner of the back buffer and the clip
    // z before division, from the view as last built (a dirty view is not
    // rebuilt here).
    Vec3 WorldToScreen(const Vec3& worldPoint) override;
    void SetProjection(float left, float right, float bottom, float top, float nearDepth, float farDepth) override;
    void SetProjection(float fovDegrees, float aspect, float nearDepth, float farDepth) override;
    // The texture is used as the library's TextureImpl; any other Texture
    // (and null) makes the camera draw to the screen.
    void SetTargetTexture(Texture* texture) override;
    // The local +Z axis in world space, opposite to the viewing direction.
    Vec3 GetViewDirection() override;
    float GetFar() const override;
    float GetNear() const override;

    // Refresh a dirty view first.
    const Matrix44& GetView();
    const Matrix44& GetProjection();
    const Frustum& GetFrustum();

    TextureImpl* GetTargetTexture() const;
    float GetFovDegrees() const;
    float GetAspect() const;
    // Whether the last SetProjection was the orthographic one (false before
    // any); the field of view and aspect then still hold the last
    // perspective values.
    bool IsOrthographic() const;

private:
    void UpdateView();

    struct Impl;
    std::unique_ptr<Impl> impl;
};

#endif
