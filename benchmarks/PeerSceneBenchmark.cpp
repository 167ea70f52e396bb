// The cube scene of ../shared/peers/ (N cubes of edge 0.5 on a unit grid,
// one camera at (-10, side / 2, -10) looking at the grid's centre, fovy 72,
// near 1, far 3000, 640 by 400, one point light at (0, 50, 0) of radius
// 100, every cube with one material whose program lights per vertex) in a
// window of the benchmark's own, beside two plain OpenGL frames in the same
// window and the same run:
//
//   PeerScene/library               Renderer::Clear, Draw(scene), FinishFrame
//                                   and the buffer swap (host-context mode:
//                                   the benchmark swaps).
//   PeerScene/plain_gl_same_design  the frame as this renderer's design has
//                                   it: the back buffer cleared, the hdr
//                                   target cleared, each visible cube drawn
//                                   near to far without light, then once more
//                                   for the light under one additive blend,
//                                   the tone map into the sRGB back buffer,
//                                   the swap. Same programs, same uniforms,
//                                   same picture (checked at set-up).
//   PeerScene/plain_gl_one_pass     each visible cube drawn once, lit in that
//                                   draw, straight into the back buffer, the
//                                   swap: the frame of a renderer that lights
//                                   in the draw and has no hdr target, as
//                                   both engines beside which run.sh times
//                                   this one do.
//
// The library over the first floor is what its own code costs; the first
// floor over the second is what the design of the frame costs on this GL,
// whatever the library's code does. The window is SDL's: an X window with a
// DISPLAY, else the offscreen driver. Run with --benchmark_repetitions=5
// --benchmark_enable_random_interleaving=true and compare the "min" rows.
#include "FloorSupport.hpp"
#include "ModelFileWriter.hpp"
#include "Veyrakon"
#include "renderers/opengl/BuiltinResources.hpp"
#include "renderers/opengl/RendererImpl.hpp"
#include "renderers/opengl/Shader.hpp"
#include "renderers/opengl/TextureImpl.hpp"
#include "renderers/opengl/VertexBuffer.hpp"
#include "scene/CameraImpl.hpp"
#include "scene/Mesh.hpp"
#include "scene/SceneImpl.hpp"
#include "support/AssetDir.hpp"
#include "support/CaptureStdout.hpp"
#include "support/PeerCubeShader.hpp"

