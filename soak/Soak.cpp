// Soak run: draws a scene with every feature turned on, in host-context mode
// on a headless context, for many frames while a model, a texture, a shader
// and a sound file are rewritten on disk every 50 frames, some of the
// rewrites whole and some cut short (as a file caught half-written).
//
// It reports resident memory at frame 1,000 (N/10 in a shorter run) and at
// the end, the OpenGL errors that the debug output reported, the reloads the
// file watcher did, and whether every whole rewrite showed in the frame after
// the watcher's next poll. It exits 1 when memory grew by 1 MB or more from
// frame 1,000 to the end (a shorter run's early mark falls in the warm-up and
// its growth is not judged), when any OpenGL error was reported, or when a
// whole rewrite was not seen; 2 when the run could not be set up.
//
// Usage: soak [frames]   (default 10000). The library's own log lines go to a
// log file in the run's temporary directory; the report goes to standard
// output. VK_ASSET_DIR overrides the built-in asset directory; with
// VK_SOAK_TRACE set, resident memory and the heap's bytes in use are printed
// after every poll.
#include "Veyrakon"
#include "ModelFileWriter.hpp"
#include "audio/AudioImpl.hpp"
#include "renderers/opengl/TextureImpl.hpp"
#include "scene/FileWatcher.hpp"
#include "support/GLTestContext.hpp"

#include <epoxy/gl.h>
#include "stb_image_write.h"

#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#ifndef VK_SOAK_ASSET_DIR
#define VK_SOAK_ASSET_DIR "assets/"
#endif

namespace
{
const int width = 320;
const int height = 200;
const int probeSize = 64;
const int rewriteEvery = 50;
// The renderer's watcher polls on every 60th presented frame.
const int pollEvery = 60;

// Pure red, green and blue: a probe pixel tells them apart by its strongest
// channel, whatever lighting added on top.
const float palette[3][3] = { { 1, 0, 0 }, { 0, 1, 0 }, { 0, 0, 1 } };

// ---------------------------------------------------------------------------
// OpenGL debug output
// ---------------------------------------------------------------------------

struct DebugLog
{
    int errors = 0;
    std::vector<std::string> firstErrors;
    // The compiler's reports of a shader that does not compile (the cut-short
    // rewrites) come as errors too; they are no OpenGL error.
    int compilerMessages = 0;
};

DebugLog debugLog;

void GLAPIENTRY OnDebugMessage(GLenum source, GLenum type, GLuint id, GLenum severity, GLsizei length,
                               const GLchar* message, const void* user)
{
    (void)severity;
    (void)user;
    if (type != GL_DEBUG_TYPE_ERROR)
    {
        return;
    }
    if (source == GL_DEBUG_SOURCE_SHADER_COMPILER)
    {
        ++debugLog.compilerMessages;
        return;
    }
    ++debugLog.errors;
    if (debugLog.firstErrors.size() < 8)
    {
        char head[64];
        std::snprintf(head, sizeof(head), "source 0x%x id %u: ", source, id);
        debugLog.firstErrors.push_back(head + std::string(message, length > 0 ? static_cast<size_t>(length) : std::strlen(message)));
    }
}

// ---------------------------------------------------------------------------
// Files
// ---------------------------------------------------------------------------

long ResidentKilobytes()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
    {
        if (line.compare(0, 6, "VmRSS:") == 0)
        {
            return std::strtol(line.c_str() + 6, nullptr, 10);
        }
    }
    return -1;
}

