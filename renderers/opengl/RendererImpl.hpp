// The one renderer of the process: window and context, pipeline start-up,
// settings and presentation. Frame passes, 2D drawing and the built-in
// assets live in the sources of the classes they use.
#ifndef VK_RENDERERS_OPENGL_RENDERER_IMPL_HPP
#define VK_RENDERERS_OPENGL_RENDERER_IMPL_HPP

#include "Veyrakon"
#include "renderers/opengl/Glyphor.hpp"
#include "renderers/opengl/RenderQueue.hpp"
#include "renderers/opengl/Shader.hpp"
#include "renderers/opengl/VertexBuffer.hpp"

#include <list>
#include <string>
#include <unordered_map>

struct SDL_Window;
class Mesh;

// Back-end state, process-wide.
// The window made by Renderer::OpenWindow in window mode; null in host-context
// mode and before the window opens. Mouse warping uses it.
extern SDL_Window* sdlWindow;
// The SDL OpenGL context made with the window (an SDL_GLContext).
extern void* glContext;
// The framebuffer bound when Renderer::OpenWindow set up the OpenGL state: 0 in
// window mode, the host's framebuffer in host-context mode. Every bind of the
// back buffer binds this one.
extern unsigned defaultFramebuffer;

class RendererImpl : public Renderer
{
public:
    RendererImpl();
    ~RendererImpl() override;
    RendererImpl(const RendererImpl&) = delete;
    RendererImpl& operator=(const RendererImpl&) = delete;

    // Renderer interface, in slot order.
    void AddShaderSearchPath(const char* path) override;
    void Clear() override;
    void Reserved() override;
    void Draw(Scene* scene) override;
    void Draw(const char* text, const char* fontName, float scale, int x, int y, const Vec4& color) override;
    void Draw(Texture* texture, int x, int y, int width, int height, const Vec4& tint) override;
    void Draw(Texture* texture, int x, int y, const Vec4& tint) override;
    void DrawLines(const Vec3* points, int count, const Vec4& color) override;
    void DrawStatistics() override;
    void FinishFrame() override;
    double GetTime() const override;
    int GetHeight() const override;
    int LoadFont(const char* name, const char* texturePath, const char* metaPath) override;
    int OpenWindow(int width, int height, bool fullscreen, int samples, bool createWindow) override;
    void Resize(int width, int height) override;
    void SetBloom(bool enable, float factor, int iterations) override;
    void SetClearColor(float red, float green, float blue) override;
    void SetSSAO(bool enable, float radius, float power) override;
    void SetWindowTitle(const char* title) override;
    void PresentFrame() override;
    int GetWidth() const override;
    void BeginGPUTimer() override;
    double EndGPUTimer() override;
    bool HasFocus() const override;

    // Stores the path with "/" appended unless it already ends in "/" or "\".
    // An empty path becomes "./".
    void SetAssetPath(const std::string& path);
    std::string GetAssetPath() const { return assetPath; }
    int GetSampleCount() const { return sampleCount; }
    void SetFocus(bool focus) { focused = focus; }
    // The ten built-in programs, by index.
    Shader* GetBuiltinShaders() { return builtinShaders; }

    // Whether Renderer::OpenWindow has returned 0; operations that need
    // OpenGL refuse to run before it.
    bool IsOpen() const { return opened; }
    bool IsBloomEnabled() const { return bloomEnabled; }
    int GetBloomIterations() const { return bloomIterations; }
    bool IsSSAOEnabled() const { return ssaoEnabled; }
    bool OwnsWindow() const { return ownsWindow; }

private:
    // Window mode's SDL work: window, context, swap interval, entry points.
    // Writes the window size into outSize. 0, or 2 on failure.
    int CreateWindowAndContext(int width, int height, bool fullscreen, int samples, int outSize[2]);
    void CreateTimerQueries();
    int LoadBuiltinAssets();
    void ResolveMSAA();
    // Logs "<operation>: OpenWindow has not succeeded." and returns false
    // when the window is not open yet.
    bool RequireOpen(const char* operation) const;
    // Uniform settings made before the window opened take effect here.
    void ApplyPendingSettings();

    // Member order follows the renderer's data layout; the members of the
    // frame passes join where their classes are written.
    VertexBuffer skyboxBuffer;
    VertexBuffer quadBuffer;
    // 0 unlit, 1 cube map, 2 depth, 3 depth skin, 4 tone map, 5 blur,
    // 6 SSAO blur, 7 SSAO, 8 moments, 9 moments skin.
    Shader builtinShaders[10];
    // built-in render-target TextureImpl array (8) goes here.
    // Text and translucent quads; opaque quads and lines. Both draw with
    // the unlit program.
    RenderQueue blendedQueue{ &builtinShaders[0] };
    RenderQueue opaqueQueue{ &builtinShaders[0] };
    std::list<Mesh*> transparentMeshes;
    std::list<Mesh*> opaqueMeshes;
    Matrix44 projectionMatrix;
    Matrix44 viewMatrix;
    Matrix44 viewProjectionMatrix;
    Vec3 cameraPosition;
    std::string assetPath;
    std::unordered_map<std::string, Glyphor> fonts;
    // skybox TextureImpl* goes here.
    // noise and white TextureImpls go here.
    int width = 0;
    int height = 0;
    int sampleCount = 1;
    int bloomIterations = 1;
    bool bloomEnabled = false;
    bool ssaoEnabled = false;
    bool ownsWindow = true;
    bool focused = true;

    // Beyond the data layout: whether the window is open, and settings kept
    // until it is.
    bool opened = false;
    bool clearColorPending = false;
    float clearColor[3] = { 0, 0, 0 };
    float bloomFactor = 0;
    bool bloomFactorPending = false;
    float ssaoRadius = 0;
    float ssaoPower = 0;
    bool ssaoPending = false;
};

// The process-wide renderer, built on first use.
RendererImpl* GetRendererImpl();
int GetBackbufferWidth();
int GetBackbufferHeight();
bool WindowHasFocus();
void SetWindowFocus(bool focus);

// When SDL holds an error text: shows it in an error box, quits SDL and ends
// the process with exit code 1. Called right after the context is created.
void CheckSDLError();

#endif
