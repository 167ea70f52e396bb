// The scene frame with 10,000 static unit cubes (one model file, 10,000
// models on a grid in front of one screen camera, frustum culling on) in a
// 640 by 400 host context, beside plain OpenGL loops of the same draws
// measured in the same run:
//
//   Frame/*        Renderer::Draw(scene) + FinishFrame + glFinish, against one
//                  program, one matrix uniform and one glDrawElements per
//                  visible cube, then, under one additive blend, once more
//                  for each cube that a light reaches, as the library draws
//                  them.
//   ShadowPass/*   the instanced shadow casters into a directional light's
//                  shadow map (visibility, shared uniforms, one instanced
//                  draw per 1024 models), against one glDrawElementsInstanced
//                  per 1024 matrices from a uniform buffer; the whole shadow
//                  step with its fit and two blur passes is reported too.
//   Visibility/*   the processor side alone: visibility and lights per mesh.
//
// Real time is the frame time; CPU time is the main thread's (the software
// rasteriser's own threads are not in it), so the difference of a library
// row and its plain row over the visible meshes is what the library adds per
// mesh. The counters give the visible meshes and the draw calls of a frame.
//
// The renderer is a process-wide singleton that opens once: it opens once for
// the whole program. Run with --benchmark_repetitions=5
// --benchmark_enable_random_interleaving=true and compare the "min" rows.
#include "ModelFileWriter.hpp"
#include "Veyrakon"
#include "renderers/opengl/BuiltinResources.hpp"
#include "renderers/opengl/GLStateCache.hpp"
#include "renderers/opengl/GfxDevice.hpp"
#include "renderers/opengl/RendererImpl.hpp"
#include "renderers/opengl/Statistics.hpp"
#include "renderers/opengl/TextureImpl.hpp"
#include "scene/CameraImpl.hpp"
#include "scene/LightImpl.hpp"
#include "scene/Mesh.hpp"
#include "scene/ModelImpl.hpp"
#include "scene/SceneImpl.hpp"
#include "support/AssetDir.hpp"
#include "support/CaptureStdout.hpp"
#include "support/GLTestContext.hpp"

#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <list>
#include <memory>
#include <string>
#include <vector>

namespace
{
constexpr int kWidth = 640;
constexpr int kHeight = 400;
constexpr int kColumns = 125;
constexpr int kRows = 80;
constexpr float kSpacing = 1.5f;
constexpr int kShadowMapSize = 512;
constexpr int kBatch = 1024;

enum class Case
{
    NoLight = 0,
    PointLight = 1,
    Shadow = 2
};

const char* const plainVertex = R"(#version 150
#extension GL_ARB_explicit_attrib_location : require
layout(location = 0) in vec3 position;
uniform mat4 viewProjection;
uniform mat4 modelMatrix;
void main()
{
    gl_Position = viewProjection * modelMatrix * vec4(position, 1.0);
}
)";

const char* const plainFragment = R"(#version 150
out vec4 fragColor;
void main()
{
    fragColor = vec4(1.0, 0.8, 0.6, 1.0);
}
)";

const char* const instancedVertex = R"(#version 150
#extension GL_ARB_explicit_attrib_location : require
layout(location = 0) in vec3 position;
uniform mat4 viewProjection;
layout(std140) uniform Matrices
{
    mat4 models[1024];
};
void main()
{
    gl_Position = viewProjection * models[gl_InstanceID] * vec4(position, 1.0);
}
)";

// The same moments as the library's shadow program writes.
const char* const momentsFragment = R"(#version 150
out vec4 fragColor;
void main()
{
    float d = gl_FragCoord.z;
    float dx = dFdx(d);
    float dy = dFdy(d);
    fragColor = vec4(d, d * d + 0.25 * (dx * dx + dy * dy), 0.0, 1.0);
}
)";

GLuint Compile(GLenum type, const char* source)
{
    const GLuint shader = glCreateShader(type);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok)
    {
        char log[1024] = {};
        glGetShaderInfoLog(shader, sizeof(log), nullptr, log);
        std::fprintf(stderr, "scene_benchmark: shader: %s\n", log);
    }
    return shader;
}