bool WriteBytes(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

void AppendPng(void* context, void* data, int size)
{
    static_cast<std::string*>(context)->append(static_cast<const char*>(data), static_cast<size_t>(size));
}

// A size by size PNG of one colour, with a darker band so the file is not
// trivially small.
std::string SolidPng(int size, const float* rgb)
{
    std::vector<unsigned char> pixels(static_cast<size_t>(size) * size * 4);
    for (int y = 0; y < size; ++y)
    {
        for (int x = 0; x < size; ++x)
        {
            unsigned char* p = &pixels[(static_cast<size_t>(y) * size + x) * 4];
            const float shade = (y < size / 8) ? 0.6f : 1.0f;
            for (int c = 0; c < 3; ++c)
            {
                p[c] = static_cast<unsigned char>(255 * rgb[c] * shade);
            }
            p[3] = 255;
        }
    }
    std::string bytes;
    stbi_write_png_to_func(AppendPng, &bytes, size, size, 4, pixels.data(), size * 4);
    return bytes;
}

// A canonical 44-byte-header PCM WAV: mono, 16 bits, 22050 Hz, a square wave.
std::string MonoWav(int samples)
{
    const int dataBytes = samples * 2;
    std::string out;
    auto u32 = [&out](unsigned v) {
        for (int i = 0; i < 4; ++i)
        {
            out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
        }
    };
    auto u16 = [&out](unsigned v) {
        out.push_back(static_cast<char>(v & 0xff));
        out.push_back(static_cast<char>((v >> 8) & 0xff));
    };
    out += "RIFF";
    u32(36 + dataBytes);
    out += "WAVEfmt ";
    u32(16);
    u16(1);
    u16(1);
    u32(22050);
    u32(22050 * 2);
    u16(2);
    u16(16);
    out += "data";
    u32(dataBytes);
    for (int i = 0; i < samples; ++i)
    {
        u16((i / 25) % 2 ? 0x2000 : 0xe000);
    }
    return out;
}

const char* const probeVertex =
    "#version 150\n"
    "#extension GL_ARB_explicit_attrib_location : require\n"
    "layout(location = 0) in vec3 position;\n"
    "uniform mat4 _ViewProjectionMatrix;\n"
    "uniform mat4 modelMatrix;\n"
    "void main() { gl_Position = _ViewProjectionMatrix * modelMatrix * vec4(position, 1.0); }\n";

std::string ProbeFragment(const float* rgb)
{
    std::ostringstream out;
    out << "#version 150\n"
        << "// One flat colour: the soak rewrites this file.\n"
        << "out vec4 fragColor;\n"
        << "void main() { fragColor = vec4(" << rgb[0] << ".0, " << rgb[1] << ".0, " << rgb[2] << ".0, 1.0); }\n";
    return out.str();
}

// The churning model: a cube whose mesh name and size carry the generation.
std::string ChurnModel(int generation)
{
    ModelFileWriter::ModelDesc model = ModelFileWriter::UnitCube();
    model.meshes[0].name = "churn" + std::to_string(generation);
    const float half = 0.5f + 0.05f * static_cast<float>(generation % 5);
    for (Vertex& vertex : model.meshes[0].vertices)
    {
        vertex.position = vertex.position * (2 * half);
    }
    model.aabbMin = model.meshes[0].aabbMin = Vec3(-half, -half, -half);
    model.aabbMax = model.meshes[0].aabbMax = Vec3(half, half, half);
    return ModelFileWriter::Write(model);
}

// Two quads side by side at x = 100, facing +z: "shaderQuad" on the left,
// "textureQuad" on the right. The render-texture camera looks at them.
std::string ProbeModel()
{
    ModelFileWriter::ModelDesc model;
    auto quad = [](const std::string& name, float x0, float x1) {
        ModelFileWriter::MeshDesc mesh;
        mesh.name = name;
        const Vec3 normal(0, 0, 1);
        const float corners[4][2] = { { x0, -0.7f }, { x1, -0.7f }, { x1, 0.7f }, { x0, 0.7f } };
        const float uv[4][2] = { { 0, 0 }, { 1, 0 }, { 1, 1 }, { 0, 1 } };
        for (int i = 0; i < 4; ++i)
        {
            Vertex vertex(Vec3(corners[i][0], corners[i][1], 0), uv[i][0], uv[i][1], normal, Vec4(1, 0, 0, 1));
            vertex.color = Vec4(1, 1, 1, 1);
            mesh.vertices.push_back(vertex);
        }
        mesh.faces = { Face(0, 1, 2), Face(0, 2, 3) };
        mesh.faceVectors.assign(2, normal);
        mesh.aabbMin = Vec3(x0, -0.7f, 0);
        mesh.aabbMax = Vec3(x1, 0.7f, 0);
        return mesh;
    };
    model.meshes.push_back(quad("shaderQuad", -1.5f, -0.1f));
    model.meshes.push_back(quad("textureQuad", 0.1f, 1.5f));
    model.aabbMin = Vec3(-1.5f, -0.7f, 0);
    model.aabbMax = Vec3(1.5f, 0.7f, 0);
    return ModelFileWriter::Write(model);
}

// ---------------------------------------------------------------------------
// The churned files and what each generation should look like
// ---------------------------------------------------------------------------

struct Churn
{
    std::string modelPath;
    std::string texturePath;
    std::string fragmentPath;
    std::string soundPath;
};

int WavSamples(int generation)
{
    return 2000 + 10 * generation;
}

// Writes generation g of every churned file, whole or cut to half its size.
bool WriteGeneration(const Churn& churn, int generation, bool whole)
{
    const float* shaderColour = palette[generation % 3];
    const float* textureColour = palette[(generation + 1) % 3];
    const std::string files[4][2] = {
        { churn.modelPath, ChurnModel(generation) },
        { churn.texturePath, SolidPng(32, textureColour) },
        { churn.fragmentPath, ProbeFragment(shaderColour) },
        { churn.soundPath, MonoWav(WavSamples(generation)) },
    };
    bool ok = true;
    for (const auto& file : files)
    {
        const std::string& bytes = file[1];
        ok = WriteBytes(file[0], whole ? bytes : bytes.substr(0, bytes.size() / 2)) && ok;
    }
    return ok;
}

// Index of the strongest channel, -1 for a dark pixel.
int Strongest(const unsigned char* rgba)
{
    int best = 0;
    for (int c = 1; c < 3; ++c)
    {
        if (rgba[c] > rgba[best])
        {
            best = c;
        }
    }
    return rgba[best] < 64 ? -1 : best;
}

int PaletteIndex(const float* rgb)
{
    for (int c = 0; c < 3; ++c)
    {
        if (rgb[c] > 0.5f)
        {
            return c;
        }
    }
    return -1;
}

// The watcher's modification times, one per watched file, in a fixed order.
std::vector<long long> WatchedTimes()
{
    std::vector<long long> times;
    FileWatcher& watcher = GetFileWatcher();
    auto add = [&times](const WatchedFile& file) {
        times.push_back(file.modifiedSeconds * 1000000000LL + file.modifiedNanoseconds);
    };
    for (const FileWatcherEntry& entry : watcher.GetModels())
    {
        add(entry.model);
    }
    for (const FileWatcherEntry& entry : watcher.GetTextures())
    {
        add(entry.texture);
    }
    for (const FileWatcherEntry& entry : watcher.GetShaders())
    {
        add(entry.vertexShader);
        add(entry.fragmentShader);
        add(entry.geometryShader);
    }
    for (const FileWatcherEntry& entry : watcher.GetAudioClips())
    {
        add(entry.audioClip);
    }
    return times;
}

// The churned files, in the order of the report's figures.
const int kindCount = 4;
const char* const kindNames[kindCount] = { "model", "texture", "shader", "sound" };

struct Rewrite
{
    int frame;
    int generation;
    bool whole;
};

struct Report
{
    int rewrites = 0;
    int wholeRewrites = 0;
    int cutRewrites = 0;
    int reloads = 0;
    int polls = 0;
    int checked = 0;
    int seen = 0;
    int superseded = 0;
    int cutKept[kindCount] = {};
    int cutPolled = 0;
    std::vector<std::string> misses;
};

// What the probe, the model and the sound show now, as generations (-1 when
// it matches none).
struct Observed
{
    int shaderColour = -1;
    int textureColour = -1;
    std::string meshName;
    int soundSize = -1;
};

class Soak
{
public:
    explicit Soak(int aFrames) : frames(aFrames) {}
    int Run();

private:
    bool SetUp();
    void DrawFrame(int frame);
    Observed Observe();
    bool Shows(const Observed& seen, int generation, std::string& why, bool shown[kindCount]) const;
    void AfterPoll(int frame);
    void CheckPending(int frame);
    void PrintReport(long earlyKb, long endKb, int earlyFrame, double seconds);

    int frames;
    std::string dir;
    std::string logPath;
    FILE* out = stdout;
    Churn churn;
    std::unique_ptr<GLTestContext> context;
    Renderer* renderer = nullptr;
    Scene* scene = nullptr;
    std::vector<std::unique_ptr<Model>> models;
    Model* churnModel = nullptr;
    std::unique_ptr<Material> shaderMaterial;
    std::unique_ptr<Material> textureMaterial;
    std::unique_ptr<Texture> churnTexture;
    std::unique_ptr<Texture> skybox;
    std::unique_ptr<Texture> probeTexture;
    std::vector<std::unique_ptr<Camera>> cameras;
    std::vector<std::unique_ptr<Light>> lights;
    std::unique_ptr<Audio> audio;

    std::vector<Rewrite> pending;
    // The generation whose whole files the library last read (the one the
    // scene should show), and a poll's rewrite waiting for the next frame.
    int shownGeneration = 0;
    bool checkNextFrame = false;
    int expectGeneration = 0;
    bool expectChange = false;
    std::vector<long long> timesBeforePresent;
    Report report;
};

bool Soak::SetUp()
{
    char pattern[] = "/tmp/vk_soak_XXXXXX";
    if (!mkdtemp(pattern))
    {
        std::fprintf(stderr, "soak: no temporary directory\n");
        return false;
    }
    dir = pattern;
    logPath = dir + "/library.log";
    churn.modelPath = dir + "/churn.vkm";
    churn.texturePath = dir + "/churn.png";
    churn.fragmentPath = dir + "/probe.fsh";
    churn.soundPath = dir + "/churn.wav";

    // The library logs to standard output; the report keeps the terminal.
    std::fflush(stdout);
    const int reportFd = dup(1);
    const int logFd = open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (reportFd < 0 || logFd < 0 || dup2(logFd, 1) < 0)
    {
        std::fprintf(stderr, "soak: cannot redirect the library's log to %s\n", logPath.c_str());
        return false;
    }
    close(logFd);
    out = fdopen(reportFd, "w");

    context.reset(new GLTestContext(width, height));
    if (!context->Ok())
    {
        std::fprintf(out, "soak: no headless OpenGL context\n");
        return false;
    }
    if (!epoxy_has_gl_extension("GL_KHR_debug"))
    {
        std::fprintf(out, "soak: the context has no GL_KHR_debug, so errors cannot be counted\n");
        return false;
    }
    glEnable(GL_DEBUG_OUTPUT);
    glEnable(GL_DEBUG_OUTPUT_SYNCHRONOUS);
    glDebugMessageCallback(OnDebugMessage, nullptr);

    const char* assets = std::getenv("VK_ASSET_DIR");
    renderer = CreateRenderer(assets ? assets : VK_SOAK_ASSET_DIR);
    const int opened = renderer->OpenWindow(width, height, false, 1, false);
    if (opened != 0)
    {
        std::fprintf(out, "soak: OpenWindow failed with %d\n", opened);
        return false;
    }
    renderer->SetClearColor(0.1f, 0.1f, 0.15f);
    renderer->SetSSAO(true, 0.5f, 1.5f);
    renderer->SetBloom(true, 0.3f, 2);

    // Generation 0 of the churned files, and the fixed ones.
    const float* faces[6] = { palette[0], palette[0], palette[1], palette[1], palette[2], palette[2] };
    std::vector<std::string> facePaths;
    for (int i = 0; i < 6; ++i)
    {
        facePaths.push_back(dir + "/sky" + std::to_string(i) + ".png");
        float dim[3] = { faces[i][0] * 0.4f + 0.1f, faces[i][1] * 0.4f + 0.1f, faces[i][2] * 0.4f + 0.1f };
        if (!WriteBytes(facePaths.back(), SolidPng(16, dim)))
        {
            return false;
        }
    }
    const std::string cubePath = dir + "/cube.vkm";
    const std::string floorPath = dir + "/floor.vkm";
    const std::string probePath = dir + "/probe.vkm";
    const std::string vertexPath = dir + "/probe.vsh";
    if (!WriteGeneration(churn, 0, true) || !WriteBytes(cubePath, ModelFileWriter::Write(ModelFileWriter::UnitCube())) ||
        !WriteBytes(floorPath, ModelFileWriter::Write(ModelFileWriter::UnitCube())) ||
        !WriteBytes(probePath, ProbeModel()) || !WriteBytes(vertexPath, probeVertex))
    {
        std::fprintf(out, "soak: cannot write the scene's files into %s\n", dir.c_str());
        return false;
    }

    scene = CreateScene();
    auto addModel = [this](const std::string& path, const Vec3& position, float scale) -> Model* {
        int code = 0;
        Model* model = CreateModel(path, code);
        if (!model || code != 0)
        {
            std::fprintf(out, "soak: CreateModel(%s) failed with %d\n", path.c_str(), code);
            delete model;
            return nullptr;
        }
        model->SetPosition(position);
        model->SetScale(scale);
        scene->AddModel(model);
        models.emplace_back(model);
        return model;
    };
    if (!addModel(floorPath, Vec3(0, -10, 0), 20))
    {
        return false;
    }
    // Sixteen copies of one file: the shadow and depth passes draw them instanced.
    for (int i = 0; i < 16; ++i)
    {
        if (!addModel(cubePath, Vec3(static_cast<float>(i % 4) * 2 - 3, 0.5f, static_cast<float>(i / 4) * 2 - 6), 0.8f))
        {
            return false;
        }
    }
    churnModel = addModel(churn.modelPath, Vec3(0, 1.5f, 0), 1);
    Model* probe = addModel(probePath, Vec3(100, 0, 0), 1);
    if (!churnModel || !probe)
    {
        return false;
    }

    shaderMaterial.reset(CreateMaterial());
    textureMaterial.reset(CreateMaterial());
    churnTexture.reset(CreateTexture(churn.texturePath, false, false, TextureWrapClamp, TextureFilterNearest));
    if (!shaderMaterial || !textureMaterial || !churnTexture)
    {
        std::fprintf(out, "soak: cannot make the probe's materials or texture\n");
        return false;
    }
    shaderMaterial->SetName("soak shader probe");
    const int shaderCode = shaderMaterial->SetShader(vertexPath, churn.fragmentPath, "", "");
    textureMaterial->SetName("soak texture probe");
    const int unlitCode = textureMaterial->SetShader("unlit", "unlit", "", "");
    if (shaderCode != 0 || unlitCode != 0)
    {
        std::fprintf(out, "soak: probe shaders failed (%d, %d)\n", shaderCode, unlitCode);
        return false;
    }
    textureMaterial->SetTexture("textureMap", churnTexture.get());
    probe->SetMaterialForMesh(shaderMaterial.get(), "shaderQuad");
    probe->SetMaterialForMesh(textureMaterial.get(), "textureQuad");

    skybox.reset(CreateTextureCube(facePaths[0], facePaths[1], facePaths[2], facePaths[3], facePaths[4], facePaths[5]));
    if (!skybox)
    {
        std::fprintf(out, "soak: cannot make the skybox\n");
        return false;
    }
    scene->SetSkybox(skybox.get());

    Light* sun = CreateLight(Light::Directional);
    Light* lamp = CreateLight(Light::Point);
    if (!sun || !lamp)
    {
        return false;
    }
    lights.emplace_back(sun);
    lights.emplace_back(lamp);
    sun->SetDirection(Vec3(1, -2, -1));
    sun->SetColor(Vec3(1, 0.95f, 0.9f));
    sun->SetCastShadow(true, 512);
    lamp->SetPosition(Vec3(2, 3, 2));
    lamp->SetColor(Vec3(0.6f, 0.6f, 1));
    lamp->SetRadius(8);
    scene->AddLight(sun);
    scene->AddLight(lamp);

    Camera* eye = CreateCamera();
    Camera* probeCamera = CreateCamera();
    probeTexture.reset(CreateRenderTexture(probeSize, probeSize));
    if (!eye || !probeCamera || !probeTexture)
    {
        return false;
    }
    cameras.emplace_back(eye);
    cameras.emplace_back(probeCamera);
    eye->SetProjection(60, static_cast<float>(width) / height, 0.1f, 60);
    eye->LookAt(Vec3(0, 6, 10), Vec3(0, 0, -2), Vec3(0, 1, 0));
    probeCamera->SetProjection(45, 1, 0.1f, 20);
    probeCamera->LookAt(Vec3(100, 0, 5), Vec3(100, 0, 0), Vec3(0, 1, 0));
    probeCamera->SetTargetTexture(probeTexture.get());
    scene->AddCamera(probeCamera);
    scene->AddCamera(eye);

    if (!std::getenv("ALSOFT_DRIVERS"))
    {
        setenv("ALSOFT_DRIVERS", "null", 1);
    }
    audio.reset(CreateAudio());
    if (!audio)
    {
        return false;
    }
    audio->Load("churn", churn.soundPath.c_str());
    return true;
}

void Soak::DrawFrame(int frame)
{
    renderer->Draw(scene);
    if (checkNextFrame)
    {
        CheckPending(frame);
    }
    char line[64];
    std::snprintf(line, sizeof(line), "soak frame %d", frame);
    renderer->Draw(line, nullptr, 1, 8, 8, Vec4(1, 1, 1, 1));
    renderer->DrawStatistics();
    renderer->Draw(churnTexture.get(), width - 72, 8, 64, 64, Vec4(1, 1, 1, 1));
    renderer->Draw(probeTexture.get(), width - 72, 80, 64, 64, Vec4(1, 1, 1, 1));
    renderer->FinishFrame();
}

Observed Soak::Observe()
{
    Observed seen;
    TextureImpl* target = static_cast<TextureImpl*>(probeTexture.get());
    GLint readFramebuffer = 0;
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &readFramebuffer);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, target->GetFBO());
    unsigned char pixels[2][4] = {};
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // The middle of each quad: the shader's on the left, the texture's on the right.
    glReadPixels(probeSize * 20 / 64, probeSize / 2, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixels[0]);
    glReadPixels(probeSize * 44 / 64, probeSize / 2, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixels[1]);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(readFramebuffer));
    seen.shaderColour = Strongest(pixels[0]);
    seen.textureColour = Strongest(pixels[1]);
    const std::vector<std::string> names = churnModel->GetMeshNames();
    seen.meshName = names.empty() ? std::string() : names.front();
    const SoundInfo* info = GetSoundInfo(churn.soundPath);
    seen.soundSize = info ? info->size : -1;
    return seen;
}

