// The one renderer of the process: window and context, pipeline start-up,
// settings and presentation. Frame passes, 2D drawing and the built-in
// assets live in the sources of the classes they use.
#ifndef VK_RENDERERS_OPENGL_RENDERER_IMPL_HPP
#define VK_RENDERERS_OPENGL_RENDERER_IMPL_HPP

#include "Veyrakon"
#include "core/HeapTopPin.hpp"
#include "renderers/opengl/BuiltinResources.hpp"
#include "renderers/opengl/FrameRecord.hpp"
#include "renderers/opengl/Glyphor.hpp"
#include "renderers/opengl/RenderQueue.hpp"
#include "renderers/opengl/WindowState.hpp"

#include <string>
#include <unordered_map>
#include <vector>

class CameraImpl;
class Mesh;
class ModelImpl;
class SceneImpl;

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
    // The built-in programs, targets, textures and buffers.
    BuiltinResources& GetBuiltins() { return builtins; }
    // What the pass being drawn (or the last one) draws with.
    FrameRecord& GetFrame() { return frame; }
    // The texture of the built-in font "veyrakon_font".
    TextureImpl* GetBuiltinFontTexture();
    // The 2D work waiting for the next Renderer::FinishFrame: text and
    // translucent rectangles; opaque rectangles and lines.
    const RenderQueue& GetBlendedQueue() const { return blendedQueue; }
    const RenderQueue& GetOpaqueQueue() const { return opaqueQueue; }

    // Whether Renderer::OpenWindow has returned 0; operations that need
    // OpenGL refuse to run before it.
    bool IsOpen() const { return opened; }
    bool IsBloomEnabled() const { return bloomEnabled; }
    int GetBloomIterations() const { return bloomIterations; }
    bool IsSSAOEnabled() const { return ssaoEnabled; }

    // Start-up steps of OpenWindow, callable again (tests re-run them).
    // The eight built-in render targets, at the back-buffer size where they
    // follow it; also sets the clear colour (white at the end).
    void CreateBuiltinRenderTargets();
    // (Re)creates one built-in target with its format and name.
    void CreateBuiltinTarget(BuiltinTarget which, int targetWidth, int targetHeight);
    // 0, or the code of the first group that failed: 7 to 10 from the
    // programs, 11 when the font description is missing.
    int LoadBuiltinAssets();
    // Loads every built-in program from the directory; 0 or the code of the
    // last one that failed.
    int LoadBuiltinShaders(const std::string& directory);
    // The 16 SSAO sample offsets, into the SSAO program.
    void UploadSSAOKernel();

    // Post effects, each a step that reads and writes built-in targets.
    // One direction of the separable blur (the target is not cleared).
    void Blur(TextureImpl* source, TextureImpl* target, bool horizontal);
    // The bloom chain: the hdr target blurred into the bloom blur v target,
    // twice the bloom iterations of blur passes.
    void RenderBloom();
    // Ambient occlusion from the depth-normal target into the ssao target,
    // then blurred into the ssao blur target.
    void RenderSSAO(float fovDegrees);
    void BlurSSAO(TextureImpl* source, TextureImpl* target);
    // The hdr picture, bloom and occlusion composed into the back buffer.
    // effectTargetsOwned: nothing but the renderer's own passes has written
    // the bloom and occlusion targets, so their dirty flags tell what they
    // hold (the scene frame passes true). Then, with both effects off and
    // both targets in their creation colours, the tone map draws with the
    // variant that reads neither target.
    void ToneMap(bool effectTargetsOwned = false);
    // The frame's skybox cube map around the frame's camera.
    void RenderSkybox();
    // Scene passes. Each camera pass fills the frame record and draws it,
    // from the models of the scene's tree as the frame found them.
    void RenderRTCameras(SceneImpl* scene, const SceneImpl::TreeNodes& tree,
                         const std::vector<CameraImpl*>& cameras);
    void RenderSceneCameras(SceneImpl* scene, const SceneImpl::TreeNodes& tree,
                            const std::vector<CameraImpl*>& cameras);
    void RenderShadows(SceneImpl* scene, const SceneImpl::TreeNodes& tree, CameraImpl* eyeCamera);
    // Draws the meshes into the current shadow map; empties the list.
    void RenderShadowCasters(SceneImpl::VisibleList& meshes);
    // What Renderer::FinishFrame draws: the listed meshes, then both 2D
    // queues; empties the lists and the queues.
    void DrawPass();
    // The opaque list: its unlit draws, then all its additive light draws.
    void RenderOpaqueMeshes(const SceneImpl::VisibleList& meshes);
    // The view, view-projection and camera position of the pass, once to
    // every program the pass uses.
    void ApplySharedShaderParams();
    void RenderDepthAndNormals();

    // Clears the result of a switched-off effect back to its creation colour
    // (bloom black, occlusion white) once, so the tone map no longer sees it.
    void ClearDisabledEffects();
    bool OwnsWindow() const { return ownsWindow; }

