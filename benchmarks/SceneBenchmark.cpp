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
// Frame/plain_gl_same_shading/* is a second floor for the frame: the same
// picture by the GL work a careful hand-written renderer of it needs, with
// the library's own programs (built here from the same asset files): the
// unlit program on the white texture with its tint set once, the meshes'
// own vertex arrays, near to far, all light draws under one additive blend
// with the unlit program (what the default material draws them with), for
// the sun the instanced moments casters and both blur passes, then the tone
// map pass into the back buffer. At set-up each case's picture is compared
// with the library's (back buffer, and the shadow map for the sun); a case
// whose pictures differ is skipped. Beside it:
//   FrameCPU/*     one library frame and one same-shading frame in turn per
//                  iteration, each timed on the main thread's CPU clock: what
//                  the library's own code (and the extra driver work its own
//                  calls cause) costs per visible mesh.
//   ShadowPass/plain_gl_same_shading   the sun's casters and both blurs.
//   ToneMapPass/plain_gl_same_shading  the tone map pass alone.
//
// Real time is the frame time; CPU time is the main thread's (the software
// rasteriser's own threads are not in it), so the difference of a library
// row and its plain row over the visible meshes is what the library adds per
// mesh. The counters give the visible meshes and the draw calls of a frame.
//
// The renderer is a process-wide singleton that opens once: it opens once for
// the whole program. Run with --benchmark_repetitions=5
// --benchmark_enable_random_interleaving=true and compare the "min" rows.
#include "FloorSupport.hpp"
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

#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <list>
#include <map>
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
    // The library's log stays out of the report (captured and dropped; the
    // file behind standard output is left as it is, so nothing written to it
    // or to standard error before is lost).
    CaptureOutput libraryLog(1);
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
    w.program = FloorSupport::Link(plainVertex, plainFragment);
    w.viewProjection = glGetUniformLocation(w.program, "viewProjection");
    w.modelMatrix = glGetUniformLocation(w.program, "modelMatrix");
    w.instanced = FloorSupport::Link(instancedVertex, momentsFragment);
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

    libraryLog.Take();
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

// The context's clear colour is the library's (a host-context renderer
// clears with the one in force): a plain loop that clears with colours of its
// own puts it back, so that the library rows draw the same picture whichever
// rows ran before them.
class ClearColourKept
{
public:
    ClearColourKept() { glGetFloatv(GL_COLOR_CLEAR_VALUE, colour); }
    ~ClearColourKept() { glClearColor(colour[0], colour[1], colour[2], colour[3]); }
    ClearColourKept(const ClearColourKept&) = delete;
    ClearColourKept& operator=(const ClearColourKept&) = delete;

private:
    GLfloat colour[4] = { 0, 0, 0, 1 };
};