bool Soak::Shows(const Observed& seen, int generation, std::string& why, bool shown[kindCount]) const
{
    shown[0] = seen.meshName == "churn" + std::to_string(generation);
    shown[1] = seen.textureColour == PaletteIndex(palette[(generation + 1) % 3]);
    shown[2] = seen.shaderColour == PaletteIndex(palette[generation % 3]);
    shown[3] = seen.soundSize == 44 + 2 * WavSamples(generation);
    std::ostringstream missing;
    if (!shown[0])
    {
        missing << " model (mesh \"" << seen.meshName << "\")";
    }
    if (!shown[1])
    {
        missing << " texture (probe channel " << seen.textureColour << ")";
    }
    if (!shown[2])
    {
        missing << " shader (probe channel " << seen.shaderColour << ")";
    }
    if (!shown[3])
    {
        missing << " sound (size " << seen.soundSize << ")";
    }
    why = missing.str();
    return why.empty();
}

// After a poll: the files the library read are those of the last rewrite
// before it; earlier ones were overwritten unread.
void Soak::AfterPoll(int frame)
{
    ++report.polls;
    const std::vector<long long> times = WatchedTimes();
    for (size_t i = 0; i < times.size() && i < timesBeforePresent.size(); ++i)
    {
        report.reloads += times[i] != timesBeforePresent[i] ? 1 : 0;
    }
    if (pending.empty())
    {
        return;
    }
    for (size_t i = 0; i + 1 < pending.size(); ++i)
    {
        report.superseded += pending[i].whole ? 1 : 0;
    }
    const Rewrite& last = pending.back();
    checkNextFrame = true;
    expectGeneration = last.whole ? last.generation : shownGeneration;
    expectChange = last.whole;
    if (!last.whole)
    {
        ++report.cutPolled;
    }
    pending.clear();
    (void)frame;
}