GLuint Link(const char* vertex, const char* fragment)
{
    const GLuint program = glCreateProgram();
    const GLuint vs = Compile(GL_VERTEX_SHADER, vertex);
    const GLuint fs = Compile(GL_FRAGMENT_SHADER, fragment);
    glAttachShader(program, vs);
    glAttachShader(program, fs);
    glLinkProgram(program);
    glDeleteShader(vs);
    glDeleteShader(fs);
    GLint ok = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    return ok ? program : 0;
}

// What a plain loop draws: the model matrix of each visible cube, near to
// far, and whether a light reaches it.
struct PlainDraw
{
    Matrix44 world;
    bool lit;
};

struct World
{
    std::unique_ptr<GLTestContext> context;
    std::unique_ptr<TempDir> dir;
    RendererImpl* renderer = nullptr;
    SceneImpl* scene = nullptr;
    Camera* camera = nullptr;
    Light* point = nullptr;
    Light* sun = nullptr;
    std::vector<Model*> models;
    Case current = Case::NoLight;

    // The plain side: its own vertex data, programs and instance buffer.
    GLuint vao = 0;
    GLuint vbo = 0;
    GLuint ibo = 0;
    GLsizei indexCount = 0;
    GLuint program = 0;
    GLint viewProjection = -1;
    GLint modelMatrix = -1;
    GLuint instanced = 0;
    GLint instancedViewProjection = -1;
    GLuint ubo = 0;
    bool ok = false;
};

World& GetWorld();

// Puts the lights of one case into the scene (and takes the others out).
void UseCase(World& w, Case which)
{
    if (w.current == which)
    {
        return;
    }
    w.scene->Remove(w.point);
    w.scene->Remove(w.sun);
    if (which == Case::PointLight)
    {
        w.scene->AddLight(w.point);
    }
    else if (which == Case::Shadow)
    {
        w.scene->AddLight(w.sun);
    }
    w.current = which;
}

void LibraryFrame(World& w)
{
    w.renderer->Draw(w.scene);
    w.renderer->FinishFrame();
}

// The visible meshes of the screen camera after a frame of the case, near to
// far, as the plain loop draws them.
std::vector<PlainDraw> VisibleDraws(World& w)
{
    LibraryFrame(w);
    std::list<Mesh*> opaque;
    std::list<Mesh*> transparent;
    w.scene->SetActiveCamera(dynamic_cast<CameraImpl*>(w.camera));
    w.scene->CollectVisibleMeshes(opaque, transparent);
    const Vec3 eye = w.camera->GetPosition();
    std::vector<PlainDraw> draws;
    for (Mesh* mesh : opaque)
    {
        draws.push_back({ *mesh->GetWorldMatrix(), !mesh->GetLights().empty() });
    }
    std::stable_sort(draws.begin(), draws.end(), [&eye](const PlainDraw& a, const PlainDraw& b) {
        const Vec3 pa(a.world.m[12], a.world.m[13], a.world.m[14]);
        const Vec3 pb(b.world.m[12], b.world.m[13], b.world.m[14]);
        return DistanceSquared(pa, eye) < DistanceSquared(pb, eye);
    });
    return draws;
}

// The models that the shadow camera of the sun sees after a frame.
std::vector<Matrix44> ShadowCasters(World& w)
{
    LibraryFrame(w);
    LightImpl* sun = dynamic_cast<LightImpl*>(w.sun);
    std::list<Mesh*> opaque;
    std::list<Mesh*> transparent;
    w.scene->SetActiveCamera(&sun->GetShadowCamera());
    w.scene->CollectVisibleMeshes(opaque, transparent);
    std::vector<Matrix44> matrices;
    for (Mesh* mesh : opaque)
    {
        matrices.push_back(*mesh->GetWorldMatrix());
    }
    return matrices;
}

// Draw calls of one library frame.
int DrawCallsOfFrame(World& w)
{
    Statistics::EndFrame();
    LibraryFrame(w);
    Statistics::EndFrame();
    return Statistics::GetDrawCalls();
}

