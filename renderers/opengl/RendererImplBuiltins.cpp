// Renderer start-up of its own resources: the built-in render targets, the
// built-in programs, font and textures from the asset directory.
#include "renderers/opengl/RendererImpl.hpp"

#include "core/Log.hpp"
#include "renderers/opengl/GLDiagnostics.hpp"
#include "renderers/opengl/GfxDevice.hpp"
#include "scene/MaterialImpl.hpp"

namespace
{
// One row per built-in render target. CreateBuiltinRenderTargets turns size into texels;
// CreateBuiltinTarget reads the other fields and takes its size from the caller.
struct TargetSpec
{
    BuiltinTarget target;
    const char* name;
    // 0: the back-buffer size; -1: half of it; otherwise this size squared.
    int size;
    int dataType;
    int filter;
};

// Row order matters: CreateBuiltinRenderTargets changes the clear colour at the BloomBlurH and
// SSAO rows, and it stays in force for the rows after them. Moving a row across either one changes
// the colour that target starts with.
const TargetSpec targetSpecs[] = {
    { BuiltinTarget::DepthNormal, "builtin depth-normal rt", 0, RenderTextureRGBA32F, TextureFilterNearest },
    { BuiltinTarget::Hdr, "builtin hdr rt", 0, RenderTextureRGBA16F, TextureFilterNearest },
    { BuiltinTarget::BloomBlurH, "builtin bloom blur h rt", 512, RenderTextureRGBA8, TextureFilterLinear },
    { BuiltinTarget::BloomBlurV, "builtin bloom blur v rt", 512, RenderTextureRGBA8, TextureFilterLinear },
    { BuiltinTarget::SSAO, "builtin ssao rt", 0, RenderTextureRGBA8, TextureFilterNearest },
    { BuiltinTarget::SSAOBlur, "builtin ssao blur rt", -1, RenderTextureRGBA8, TextureFilterLinear },
    { BuiltinTarget::ShadowBlurH, "builtin shadow blur h rt", 512, RenderTextureRGBA32F, TextureFilterLinear },
    { BuiltinTarget::ShadowBlurV, "builtin shadow blur v rt", 512, RenderTextureRGBA32F, TextureFilterLinear },
};

// The same pair of files may appear in several rows with different defines, each giving a separate
// program: depth.vsh and depth.fsh serve both Depth and DepthSkin.
struct ProgramSpec
{
    BuiltinShader shader;
    const char* vertexFile;
    const char* fragmentFile;
    const char* defines;
};

// In load order: a failure's code depends on which file failed last.
const ProgramSpec programSpecs[] = {
    { BuiltinShader::Unlit, "unlit.vsh", "unlit.fsh", "" },
    { BuiltinShader::CubeMap, "cubemap.vsh", "cubemap.fsh", "" },
    { BuiltinShader::Depth, "depth.vsh", "depth.fsh", "DEPTH" },
    { BuiltinShader::DepthSkin, "depth.vsh", "depth.fsh", "DEPTH SKIN" },
    { BuiltinShader::ToneMap, "unlit.vsh", "tonemap.fsh", "" },
    { BuiltinShader::ToneMapNoEffects, "unlit.vsh", "tonemap.fsh", "NO_EFFECTS" },
    { BuiltinShader::Blur, "blur.vsh", "blur.fsh", "" },
    { BuiltinShader::SSAOBlur, "unlit.vsh", "blur_ssao.fsh", "" },
    { BuiltinShader::SSAO, "ssao.vsh", "ssao.fsh", "" },
    { BuiltinShader::Moments, "depth.vsh", "moments.fsh", "" },
    { BuiltinShader::MomentsSkin, "depth.vsh", "moments.fsh", "SKIN" },
};
}

// Finds the row by a linear search and ignores its size, so a target can be made at dimensions the
// table does not give. A value without a row creates nothing and reports nothing.
void RendererImpl::CreateBuiltinTarget(BuiltinTarget which, int targetWidth, int targetHeight)
{
    for (const TargetSpec& spec : targetSpecs)
    {
        if (spec.target == which)
        {
            builtins.GetTarget(which).CreateRenderTexture2D(targetWidth, targetHeight, spec.dataType, spec.filter,
                                                            TextureWrapClamp, spec.name);
            return;
        }
    }
}