void Soak::CheckPending(int frame)
{
    checkNextFrame = false;
    const Observed seen = Observe();
    std::string why;
    bool shown[kindCount] = {};
    const bool shows = Shows(seen, expectGeneration, why, shown);
    if (expectChange)
    {
        ++report.checked;
        if (shows)
        {
            ++report.seen;
            shownGeneration = expectGeneration;
        }
        else if (report.misses.size() < 8)
        {
            report.misses.push_back("frame " + std::to_string(frame) + ", generation " +
                                    std::to_string(expectGeneration) + ": not seen:" + why);
        }
    }
    else
    {
        for (int kind = 0; kind < kindCount; ++kind)
        {
            report.cutKept[kind] += shown[kind] ? 1 : 0;
        }
    }
}

int Soak::Run()
{
    if (!SetUp())
    {
        if (!dir.empty())
        {
            std::fprintf(out, "the run's files and the library's log stay in %s\n", dir.c_str());
        }
        return 2;
    }
    const int earlyFrame = frames >= 10000 ? 1000 : (frames / 10 > 0 ? frames / 10 : 1);
    long earlyKb = -1;
    int generation = 0;
    const bool trace = std::getenv("VK_SOAK_TRACE") != nullptr;
    const auto start = std::chrono::steady_clock::now();
    for (int frame = 1; frame <= frames; ++frame)
    {
        DrawFrame(frame);
        timesBeforePresent = WatchedTimes();
        renderer->PresentFrame();
        if (frame % pollEvery == 0)
        {
            AfterPoll(frame);
            if (trace)
            {
                const struct mallinfo2 heap = mallinfo2();
                std::fprintf(out, "frame %d: %ld kB resident, %zu kB of the heap in use\n", frame, ResidentKilobytes(),
                             heap.uordblks / 1024);
            }
        }
        if (frame % rewriteEvery == 0)
        {
            // Of every six rewrites the third and the sixth are cut short. The
            // sixth is always overwritten before the next poll (50 and 60
            // frames meet every 300), so every whole rewrite is read.
            ++generation;
            const bool whole = generation % 3 != 0;
            WriteGeneration(churn, generation, whole);
            pending.push_back({ frame, generation, whole });
            ++report.rewrites;
            ++(whole ? report.wholeRewrites : report.cutRewrites);
            if (generation % 4 == 0)
            {
                audio->Play("churn");
            }
        }
        if (frame == earlyFrame)
        {
            earlyKb = ResidentKilobytes();
        }
    }
    // The last poll's rewrite shows in one more frame, not presented.
    if (checkNextFrame)
    {
        renderer->Draw(scene);
        CheckPending(frames + 1);
        renderer->FinishFrame();
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const long endKb = ResidentKilobytes();
    PrintReport(earlyKb, endKb, earlyFrame, seconds);

    // The driver and the library's caches settle over the first thousand
    // frames of churn: a shorter run's early mark falls inside that, so its
    // growth is reported but not judged.
    const bool memoryJudged = earlyFrame >= 1000;
    const bool memoryOk = !memoryJudged || endKb - earlyKb < 1024;
    const bool errorsOk = debugLog.errors == 0;
    const bool rewritesOk = report.seen == report.checked && report.superseded == 0;
    const bool ok = memoryOk && errorsOk && rewritesOk;
    std::fprintf(out, "result: %s%s%s%s\n", ok ? "all goals met" : "FAILED:", memoryOk ? "" : " memory grew",
                 errorsOk ? "" : " OpenGL errors", rewritesOk ? "" : " rewrites not seen");
    std::fflush(out);
    if (ok)
    {
        std::string command = "rm -rf '" + dir + "'";
        if (std::system(command.c_str()) != 0)
        {
            std::fprintf(out, "soak: could not remove %s\n", dir.c_str());
        }
    }
    else
    {
        std::fprintf(out, "the run's files and the library's log stay in %s\n", dir.c_str());
    }
    return ok ? 0 : 1;
}

void Soak::PrintReport(long earlyKb, long endKb, int earlyFrame, double seconds)
{
    std::fprintf(out, "soak: %d frames of %dx%d in %.1f s (%.2f ms a frame)\n", frames, width, height, seconds,
                 seconds * 1000 / frames);
    std::fprintf(out, "resident memory: %ld kB at frame %d, %ld kB at the end, growth %+ld kB (%s)\n", earlyKb,
                 earlyFrame, endKb, endKb - earlyKb,
                 earlyFrame >= 1000 ? "goal under 1024" : "not judged: the early mark is inside the warm-up");
    std::fprintf(out, "OpenGL errors (KHR_debug): %d (besides %d shader compiler reports of cut-short shaders)\n",
                 debugLog.errors, debugLog.compilerMessages);
    for (const std::string& message : debugLog.firstErrors)
    {
        std::fprintf(out, "  %s\n", message.c_str());
    }
    std::fprintf(out, "rewrites: %d of each file (%d whole, %d cut short); polls: %d; reloads: %d\n", report.rewrites,
                 report.wholeRewrites, report.cutRewrites, report.polls, report.reloads);
    std::fprintf(out, "whole rewrites seen in the frame after their poll: %d of %d (overwritten unread: %d)\n",
                 report.seen, report.checked, report.superseded);
    for (const std::string& miss : report.misses)
    {
        std::fprintf(out, "  %s\n", miss.c_str());
    }
    std::fprintf(out, "cut-short rewrites read by a poll: %d; after them the last whole version still showed in:",
                 report.cutPolled);
    for (int kind = 0; kind < kindCount; ++kind)
    {
        std::fprintf(out, " %s %d,", kindNames[kind], report.cutKept[kind]);
    }
    std::fprintf(out, " of %d\n", report.cutPolled);
    if (report.cutKept[3] < report.cutPolled)
    {
        std::fprintf(out, "  (a cut-short WAV loads as a shorter clip: its sample count comes from the file's size)\n");
    }
}
}

int main(int argc, char** argv)
{
    int frames = 10000;
    if (argc > 1)
    {
        frames = std::atoi(argv[1]);
        if (frames <= 0)
        {
            std::fprintf(stderr, "usage: soak [frames]\n");
            return 2;
        }
    }
    Soak soak(frames);
    return soak.Run();
}
