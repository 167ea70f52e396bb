// Drawing one mesh: the program, the skin or morph state, the world matrix
// and one light's uniforms, then the draw of the vertex buffer. The uniform
// names below are what every material and built-in program declares.
#include "scene/Mesh.hpp"

#include "core/Log.hpp"
#include "renderers/opengl/GLDiagnostics.hpp"
#include "renderers/opengl/RendererImpl.hpp"
#include "renderers/opengl/Shader.hpp"
#include "renderers/opengl/TextureImpl.hpp"
#include "renderers/opengl/VertexBuffer.hpp"
#include "scene/CameraImpl.hpp"
#include "scene/LightImpl.hpp"
#include "scene/MaterialImpl.hpp"

#include <string>
#include <vector>

namespace
{
static_assert(sizeof(Matrix44) == 16 * sizeof(float), "matrices upload as 16 packed floats");

// The setters take names as strings: they are built once, not per draw.
const std::string boneMatricesName("boneMatrices");
const std::string morphWeightsName("morphWeights");
const std::string modelMatrixName("modelMatrix");
const std::string castsShadowName("_LightCastsShadow");
const std::string lightTypeName("_LightType");
const std::string lightColorName("_LightColor");
const std::string lightDirectionName("_LightDirection");
const std::string lightPositionName("_LightPosition");
const std::string lightRadiusName("_LightRadius");
const std::string coneAngleCosName("_LightConeAngleCos");
const std::string shadowMapName("_ShadowMap");
const std::string shadowProjectionName("_TPMatrix");
const std::string lightPositionWorldName("_LightPositionWorld");
// The unlit program's colour and texture.
const std::string tintName("tint");
const std::string textureMapName("textureMap");
const std::string renderBegin("Mesh Render begin.");
const std::string renderEnd("Mesh Render end.");

constexpr int shadowMapUnit = 4;
const Vec4 opaqueWhite(1, 1, 1, 1);

const Matrix44& WorldOrIdentity(const Matrix44* world)
{
    return world ? *world : identityMatrix;
}

// The shadow texture projection of a mesh: world, then the shadow camera's
// view and projection, then clip space to texture space.
void SetShadowProjection(Shader& shader, LightImpl& light, const Matrix44& world)
{
    CameraImpl& camera = light.GetShadowCamera();
    Matrix44 worldView;
    Matrix44 worldViewProjection;
    Matrix44 shadowTexProjMatrix;
    Matrix44::Multiply(world, camera.GetView(), worldView);
    Matrix44::Multiply(worldView, camera.GetProjection(), worldViewProjection);
    Matrix44::Multiply(worldViewProjection, biasMatrix, shadowTexProjMatrix);
    shader.SetMatrix(shadowProjectionName, shadowTexProjMatrix.m);
}

// The joints' skeleton-space transforms side by side for one upload; kept
// between draws so that drawing allocates only when a larger skeleton comes.
std::vector<Matrix44>& JointMatrices()
{
    static std::vector<Matrix44> jointMatrices;
    return jointMatrices;
}

// The built-in unlit program, also under a material's own copy (the default
// material's, or one that named "unlit").
bool IsUnlitProgram(const Shader& program, const Shader& unlit)
{
    if (program == unlit)
    {
        return true;
    }
    const std::string& unlitPath = unlit.GetFragmentPath();
    return !unlitPath.empty() && program.GetFragmentPath() == unlitPath;
}

// The render queue and other meshes leave their tint and texture in the
// unlit program: a material that sets neither draws white (the white
// texture times opaque white). "textureMap" is the program's only sampler,
// so the white texture can take unit 0, where the render queue expects the
// sampler to read, whatever other material texture was bound there.
void SetUnlitDefaults(Shader& program, const MaterialImpl& material, TextureImpl& white)
{
    const auto& vec4s = material.GetVector4s();
    if (vec4s.find(tintName) == vec4s.end())
    {
        program.SetVector4(tintName, opaqueWhite);
    }
    const auto& textures = material.GetTextures();
    const auto texture = textures.find(textureMapName);
    if (texture != textures.end() && texture->second && texture->second->GetID() != 0)
    {
        return;
    }
    if (white.GetID() != 0)
    {
        program.SetTexture(textureMapName, &white, 0);
    }
}
}