#include <SDL2/SDL.h>
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace
{
constexpr int kWidth = 640;
constexpr int kHeight = 400;

const Vec3 kLightPosition(0, 50, 0);
const Vec3 kLightColor(1, 1, 1);
constexpr float kLightRadius = 100.0f;

// One visible cube as the plain frames draw it.
struct Draw
{
    Matrix44 world;
    GLuint vertexArray;
    GLsizei indexCount;
    bool lit;
};

// The plain frames' programs and uniform locations, and what they read of
// the library's built-ins (the hdr target and the full-screen quad).
struct Plain
{
    GLuint lit = 0;
    GLint viewProjection = -1;
    GLint model = -1;
    GLint lightType = -1;
    GLuint toneMap = 0;
    GLuint hdr = 0;
    GLuint hdrTexture = 0;
    GLuint quadArray = 0;
    GLsizei quadCount = 0;
};

// One scene size: the library's scene and what the plain frames draw of it.
struct CubeScene
{
    SceneImpl* scene = nullptr;
    Camera* camera = nullptr;
    std::vector<Model*> models;
    std::vector<Draw> draws;
    Matrix44 viewProjection;
    int lightDraws = 0;
    int pictureDifference = -1;
    long litPixels = 0;
    bool ok = false;
};

// The window, the renderer opened on its context, the cube's model file,
// the lit material and the plain programs; made once.
struct Stage
{
    SDL_Window* window = nullptr;
    SDL_GLContext context = nullptr;
    std::unique_ptr<TempDir> dir;
    RendererImpl* renderer = nullptr;
    Material* material = nullptr;
    std::string cubePath;
    Plain plain;
    std::map<int, CubeScene> sizes;
    bool ok = false;
};

Stage& GetStage()
{
    static Stage s;
    static bool made = false;
    if (made)
    {
        return s;
    }
    made = true;
    if (!std::getenv("DISPLAY") && !std::getenv("SDL_VIDEODRIVER"))
    {
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
    }
    if (SDL_Init(SDL_INIT_VIDEO) != 0)
    {
        std::fprintf(stderr, "peer_scene_benchmark: SDL_Init: %s\n", SDL_GetError());
        return s;
    }
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 2);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_FRAMEBUFFER_SRGB_CAPABLE, 1);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    s.window = SDL_CreateWindow("peer scene", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, kWidth, kHeight,
                                SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN);
    s.context = s.window ? SDL_GL_CreateContext(s.window) : nullptr;
    if (!s.context)
    {
        std::fprintf(stderr, "peer_scene_benchmark: no window or context: %s\n", SDL_GetError());
        return s;
    }
    SDL_GL_MakeCurrent(s.window, s.context);
    SDL_GL_SetSwapInterval(0);

    CaptureOutput libraryLog(1);
    s.dir = std::make_unique<TempDir>();
    s.cubePath = s.dir->File("cube.vkm");
    ModelFileWriter::ModelDesc cube = ModelFileWriter::UnitCube();
    cube.aabbMin = cube.aabbMin * 0.5f;
    cube.aabbMax = cube.aabbMax * 0.5f;
    for (ModelFileWriter::MeshDesc& mesh : cube.meshes)
    {
        mesh.aabbMin = mesh.aabbMin * 0.5f;
        mesh.aabbMax = mesh.aabbMax * 0.5f;
        for (Vertex& v : mesh.vertices)
        {
            v.position = v.position * 0.5f;
        }
    }
    const std::string vertexPath = s.dir->File("peer_lit.vsh");
    const std::string fragmentPath = s.dir->File("peer_lit.fsh");
    const bool written = ModelFileWriter::WriteFile(s.cubePath, ModelFileWriter::Write(cube)) &&
                         ModelFileWriter::WriteFile(vertexPath, peerCubeLitVertex) &&
                         ModelFileWriter::WriteFile(fragmentPath, peerCubeLitFragment);
    s.renderer = dynamic_cast<RendererImpl*>(CreateRenderer(TestAssetDir()));
    const int opened = s.renderer ? s.renderer->OpenWindow(kWidth, kHeight, false, 1, false) : -1;
    if (written && opened == 0)
    {
        s.renderer->SetClearColor(0, 0, 0);
        s.material = CreateMaterial();
        s.material->SetName("peer lit");
        if (s.material->SetShader(vertexPath, fragmentPath, "", "") != 0)
        {
            s.material = nullptr;
        }
    }

    Plain& p = s.plain;
    p.lit = FloorSupport::Link(peerCubeLitVertex, peerCubeLitFragment);
    const std::string toneVertex = FloorSupport::ReadShaderFile("unlit.vsh");
    const std::string toneFragment = FloorSupport::ReadShaderFile("tonemap.fsh");
    p.toneMap = toneVertex.empty() || toneFragment.empty()
                    ? 0
                    : FloorSupport::Link(toneVertex.c_str(),
                                         Shader::InsertDefines(toneFragment, "NO_EFFECTS").c_str());
    if (p.lit && p.toneMap && s.renderer && opened == 0)
    {
        glUseProgram(p.lit);
        p.viewProjection = glGetUniformLocation(p.lit, "_ViewProjectionMatrix");
        p.model = glGetUniformLocation(p.lit, "modelMatrix");
        p.lightType = glGetUniformLocation(p.lit, "_LightType");
        glUniform3f(glGetUniformLocation(p.lit, "_LightColor"), kLightColor.x, kLightColor.y, kLightColor.z);
        glUniform3f(glGetUniformLocation(p.lit, "_LightPosition"), kLightPosition.x, kLightPosition.y,
                    kLightPosition.z);
        glUniform1f(glGetUniformLocation(p.lit, "_LightRadius"), kLightRadius);
        BuiltinResources& builtins = s.renderer->GetBuiltins();
        TextureImpl& hdr = builtins.GetTarget(BuiltinTarget::Hdr);
        glUseProgram(p.toneMap);
        const Vec4 whole = hdr.GetScaleOffset();
        glUniform4f(glGetUniformLocation(p.toneMap, "textureMap_ST"), whole.x, whole.y, whole.z, whole.w);
        glUniformMatrix4fv(glGetUniformLocation(p.toneMap, "_ViewProjectionMatrix"), 1, GL_FALSE, identityMatrix.m);
        glUniformMatrix4fv(glGetUniformLocation(p.toneMap, "modelMatrix"), 1, GL_FALSE, identityMatrix.m);
        glUniform1i(glGetUniformLocation(p.toneMap, "textureMap"), 0);
        glUseProgram(0);
        p.hdr = hdr.GetFBO();
        p.hdrTexture = hdr.GetID();
        p.quadArray = builtins.GetQuad().GetVertexArray();
        p.quadCount = static_cast<GLsizei>(builtins.GetQuad().GetElementCount());
    }
    libraryLog.Take();
    s.ok = s.material && p.lit && p.toneMap && p.hdr && p.quadArray && glGetError() == GL_NO_ERROR;
    if (!s.ok)
    {
        std::fprintf(stderr, "peer_scene_benchmark: set-up failed (open %d)\n", opened);
    }
    return s;
}

