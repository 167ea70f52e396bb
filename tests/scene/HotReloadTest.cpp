// Hot reload in a running frame loop: the host presents every frame, the
// renderer polls the file watcher every 60th, and the test rewrites the files
// of a model, its material's texture and shader, and a sound clip the way an
// editor saves them (a new file renamed over the old one). A valid rewrite is
// picked up; a truncated one keeps the last good model, program and clip (a
// texture shows the checker image) until the next valid rewrite.
#include "Veyrakon"

#include "ModelFileWriter.hpp"
#include "audio/AudioImpl.hpp"
#include "renderers/opengl/RendererImpl.hpp"
#include "renderers/opengl/TextureImpl.hpp"
#include "scene/MaterialImpl.hpp"
#include "scene/Mesh.hpp"
#include "scene/ModelImpl.hpp"
#include "support/AssetDir.hpp"
#include "support/CaptureStdout.hpp"
#include "support/Deadline.hpp"
#include "support/RendererFixture.hpp"
#include "../audio/OggBytes.hpp"
#include "../audio/WavBytes.hpp"

#include "stb_image_write.h"

#include <al.h>
#include <epoxy/gl.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace
{
typedef ModelFileWriter W;

const char* const vertexSource = R"(#version 150
#extension GL_ARB_explicit_attrib_location : require
layout(location = 0) in vec3 position;
layout(location = 1) in vec2 texCoord;
uniform mat4 _ViewProjectionMatrix;
uniform mat4 modelMatrix;
out vec2 uv;
void main()
{
    uv = texCoord;
    gl_Position = _ViewProjectionMatrix * (modelMatrix * vec4(position, 1.0));
}
)";

// The texture as it stands, or with its channels turned (red shows blue,
// green shows red).
std::string FragmentSource(const char* swizzle)
{
    return std::string("#version 150\n"
                       "uniform sampler2D tex;\n"
                       "in vec2 uv;\n"
                       "out vec4 fragColor;\n"
                       "void main()\n"
                       "{\n"
                       "    fragColor = vec4(texture(tex, uv).") +
           swizzle + ", 1.0);\n}\n";
}

// A quad facing the camera over the left (x from -4 to 0) or the right half
// of the view.
std::string QuadModel(bool left)
{
    const float x0 = left ? -4.0f : 0.0f;
    const float x1 = x0 + 4.0f;
    W::MeshDesc quad;
    quad.name = "quad";
    quad.aabbMin = Vec3(x0, -4, 0);
    quad.aabbMax = Vec3(x1, 4, 0);
    const Vec3 normal(0, 0, 1);
    const Vec4 tangent(1, 0, 0, 1);
    quad.vertices = { Vertex(Vec3(x0, -4, 0), 0, 0, normal, tangent), Vertex(Vec3(x1, -4, 0), 1, 0, normal, tangent),
                      Vertex(Vec3(x1, 4, 0), 1, 1, normal, tangent), Vertex(Vec3(x0, 4, 0), 0, 1, normal, tangent) };
    quad.faces = { Face(0, 1, 2), Face(0, 2, 3) };
    quad.faceVectors = { normal, normal };
    W::ModelDesc model;
    model.aabbMin = quad.aabbMin;
    model.aabbMax = quad.aabbMax;
    model.meshes.push_back(quad);
    return W::Write(model);
}

void AppendBytes(void* context, void* data, int size)
{
    static_cast<std::string*>(context)->append(static_cast<const char*>(data), static_cast<size_t>(size));
}

// A 4 by 4 PNG of one colour.
std::string SolidPng(unsigned char r, unsigned char g, unsigned char b)
{
    std::vector<unsigned char> pixels;
    for (int i = 0; i < 16; ++i)
    {
        pixels.insert(pixels.end(), { r, g, b });
    }
    std::string bytes;
    stbi_write_png_to_func(AppendBytes, &bytes, 4, 4, 3, pixels.data(), 12);
    return bytes;
}

