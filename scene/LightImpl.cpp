#include "scene/LightImpl.hpp"

#include "core/Log.hpp"

#include <cmath>
#include <exception>

LightImpl::LightImpl(int type) : data(type)
{
    nodeType = TypeLight;
}

LightImpl::~LightImpl()
{
    // Nothing else draws into or samples the light's shadow map.
    data.shadowMap.DeleteRenderTexture();
}

void LightImpl::SetPosition(const Vec3& aPosition)
{
    SceneGraphNode::SetPosition(aPosition);
}

void LightImpl::SetRotation(const Quaternion& aRotation)
{
    SceneGraphNode::SetRotation(aRotation);
}

int LightImpl::GetType() const
{
    return data.type;
}

void LightImpl::SetCastShadow(bool enable, int shadowMapSize)
{
    if (enable && data.type == Point)
    {
        Print("Light::SetCastShadow:  Point lights currently do not support shadow maps.");
        return;
    }
    if (enable && shadowMapSize <= 0)
    {
        // The shadow fit steps its bounds by one over the map's width.
        Print("Light::SetCastShadow: invalid shadow map size %d.", shadowMapSize);
        data.castShadow = false;
        return;
    }
    data.castShadow = enable;
    if (enable)
    {
        // Single-sampled whatever the renderer's sample count: the map is
        // blurred and filtered, and samplers read it as it is.
        data.shadowMap.CreateRenderTexture2D(shadowMapSize, shadowMapSize, RenderTextureRGBA32F, TextureFilterLinear,
                                             TextureWrapClamp, "shadow map", 1);
        // Without a current context the builder makes nothing; a light with
        // no framebuffer to draw its shadows into casts none.
        if (data.shadowMap.GetFBO() == 0)
        {
            data.castShadow = false;
        }
    }
}

void LightImpl::SetColor(const Vec3& color)
{
    data.color = color;
}

Vec3 LightImpl::GetColor() const
{
    return data.color;
}

void LightImpl::SetConeAngle(float degrees)
{
    // The factor is pi / 180: 60 degrees gives a cosine of about 0.5, the same as the default
    // cone.
    data.coneCos = std::cos(degrees * 0.017453292f);
}

void LightImpl::SetDirection(const Vec3& direction)
{
    data.direction = direction;
}

void LightImpl::SetRadius(float radius)
{
    if (radius < 0)
    {
        Print("Light::SetRadius: Radius cannot be less than 0.");
        radius = 5;
    }
    data.radius = radius;
}

void LightImpl::UpdateWorldTransform()
{
    // The origin carried through the matrix comes out as the node's own world position.
    Matrix44::TransformPoint(Vec3(0, 0, 0), localToWorld, worldPosition);
    Matrix44::TransformDirection(data.direction, localToWorld, worldDirection);
}

void LightImpl::AssertIsPointLight() const
{
    Assert(data.type == Point, "Wrong light type!");
}

void LightImpl::AssertIsSpotLight() const
{
    Assert(data.type == Spot, "Wrong light type!");
}

extern "C" VK_EXPORT Light* CreateLight(int lightType)
{
    try
    {
        // The caller owns the new light. Standard exceptions end here as a logged null, so they do
        // not cross the C interface.
        return new LightImpl(lightType);
    }
    catch (const std::exception& e)
    {
        Print("CreateLight: %s", e.what());
        return nullptr;
    }
}