// The library's frame up to its swap.
void LibraryPicture(Stage& s, const CubeScene& w)
{
    s.renderer->Clear();
    s.renderer->Draw(w.scene);
    s.renderer->FinishFrame();
}

void LibraryFrame(Stage& s, CubeScene& w)
{
    LibraryPicture(s, w);
    SDL_GL_SwapWindow(s.window);
}

// The visible cubes after a library frame, in the library's order.
void FindDraws(Stage& s, CubeScene& w)
{
    LibraryFrame(s, w);
    CameraImpl* camera = dynamic_cast<CameraImpl*>(w.camera);
    for (const SceneImpl::VisibleMesh& entry : FloorSupport::OpaqueNearToFar(*w.scene, *camera))
    {
        const Matrix44* world = entry.mesh->GetWorldMatrix();
        const VertexBuffer& buffer = entry.mesh->GetVertexBuffer();
        const bool lit = !entry.mesh->GetLights().empty();
        w.draws.push_back({ world ? *world : identityMatrix, buffer.GetVertexArray(),
                            static_cast<GLsizei>(buffer.GetElementCount()), lit });
        w.lightDraws += lit ? 1 : 0;
    }
    Matrix44::Multiply(camera->GetView(), camera->GetProjection(), w.viewProjection);
}

void DrawCubes(const Plain& p, const std::vector<Draw>& draws, bool litOnly)
{
    GLuint bound = 0;
    for (const Draw& d : draws)
    {
        if (litOnly && !d.lit)
        {
            continue;
        }
        if (d.vertexArray != bound)
        {
            glBindVertexArray(d.vertexArray);
            bound = d.vertexArray;
        }
        glUniformMatrix4fv(p.model, 1, GL_FALSE, d.world.m);
        glDrawElements(GL_TRIANGLES, d.indexCount, GL_UNSIGNED_SHORT, nullptr);
    }
}

// The back buffer cleared, as the host's Renderer::Clear does before the
// library's frame, and the state both plain frames draw the cubes in.
void BeginPlainFrame()
{
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glViewport(0, 0, kWidth, kHeight);
    glDisable(GL_FRAMEBUFFER_SRGB);
    glClearColor(0, 0, 0, 1);
    glDepthMask(GL_TRUE);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    glFrontFace(GL_CCW);
    glDisable(GL_BLEND);
}

// The same-design frame up to its swap.
void SameDesignPicture(const Plain& p, const CubeScene& w)
{
    BeginPlainFrame();
    glBindFramebuffer(GL_FRAMEBUFFER, p.hdr);
    glEnable(GL_FRAMEBUFFER_SRGB);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glUseProgram(p.lit);
    glUniformMatrix4fv(p.viewProjection, 1, GL_FALSE, w.viewProjection.m);
    glUniform1i(p.lightType, -1);
    DrawCubes(p, w.draws, false);
    if (w.lightDraws > 0)
    {
        // As the library does: the unlit draws go to the GL before the light
        // draws are issued.
        glFlush();
        glBlendFunc(GL_ONE, GL_ONE);
        glEnable(GL_BLEND);
        glUniform1i(p.lightType, 1);
        DrawCubes(p, w.draws, true);
        glDisable(GL_BLEND);
    }
    // The tone map into the sRGB back buffer.
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDepthMask(GL_FALSE);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glUseProgram(p.toneMap);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, p.hdrTexture);
    glBindVertexArray(p.quadArray);
    glDrawElements(GL_TRIANGLES, p.quadCount, GL_UNSIGNED_SHORT, nullptr);
    glBindVertexArray(0);
    glDepthMask(GL_TRUE);
}

void SameDesignFrame(Stage& s, CubeScene& w)
{
    SameDesignPicture(s.plain, w);
    SDL_GL_SwapWindow(s.window);
}

void OnePassFrame(Stage& s, CubeScene& w)
{
    const Plain& p = s.plain;
    BeginPlainFrame();
    glUseProgram(p.lit);
    glUniformMatrix4fv(p.viewProjection, 1, GL_FALSE, w.viewProjection.m);
    glUniform1i(p.lightType, 1);
    DrawCubes(p, w.draws, false);
    glBindVertexArray(0);
    SDL_GL_SwapWindow(s.window);
}

// The back buffer as it stands, read before the swap.
std::vector<uint8_t> ReadBack()
{
    std::vector<uint8_t> pixels(static_cast<size_t>(kWidth) * kHeight * 4);
    glFinish();
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDisable(GL_FRAMEBUFFER_SRGB);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    return pixels;
}