// A mono 16-bit clip of whole seconds at 8000 Hz.
std::string WavClip(int seconds)
{
    WavFields fields;
    return MakeWav(fields, ToneSamples16(8000 * seconds, 1, 8000, 440));
}

// The same as Ogg Vorbis, encoded at test time.
std::string OggClip(int seconds)
{
    TempDir scratch;
    return EncodeOgg(scratch, "clip", NoiseSamples16(8000 * seconds, 1), 1, 8000);
}


// The kinds of watched file; sounds come as WAV and as Ogg Vorbis.
enum Kind
{
    ModelFileKind,
    TextureFileKind,
    ShaderFileKind,
    WavFileKind,
    OggFileKind,
    KindCount
};

const char* const kindNames[KindCount] = { "model", "texture", "shader", "wav sound", "ogg sound" };
const char* const fileNames[KindCount] = { "quad.model", "paint.png", "paint.fsh", "beep.wav", "hum.ogg" };

// The two valid versions of each file; version 0 is the one loaded first.
// The model covers the left or the right half, the texture is red or green,
// the program shows it as it is or turns its channels, the clips last one or
// two seconds.
struct Versions
{
    std::string bytes[KindCount][2];
};

const Versions& Files()
{
    static const Versions versions = [] {
        Versions v;
        v.bytes[ModelFileKind][0] = QuadModel(true);
        v.bytes[ModelFileKind][1] = QuadModel(false);
        v.bytes[TextureFileKind][0] = SolidPng(255, 0, 0);
        v.bytes[TextureFileKind][1] = SolidPng(0, 255, 0);
        v.bytes[ShaderFileKind][0] = FragmentSource("rgb");
        v.bytes[ShaderFileKind][1] = FragmentSource("gbr");
        v.bytes[WavFileKind][0] = WavClip(1);
        v.bytes[WavFileKind][1] = WavClip(2);
        v.bytes[OggFileKind][0] = OggClip(1);
        v.bytes[OggFileKind][1] = OggClip(2);
        return v;
    }();
    return versions;
}

// What a file being written leaves behind: half of it, or for an Ogg file
// every page but the last (a writer flushes whole pages).
std::string Truncated(int kind, const std::string& bytes)
{
    if (kind == OggFileKind)
    {
        return bytes.substr(0, SplitPages(bytes).back().offset);
    }
    return bytes.substr(0, bytes.size() / 2);
}

// Which valid version each file shows; the texture may show the checker.
struct Shown
{
    int version[KindCount] = {};
    bool checker = false;
};

// What a pixel shows, by its strongest channel.
char Classify(const std::vector<uint8_t>& pixel)
{
    const int r = pixel[0];
    const int g = pixel[1];
    const int b = pixel[2];
    if (r < 16 && g < 16 && b < 16)
    {
        return 'k';
    }
    if (r > 64 && g < 16 && b < 16)
    {
        return 'r';
    }
    if (g > 64 && r < 16 && b < 16)
    {
        return 'g';
    }
    if (b > 64 && r < 16 && g < 16)
    {
        return 'b';
    }
    return '?';
}

// Level 0 of a 2D texture as RGBA8, with its size.
struct TexelImage
{
    int width = 0;
    int height = 0;
    std::vector<uint8_t> texels;
};

TexelImage ReadTexture(unsigned id)
{
    TexelImage image;
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, id);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &image.width);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &image.height);
    image.texels.resize(static_cast<size_t>(image.width * image.height * 4));
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, image.texels.data());
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glBindTexture(GL_TEXTURE_2D, 0);
    return image;
}

// Live OpenGL or OpenAL names of one kind among the first few thousand.
template <typename IsName>
int CountNames(IsName isName)
{
    int count = 0;
    for (GLuint name = 1; name < 4096; ++name)
    {
        count += isName(name) ? 1 : 0;
    }
    return count;
}

GLboolean IsTexture(GLuint name)
{
    return glIsTexture(name);
}

GLboolean IsProgram(GLuint name)
{
    return glIsProgram(name);
}