// Plain OpenGL: the sun's shadow map by instanced draws (shadow case), then
// the visible cubes near to far into the library's hdr target.
void PlainShadowCasters(World& w, const std::vector<Matrix44>& casters, const Matrix44& lightViewProjection)
{
    const ClearColourKept kept;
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
    const ClearColourKept kept;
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

// The same-shading floor: the library's programs as plain OpenGL objects of
// the benchmark's own, built from the library's asset files. The library's
// shader cache would hand back the library's own program objects, whose
// uniforms the library then sets behind the plain loop's back and the plain
// loop behind the library's.

// One visible mesh as the same-shading loop draws it: its world matrix, the
// vertex array its own buffer has, and how many light draws follow.
struct SameDraw
{
    Matrix44 world;
    GLuint vertexArray;
    GLsizei indexCount;
    int lightDraws;
};

// Everything one case's same-shading frame draws, found after a library
// frame of the case.
struct SameCase
{
    std::vector<SameDraw> draws;
    int lightDraws = 0;
    // The sun's instanced casters and the combined vertex array they share.
    std::vector<Matrix44> casters;
    GLuint casterArray = 0;
    GLsizei casterIndexCount = 0;
    Matrix44 viewProjection;
    Matrix44 lightViewProjection;
    bool shadow = false;
};

// What the set-up's picture comparison of a case found.
struct PictureCheck
{
    bool same = false;
    int backDifference = 0;
    double momentsDifference = 0;
    long cubePixels = 0;
    long litPixels = 0;
};

// The programs, their uniform locations, the instance buffer and what a
// frame reads of the library's built-ins.
struct SameShading
{
    bool tried = false;
    bool ok = false;
    GLuint unlit = 0;
    GLint unlitViewProjection = -1;
    GLint unlitModel = -1;
    GLuint toneMap = 0;
    GLuint blur = 0;
    GLint blurOffset = -1;
    GLuint moments = 0;
    GLint momentsViewProjection = -1;
    GLuint instanceBuffer = 0;
    GLuint quadArray = 0;
    GLsizei quadCount = 0;
    GLuint white = 0;
    GLuint hdr = 0;
    GLuint hdrTexture = 0;
    GLuint bloom = 0;
    GLuint occlusion = 0;
    GLuint shadowMap = 0;
    GLuint shadowMapTexture = 0;
    GLint shadowMapSize = 0;
    GLuint blurTarget = 0;
    GLuint blurTexture = 0;
    GLint blurTargetSize = 0;
    // The clear colour the library's hdr clear uses: the context's own.
    GLfloat clear[4] = { 0, 0, 0, 1 };
    std::map<int, SameCase> cases;
    // Per case: how its picture compared with the library's (checked once).
    std::map<int, PictureCheck> checks;
};

// The instance buffer's binding point, beside the library's (1) and the old
// floor's (2).
constexpr GLuint kSameInstanceBinding = 3;

void SetSampler(GLuint program, const char* name, int unit)
{
    glUniform1i(glGetUniformLocation(program, name), unit);
}

void SetIdentity(GLuint program, const char* name)
{
    glUniformMatrix4fv(glGetUniformLocation(program, name), 1, GL_FALSE, identityMatrix.m);
}

SameShading& GetSameShading(World& w)
{
    static SameShading s;
    if (s.tried)
    {
        return s;
    }
    s.tried = true;
    BuiltinResources& builtins = w.renderer->GetBuiltins();
    s.unlit = FloorSupport::LinkFiles("unlit.vsh", "unlit.fsh");
    s.toneMap = FloorSupport::LinkFiles("unlit.vsh", "tonemap.fsh");
    s.blur = FloorSupport::LinkFiles("blur.vsh", "blur.fsh");
    s.moments = FloorSupport::LinkFiles("depth.vsh", "moments.fsh");
    if (!s.unlit || !s.toneMap || !s.blur || !s.moments)
    {
        std::fprintf(stderr, "scene_benchmark: same-shading programs failed to build\n");
        return s;
    }
    // What stays the same from frame to frame is set once: the tint, the
    // samplers' units, the full-screen passes' identity matrices, the
    // scale-offsets the library's SetTexture gives (whole images) and the
    // zero morph weights of the instanced casters.
    const Vec4 whole = builtins.GetWhite().GetScaleOffset();
    glUseProgram(s.unlit);
    s.unlitViewProjection = glGetUniformLocation(s.unlit, "_ViewProjectionMatrix");
    s.unlitModel = glGetUniformLocation(s.unlit, "modelMatrix");
    glUniform4f(glGetUniformLocation(s.unlit, "tint"), 1, 1, 1, 1);
    glUniform4f(glGetUniformLocation(s.unlit, "textureMap_ST"), whole.x, whole.y, whole.z, whole.w);
    SetSampler(s.unlit, "textureMap", 0);
    glUseProgram(s.toneMap);
    const Vec4 hdrWhole = builtins.GetTarget(BuiltinTarget::Hdr).GetScaleOffset();
    glUniform4f(glGetUniformLocation(s.toneMap, "textureMap_ST"), hdrWhole.x, hdrWhole.y, hdrWhole.z, hdrWhole.w);
    SetIdentity(s.toneMap, "_ViewProjectionMatrix");
    SetIdentity(s.toneMap, "modelMatrix");
    SetSampler(s.toneMap, "textureMap", 0);
    SetSampler(s.toneMap, "bloomMap", 1);
    SetSampler(s.toneMap, "ssaoMap", 2);
    // Bloom is off: its factor stays at the library's 0.
    glUniform1f(glGetUniformLocation(s.toneMap, "bloomFactor"), 0.0f);
    glUseProgram(s.blur);
    s.blurOffset = glGetUniformLocation(s.blur, "texelOffset");
    SetIdentity(s.blur, "_ViewProjectionMatrix");
    SetIdentity(s.blur, "modelMatrix");
    SetSampler(s.blur, "textureMap", 0);
    glUseProgram(s.moments);
    s.momentsViewProjection = glGetUniformLocation(s.moments, "_ViewProjectionMatrix");
    glUniform3f(glGetUniformLocation(s.moments, "morphWeights"), 0, 0, 0);
    const GLuint block = glGetUniformBlockIndex(s.moments, "InstanceBuffer");
    if (block != GL_INVALID_INDEX)
    {
        glUniformBlockBinding(s.moments, block, kSameInstanceBinding);
    }
    glUseProgram(0);
    glGenBuffers(1, &s.instanceBuffer);
    glBindBuffer(GL_UNIFORM_BUFFER, s.instanceBuffer);
    glBufferData(GL_UNIFORM_BUFFER, static_cast<GLsizeiptr>(maxInstances) * sizeof(Matrix44), nullptr,
                 GL_DYNAMIC_DRAW);
    glBindBuffer(GL_UNIFORM_BUFFER, 0);

    s.quadArray = builtins.GetQuad().GetVertexArray();
    s.quadCount = static_cast<GLsizei>(builtins.GetQuad().GetElementCount());
    s.white = builtins.GetWhite().GetID();
    TextureImpl& hdr = builtins.GetTarget(BuiltinTarget::Hdr);
    s.hdr = hdr.GetFBO();
    s.hdrTexture = hdr.GetID();
    s.bloom = builtins.GetTarget(BuiltinTarget::BloomBlurV).GetID();
    s.occlusion = builtins.GetTarget(BuiltinTarget::SSAOBlur).GetID();
    TextureImpl& shadowMap = dynamic_cast<LightImpl*>(w.sun)->GetShadowMap();
    s.shadowMap = shadowMap.GetFBO();
    s.shadowMapTexture = shadowMap.GetID();
    s.shadowMapSize = shadowMap.GetWidth();
    TextureImpl& blur = builtins.GetTarget(BuiltinTarget::ShadowBlurH);
    s.blurTarget = blur.GetFBO();
    s.blurTexture = blur.GetID();
    s.blurTargetSize = blur.GetWidth();
    // The colour in force after a library frame is the one its hdr clear
    // used (the shadow and effect clears put it back after theirs).
    LibraryFrame(w);
    glGetFloatv(GL_COLOR_CLEAR_VALUE, s.clear);
    s.ok = block != GL_INVALID_INDEX && s.quadArray != 0 && s.white != 0 && s.shadowMap != 0 &&
           glGetError() == GL_NO_ERROR;
    if (!s.ok)
    {
        std::fprintf(stderr, "scene_benchmark: same-shading set-up failed\n");
    }
    return s;
}

// A case's draws after a library frame of it: the screen camera's meshes
// near to far (by their model's position, ties in collection order, as the
// library sorts) with their light counts, and the sun camera's casters.
SameCase MakeSameCase(World& w, Case which)
{
    SameCase c;
    LibraryFrame(w);
    CameraImpl* camera = dynamic_cast<CameraImpl*>(w.camera);
    SceneImpl::VisibleList opaque = FloorSupport::OpaqueNearToFar(*w.scene, *camera);
    SceneImpl::VisibleList transparent;
    for (const SceneImpl::VisibleMesh& entry : opaque)
    {
        const Matrix44* world = entry.mesh->GetWorldMatrix();
        const int lights = static_cast<int>(entry.mesh->GetLights().size());
        const VertexBuffer& buffer = entry.mesh->GetVertexBuffer();
        c.draws.push_back({ world ? *world : identityMatrix, buffer.GetVertexArray(),
                            static_cast<GLsizei>(buffer.GetElementCount()), lights });
        c.lightDraws += lights;
    }
    c.viewProjection = ViewProjection(*camera);
    c.shadow = which == Case::Shadow;
    if (c.shadow)
    {
        // The shadow camera as the library's frame fitted it.
        LightImpl* sun = dynamic_cast<LightImpl*>(w.sun);
        opaque.clear();
        transparent.clear();
        w.scene->SetActiveCamera(&sun->GetShadowCamera());
        w.scene->CollectVisibleMeshes(opaque, transparent);
        // Every caster is the one cube: all go into the instanced draws from
        // the combined vertex array that the models share. (The library
        // draws a model without a combined buffer, the first one made from
        // the file, by a draw of its own.)
        for (const SceneImpl::VisibleMesh& entry : opaque)
        {
            const Matrix44* world = entry.mesh->GetWorldMatrix();
            c.casters.push_back(world ? *world : identityMatrix);
            if (entry.model && entry.model->GetVertexBuffer().IsGenerated())
            {
                c.casterArray = entry.model->GetVertexBuffer().GetVertexArray();
                c.casterIndexCount = static_cast<GLsizei>(entry.model->GetVertexBuffer().GetElementCount());
            }
        }
        c.lightViewProjection = ViewProjection(sun->GetShadowCamera());
    }
    return c;
}

// The sun's shadow map: cleared to "nothing here, far away", the casters by
// instanced draws of the moments program, then the horizontal blur into the
// blur target and the vertical one back into the map, as the library's
// shadow step does.
void SameShadingShadow(const SameShading& s, const SameCase& c)
{
    const ClearColourKept kept;
    glBindFramebuffer(GL_FRAMEBUFFER, s.shadowMap);
    glViewport(0, 0, s.shadowMapSize, s.shadowMapSize);
    glDisable(GL_FRAMEBUFFER_SRGB);
    glClearColor(1, 1, 1, 1);
    glDepthMask(GL_TRUE);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    glFrontFace(GL_CCW);
    glDisable(GL_BLEND);
    glUseProgram(s.moments);
    glUniformMatrix4fv(s.momentsViewProjection, 1, GL_FALSE, c.lightViewProjection.m);
    glBindVertexArray(c.casterArray);
    glBindBuffer(GL_UNIFORM_BUFFER, s.instanceBuffer);
    glBindBufferBase(GL_UNIFORM_BUFFER, kSameInstanceBinding, s.instanceBuffer);
    const int count = static_cast<int>(c.casters.size());
    for (int first = 0; first < count; first += maxInstances)
    {
        const int batch = std::min(maxInstances, count - first);
        glBufferSubData(GL_UNIFORM_BUFFER, 0, static_cast<GLsizeiptr>(batch) * sizeof(Matrix44),
                        c.casters.data() + first);
        glDrawElementsInstanced(GL_TRIANGLES, c.casterIndexCount, GL_UNSIGNED_SHORT, nullptr, batch);
    }
    glDepthMask(GL_FALSE);
    glDisable(GL_DEPTH_TEST);
    glUseProgram(s.blur);
    glBindVertexArray(s.quadArray);
    glActiveTexture(GL_TEXTURE0);
    // One texel of the target plus a sixth, as the library steps.
    const float t = 1.0f / static_cast<float>(s.blurTargetSize);
    const float offset = t + 0.16666657f * t;
    glBindFramebuffer(GL_FRAMEBUFFER, s.blurTarget);
    glViewport(0, 0, s.blurTargetSize, s.blurTargetSize);
    glBindTexture(GL_TEXTURE_2D, s.shadowMapTexture);
    glUniform3f(s.blurOffset, offset, 0, 0);
    glDrawElements(GL_TRIANGLES, s.quadCount, GL_UNSIGNED_SHORT, nullptr);
    glBindFramebuffer(GL_FRAMEBUFFER, s.shadowMap);
    glViewport(0, 0, s.shadowMapSize, s.shadowMapSize);
    glBindTexture(GL_TEXTURE_2D, s.blurTexture);
    glUniform3f(s.blurOffset, 0, offset, 0);
    glDrawElements(GL_TRIANGLES, s.quadCount, GL_UNSIGNED_SHORT, nullptr);
}

// The tone map pass alone: the hdr target, the (black) bloom and (white)
// occlusion results into the back buffer through the tone curve.
void SameShadingToneMap(World& w, const SameShading& s)
{
    glDepthMask(GL_FALSE);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glDisable(GL_BLEND);
    glEnable(GL_FRAMEBUFFER_SRGB);
    glBindFramebuffer(GL_FRAMEBUFFER, w.context->Framebuffer());
    glViewport(0, 0, kWidth, kHeight);
    glUseProgram(s.toneMap);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, s.hdrTexture);
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, s.bloom);
    glActiveTexture(GL_TEXTURE2);
    glBindTexture(GL_TEXTURE_2D, s.occlusion);
    glActiveTexture(GL_TEXTURE0);
    glBindVertexArray(s.quadArray);
    glDrawElements(GL_TRIANGLES, s.quadCount, GL_UNSIGNED_SHORT, nullptr);
    glBindVertexArray(0);
    glEnable(GL_DEPTH_TEST);
    glDepthMask(GL_TRUE);
}

