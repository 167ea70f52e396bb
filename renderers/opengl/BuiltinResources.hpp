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

// The built-in programs. The tone map's variant without effects comes last
// so the others keep their indices; it is loaded right after the tone map.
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
    // The tone map built with "NO_EFFECTS": the hdr picture through the
    // curve alone, for frames whose bloom and occlusion targets hold their
    // creation colours.
    ToneMapNoEffects,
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
    // moments program and binds it to uniform binding point 1, for the
    // instanced draw that follows. The first call per program makes the
    // buffer (maxInstances matrices); the program's "InstanceBuffer" block
    // is bound to point 1 whenever the program is not the one the buffer
    // last served (a reload makes a new program). A count outside 0 to
    // maxInstances is clamped, with a log line.
    void UploadModelMatrices(const Matrix44* matrices, int count, Shader* shader);

    // The GL name of the depth or moments program's instance buffer; 0
    // before its first upload.
    unsigned GetInstanceBuffer(BuiltinShader which) const;

private:
    Shader shaders[static_cast<int>(BuiltinShader::Count)];
    TextureImpl targets[static_cast<int>(BuiltinTarget::Count)];
    TextureImpl noise;
    TextureImpl white;
    VertexBuffer quad;
    VertexBuffer skybox;
    // The uniform buffer of one instancing program and the program whose
    // block was last bound to it.
    struct InstanceBuffer
    {
        unsigned buffer = 0;
        unsigned program = 0;
    };
    InstanceBuffer depthInstances;
    InstanceBuffer momentsInstances;
};

#endif