private:
    // Window mode's SDL work: window, context, swap interval, entry points.
    // Writes the window size into outSize. 0, or 2 on failure.
    int CreateWindowAndContext(int width, int height, bool fullscreen, int samples, int outSize[2]);
    void CreateTimerQueries();
    void ResolveMSAA();
    // Logs "<operation>: OpenWindow has not succeeded." and returns false
    // when the window is not open yet.
    bool RequireOpen(const char* operation) const;
    // Uniform settings made before the window opened take effect here.
    // Runs inside a public operation, which has already begun.
    void ApplyPendingSettings();
    void DrawFullScreenQuad(Shader& shader);
    void SetFrameCamera(CameraImpl* camera);
    // The target, with a multisampled one's single-sampled copy brought up
    // to date, ready for a sampler.
    TextureImpl* ResolvedForSampling(TextureImpl* source);
    // The entry "veyrakon_font" of fonts, made on first use.
    Glyphor& BuiltinFont();

    // The passes are defined by topic: the scene passes in
    // RendererImplScene.cpp, the post effects in RendererImplPostEffects.cpp,
    // the 2D drawing in RendererImpl2D.cpp, the built-in resources'
    // start-up in RendererImplBuiltins.cpp.

    BuiltinResources builtins;
    // Text and translucent quads; opaque quads and lines. Both draw with
    // the unlit program.
    RenderQueue blendedQueue{ &builtins.GetShader(BuiltinShader::Unlit) };
    RenderQueue opaqueQueue{ &builtins.GetShader(BuiltinShader::Unlit) };
    FrameRecord frame;
    // The scene tree's models and cameras, found once per scene frame; the
    // room is kept between frames, the pointers are not.
    SceneImpl::TreeNodes sceneTree;
    // Its cameras split by where they draw: render textures, then the
    // screen. Kept like the tree's lists.
    std::vector<CameraImpl*> textureCameras;
    std::vector<CameraImpl*> screenCameras;
    // Kept above the memory the GL driver takes for each frame's draws.
    HeapTopPin heapPin;
    std::string assetPath;
    std::unordered_map<std::string, Glyphor> fonts;
    // BuiltinFont's entry, once looked up.
    Glyphor* builtinFont = nullptr;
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
    // The host's clear colour until it reaches the context; once open, the
    // context holds the colour in force.
    bool clearColorPending = false;
    float clearColor[3] = { 0, 0, 0 };
    float bloomFactor = 0;
    bool bloomFactorPending = false;
    float ssaoRadius = 0;
    float ssaoPower = 0;
    bool ssaoPending = false;
    // Whether the bloom or occlusion result holds more than its creation
    // colour (set when the effect runs, cleared by ClearDisabledEffects).
    bool bloomResultDirty = false;
    bool ssaoResultDirty = false;
    // The programs of the pass being drawn, most recently added first.
    std::vector<Shader*> shadersUsedInFrame;
};

// Stable sort of a pass's meshes by the squared distance from their model to
// the eye (a mesh without model counts as at the eye), near to far or far
// to near; each distance is worked out once, from the position the list
// holds, and kept in the entry. Keys, scratch and the rebuilt list live in
// storage the frame record keeps, so a frame allocates nothing for its
// sorts. A distance that is not a number sorts after every other.
void SortByDistance(SceneImpl::VisibleList& meshes, const Vec3& eye, bool nearFirst, FrameRecord& frame);

// One instanced draw per maxInstances models whose combined vertex buffers
// hold the same triangles (one read of one file, the same meshes opaque),
// with the depth or moments program (current).
void RenderModelsInstanced(const std::vector<ModelImpl*>& models, Shader* shader);

// The process-wide renderer, built on first use.
RendererImpl* GetRendererImpl();
int GetBackbufferWidth();
int GetBackbufferHeight();
bool WindowHasFocus();
void SetWindowFocus(bool focus);

// The clock that the statistics overlay measures frame times with:
// GetTimeSeconds unless another is set (null restores it).
void SetStatisticsOverlayClock(double (*clock)());

// The geometry of the post effects: the full-screen quad (two triangles over
// clip space, uv 0 to 1) and the skybox cube (half-size 50, faces turned
// inwards).
void GenerateQuadBuffer(VertexBuffer& buffer);
void GenerateSkybox(VertexBuffer& buffer);
// count sample offsets in the hemisphere of positive z, their lengths
// growing from 0.1 quadratically towards 1.
std::vector<Vec3> GenerateSSAOKernel(int count);

// Copies count model matrices into the instance buffer of the built-in
// depth or moments program (the only two it serves).
void UploadModelMatrices(const Matrix44* matrices, int count, Shader* shader);

// When SDL holds an error text: shows it in an error box, quits SDL and ends
// the process with exit code 1. Called right after the context is created.
void CheckSDLError();

#endif