bool IsSoundBuffer(ALuint name)
{
    return alIsBuffer(name) == AL_TRUE;
}

bool IsSoundSource(ALuint name)
{
    return alIsSource(name) == AL_TRUE;
}

class HotReloadTest : public rendertest::RendererTest
{
protected:
    void SetUp() override
    {
        rendertest::RendererTest::SetUp();
        for (int kind = 0; kind < KindCount; ++kind)
        {
            ASSERT_FALSE(Files().bytes[kind][0].empty()) << kindNames[kind];
            ASSERT_FALSE(Files().bytes[kind][1].empty()) << kindNames[kind];
        }
        // Files of their own for each test: a path served from the model
        // cache is not reloaded into a later model.
        dir.reset(new TempDir());
        for (int kind = 0; kind < KindCount; ++kind)
        {
            paths[kind] = dir->File(fileNames[kind]);
            dir->Write(fileNames[kind], Files().bytes[kind][0]);
        }
        dir->Write("paint.vsh", vertexSource);

        CaptureOutput quiet;
        audio.reset(CreateAudio());
        audio->Load("beep", paths[WavFileKind].c_str());
        audio->Load("hum", paths[OggFileKind].c_str());
        texture.reset(new TextureImpl(paths[TextureFileKind].c_str(), false, false, TextureWrapClamp,
                                      TextureFilterNearest));
        material.reset(new MaterialImpl());
        material->SetShader(dir->File("paint.vsh"), paths[ShaderFileKind], "", "");
        material->SetTexture("tex", texture.get());
        int error = -1;
        model.reset(static_cast<ModelImpl*>(CreateModel(paths[ModelFileKind], error)));
        camera.reset(CreateCamera());
        camera->SetProjection(60, static_cast<float>(Width()) / Height(), 0.1f, 100);
        camera->LookAt(Vec3(0, 0, 5), Vec3(0, 0, 0), Vec3(0, 1, 0));
        scene.reset(CreateScene());
        scene->AddModel(model.get());
        scene->AddCamera(camera.get());
        Renderer().SetClearColor(0, 0, 0);
        checker.MakeTexture(TestAssetDir() + "textures/checker.png", true, true);
        quiet.Take();
        ASSERT_EQ(error, 0);
        ASSERT_NE(texture->GetID(), 0u);
        checkerTexels = ReadTexture(checker.GetID());
        ASSERT_GT(checkerTexels.width, 4);
    }

    void TearDown() override
    {
        scene.reset();
        camera.reset();
        model.reset();
        material.reset();
        texture.reset();
        audio.reset();
        dir.reset();
        EXPECT_TRUE(unexpectedErrors.empty()) << unexpectedErrors.front();
        rendertest::RendererTest::TearDown();
    }