// One same-shading frame: the shadow step (sun), the hdr clear, the unlit
// draws near to far, every light draw under one additive blend, the tone map.
void SameShadingFrame(World& w, const SameShading& s, const SameCase& c)
{
    if (c.shadow)
    {
        SameShadingShadow(s, c);
    }
    glBindFramebuffer(GL_FRAMEBUFFER, s.hdr);
    glViewport(0, 0, kWidth, kHeight);
    glEnable(GL_FRAMEBUFFER_SRGB);
    glClearColor(s.clear[0], s.clear[1], s.clear[2], s.clear[3]);
    glDepthMask(GL_TRUE);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    glFrontFace(GL_CCW);
    glDisable(GL_BLEND);
    glUseProgram(s.unlit);
    glUniformMatrix4fv(s.unlitViewProjection, 1, GL_FALSE, c.viewProjection.m);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, s.white);
    GLuint bound = 0;
    for (const SameDraw& d : c.draws)
    {
        if (d.vertexArray != bound)
        {
            glBindVertexArray(d.vertexArray);
            bound = d.vertexArray;
        }
        glUniformMatrix4fv(s.unlitModel, 1, GL_FALSE, d.world.m);
        glDrawElements(GL_TRIANGLES, d.indexCount, GL_UNSIGNED_SHORT, nullptr);
    }
    if (c.lightDraws > 0)
    {
        // The default material draws a light's share with the unlit program
        // too: each light adds the mesh's colour once more.
        glBlendFunc(GL_ONE, GL_ONE);
        glEnable(GL_BLEND);
        for (const SameDraw& d : c.draws)
        {
            if (d.lightDraws == 0)
            {
                continue;
            }
            if (d.vertexArray != bound)
            {
                glBindVertexArray(d.vertexArray);
                bound = d.vertexArray;
            }
            glUniformMatrix4fv(s.unlitModel, 1, GL_FALSE, d.world.m);
            for (int i = 0; i < d.lightDraws; ++i)
            {
                glDrawElements(GL_TRIANGLES, d.indexCount, GL_UNSIGNED_SHORT, nullptr);
            }
        }
        glDisable(GL_BLEND);
    }
    SameShadingToneMap(w, s);
}

