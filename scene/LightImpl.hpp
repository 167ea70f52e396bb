// A scene light: directional, point or spot, with a colour, a local direction,
// a radius and a spot cone, and optionally a shadow map drawn through a shadow
// camera of its own. The scene refreshes its world position and direction
// each frame from the node's local-to-world matrix.
#ifndef VK_SCENE_LIGHT_IMPL_HPP
#define VK_SCENE_LIGHT_IMPL_HPP

#include "Veyrakon"
#include "renderers/opengl/TextureImpl.hpp"
#include "scene/CameraImpl.hpp"

class LightImpl : public Light
{
public:
    // Any type code is accepted; only 0, 1 and 2 light anything.
    explicit LightImpl(int type);
    ~LightImpl() override;
    LightImpl(const LightImpl&) = delete;
    LightImpl& operator=(const LightImpl&) = delete;

    // The node's slots 6 and 7: store the local value, mark the transform dirty.
    void SetPosition(const Vec3& position) override;
    void SetRotation(const Quaternion& rotation) override;

    // Light interface, in slot order.
    int GetType() const override;
    // Point lights refuse shadows. Enabling (re-)creates the shadow map as a
    // size-by-size RGBA32F render texture; a size of 0 or less, or no map
    // made (no current GL context), leaves shadows off. Disabling keeps the map.
    void SetCastShadow(bool enable, int shadowMapSize) override;
    void SetColor(const Vec3& color) override;
    Vec3 GetColor() const override;
    // Stores the cosine of the angle itself (not of its half).
    void SetConeAngle(float degrees) override;
    // Stored as given, not normalised.
    void SetDirection(const Vec3& direction) override;
    // A negative radius becomes 5.
    void SetRadius(float radius) override;

    bool CastsShadow() const { return data.castShadow; }
    const Vec3& GetColorRef() const { return data.color; }
    // The local direction, as set.
    const Vec3& GetDirection() const { return data.direction; }
    float GetConeAngleCos() const { return data.coneCos; }
    float GetRadius() const { return data.radius; }
    CameraImpl& GetShadowCamera() { return data.shadowCamera; }
    TextureImpl& GetShadowMap() { return data.shadowMap; }

    // World position and direction as of the last UpdateWorldTransform; both
    // (0, 0, 0) before the first.
    const Vec3& GetWorldPosition() const { return worldPosition; }
    const Vec3& GetWorldDirection() const { return worldDirection; }
    // Carries the origin and the local direction (not normalised, so a scaled
    // branch lengthens it) through the node's local-to-world matrix.
    void UpdateWorldTransform();

    void AssertIsPointLight() const;
    void AssertIsSpotLight() const;

private:
    // The light's own settings, held in place.
    struct Data
    {
        explicit Data(int aType) : type(aType) {}

        Vec3 color{ 0.95f, 0.95f, 0.95f };
        Vec3 direction{ 0, 0, -1 };
        int type;
        bool castShadow = false;
        float radius = 5;
        float coneCos = 0.5f;
        TextureImpl shadowMap;
        CameraImpl shadowCamera;
    };

    Vec3 worldPosition;
    Vec3 worldDirection;
    Data data;
};

#endif