// The library's picture and the same-design frame's, each read before its
// swap, channel by channel.
void ComparePictures(Stage& s, CubeScene& w)
{
    LibraryPicture(s, w);
    const std::vector<uint8_t> library = ReadBack();
    SDL_GL_SwapWindow(s.window);

    SameDesignPicture(s.plain, w);
    const std::vector<uint8_t> plain = ReadBack();
    SDL_GL_SwapWindow(s.window);

    int difference = 0;
    for (size_t i = 0; i < library.size(); ++i)
    {
        difference = std::max(difference, std::abs(library[i] - plain[i]));
    }
    long lit = 0;
    for (size_t i = 0; i + 3 < library.size(); i += 4)
    {
        lit += library[i] != 0 || library[i + 1] != 0 || library[i + 2] != 0 ? 1 : 0;
    }
    w.pictureDifference = difference;
    w.litPixels = lit;
}

CubeScene& GetCubeScene(int cubes)
{
    Stage& s = GetStage();
    auto found = s.sizes.find(cubes);
    if (found != s.sizes.end())
    {
        return found->second;
    }
    CubeScene& w = s.sizes[cubes];
    if (!s.ok)
    {
        return w;
    }
    CaptureOutput libraryLog(1);
    w.scene = dynamic_cast<SceneImpl*>(CreateScene());
    int side = 1;
    while (side * side * side < cubes)
    {
        ++side;
    }
    for (int x = 0, k = 0; x < side && k < cubes; ++x)
    {
        for (int y = 0; y < side && k < cubes; ++y)
        {
            for (int z = 0; z < side && k < cubes; ++z, ++k)
            {
                int error = 0;
                Model* model = CreateModel(s.cubePath, error);
                if (!model || error != 0)
                {
                    delete model;
                    continue;
                }
                model->SetPosition(Vec3(static_cast<float>(x), static_cast<float>(y), static_cast<float>(z)));
                model->SetMaterialForMeshSubstring(s.material, "");
                w.scene->AddModel(model);
                w.models.push_back(model);
            }
        }
    }
    Light* light = CreateLight(Light::Point);
    light->SetPosition(kLightPosition);
    light->SetColor(kLightColor);
    light->SetRadius(kLightRadius);
    w.scene->AddLight(light);
    w.camera = CreateCamera();
    w.camera->SetProjection(72.0f, static_cast<float>(kWidth) / kHeight, 1.0f, 3000.0f);
    const float middle = side / 2.0f;
    w.camera->LookAt(Vec3(-10, middle, -10), Vec3(middle, middle, middle), Vec3(0, 1, 0));
    w.scene->AddCamera(w.camera);
    FindDraws(s, w);
    ComparePictures(s, w);
    libraryLog.Take();
    // Two pictures with nothing lit would compare equal too.
    w.ok = w.models.size() == static_cast<size_t>(cubes) && !w.draws.empty() && w.litPixels > 0 &&
           w.pictureDifference >= 0 && w.pictureDifference <= 1 && glGetError() == GL_NO_ERROR;
    if (!w.ok)
    {
        std::fprintf(stderr, "peer_scene_benchmark: %d cubes: set-up failed (models %zu, picture difference %d)\n",
                     cubes, w.models.size(), w.pictureDifference);
    }
    return w;
}

void Counters(benchmark::State& state, const CubeScene& w)
{
    state.counters["visible"] = static_cast<double>(w.draws.size());
    state.counters["light_draws"] = static_cast<double>(w.lightDraws);
    state.counters["picture_difference"] = w.pictureDifference;
    state.counters["lit_pixels"] = static_cast<double>(w.litPixels);
}

template <void (*Frame)(Stage&, CubeScene&)>
void Run(benchmark::State& state)
{
    Stage& s = GetStage();
    CubeScene& w = GetCubeScene(static_cast<int>(state.range(0)));
    if (!w.ok)
    {
        state.SkipWithError("set-up failed");
        return;
    }
    for (auto _ : state)
    {
        Frame(s, w);
    }
    glFinish();
    Counters(state, w);
}

void CubeCounts(benchmark::internal::Benchmark* b)
{
    b->ArgName("cubes")->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
}
} // namespace

BENCHMARK(Run<LibraryFrame>)->Name("PeerScene/library")->Apply(CubeCounts);
BENCHMARK(Run<SameDesignFrame>)->Name("PeerScene/plain_gl_same_design")->Apply(CubeCounts);
BENCHMARK(Run<OnePassFrame>)->Name("PeerScene/plain_gl_one_pass")->Apply(CubeCounts);

BENCHMARK_MAIN();