// Needs width and height set beforehand, since the rows with size 0 or -1 are derived from them.
void RendererImpl::CreateBuiltinRenderTargets()
{
    GfxDevice& device = GetGfxDevice();
    for (const TargetSpec& spec : targetSpecs)
    {
        // The clear colour in force when a target is made is its first
        // content: the bloom targets start black, the ssao and shadow blur
        // targets white.
        if (spec.target == BuiltinTarget::BloomBlurH)
        {
            device.SetClearColor(0, 0, 0);
        }
        else if (spec.target == BuiltinTarget::SSAO)
        {
            device.SetClearColor(1, 1, 1);
        }
        int targetWidth = spec.size;
        int targetHeight = spec.size;
        if (spec.size == 0)
        {
            targetWidth = width;
            targetHeight = height;
        }
        else if (spec.size < 0)
        {
            // With a 1280x720 back buffer the SSAOBlur target becomes 640x360. The division rounds
            // down, so a width of 1 gives 0 and is raised to 1 below.
            targetWidth = width / 2;
            targetHeight = height / 2;
        }
        // A host context may report a zero-sized back buffer; a target needs
        // at least one texel to be a complete framebuffer.
        CreateBuiltinTarget(spec.target, targetWidth > 0 ? targetWidth : 1, targetHeight > 0 ? targetHeight : 1);
    }
}

// The file names are appended directly, so directory must end in a slash. Returns 0 when no load
// stored an error.
int RendererImpl::LoadBuiltinShaders(const std::string& directory)
{
    int error = 0;
    for (const ProgramSpec& spec : programSpecs)
    {
        // Every program is attempted; the last failure's code is the result.
        builtins.GetShader(spec.shader)
            .Load(directory + spec.vertexFile, directory + spec.fragmentFile, "", spec.defines, &error);
    }
    return error;
}

// Stops at the first stage that fails and returns its code, leaving the later stages undone: after
// a shader failure there is no font, noise or white texture.
int RendererImpl::LoadBuiltinAssets()
{
    CheckGLError("LoadBuiltinAssets begin");
    EnterGLErrorNames();

    const std::string directory = assetPath + "/shaders/glsl150/";
    AddShaderSearchPath(directory.c_str());

    const int shaderResult = LoadBuiltinShaders(directory);
    if (shaderResult != 0)
    {
        return shaderResult;
    }

    // Reached only after the built-in Unlit program has loaded from the same two files.
    MaterialImpl::GetDefaultMaterial()->SetShader(directory + "unlit.vsh", directory + "unlit.fsh", "", "");

    // No slash is added here, so assetPath must end in one: "data/" gives
    // "data/textures/font.png".
    const std::string fontPath = assetPath + "textures/font.png";
    const std::string metaPath = assetPath + "textures/font.fnt";
    // BuiltinFont() creates the map entry on first use, so this fills the very entry that text
    // drawing falls back to.
    const int fontResult = BuiltinFont().Load(fontPath.c_str(), metaPath.c_str());
    if (fontResult != 0)
    {
        return fontResult;
    }

    builtins.GetNoise().CreateNoise(4);
    const std::string whitePath = assetPath + "textures/white.png";
    // DrawLines queues its vertices with this texture.
    builtins.GetWhite().MakeTexture(whitePath, true, true);

    CheckGLError("LoadBuiltinAssets end");
    return 0;
}

// RenderSSAO sets only its textures, projection and view values, and relies on the program still
// holding the kernel from here. This must therefore run after the shaders load, and again if the
// SSAO program is relinked, because linking resets uniforms.
void RendererImpl::UploadSSAOKernel()
{
    // The count must match uKernelSize below. Sample lengths grow with the square of the index:
    // sample 0 has length 0.1, sample 8 has 0.1 + 0.9 * 0.25 = 0.325.
    const std::vector<Vec3> kernel = GenerateSSAOKernel(16);
    CheckGLError("SSAO uniform set begin.");
    Shader& ssao = builtins.GetShader(BuiltinShader::SSAO);
    ssao.Use();
    ssao.SetInt("uKernelSize", 16);
    ssao.SetVector3Array("uKernelOffsets", kernel.data(), static_cast<unsigned>(kernel.size()));
    CheckGLError("SSAO uniform set end.");
}

// Lets code outside the class, such as RenderModelsInstanced, reach the renderer's built-ins. That
// caller splits larger groups, so count stays within maxInstances.
void UploadModelMatrices(const Matrix44* matrices, int count, Shader* shader)
{
    GetRendererImpl()->GetBuiltins().UploadModelMatrices(matrices, count, shader);
}