World& GetWorld()
{
    static World w;
    static bool made = false;
    if (made)
    {
        return w;
    }
    made = true;
    w.context = std::make_unique<GLTestContext>(kWidth, kHeight);
    if (!w.context->Ok())
    {
        return w;
    }
    // The library's log stays out of the report.
    std::fflush(stdout);
    const int savedStdout = dup(1);
    std::freopen("/dev/null", "w", stdout);
    w.dir = std::make_unique<TempDir>();
    const std::string path = w.dir->File("cube.vkm");
    const bool written = ModelFileWriter::WriteFile(path, ModelFileWriter::Write(ModelFileWriter::UnitCube()));
    w.renderer = dynamic_cast<RendererImpl*>(CreateRenderer(TestAssetDir()));
    const int opened = w.renderer ? w.renderer->OpenWindow(kWidth, kHeight, false, 1, false) : -1;
    if (written && opened == 0)
    {
        w.scene = dynamic_cast<SceneImpl*>(CreateScene());
        w.camera = CreateCamera();
        w.camera->SetProjection(45.0f, static_cast<float>(kWidth) / kHeight, 1.0f, 400.0f);
        // The grid is a little larger than the view: the outer cubes are culled.
        w.camera->LookAt(Vec3(0, 0, 130), Vec3(0, 0, 0), Vec3(0, 1, 0));
        w.scene->AddCamera(w.camera);
        for (int row = 0; row < kRows; ++row)
        {
            for (int column = 0; column < kColumns; ++column)
            {
                int error = 0;
                Model* model = CreateModel(path, error);
                if (!model || error != 0)
                {
                    delete model;
                    continue;
                }
                model->SetPosition(Vec3((column - (kColumns - 1) * 0.5f) * kSpacing,
                                        (row - (kRows - 1) * 0.5f) * kSpacing, 0.0f));
                w.scene->AddModel(model);
                w.models.push_back(model);
            }
        }
        w.point = CreateLight(Light::Point);
        w.point->SetPosition(Vec3(0, 0, 20));
        w.point->SetRadius(60.0f);
        w.point->SetColor(Vec3(1, 1, 1));
        w.sun = CreateLight(Light::Directional);
        w.sun->SetDirection(Vec3(0.3f, -0.4f, -1.0f).Normalized());
        w.sun->SetColor(Vec3(1, 1, 1));
        w.sun->SetCastShadow(true, kShadowMapSize);
        // Both lights start in the scene so that UseCase can take them out.
        w.scene->AddLight(w.point);
        w.scene->AddLight(w.sun);
        w.current = Case::Shadow;
        UseCase(w, Case::NoLight);
    }

    // The plain side's cube: the same 64-byte vertices and 16-bit faces.
    const ModelFileWriter::ModelDesc cube = ModelFileWriter::UnitCube();
    const ModelFileWriter::MeshDesc& mesh = cube.meshes.front();
    glGenVertexArrays(1, &w.vao);
    glBindVertexArray(w.vao);
    glGenBuffers(1, &w.vbo);
    glBindBuffer(GL_ARRAY_BUFFER, w.vbo);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(mesh.vertices.size() * sizeof(Vertex)),
                 mesh.vertices.data(), GL_STATIC_DRAW);
    glGenBuffers(1, &w.ibo);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, w.ibo);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(mesh.faces.size() * sizeof(Face)),
                 mesh.faces.data(), GL_STATIC_DRAW);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(Vertex), nullptr);
    glBindVertexArray(0);
    w.indexCount = static_cast<GLsizei>(mesh.faces.size() * 3);
    w.program = Link(plainVertex, plainFragment);
    w.viewProjection = glGetUniformLocation(w.program, "viewProjection");
    w.modelMatrix = glGetUniformLocation(w.program, "modelMatrix");
    w.instanced = Link(instancedVertex, momentsFragment);
    w.instancedViewProjection = glGetUniformLocation(w.instanced, "viewProjection");
    const GLuint block = glGetUniformBlockIndex(w.instanced, "Matrices");
    if (block != GL_INVALID_INDEX)
    {
        glUniformBlockBinding(w.instanced, block, 2);
    }
    glGenBuffers(1, &w.ubo);
    glBindBuffer(GL_UNIFORM_BUFFER, w.ubo);
    glBufferData(GL_UNIFORM_BUFFER, kBatch * sizeof(Matrix44), nullptr, GL_DYNAMIC_DRAW);
    glBindBuffer(GL_UNIFORM_BUFFER, 0);

    std::fflush(stdout);
    dup2(savedStdout, 1);
    close(savedStdout);
    std::freopen("/dev/stdout", "w", stdout);
    w.ok = w.scene && w.models.size() == static_cast<size_t>(kColumns * kRows) && w.program != 0 &&
           w.instanced != 0 && block != GL_INVALID_INDEX && glGetError() == GL_NO_ERROR;
    if (!w.ok)
    {
        std::fprintf(stderr, "scene_benchmark: set-up failed (open %d, models %zu)\n", opened, w.models.size());
    }
    return w;
}

