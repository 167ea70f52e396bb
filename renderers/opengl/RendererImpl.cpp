// Renderer front end: the singleton, its settings and accessors, and the
// exported entry points. The window, context and presentation back end is in
// RendererImplWindow.cpp.
#include "renderers/opengl/RendererImpl.hpp"

#include "core/Log.hpp"
#include "renderers/opengl/GLStateCache.hpp"
#include "renderers/opengl/GfxDevice.hpp"
#include "scene/MaterialImpl.hpp"

// Keeps one renderer for the whole process and the settings callers give it. The exported entry
// points and the free functions all reach that object through GetRendererImpl. Each setter stores
// its values and marks them as pending, and once the window is open ApplyPendingSettings passes
// them to the device or to the built-in programs. Settings made before opening therefore stay in
// the fields until they can take effect.
RendererImpl::RendererImpl() = default;

RendererImpl::~RendererImpl() = default;

RendererImpl* GetRendererImpl()
{
    // Built on the first call and destroyed at process exit, so no caller may delete the pointer
    // that is handed out.
    static RendererImpl renderer;
    return &renderer;
}

int GetBackbufferWidth()
{
    return static_cast<Renderer*>(GetRendererImpl())->GetWidth();
}

int GetBackbufferHeight()
{
    return static_cast<Renderer*>(GetRendererImpl())->GetHeight();
}

bool WindowHasFocus()
{
    return GetRendererImpl()->HasFocus();
}

void SetWindowFocus(bool focus)
{
    GetRendererImpl()->SetFocus(focus);
}

// Every call returns the same object; a later call only replaces the asset path.
extern "C" VK_EXPORT Renderer* CreateRenderer(const std::string& assetPath)
{
    RendererImpl* renderer = GetRendererImpl();
    renderer->SetAssetPath(assetPath);
    return renderer;
}

extern "C" VK_EXPORT int RendererVersion()
{
    return 23;
}

void RendererImpl::SetAssetPath(const std::string& path)
{
    // An empty path would put the built-in shader directory at the root.
    if (path.empty())
    {
        assetPath = "./";
    }
    else
    {
        assetPath = path;
        const char last = path.back();
        if (last != '/' && last != '\\')
        {
            assetPath += "/";
        }
    }
    // Textures get the path with its separator already added: "data" arrives as "data/", while
    // "data/" is passed on unchanged.
    SetTextureAssetPath(assetPath);
}

bool RendererImpl::RequireOpen(const char* operation) const
{
    if (!opened)
    {
        Print("%s: OpenWindow has not succeeded.", operation);
        return false;
    }
    return true;
}

void RendererImpl::AddShaderSearchPath(const char* path)
{
    // Building a std::string from a null pointer is undefined, so null becomes an empty directory
    // name.
    const std::string directory = path ? path : "";
    MaterialImpl::AddShaderSearchPath(directory);
}

void RendererImpl::Clear()
{
    GLStateCache::BeginOperation();
    if (!RequireOpen("Clear"))
    {
        return;
    }
    GfxDevice& device = GetGfxDevice();
    // A host may have bound a framebuffer of its own since the last call:
    // the clear goes to the library's current target.
    if (GLStateCache::IsHostContext())
    {
        device.SetRenderTarget(device.GetRenderTarget(), 0);
    }
    device.ClearColorAndDepth();
}

void RendererImpl::Reserved() {}

double RendererImpl::GetTime() const
{
    return GetTimeSeconds();
}

int RendererImpl::GetHeight() const
{
    return height;
}

int RendererImpl::GetWidth() const
{
    return width;
}

void RendererImpl::SetBloom(bool enable, float factor, int iterations)
{
    // Zero is replaced as well as negative counts, so the stored count is at least 1.
    if (iterations <= 0)
    {
        Print("SetBloom: iterations < 0, setting to 1.");
        bloomIterations = 1;
    }
    else
    {
        bloomIterations = iterations;
    }
    bloomEnabled = enable;
    bloomFactor = factor;
    // Only the factor needs a pending flag, because it lives in a shader uniform; the switch and
    // the count are plain fields with getters.
    bloomFactorPending = true;
    if (opened)
    {
        GLStateCache::BeginOperation();
        ApplyPendingSettings();
    }
}

void RendererImpl::SetClearColor(float red, float green, float blue)
{
    clearColor[0] = red;
    clearColor[1] = green;
    clearColor[2] = blue;
    clearColorPending = true;
    if (opened)
    {
        GLStateCache::BeginOperation();
        ApplyPendingSettings();
    }
}

void RendererImpl::SetSSAO(bool enable, float radius, float power)
{
    ssaoEnabled = enable;
    ssaoRadius = radius;
    ssaoPower = power;
    ssaoPending = true;
    if (opened)
    {
        GLStateCache::BeginOperation();
        ApplyPendingSettings();
    }
}

void RendererImpl::ApplyPendingSettings()
{
    // CreateBuiltinRenderTargets also sets the device's clear colour, so a colour applied before
    // it would be replaced.
    if (clearColorPending)
    {
        GetGfxDevice().SetClearColor(clearColor[0], clearColor[1], clearColor[2]);
        clearColorPending = false;
    }
    // The uniforms wait until their programs are built.
    Shader& toneMap = builtins.GetShader(BuiltinShader::ToneMap);
    // Without a built program the flag stays set and a later call tries again, so the value is not
    // lost.
    if (bloomFactorPending && toneMap.GetProgram() != 0)
    {
        toneMap.Use();
        toneMap.SetFloat("bloomFactor", bloomFactor);
        bloomFactorPending = false;
    }
    Shader& ssao = builtins.GetShader(BuiltinShader::SSAO);
    if (ssaoPending && ssao.GetProgram() != 0)
    {
        // OpenGL writes uniforms to the program in use, hence Use first; this program remains
        // current afterwards.
        ssao.Use();
        ssao.SetFloat("uRadius", ssaoRadius);
        ssao.SetFloat("uPower", ssaoPower);
        ssaoPending = false;
    }
}

bool RendererImpl::HasFocus() const
{
    return focused;
}
