// Every asset path a host gives, pointed at something that is not a regular
// file: a directory, a pipe with no writer, or a link to /dev/zero under the
// asset's own name. Each reader refuses it at once with the line and the code
// it gives for a file it cannot open, and reads nothing. Each case runs under
// a deadline, so a reader that blocks or reads without end fails the run
// instead of hanging it.
#include "Veyrakon"

#include "renderers/opengl/RendererImpl.hpp"
#include "renderers/opengl/TextureImpl.hpp"
#include "scene/ShaderSearchPaths.hpp"
#include "support/AssetDir.hpp"
#include "support/CaptureStdout.hpp"
#include "support/Deadline.hpp"
#include "support/RendererFixture.hpp"
#include "../renderers/opengl/BMFontFixture.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <string>

namespace
{
// The values count up from 0 and serve three uses: index into pathKindNames, loop variable in the
// test and selector in Make. PathKindCount sizes the array and bounds the loop, so it must stay
// last. A new kind goes before it, with a name at the same index and a case of its own in Make,
// where it would otherwise fall to the default and become a link to /dev/zero.
enum PathKind
{
    Directory,
    Pipe,
    DeviceLink,
    PathKindCount
};
const char* const pathKindNames[PathKindCount] = { "directory", "pipe", "link to /dev/zero" };

// What one reader did with a path: its result (a code, or a flag) and what
// it logged on standard output and standard error.
struct Outcome
{
    // Empty for the two sound rows, which are judged by their log alone.
    std::string result;
    // The readers leave this empty. The test loop fills it once the call has returned.
    std::string log;
};

// The three sources are written out as the good.* stages, so a shader row has just one path that
// can be refused.
const char* const vertexSource = "#version 150\nin vec3 position;\nvoid main() { gl_Position = vec4(position, 1.0); }\n";
const char* const fragmentSource = "#version 150\nout vec4 colour;\nvoid main() { colour = vec4(1.0); }\n";
const char* const geometrySource = "#version 150\nlayout(triangles) in;\nlayout(triangle_strip, max_vertices = 3) out;\n"
                                   "void main() { for (int i = 0; i < 3; ++i) { gl_Position = gl_in[i].gl_Position; "
                                   "EmitVertex(); } EndPrimitive(); }\n";

class NonRegularAssetPaths : public rendertest::RendererTest
{
protected:
    void SetUp() override
    {
        rendertest::RendererTest::SetUp();
        image = TestAssetDir() + "textures/checker.png";
        dir.Write("good.vsh", vertexSource);
        dir.Write("good.fsh", fragmentSource);
        dir.Write("good.gsh", geometrySource);
        dir.Write("good.fnt", TextFontFixture());
        // good.bin is a second description format beside good.fnt, so the image of a font is tried
        // behind both the binary and the text form.
        BMFontBinary binary;
        binary.Block(4, BMFontBinary::Char(72, 0, 0, 4, 4, 0, 0, 5));
        dir.Write("good.bin", binary.bytes);
        audio.reset(CreateAudio());
    }

    void TearDown() override
    {
        // Audio is released before the base fixture is torn down, the reverse of the order in
        // SetUp.
        audio.reset();
        rendertest::RendererTest::TearDown();
    }

    // A fresh path of the kind, named `name` in a folder of its own, so that
    // no cache has seen it.
    std::string Make(PathKind kind, const std::string& name)
    {
        // The counter is raised before use, so the folders are named 1, 2, 3 and so on. With 17
        // rows and 3 kinds the test makes 51 of them, and a repeated number would make mkdir fail.
        const std::string folder = dir.File(std::to_string(++made));
        // EXPECT is used because the ASSERT macros return void and can't stand in a function that
        // returns a string. A failed step is recorded and the path is still returned.
        EXPECT_EQ(mkdir(folder.c_str(), 0700), 0);
        const std::string path = folder + "/" + name;
        switch (kind)
        {
        case Directory:
            EXPECT_EQ(mkdir(path.c_str(), 0700), 0);
            break;
        case Pipe:
            // Opening a pipe to read normally blocks until a writer opens it, and none ever does
            // here. A reader that opens first and checks later would hang until the deadline.
            EXPECT_EQ(mkfifo(path.c_str(), 0600), 0);
            break;
        default:
            // The link has the asset's own name, but a stat that follows it finds a character
            // device. Reads from /dev/zero never reach an end, so a reader that loads until end of
            // file would not stop.
            EXPECT_EQ(symlink("/dev/zero", path.c_str()), 0);
            break;
        }
        return path;
    }