// Seconds per visible mesh of one iteration (real time where the benchmark
// uses it).
void PerVisible(benchmark::State& state, size_t visible)
{
    state.counters["per_visible"] = benchmark::Counter(
        static_cast<double>(visible), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void FrameCounters(benchmark::State& state, World& w, const std::vector<PlainDraw>& draws)
{
    int lit = 0;
    for (const PlainDraw& d : draws)
    {
        lit += d.lit ? 1 : 0;
    }
    state.counters["visible"] = static_cast<double>(draws.size());
    state.counters["lit"] = lit;
    state.counters["draws"] = DrawCallsOfFrame(w);
}

// The shared scene with one case's lights in it. When it could not be made
// the run is marked skipped and the world is not ok.
World& Prepare(benchmark::State& state, Case which)
{
    World& w = GetWorld();
    if (!w.ok)
    {
        state.SkipWithError("no scene");
        return w;
    }
    UseCase(w, which);
    return w;
}

void BM_LibraryFrame(benchmark::State& state)
{
    World& w = Prepare(state, static_cast<Case>(state.range(0)));
    if (!w.ok)
    {
        return;
    }
    const std::vector<PlainDraw> draws = VisibleDraws(w);
    const bool finish = state.range(1) != 0;
    for (auto _ : state)
    {
        LibraryFrame(w);
        if (finish)
        {
            glFinish();
        }
    }
    glFinish();
    FrameCounters(state, w, draws);
    PerVisible(state, draws.size());
}

// Plain OpenGL: the sun's shadow map by instanced draws (shadow case), then
// the visible cubes near to far into the library's hdr target.
void PlainShadowCasters(World& w, const std::vector<Matrix44>& casters, const Matrix44& lightViewProjection)
{
    LightImpl* sun = dynamic_cast<LightImpl*>(w.sun);
    glBindFramebuffer(GL_FRAMEBUFFER, sun->GetShadowMap().GetFBO());
    glViewport(0, 0, kShadowMapSize, kShadowMapSize);
    glClearColor(1, 1, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glDepthMask(GL_TRUE);
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    glDisable(GL_BLEND);
    glUseProgram(w.instanced);
    glUniformMatrix4fv(w.instancedViewProjection, 1, GL_FALSE, lightViewProjection.m);
    glBindVertexArray(w.vao);
    glBindBuffer(GL_UNIFORM_BUFFER, w.ubo);
    glBindBufferBase(GL_UNIFORM_BUFFER, 2, w.ubo);
    const int count = static_cast<int>(casters.size());
    for (int first = 0; first < count; first += kBatch)
    {
        const int batch = std::min(kBatch, count - first);
        glBufferSubData(GL_UNIFORM_BUFFER, 0, static_cast<GLsizeiptr>(batch) * sizeof(Matrix44),
                        casters.data() + first);
        glDrawElementsInstanced(GL_TRIANGLES, w.indexCount, GL_UNSIGNED_SHORT, nullptr, batch);
    }
}

void PlainFrame(World& w, const std::vector<PlainDraw>& draws, const Matrix44& viewProjection)
{
    TextureImpl& hdr = w.renderer->GetBuiltins().GetTarget(BuiltinTarget::Hdr);
    glBindFramebuffer(GL_FRAMEBUFFER, hdr.GetFBO());
    glViewport(0, 0, kWidth, kHeight);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glDepthMask(GL_TRUE);
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    glDisable(GL_BLEND);
    glBlendFunc(GL_ONE, GL_ONE);
    glUseProgram(w.program);
    glUniformMatrix4fv(w.viewProjection, 1, GL_FALSE, viewProjection.m);
    glBindVertexArray(w.vao);
    for (const PlainDraw& d : draws)
    {
        glUniformMatrix4fv(w.modelMatrix, 1, GL_FALSE, d.world.m);
        glDrawElements(GL_TRIANGLES, w.indexCount, GL_UNSIGNED_SHORT, nullptr);
    }
    glEnable(GL_BLEND);
    for (const PlainDraw& d : draws)
    {
        if (d.lit)
        {
            glUniformMatrix4fv(w.modelMatrix, 1, GL_FALSE, d.world.m);
            glDrawElements(GL_TRIANGLES, w.indexCount, GL_UNSIGNED_SHORT, nullptr);
        }
    }
    glDisable(GL_BLEND);
    glBindVertexArray(0);
    glBindFramebuffer(GL_FRAMEBUFFER, w.context->Framebuffer());
}

Matrix44 ViewProjection(CameraImpl& camera)
{
    Matrix44 viewProjection;
    Matrix44::Multiply(camera.GetView(), camera.GetProjection(), viewProjection);
    return viewProjection;
}

void BM_PlainFrame(benchmark::State& state)
{
    const Case which = static_cast<Case>(state.range(0));
    World& w = Prepare(state, which);
    if (!w.ok)
    {
        return;
    }
    const std::vector<PlainDraw> draws = VisibleDraws(w);
    const std::vector<Matrix44> casters = which == Case::Shadow ? ShadowCasters(w) : std::vector<Matrix44>();
    const Matrix44 viewProjection = ViewProjection(*dynamic_cast<CameraImpl*>(w.camera));
    const Matrix44 lightViewProjection = ViewProjection(dynamic_cast<LightImpl*>(w.sun)->GetShadowCamera());
    const bool finish = state.range(1) != 0;
    for (auto _ : state)
    {
        if (which == Case::Shadow)
        {
            PlainShadowCasters(w, casters, lightViewProjection);
        }
        PlainFrame(w, draws, viewProjection);
        if (finish)
        {
            glFinish();
        }
    }
    glFinish();
    state.counters["visible"] = static_cast<double>(draws.size());
    state.counters["casters"] = static_cast<double>(casters.size());
    PerVisible(state, draws.size());
}

// The library's instanced shadow casters alone (range 0), or its whole shadow
// step with the fit, the clear and both blur passes (range 1).
void BM_LibraryShadowPass(benchmark::State& state)
{
    World& w = Prepare(state, Case::Shadow);
    if (!w.ok)
    {
        return;
    }
    const std::vector<Matrix44> casters = ShadowCasters(w);
    CameraImpl* eye = dynamic_cast<CameraImpl*>(w.camera);
    LightImpl* sun = dynamic_cast<LightImpl*>(w.sun);
    CameraImpl& shadowCamera = sun->GetShadowCamera();
    TextureImpl& shadowMap = sun->GetShadowMap();
    FrameRecord& frame = w.renderer->GetFrame();
    GfxDevice& device = GetGfxDevice();
    const bool whole = state.range(0) != 0;
    for (auto _ : state)
    {
        GLStateCache::BeginOperation();
        if (whole)
        {
            w.renderer->RenderShadows(w.scene, eye);
        }
        else
        {
            // RenderShadows' caster part: the map cleared, the meshes the
            // light's camera sees, its shared uniforms, the instanced draws.
            device.SetRasterizerState(GfxDevice::CullBackCCW);
            device.SetRenderTarget(&shadowMap, 0);
            device.SetClearColor(1, 1, 1);
            device.ClearColorAndDepth();
            w.scene->SetActiveCamera(&shadowCamera);
            w.scene->CollectVisibleMeshes(frame.opaqueMeshes, frame.transparentMeshes);
            frame.view = shadowCamera.GetView();
            frame.projection = shadowCamera.GetProjection();
            frame.cameraPosition = shadowCamera.GetPosition();
            w.renderer->ApplySharedShaderParams();
            w.renderer->RenderShadowCasters(frame.opaqueMeshes);
            frame.transparentMeshes.clear();
        }
        glFinish();
    }
    glBindFramebuffer(GL_FRAMEBUFFER, w.context->Framebuffer());
    state.counters["casters"] = static_cast<double>(casters.size());
}

void BM_PlainShadowPass(benchmark::State& state)
{
    World& w = Prepare(state, Case::Shadow);
    if (!w.ok)
    {
        return;
    }
    const std::vector<Matrix44> casters = ShadowCasters(w);
    const Matrix44 lightViewProjection = ViewProjection(dynamic_cast<LightImpl*>(w.sun)->GetShadowCamera());
    for (auto _ : state)
    {
        PlainShadowCasters(w, casters, lightViewProjection);
        glFinish();
    }
    glBindFramebuffer(GL_FRAMEBUFFER, w.context->Framebuffer());
    state.counters["casters"] = static_cast<double>(casters.size());
}

// Visibility and lights per mesh for the screen camera: no OpenGL at all.
void BM_Visibility(benchmark::State& state)
{
    World& w = Prepare(state, static_cast<Case>(state.range(0)));
    if (!w.ok)
    {
        return;
    }
    const std::vector<PlainDraw> draws = VisibleDraws(w);
    // The lists a frame collects into, their storage kept between frames.
    SceneImpl::VisibleList opaque;
    SceneImpl::VisibleList transparent;
    w.scene->SetActiveCamera(dynamic_cast<CameraImpl*>(w.camera));
    for (auto _ : state)
    {
        w.scene->CollectVisibleMeshes(opaque, transparent);
        benchmark::DoNotOptimize(opaque.size());
        opaque.clear();
        transparent.clear();
    }
    state.counters["visible"] = static_cast<double>(draws.size());
    PerVisible(state, draws.size());
}

double Fastest(const std::vector<double>& runs)
{
    return runs.empty() ? 0.0 : *std::min_element(runs.begin(), runs.end());
}

// Arguments: the case (0 no light, 1 point light, 2 sun with shadows) and
// whether glFinish ends each frame.
void FrameArgs(benchmark::internal::Benchmark* b)
{
    b->ArgNames({ "case", "finish" });
    for (int which = 0; which < 3; ++which)
    {
        b->Args({ which, 1 });
    }
    for (int which = 0; which < 3; ++which)
    {
        b->Args({ which, 0 });
    }
}
}

BENCHMARK(BM_LibraryFrame)->Name("Frame/library")->Apply(FrameArgs)->Unit(benchmark::kMillisecond)
    ->UseRealTime()->ComputeStatistics("min", Fastest);
BENCHMARK(BM_PlainFrame)->Name("Frame/plain_gl")->Apply(FrameArgs)->Unit(benchmark::kMillisecond)
    ->UseRealTime()->ComputeStatistics("min", Fastest);
BENCHMARK(BM_LibraryShadowPass)->Name("ShadowPass/library")->ArgName("with_fit_and_blur")->Arg(0)->Arg(1)
    ->Unit(benchmark::kMillisecond)->UseRealTime()->ComputeStatistics("min", Fastest);
BENCHMARK(BM_PlainShadowPass)->Name("ShadowPass/plain_gl_instanced")->Unit(benchmark::kMillisecond)
    ->UseRealTime()->ComputeStatistics("min", Fastest);
BENCHMARK(BM_Visibility)->Name("Visibility/library")->ArgName("case")->Arg(0)->Arg(1)
    ->Unit(benchmark::kMillisecond)->ComputeStatistics("min", Fastest);

BENCHMARK_MAIN();