// What a frame left to look at: the back buffer, and the shadow map's
// moments when the case has the sun.
struct Picture
{
    std::vector<uint8_t> back;
    std::vector<float> moments;
};

// Fills a framebuffer with a colour no frame draws, so that a pass that
// draws nothing cannot pass for one that drew the same picture. The clear
// colour in force is the library's (its hdr clear uses it) and stays.
void Spoil(GLuint framebuffer, int width, int height)
{
    GLfloat inForce[4] = { 0, 0, 0, 1 };
    glGetFloatv(GL_COLOR_CLEAR_VALUE, inForce);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glViewport(0, 0, width, height);
    glDepthMask(GL_TRUE);
    glClearColor(0.5f, 0.0f, 0.75f, 0.25f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glClearColor(inForce[0], inForce[1], inForce[2], inForce[3]);
}

Picture ReadPicture(World& w, const SameShading& s, bool shadow)
{
    Picture p;
    glFinish();
    // Stored values as they are, on both sides alike.
    glDisable(GL_FRAMEBUFFER_SRGB);
    glBindFramebuffer(GL_FRAMEBUFFER, w.context->Framebuffer());
    p.back = w.context->ReadPixels(0, 0, kWidth, kHeight);
    if (shadow)
    {
        p.moments.resize(static_cast<size_t>(s.shadowMapSize) * s.shadowMapSize * 4);
        glBindFramebuffer(GL_FRAMEBUFFER, s.shadowMap);
        glReadPixels(0, 0, s.shadowMapSize, s.shadowMapSize, GL_RGBA, GL_FLOAT, p.moments.data());
        glBindFramebuffer(GL_FRAMEBUFFER, w.context->Framebuffer());
    }
    return p;
}

// Runs one library frame and one same-shading frame of the case, each onto
// spoiled targets, and compares what they left.
struct Comparison
{
    int backDifference = 0;
    double momentsDifference = 0;
    // Pixels of the library's picture that are not black (with a black
    // clear: the cubes), and of them those a light brightened to white.
    long cubePixels = 0;
    long brightPixels = 0;
};

Comparison ComparePictures(World& w, const SameShading& s, const SameCase& c)
{
    auto spoilAll = [&]() {
        Spoil(w.context->Framebuffer(), kWidth, kHeight);
        Spoil(s.hdr, kWidth, kHeight);
        Spoil(s.shadowMap, s.shadowMapSize, s.shadowMapSize);
        Spoil(s.blurTarget, s.blurTargetSize, s.blurTargetSize);
        glBindFramebuffer(GL_FRAMEBUFFER, w.context->Framebuffer());
    };
    spoilAll();
    LibraryFrame(w);
    const Picture library = ReadPicture(w, s, c.shadow);
    spoilAll();
    SameShadingFrame(w, s, c);
    const Picture plain = ReadPicture(w, s, c.shadow);
    Comparison result;
    for (size_t i = 0; i < library.back.size(); ++i)
    {
        result.backDifference = std::max(result.backDifference, std::abs(library.back[i] - plain.back[i]));
    }
    for (size_t i = 0; i < library.moments.size(); ++i)
    {
        result.momentsDifference =
            std::max(result.momentsDifference, static_cast<double>(std::fabs(library.moments[i] - plain.moments[i])));
    }
    for (size_t i = 0; i + 3 < library.back.size(); i += 4)
    {
        const uint8_t* pixel = library.back.data() + i;
        if (pixel[0] != 0 || pixel[1] != 0 || pixel[2] != 0)
        {
            ++result.cubePixels;
            result.brightPixels += pixel[0] == 255 ? 1 : 0;
        }
    }
    return result;
}

// Whether the same-shading frame of the case draws the library's picture:
// compared once per case, with the library's clear colour (as the rows run)
// and with a black one (the white clear tone-maps to the colour of an unlit
// cube, so only there do the cubes stand out from the background).
const PictureCheck& SamePicture(World& w, SameShading& s, Case which)
{
    const int key = static_cast<int>(which);
    auto known = s.checks.find(key);
    if (known != s.checks.end())
    {
        return known->second;
    }
    SameCase& c = s.cases[key];
    const GLfloat asRun[4] = { s.clear[0], s.clear[1], s.clear[2], s.clear[3] };
    const Comparison run = ComparePictures(w, s, c);
    w.renderer->SetClearColor(0, 0, 0);
    glGetFloatv(GL_COLOR_CLEAR_VALUE, s.clear);
    const Comparison black = ComparePictures(w, s, c);
    w.renderer->SetClearColor(asRun[0], asRun[1], asRun[2]);
    glGetFloatv(GL_COLOR_CLEAR_VALUE, s.clear);
    const bool restored = s.clear[0] == asRun[0] && s.clear[1] == asRun[1] && s.clear[2] == asRun[2];
    const double momentsDifference = std::max(run.momentsDifference, black.momentsDifference);
    // Moments are floats that both sides make by the same shader steps; a
    // level of an 8-bit channel is the tolerance of the back buffer.
    const bool same = restored && run.backDifference <= 1 && black.backDifference <= 1 && momentsDifference <= 1e-5 &&
                      black.cubePixels > 0 && (c.lightDraws == 0 || black.brightPixels > 0);
    std::fprintf(stderr,
                 "scene_benchmark: same shading case %d: back buffer max channel difference %d (clear as run), %d "
                 "(black clear: %ld cube pixels, %ld lit)%s%s\n",
                 key, run.backDifference, black.backDifference, black.cubePixels, black.brightPixels,
                 c.shadow ? ", shadow map max difference " : "",
                 c.shadow ? std::to_string(momentsDifference).c_str() : "");
    PictureCheck& check = s.checks[key];
    check.same = same;
    check.backDifference = std::max(run.backDifference, black.backDifference);
    check.momentsDifference = momentsDifference;
    check.cubePixels = black.cubePixels;
    check.litPixels = black.brightPixels;
    return check;
}

// The same-shading world of a case, its picture checked; the run is marked
// skipped when either fails.
SameShading* PrepareSame(benchmark::State& state, World& w, Case which)
{
    if (!w.ok)
    {
        return nullptr;
    }
    SameShading& s = GetSameShading(w);
    if (!s.ok)
    {
        state.SkipWithError("no same-shading programs");
        return nullptr;
    }
    const int key = static_cast<int>(which);
    if (s.cases.find(key) == s.cases.end())
    {
        s.cases[key] = MakeSameCase(w, which);
    }
    if (!SamePicture(w, s, which).same)
    {
        state.SkipWithError("the same-shading frame does not draw the library's picture");
        return nullptr;
    }
    return &s;
}

void BM_SameShadingFrame(benchmark::State& state)
{
    const Case which = static_cast<Case>(state.range(0));
    World& w = Prepare(state, which);
    SameShading* s = PrepareSame(state, w, which);
    if (!s)
    {
        return;
    }
    const SameCase& c = s->cases[static_cast<int>(which)];
    const bool finish = state.range(1) != 0;
    for (auto _ : state)
    {
        SameShadingFrame(w, *s, c);
        if (finish)
        {
            glFinish();
        }
    }
    glFinish();
    state.counters["visible"] = static_cast<double>(c.draws.size());
    state.counters["lit"] = c.lightDraws;
    state.counters["casters"] = static_cast<double>(c.casters.size());
    const int batches = (static_cast<int>(c.casters.size()) + maxInstances - 1) / maxInstances;
    state.counters["draws"] =
        static_cast<double>(c.draws.size()) + c.lightDraws + 1 + (c.shadow ? batches + 2 : 0);
    PerVisible(state, c.draws.size());
    // The picture check of the set-up, in the results: the largest channel
    // difference of the back buffers (levels) and of the shadow maps, and
    // the cube pixels and lit cube pixels of the black-clear picture.
    const PictureCheck& check = SamePicture(w, *s, which);
    state.counters["picture_difference"] = check.backDifference;
    state.counters["moments_difference"] = check.momentsDifference;
    state.counters["cube_pixels"] = static_cast<double>(check.cubePixels);
    state.counters["lit_pixels"] = static_cast<double>(check.litPixels);
}

// The sun's shadow step alone (casters and both blur passes), as the
// same-shading frame of the sun starts with it.
void BM_SameShadingShadowPass(benchmark::State& state)
{
    World& w = Prepare(state, Case::Shadow);
    SameShading* s = PrepareSame(state, w, Case::Shadow);
    if (!s)
    {
        return;
    }
    const SameCase& c = s->cases[static_cast<int>(Case::Shadow)];
    for (auto _ : state)
    {
        SameShadingShadow(*s, c);
        glFinish();
    }
    glBindFramebuffer(GL_FRAMEBUFFER, w.context->Framebuffer());
    glEnable(GL_DEPTH_TEST);
    glDepthMask(GL_TRUE);
    state.counters["casters"] = static_cast<double>(c.casters.size());
}

// The tone map pass alone, as the same-shading frame ends with it.
void BM_SameShadingToneMap(benchmark::State& state)
{
    World& w = Prepare(state, Case::NoLight);
    SameShading* s = PrepareSame(state, w, Case::NoLight);
    if (!s)
    {
        return;
    }
    for (auto _ : state)
    {
        SameShadingToneMap(w, *s);
        glFinish();
    }
}

double ThreadSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
}