    // Writes the bytes beside the file, gives them a modification time of
    // their own and renames them over the file, as editors save. The time is
    // set, not waited for: the file system's clock may not move between two
    // saves of a test.
    void Save(int kind, const std::string& bytes)
    {
        const std::string& path = paths[kind];
        const std::string temporary = path + ".saving";
        std::FILE* file = std::fopen(temporary.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
        ASSERT_EQ(std::fclose(file), 0);
        ++saves;
        struct timespec times[2];
        times[0].tv_sec = times[1].tv_sec = 1000000000 + saves;
        times[0].tv_nsec = times[1].tv_nsec = 0;
        ASSERT_EQ(utimensat(AT_FDCWD, temporary.c_str(), times, 0), 0);
        ASSERT_EQ(std::rename(temporary.c_str(), path.c_str()), 0);
    }

    // Saves a valid version or a truncated copy of it, and notes what the
    // running program should show afterwards.
    void SaveVersion(int kind, int version, bool truncated)
    {
        Save(kind, truncated ? Truncated(kind, Files().bytes[kind][version]) : Files().bytes[kind][version]);
        if (kind == TextureFileKind)
        {
            shown.checker = truncated;
        }
        if (!truncated)
        {
            shown.version[kind] = version;
        }
    }

    // One poll's worth of frames; returns what they logged. A broken shader
    // file's compile log also comes through the debug callback: that one is
    // expected, anything else is kept for TearDown.
    std::string PresentUntilPoll()
    {
        CaptureOutput log;
        for (int i = 0; i < 60; ++i)
        {
            Renderer().PresentFrame();
        }
        const std::string text = log.Take();
        for (const std::string& message : rendertest::DebugErrors())
        {
            const bool compileLog = message.find(": 0:") != std::string::npos &&
                                    message.find("error") != std::string::npos &&
                                    text.find("Shader compile error in " + paths[ShaderFileKind]) != std::string::npos;
            if (!compileLog)
            {
                unexpectedErrors.push_back(message);
            }
        }
        rendertest::ClearDebugMessages();
        return text;
    }

    // Draws the scene once and classifies the left and right halves.
    std::string DrawnHalves()
    {
        // A reload re-reads the meshes with the default material; the host
        // puts its own back.
        model->SetMaterialForMesh(material.get(), "quad");
        CaptureOutput quiet;
        Renderer().Clear();
        Renderer().Draw(scene.get());
        quiet.Take();
        std::string halves;
        halves += Classify(ScreenPixel(Width() / 4, Height() / 2));
        halves += Classify(ScreenPixel(3 * Width() / 4, Height() / 2));
        return halves;
    }

    // Checks the frame and the clips against what was saved last.
    void ExpectShown(bool draw = true)
    {
        EXPECT_EQ(GetClipLength("beep"), shown.version[WavFileKind] + 1);
        EXPECT_EQ(GetClipLength("hum"), shown.version[OggFileKind] + 1);
        EXPECT_EQ(ReadTexture(texture->GetID()).texels == checkerTexels.texels, shown.checker);
        if (!draw)
        {
            return;
        }
        // Red or green, as it stands or turned (red shows blue, green red).
        const char colours[2][2] = { { 'r', 'b' }, { 'g', 'r' } };
        const std::string halves = DrawnHalves();
        const int covered = shown.version[ModelFileKind];
        EXPECT_EQ(halves[1 - covered], 'k') << halves;
        if (!shown.checker)
        {
            EXPECT_EQ(halves[covered], colours[shown.version[TextureFileKind]][shown.version[ShaderFileKind]])
                << halves;
        }
    }

    std::unique_ptr<TempDir> dir;
    std::string paths[KindCount];
    long saves = 0;
    Shown shown;
    std::vector<std::string> unexpectedErrors;

    std::unique_ptr<Audio> audio;
    std::unique_ptr<TextureImpl> texture;
    std::unique_ptr<MaterialImpl> material;
    std::unique_ptr<ModelImpl> model;
    std::unique_ptr<Camera> camera;
    std::unique_ptr<Scene> scene;
    TextureImpl checker;
    TexelImage checkerTexels;
};

// Each kind on its own: a valid save is picked up at the next poll; a
// truncated one is logged once by that poll, not again by the next, and
// leaves the last good version in use; the valid save after it is tried and
// picked up.
TEST_F(HotReloadTest, ValidSavesArePickedUpAndTruncatedOnesKeepTheLastGoodVersion)
{
    ExpectShown();
    struct Row
    {
        Kind kind;
        // A line that only this kind's failed reload logs.
        const char* failureLine;
    };
    const Row rows[] = {
        { ModelFileKind, "keeps its last good data" },
        { TextureFileKind, "failed to load" },
        { ShaderFileKind, "but compilation failed" },
        { WavFileKind, "is not a valid .wav file" },
        { OggFileKind, "AddSound: Could not open" },
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(kindNames[row.kind]);
        SaveVersion(row.kind, 1, false);
        PresentUntilPoll();
        ExpectShown();

        const unsigned meshArray = model->GetMeshes().front().GetVertexBuffer().GetVertexArray();
        const unsigned program = material->GetShader().GetProgram();
        const unsigned wavBuffer = GetAudioBuffer(paths[WavFileKind]);
        const unsigned oggBuffer = GetAudioBuffer(paths[OggFileKind]);
        SaveVersion(row.kind, 1, true);
        const std::string failed = PresentUntilPoll();
        EXPECT_EQ(CountOccurrences(failed, row.failureLine), 1u) << failed;
        EXPECT_EQ(PresentUntilPoll(), "");
        // Nothing of the last good version was replaced: the model's meshes
        // and their material, the program, the clips' buffers.
        EXPECT_EQ(model->GetMeshMaterial("quad"), material.get());
        EXPECT_EQ(model->GetMeshes().front().GetVertexBuffer().GetVertexArray(), meshArray);
        material->GetShader().Use();
        EXPECT_EQ(material->GetShader().GetProgram(), program);
        EXPECT_EQ(GetAudioBuffer(paths[WavFileKind]), wavBuffer);
        EXPECT_EQ(GetAudioBuffer(paths[OggFileKind]), oggBuffer);
        ExpectShown();

        SaveVersion(row.kind, 0, false);
        PresentUntilPoll();
        ExpectShown();
    }
}

// A watched file replaced by a pipe or a directory (with a new time) is
// passed over by the poll without holding up the frame: everything loaded
// stays, the texture included, and a file saved in its place later is picked
// up.
TEST_F(HotReloadTest, AFileReplacedByAPipeOrADirectoryKeepsTheLastVersion)
{
    ExpectShown();
    for (int kind = 0; kind < KindCount; ++kind)
    {
        for (const bool pipe : { true, false })
        {
            const std::string what = std::string(kindNames[kind]) + (pipe ? " replaced by a pipe" : " replaced by a directory");
            SCOPED_TRACE(what);
            const std::string& path = paths[kind];
            ASSERT_EQ(unlink(path.c_str()), 0);
            ASSERT_EQ(pipe ? mkfifo(path.c_str(), 0600) : mkdir(path.c_str(), 0700), 0);
            ++saves;
            const struct timespec times[2] = { { 1000000000 + saves, 0 }, { 1000000000 + saves, 0 } };
            ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
            {
                Deadline deadline(what, 30);
                EXPECT_EQ(PresentUntilPoll(), "");
                ExpectShown();
            }
            ASSERT_EQ(pipe ? unlink(path.c_str()) : rmdir(path.c_str()), 0);
            SaveVersion(kind, 1 - shown.version[kind], false);
            PresentUntilPoll();
            ExpectShown();
        }
    }
}

// Every kind changes in every cycle, valid and truncated in turn, through
// both valid versions; what is shown follows the last valid save, and the
// reloads leave no OpenGL error and no texture, program or sound object
// behind.
TEST_F(HotReloadTest, HundredCyclesLeaveNoErrorAndNoExtraObjects)
{
    ExpectShown();
    const int texturesBefore = CountNames(IsTexture);
    const int programsBefore = CountNames(IsProgram);
    const int soundBuffersBefore = CountNames(IsSoundBuffer);
    const int soundSourcesBefore = CountNames(IsSoundSource);

    int version = 0;
    for (int cycle = 0; cycle < 100; ++cycle)
    {
        SCOPED_TRACE(cycle);
        const bool truncated = cycle % 2 == 1;
        if (!truncated)
        {
            version = 1 - version;
        }
        for (int kind = 0; kind < KindCount; ++kind)
        {
            SaveVersion(kind, version, truncated);
        }
        PresentUntilPoll();
        ExpectShown(!truncated || cycle % 10 == 1);
    }

    EXPECT_EQ(CountNames(IsTexture), texturesBefore);
    EXPECT_EQ(CountNames(IsProgram), programsBefore);
    EXPECT_EQ(CountNames(IsSoundBuffer), soundBuffersBefore);
    EXPECT_EQ(CountNames(IsSoundSource), soundSourcesBefore);
}
}

VK_RENDERER_TEST_MAIN(64, 64)
