// The renderer's own GPU resources: the built-in programs and render targets,
// named by enum, the noise and white textures, the full-screen quad and the
// skybox cube, and the instance buffers of the instancing programs. Made once
// when the window opens; nothing here deletes an OpenGL name.
#ifndef VK_RENDERERS_OPENGL_BUILTIN_RESOURCES_HPP
#define VK_RENDERERS_OPENGL_BUILTIN_RESOURCES_HPP

#include "Veyrakon"
#include "renderers/opengl/Shader.hpp"
#include "renderers/opengl/TextureImpl.hpp"
#include "renderers/opengl/VertexBuffer.hpp"

#include <string>

// The built-in programs, in load order.
enum class BuiltinShader
{
    Unlit = 0,
    CubeMap,
    Depth,
    DepthSkin,
    ToneMap,
    Blur,
    SSAOBlur,
    SSAO,
    Moments,
    MomentsSkin,
    Count
};

// The built-in render targets, in creation order.
enum class BuiltinTarget
{
    DepthNormal = 0,
    Hdr,
    BloomBlurH,
    BloomBlurV,
    SSAO,
    SSAOBlur,
    ShadowBlurH,
    ShadowBlurV,
    Count
};

// Model matrices one instanced draw carries in the "InstanceBuffer" block.
constexpr int maxInstances = 1024;

class BuiltinResources
{
public:
    BuiltinResources();
    BuiltinResources(const BuiltinResources&) = delete;
    BuiltinResources& operator=(const BuiltinResources&) = delete;

    Shader& GetShader(BuiltinShader which) { return shaders[static_cast<int>(which)]; }
    TextureImpl& GetTarget(BuiltinTarget which) { return targets[static_cast<int>(which)]; }
    TextureImpl& GetNoise() { return noise; }
    TextureImpl& GetWhite() { return white; }
    VertexBuffer& GetQuad() { return quad; }
    VertexBuffer& GetSkybox() { return skybox; }

    // The program that uses this shader's instance buffer, or Count when the
    // shader is neither the depth nor the moments program.
    BuiltinShader GetInstancingProgram(const Shader* shader) const;

    // Copies count model matrices into the instance buffer of the depth or
    // moments program, for the instanced draw that follows.
    void UploadModelMatrices(const Matrix44* matrices, int count, Shader* shader);

private:
    Shader shaders[static_cast<int>(BuiltinShader::Count)];
    TextureImpl targets[static_cast<int>(BuiltinTarget::Count)];
    TextureImpl noise;
    TextureImpl white;
    VertexBuffer quad;
    VertexBuffer skybox;
    // Uniform buffers of the depth and moments programs; 0 until first use.
    unsigned depthInstanceBuffer = 0;
    unsigned momentsInstanceBuffer = 0;
};

#endif