// One library frame and one same-shading frame of the case in turn, each
// ended by glFinish and timed on this thread's CPU clock (the rasteriser's
// threads are not in it; the driver's work on this thread is, on both
// sides). Their difference over the visible meshes is what the library's
// own code, and the driver work its extra calls cause, costs per mesh.
void BM_FrameCPU(benchmark::State& state)
{
    const Case which = static_cast<Case>(state.range(0));
    World& w = Prepare(state, which);
    SameShading* s = PrepareSame(state, w, which);
    if (!s)
    {
        return;
    }
    const SameCase& c = s->cases[static_cast<int>(which)];
    double library = 0;
    double plain = 0;
    for (auto _ : state)
    {
        const double start = ThreadSeconds();
        LibraryFrame(w);
        glFinish();
        const double middle = ThreadSeconds();
        SameShadingFrame(w, *s, c);
        glFinish();
        library += middle - start;
        plain += ThreadSeconds() - middle;
    }
    const double frames = static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
    const double visible = static_cast<double>(std::max<size_t>(c.draws.size(), 1));
    state.counters["visible"] = static_cast<double>(c.draws.size());
    state.counters["library_cpu_ms"] = 1e3 * library / frames;
    state.counters["same_shading_cpu_ms"] = 1e3 * plain / frames;
    state.counters["cpu_per_visible_us"] = 1e6 * (library - plain) / frames / visible;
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
    SceneImpl::TreeNodes tree;
    for (auto _ : state)
    {
        GLStateCache::BeginOperation();
        if (whole)
        {
            // A frame finds the tree's models once for all its passes.
            w.scene->FindTreeNodes(tree);
            w.renderer->RenderShadows(w.scene, tree, eye);
        }
        else
        {
            // RenderShadows' caster part: the map cleared, the meshes the
            // light's camera sees, its shared uniforms, the instanced draws.
            device.SetRasterizerState(GfxDevice::CullBackCCW);
            device.SetRenderTarget(&shadowMap, 0);
            device.ClearColorAndDepth(1, 1, 1);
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
BENCHMARK(BM_SameShadingFrame)->Name("Frame/plain_gl_same_shading")->Apply(FrameArgs)
    ->Unit(benchmark::kMillisecond)->UseRealTime()->ComputeStatistics("min", Fastest);
BENCHMARK(BM_SameShadingShadowPass)->Name("ShadowPass/plain_gl_same_shading")->Unit(benchmark::kMillisecond)
    ->UseRealTime()->ComputeStatistics("min", Fastest);
BENCHMARK(BM_SameShadingToneMap)->Name("ToneMapPass/plain_gl_same_shading")->Unit(benchmark::kMillisecond)
    ->UseRealTime()->ComputeStatistics("min", Fastest);
BENCHMARK(BM_FrameCPU)->Name("FrameCPU/library_minus_same_shading")->ArgName("case")->Arg(0)->Arg(1)->Arg(2)
    ->Unit(benchmark::kMillisecond)->ComputeStatistics("min", Fastest);

BENCHMARK_MAIN();
