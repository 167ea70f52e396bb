// Renderer front end: the singleton, its settings and accessors, and the
// exported entry points. The window, context and presentation back end is in
// RendererImplWindow.cpp.
#include "renderers/opengl/RendererImpl.hpp"

#include "core/Log.hpp"
#include "renderers/opengl/GLStateCache.hpp"
#include "renderers/opengl/GfxDevice.hpp"
#include "scene/MaterialImpl.hpp"

RendererImpl::RendererImpl() = default;

RendererImpl::~RendererImpl() = default;

RendererImpl* GetRendererImpl()
{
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
        return;
    }
    assetPath = path;
    const char last = path.back();
    if (last != '/' && last != '\\')
    {
        assetPath += "/";
    }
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
    GetGfxDevice().ClearColorAndDepth();
}

void RendererImpl::Reserved() {}

void RendererImpl::Draw(Scene* scene)
{
    GLStateCache::BeginOperation();
    if (!RequireOpen("Draw"))
    {
        return;
    }
    // Scene passes are drawn by the scene-frame code.
    (void)scene;
}

void RendererImpl::Draw(const char* text, const char* fontName, float scale, int x, int y, const Vec4& color)
{
    // Queued by the 2D drawing code.
    (void)text;
    (void)fontName;
    (void)scale;
    (void)x;
    (void)y;
    (void)color;
}

void RendererImpl::Draw(Texture* texture, int x, int y, int width, int height, const Vec4& tint)
{
    // Queued by the 2D drawing code.
    (void)texture;
    (void)x;
    (void)y;
    (void)width;
    (void)height;
    (void)tint;
}

void RendererImpl::Draw(Texture* texture, int x, int y, const Vec4& tint)
{
    if (!texture)
    {
        return;
    }
    Draw(texture, x, y, texture->GetWidth(), texture->GetHeight(), tint);
}

void RendererImpl::DrawLines(const Vec3* points, int count, const Vec4& color)
{
    // Queued by the 2D drawing code.
    (void)points;
    (void)count;
    (void)color;
}

void RendererImpl::DrawStatistics()
{
    // Queued by the 2D drawing code.
}

void RendererImpl::FinishFrame()
{
    GLStateCache::BeginOperation();
    if (!RequireOpen("FinishFrame"))
    {
        return;
    }
    // The mesh lists and render queues are drawn by the frame code.
}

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

int RendererImpl::LoadFont(const char* name, const char* texturePath, const char* metaPath)
{
    GLStateCache::BeginOperation();
    // Loaded by the bitmap-font code.
    (void)name;
    (void)texturePath;
    (void)metaPath;
    return VK_FILE_NOT_FOUND;
}

void RendererImpl::SetBloom(bool enable, float factor, int iterations)
{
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
    bloomFactorPending = true;
    if (opened)
    {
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
        ApplyPendingSettings();
    }
}

void RendererImpl::ApplyPendingSettings()
{
    GLStateCache::BeginOperation();
    if (clearColorPending)
    {
        GetGfxDevice().SetClearColor(clearColor[0], clearColor[1], clearColor[2]);
        clearColorPending = false;
    }
    // The uniforms wait until their programs are built.
    Shader& toneMap = builtinShaders[4];
    if (bloomFactorPending && toneMap.GetProgram() != 0)
    {
        toneMap.Use();
        toneMap.SetFloat("bloomFactor", bloomFactor);
        bloomFactorPending = false;
    }
    Shader& ssao = builtinShaders[7];
    if (ssaoPending && ssao.GetProgram() != 0)
    {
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