void Mesh::Render(Shader* shader, LightImpl* light) const
{
    if (!HasCurrentGLContext())
    {
        Print("Mesh::Render: no OpenGL context is current.");
        return;
    }
    CheckGLError(renderBegin);
    RendererImpl* renderer = GetRendererImpl();
    // The world matrix lives with the mesh's node, elsewhere in memory; it,
    // and the mesh's lights that the caller reads next, are fetched while
    // the material is applied.
    if (const Matrix44* world = GetWorldMatrix())
    {
        __builtin_prefetch(world->m);
        __builtin_prefetch(world->m + 15);
    }
    __builtin_prefetch(&GetLights());

    Shader* program = shader;
    if (!program)
    {
        MaterialImpl* material = GetMaterial();
        program = &material->GetShader();
        material->Apply();
        BuiltinResources& builtins = renderer->GetBuiltins();
        if (IsUnlitProgram(*program, builtins.GetShader(BuiltinShader::Unlit)))
        {
            SetUnlitDefaults(*program, *material, builtins.GetWhite());
        }
    }

    // Skin or morph state. A mesh without morph targets gets zero weights, so
    // none are left over from the mesh that drew before it.
    const std::vector<Joint>& joints = GetJoints();
    const bool morphs = HasMorphTargets();
    if (!joints.empty())
    {
        std::vector<Matrix44>& jointMatrices = JointMatrices();
        jointMatrices.resize(joints.size());
        for (size_t i = 0; i < joints.size(); ++i)
        {
            jointMatrices[i] = joints[i].globalTransform;
        }
        program->SetMatrixArray(boneMatricesName, jointMatrices[0].m, static_cast<unsigned>(joints.size()));
    }
    else if (morphs)
    {
        program->SetVector3(morphWeightsName, GetMorphWeights());
    }
    if (!morphs)
    {
        program->SetVector3(morphWeightsName, Vec3());
    }

    const Matrix44& world = WorldOrIdentity(GetWorldMatrix());
    program->SetMatrix(modelMatrixName, world.m);
    program->SetInt(castsShadowName, light && light->CastsShadow() ? 1 : 0);

    if (light)
    {
        SetLightUniforms(*program, *light);
    }
    else
    {
        program->SetTexture(shadowMapName, renderer->GetBuiltinFontTexture(), shadowMapUnit);
        program->SetInt(lightTypeName, -1);
    }

    const VertexBuffer& buffer = GetVertexBuffer();
    if (!shader || !joints.empty())
    {
        program->BeginDraw();
        buffer.Bind();
        buffer.Draw();
    }
    else
    {
        // The instancing programs read the model matrix of instance 0 from
        // their instance buffer.
        UploadModelMatrices(&world, 1, shader);
        program->BeginDraw();
        buffer.Bind();
        buffer.DrawInstanced(1);
    }
    program->EndDraw();
    CheckGLError(renderEnd);
}

Mesh::RepeatRecord Mesh::GetRepeatRecord() const
{
    const VertexBuffer& buffer = GetVertexBuffer();
    return { WorldOrIdentity(GetWorldMatrix()), GetMaterial(), buffer.GetVertexArray(), buffer.GetElementCount(),
             IsRigid() };
}

void Mesh::RenderRepeat(Shader& program, LightImpl* light, const RepeatRecord& record)
{
    if (!HasCurrentGLContext())
    {
        Print("Mesh::Render: no OpenGL context is current.");
        return;
    }
    CheckGLError(renderBegin);
    program.SetMatrix(modelMatrixName, record.world.m);
    if (light && light->CastsShadow())
    {
        SetShadowProjection(program, *light, record.world);
    }
    program.BeginDraw();
    VertexBuffer::BindVertexArray(record.vertexArray);
    VertexBuffer::DrawElements(record.vertexArray, record.elementCount);
    program.EndDraw();
    CheckGLError(renderEnd);
}

void Mesh::SetLightUniforms(Shader& shader, LightImpl& light) const
{
    shader.SetVector3(lightColorName, light.GetColorRef());
    switch (light.GetType())
    {
    case 0:
        shader.SetVector3(lightDirectionName, light.GetDirection());
        shader.SetInt(lightTypeName, 0);
        break;
    case 1:
        shader.SetVector3(lightPositionName, light.GetWorldPosition());
        shader.SetFloat(lightRadiusName, light.GetRadius());
        shader.SetInt(lightTypeName, 1);
        break;
    case 2:
        shader.SetVector3(lightPositionName, light.GetWorldPosition());
        shader.SetFloat(lightRadiusName, light.GetRadius());
        shader.SetVector3(lightDirectionName, light.GetWorldDirection());
        shader.SetFloat(coneAngleCosName, light.GetConeAngleCos());
        shader.SetInt(lightTypeName, 2);
        break;
    default:
        break;
    }

    if (!light.CastsShadow())
    {
        return;
    }
    shader.SetTexture(shadowMapName, &light.GetShadowMap(), shadowMapUnit);

    SetShadowProjection(shader, light, WorldOrIdentity(GetWorldMatrix()));
    shader.SetVector3(lightPositionWorldName, light.GetShadowCamera().GetPosition());
}