    TempDir dir;
    std::string image;
    std::unique_ptr<Audio> audio;
    int made = 0;
};

std::string Text(int code)
{
    return std::to_string(code);
}

// The image rows expect a width even though the file is refused, so a null texture fails them with
// readable text instead of a crash.
std::string WidthOf(const std::unique_ptr<Texture>& texture)
{
    return texture ? Text(texture->GetWidth()) : "no texture";
}

TEST_F(NonRegularAssetPaths, EveryReaderRefusesWithItsCannotOpenLine)
{
    // A prefix without extension. The rows add .vsh, .fsh, .fnt or .bin to it.
    const std::string good = dir.Path() + "/good";
    struct Row
    {
        const char* reader;
        // The extension matters: the PNG and DDS rows make the same call yet expect different
        // widths and logs, and so do the WAV and Ogg rows with their logs.
        const char* name; // the asset's file name
        std::function<Outcome(const std::string&)> read;
        // The result and the log, with every "@" standing for the path.
        std::string result;
        std::string log;
    };
    const Row rows[] = {
        { "font description", "font.fnt",
          [&](const std::string& p) {
              // The image is a real file here, so the code 11 comes from the description. In the
              // next two rows the image is refused instead, and LoadFont is expected to return 0.
              return Outcome{ Text(Renderer().LoadFont(p.c_str(), image.c_str(), p.c_str())), "" };
          },
          "11", "Glyphor: Could not find @\n" },
        { "font image, text description", "font.png",
          [&](const std::string& p) {
              return Outcome{ Text(Renderer().LoadFont(p.c_str(), p.c_str(), (good + ".fnt").c_str())), "" };
          },
          "0",
          "Glyphor: Could not find @\n@ failed to load. stb_image's reason: can't fopen\n"
          "MakeTexture: Could not load @\n" },
        { "font image, binary description", "font.png",
          [&](const std::string& p) {
              return Outcome{ Text(Renderer().LoadFont(p.c_str(), p.c_str(), (good + ".bin").c_str())), "" };
          },
          "0",
          "Glyphor: Could not find @\n@ failed to load. stb_image's reason: can't fopen\n"
          "MakeTexture: Could not load @\n" },
        { "material", "paint.mat",
          [&](const std::string& p) {
              std::unique_ptr<Material> material(CreateMaterial());
              // The name acts as a marker: if a refused load changed the material's name, the
              // result would no longer be "before".
              material->SetName("before");
              material->LoadFromFile(p.c_str());
              return Outcome{ material->GetName(), "" };
          },
          "before", "Material::LoadFromFile: Could not open @\n" },
        { "vertex shader", "paint.vsh",
          [&](const std::string& p) {
              std::unique_ptr<Material> material(CreateMaterial());
              // Only one stage is bad in each of the three shader rows, so the codes 7, 8 and 9
              // show which stage was refused.
              return Outcome{ Text(material->SetShader(p, good + ".fsh", "", "")), "" };
          },
          "7", "Shader::Compile: Could not find @\n" },
        { "fragment shader", "paint.fsh",
          [&](const std::string& p) {
              std::unique_ptr<Material> material(CreateMaterial());
              return Outcome{ Text(material->SetShader(good + ".vsh", p, "", "")), "" };
          },
          "8", "Shader::Compile: Could not find @\n" },
        { "geometry shader", "paint.gsh",
          [&](const std::string& p) {
              std::unique_ptr<Material> material(CreateMaterial());
              return Outcome{ Text(material->SetShader(good + ".vsh", good + ".fsh", p, "")), "" };
          },
          "9", "Shader::Compile: Could not find @\n" },
        { "shader search", "paint.glsl",
          [&](const std::string& p) {
              // The first directory's candidate is passed over for the next.
              ShaderSearchPaths paths;
              paths.Add(dir.Path());
              // Cutting at the last slash leaves the folder Make created, which holds nothing but
              // the irregular paint.glsl.
              paths.Add(p.substr(0, p.rfind('/')));
              dir.Write("paint.glsl", vertexSource);
              // Any other answer gives "@", which can't equal "next". The expected log is empty,
              // so the candidate must be passed over silently.
              return Outcome{ paths.FindVertexShaderPath("paint") == dir.File("paint.glsl") ? "next" : "@", "" };
          },
          "next", "" },
        { "model", "quad.model",
          [&](const std::string& p) {
              // Starting at -1 keeps an error that was never set apart from the expected 11.
              int error = -1;
              std::unique_ptr<Model> model(CreateModel(p, error));
              return Outcome{ Text(error), "" };
          },
          "11", "MakeModel: @ not found!\n" },
        { "PNG image", "paint.png",
          [&](const std::string& p) {
              std::unique_ptr<Texture> texture(CreateTexture(p, false, false, TextureWrapClamp, TextureFilterNearest));
              return Outcome{ WidthOf(texture), "" };
          },
          "64", "@ failed to load. stb_image's reason: can't fopen\nMakeTexture: Could not load @\n" },
        { "TGA image", "paint.tga",
          [&](const std::string& p) {
              std::unique_ptr<Texture> texture(CreateTexture(p, false, false, TextureWrapClamp, TextureFilterNearest));
              return Outcome{ WidthOf(texture), "" };
          },
          "64", "@ failed to load. stb_image's reason: can't fopen\nMakeTexture: Could not load @\n" },
        { "DDS image", "paint.dds",
          [&](const std::string& p) {
              std::unique_ptr<Texture> texture(CreateTexture(p, false, false, TextureWrapClamp, TextureFilterNearest));
              return Outcome{ WidthOf(texture), "" };
          },
          "512", "MakeTexture: Could not load @\n" },
        { "DDS cube face", "face.dds",
          [&](const std::string& p) {
              // All six faces share the path, so the expected log repeats the line six times. A
              // cube must still come back, and the comparison turns into "1".
              std::unique_ptr<Texture> cube(CreateTextureCube(p, p, p, p, p, p));
              return Outcome{ Text(cube != nullptr), "" };
          },
          "1",
          "MakeTexture: Could not load @\nMakeTexture: Could not load @\nMakeTexture: Could not load @\n"
          "MakeTexture: Could not load @\nMakeTexture: Could not load @\nMakeTexture: Could not load @\n" },
        { "atlas description", "atlas.xml",
          [&](const std::string& p) {
              // Only the description is irregular. The expected line names the image, not the
              // path, so it has no "@" to fill in.
              std::unique_ptr<Texture> texture(CreateTextureFromAtlas(image, p, "tile"));
              return Outcome{ WidthOf(texture), "" };
          },
          "64", "Didn't find texture tile in atlas " + image + ".\n" },
        { "WAV sound", "beep.wav",
          [&](const std::string& p) {
              audio->Load("beep", p.c_str());
              return Outcome{ "", "" };
          },
          "", "AddSound: @ not found!\n" },
        { "Ogg sound", "hum.ogg",
          [&](const std::string& p) {
              audio->Load("hum", p.c_str());
              return Outcome{ "", "" };
          },
          "", "AddSound: Could not open @\n" },
        { "scene", "level.scene",
          [&](const std::string& p) {
              std::unique_ptr<Scene> scene(CreateScene());
              return Outcome{ Text(scene->LoadFromFile(p)), "" };
          },
          "0", "Scene::LoadFromFile: Could not open @\n" },
    };
    for (const Row& row : rows)
    {
        for (int kind = 0; kind < PathKindCount; ++kind)
        {
            const std::string what = std::string(row.reader) + " as a " + pathKindNames[kind];
            // All 51 cases share the two comparisons below, so this trace is what tells which
            // reader and kind failed.
            SCOPED_TRACE(what);
            const std::string path = Make(static_cast<PathKind>(kind), row.name);
            Outcome outcome;
            {
                // Declared first, the deadline is destroyed last and covers both captures as well
                // as the read. The block closes before the comparisons, so their failure messages
                // are printed after the captures are gone.
                Deadline deadline(what, 10);
                CaptureOutput out;
                CaptureOutput err(2);
                outcome = row.read(path);
                // Standard output comes first, then standard error, whatever order the lines were
                // written in across the two. Expected logs must follow that order.
                outcome.log = out.Take() + err.Take();
            }
            auto fill = [&path](std::string text) {
                // The search resumes after the inserted path, so an "@" inside the path itself is
                // not replaced again. In the model line the "@" is at index 11, and with a path of
                // 20 characters the search goes on from 31. The text is a copy, which leaves the
                // row's template intact for the next kind.
                for (size_t at = text.find('@'); at != std::string::npos; at = text.find('@', at + path.size()))
                {
                    text.replace(at, 1, path);
                }
                return text;
            };
            EXPECT_EQ(outcome.result, fill(row.result));
            EXPECT_EQ(outcome.log, fill(row.log));
        }
    }
    // Checked once, after all the cases. The streamed part is evaluated only on failure, so
    // front() is never called on an empty list.
    EXPECT_TRUE(rendertest::DebugErrors().empty()) << rendertest::DebugErrors().front();
}
}

VK_RENDERER_TEST_MAIN(32, 32)
