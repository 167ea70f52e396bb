// GLSL programs against a real context: build errors, define insertion,
// the program cache, switching, typed uniform setters, textures and reload.
#include "renderers/opengl/Shader.hpp"

#include "Veyrakon"
#include "renderers/opengl/GLDiagnostics.hpp"
#include "renderers/opengl/GLStateCache.hpp"
#include "renderers/opengl/Statistics.hpp"
#include "renderers/opengl/TextureImpl.hpp"
#include "scene/FileWatcher.hpp"
#include "support/CaptureStdout.hpp"
#include "support/GLTestContext.hpp"

#include <epoxy/gl.h>
#include <gtest/gtest.h>
#include <stb/stb_image_write.h>

#include <ctime>
#include <functional>
#include <string>
#include <utime.h>
#include <vector>

namespace
{
// Null until the test environment's SetUp has run, so it must not be used from static
// initialisers. The tests share this one context, so GL state that a test leaves behind is still
// there for the next one.
GLTestContext* context = nullptr;

// GoogleTest runs SetUp once before the first test and TearDown once after the last, which gives
// the whole run a single context.
class GLEnvironment : public ::testing::Environment
{
public:
    // The context is made here and not in a constructor, because the environment object itself is
    // built during static initialisation, before main.
    void SetUp() override { context = new GLTestContext(16, 16); }
    void TearDown() override
    {
        delete context;
        // Cleared so that a later use fails the fixture's null check instead of reaching a deleted
        // context.
        context = nullptr;
    }
};
// The variable exists to make the registration call happen before main runs the tests. GoogleTest
// takes ownership of the environment, so it is not deleted here.
const ::testing::Environment* const environment = ::testing::AddGlobalTestEnvironment(new GLEnvironment);

// A triangle over the whole target, from gl_VertexID alone.
const char* const fullScreenVertex = "#version 150\n"
                                     "void main()\n"
                                     "{\n"
                                     "    gl_Position = vec4(gl_VertexID == 1 ? 3.0 : -1.0, gl_VertexID == 2 ? 3.0 : -1.0, 0.0, 1.0);\n"
                                     "}\n";

// Pastes rgba unchecked between the brackets of a vec4 constructor, so it must be valid GLSL
// arguments: four numbers, or a single one that fills all four components, as "0.5" does for half
// grey.
std::string SolidFragment(const char* rgba)
{
    return std::string("#version 150\nout vec4 fragColor;\nvoid main()\n{\n    fragColor = vec4(") + rgba + ");\n}\n";
}

// Emits the incoming triangle unchanged, so adding this stage must not alter the picture.
const char* const passThroughGeometry = "#version 150\n"
                                        "layout(triangles) in;\n"
                                        "layout(triangle_strip, max_vertices = 3) out;\n"
                                        "void main()\n"
                                        "{\n"
                                        "    for (int i = 0; i < 3; ++i) { gl_Position = gl_in[i].gl_Position; EmitVertex(); }\n"
                                        "    EndPrimitive();\n"
                                        "}\n";

// Each uniform feeds the output colour, because a linker may drop those that don't, and their
// location would then be -1. The two _ST vectors are named after the samplers and are written by
// SetTexture.
const char* const uniformsFragment = "#version 150\n"
                                     "uniform float f;\n"
                                     "uniform vec3 v3;\n"
                                     "uniform vec4 v4;\n"
                                     "uniform mat4 m;\n"
                                     "uniform uint u;\n"
                                     "uniform sampler2D tex;\n"
                                     "uniform samplerCube cube;\n"
                                     "uniform vec4 tex_ST;\n"
                                     "uniform vec4 cube_ST;\n"
                                     "out vec4 fragColor;\n"
                                     "void main()\n"
                                     "{\n"
                                     "    fragColor = vec4(f) + vec4(v3, 0.0) + v4 + m[0] + vec4(float(u)) +\n"
                                     "                texture(tex, vec2(0.0)) + texture(cube, vec3(1.0)) + tex_ST + cube_ST;\n"
                                     "}\n";

// GoogleTest builds a new fixture object for each test, so the directory and the vertex array
// belong to one test, while the context and the program cache outlive it.
class ShaderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal check, since the GL calls that follow need a working context.
        ASSERT_NE(context, nullptr);
        ASSERT_TRUE(context->Ok());
        // A core context refuses to draw without a bound vertex array, even though the vertex
        // shader reads no attributes.
        glGenVertexArrays(1, &vao);
    }
    void TearDown() override
    {
        glBindVertexArray(0);
        glDeleteVertexArrays(1, &vao);
        // Makes a GL error show up in the test that caused it. Reading the error also clears it,
        // so it does not spill into the next test.
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }

    // Returns the path, ready to pass to Load. Saving under the same name again gives the same
    // path, which is how the reload tests change a shader's source without changing its cache key.
    std::string Save(const std::string& name, const std::string& text)
    {
        dir.Write(name, text);
        return dir.File(name);
    }

    // Draws the full-screen triangle with the shader and returns the pixel.
    std::vector<uint8_t> DrawPixel(Shader& shader)
    {
        // Use is also the point where a shader adopts a reloaded program, so this call can change
        // what GetProgram returns; that is why the parameter is not const.
        shader.Use();
        glBindVertexArray(vao);
        glDrawArrays(GL_TRIANGLES, 0, 3);
        glBindVertexArray(0);
        // The triangle covers the whole target, so this one corner stands for it. Callers read
        // index 0 as red, 1 as green and 2 as blue.
        return context->ReadPixels(0, 0, 1, 1);
    }

    // Asks the driver instead of Shader's own record, so the two can be compared. Starting from -1
    // keeps a failed query from looking like "no program", which is 0.
    static GLint CurrentProgram()
    {
        GLint program = -1;
        glGetIntegerv(GL_CURRENT_PROGRAM, &program);
        return program;
    }

    TempDir dir;
    GLuint vao = 0;
};

bool Contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}
}

// Every way a build can fail gives its stage's code and log lines, leaves the
// shader empty and caches nothing, so that the next load tries again.
TEST_F(ShaderTest, BuildFailuresGiveTheStageCode)
{
    // The "#version" line is valid, so the failure comes from the body, and the same text can
    // serve as the broken file of any stage.
    const std::string badSyntax = "#version 150\nvoid main() { this is not glsl }\n";
    // The fragment stage calls a function that no stage defines: each stage
    // compiles, the link fails.
    const std::string unresolved = "#version 150\nout vec4 c;\nvec4 missing();\nvoid main() { c = missing(); }\n";
    struct Case
    {
        const char* name;
        const char* vertex;     // null: no such file
        const char* fragment;
        const char* geometry;   // "": no geometry stage; null: no such file
        int code;
        // Empty for the link case, whose text comes from the driver and can't be predicted.
        const char* log;        // the stage's message, followed by the path for the file cases
        const char* pathOf;     // "v", "f" or "g": whose path the message names
    };
    // The table stores raw pointers into this string and the two above, so they must stay alive
    // and unchanged while the cases run.
    const std::string red = SolidFragment("1.0, 0.0, 0.0, 1.0");
    // One stage is broken per row, so the code identifies it: 7 for vertex, 8 for fragment, 9 for
    // geometry and 10 for the link.
    const Case cases[] = {
        { "missing vertex", nullptr, red.c_str(), "", 7, "Shader::Compile: Could not find ", "v" },
        { "vertex syntax", badSyntax.c_str(), red.c_str(), "", 7, "Shader compile error in ", "v" },
        { "missing fragment", fullScreenVertex, nullptr, "", 8, "Shader::Compile: Could not find ", "f" },
        { "fragment syntax", fullScreenVertex, badSyntax.c_str(), "", 8, "Shader compile error in ", "f" },
        { "missing geometry", fullScreenVertex, red.c_str(), nullptr, 9, "Shader::Compile: Could not find ", "g" },
        { "geometry syntax", fullScreenVertex, red.c_str(), badSyntax.c_str(), 9, "Shader compile error in ", "g" },
        { "link", fullScreenVertex, unresolved.c_str(), "", 10, "", "" },
    };
    int n = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A number per case gives it its own file names and so its own cache keys. The first case
        // uses "0-missing.vsh" and "0.fsh".
        const std::string tag = std::to_string(n++);
        const std::string v = c.vertex ? Save(tag + ".vsh", c.vertex) : dir.File(tag + "-missing.vsh");
        const std::string f = c.fragment ? Save(tag + ".fsh", c.fragment) : dir.File(tag + "-missing.fsh");
        // The null test must come first, because the next one reads the first character. Null
        // gives a path with no file behind it, "" stays an empty path, and other text is saved.
        const std::string g = !c.geometry ? dir.File(tag + "-missing.gsh") : *c.geometry ? Save(tag + ".gsh", c.geometry) : "";
        // The link case has an empty pathOf and so falls through to g, but its empty log means the
        // name is not used.
        const std::string named = std::string(c.pathOf) == "v" ? v : std::string(c.pathOf) == "f" ? f : g;

        // The second attempt shows that the failure was not cached: a cache hit would set the
        // error to 0 and print nothing, and the checks below would fail.
        for (int attempt = 0; attempt < 2; ++attempt)
        {
            Shader shader;
            int error = 0;
            // Must exist before Load runs, so that the build messages end up in it.
            CaptureOutput cap;
            shader.Load(v, f, g, "", &error);
            const std::string out = cap.Take();
            EXPECT_EQ(error, c.code);
            if (*c.log)
            {
                EXPECT_TRUE(Contains(out, c.log + named)) << out;
            }
            else
            {
                // Without this check a compile failure could pass for a link failure, as both
                // print something.
                EXPECT_FALSE(Contains(out, "Shader compile error")) << out;
                EXPECT_FALSE(out.empty()) << "the linker's log is printed";
            }
            EXPECT_EQ(shader.GetProgram(), 0u);
            EXPECT_EQ(shader.GetFragmentPath(), "");
            EXPECT_EQ(shader.GetVertexPath(), "");
        }
    }
}

// Load writes the error only when a build fails. The starting value 42 tells "left alone" from
// "set to 0", and shows that callers must initialise the variable before they test it.
TEST_F(ShaderTest, SuccessfulBuildLeavesTheErrorAlone)
{
    const std::string v = Save("ok.vsh", fullScreenVertex);
    const std::string f = Save("ok.fsh", SolidFragment("0.0, 1.0, 0.0, 1.0"));
    const std::string g = Save("ok.gsh", passThroughGeometry);
    Shader shader;
    int error = 42;
    shader.Load(v, f, g, "", &error);
    EXPECT_EQ(error, 42);
    // Fatal, because the queries below would raise a GL error on program 0.
    ASSERT_NE(shader.GetProgram(), 0u);
    EXPECT_EQ(shader.GetVertexPath(), v);
    EXPECT_EQ(shader.GetFragmentPath(), f);
    EXPECT_EQ(shader.GetGeometryPath(), g);
    GLint stages = 0;
    // Counts the shader objects still attached after linking: vertex, fragment and geometry make
    // 3.
    glGetProgramiv(shader.GetProgram(), GL_ATTACHED_SHADERS, &stages);
    EXPECT_EQ(stages, 3);
    // Labels exist only where the driver offers this extension, so the check is skipped elsewhere.
    if (IsExtensionSupported("GL_KHR_debug"))
    {
        // Debuggers list the program under its vertex file.
        char label[512] = {};
        GLsizei length = 0;
        glGetObjectLabel(GL_PROGRAM, shader.GetProgram(), sizeof(label), &length, label);
        // length excludes the terminator, so the string is built from exactly the characters the
        // driver returned.
        EXPECT_EQ(std::string(label, static_cast<size_t>(length)), v);
    }
    // Green in the target shows that the geometry stage passed the triangle on, as well as that
    // the program linked.
    const std::vector<uint8_t> pixel = DrawPixel(shader);
    EXPECT_EQ(pixel[0], 0);
    EXPECT_EQ(pixel[1], 255);
}

// The compiler receives the file with one "#define" line per word after each
// line that holds "#version".
TEST_F(ShaderTest, DefineInsertion)
{
    const std::string body = "void main() { gl_Position = vec4(0.0); }\n";
    struct Case
    {
        const char* name;
        std::string defines;
        std::string source;
        std::string expect;
    };
    // Words are split at runs of blanks and tabs, so "  A\t B  " gives two lines, for A and B, and
    // a trailing blank adds no empty define. The search for "#version" is a plain text match: a
    // comment that holds it gets the defines too. A last line without a line feed gains one.
    const Case cases[] = {
        { "two defines", "DEPTH SKIN", "#version 150\n" + body, "#version 150\n#define DEPTH\n#define SKIN\n" + body },
        { "trailing blank", "SKIN ", "#version 150\n" + body, "#version 150\n#define SKIN\n" + body },
        { "runs of white space", "  A\t B  ", "#version 150\n" + body, "#version 150\n#define A\n#define B\n" + body },
        { "no defines", "", "#version 150\n" + body, "#version 150\n" + body },
        { "version twice", "X", "#version 150\n// #version in a comment\n" + body,
          "#version 150\n#define X\n// #version in a comment\n#define X\n" + body },
        { "no final line feed", "X", "#version 150\nvoid main() {}", "#version 150\n#define X\nvoid main() {}\n" },
    };
    int n = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string path = Save("def" + std::to_string(n++) + ".vsh", c.source);
        // Compile returns a bare shader object that the caller owns, so it is deleted at the end
        // of the pass.
        const GLuint object = Shader::Compile(path.c_str(), GL_VERTEX_SHADER, c.defines);
        ASSERT_NE(object, 0u);
        GLint length = 0;
        // This length counts the terminating null. In the last case the text has 38 characters and
        // the driver reports 39.
        glGetShaderiv(object, GL_SHADER_SOURCE_LENGTH, &length);
        std::string source(static_cast<size_t>(length), '\0');
        GLsizei written = 0;
        glGetShaderSource(object, length, &written, &source[0]);
        // Drops the terminator, which would otherwise stay in the string as a '\0' and make the
        // comparison fail.
        source.resize(static_cast<size_t>(written));
        EXPECT_EQ(source, c.expect);
        glDeleteShader(object);
    }
    // A core context refuses a file without "#version", so this one is
    // checked on the text alone: it gets no define lines.
    EXPECT_EQ(Shader::InsertDefines("void main() {}\n// version\n", "A B"), "void main() {}\n// version\n");
    // Empty input stays empty: the line feed added to an unfinished last line is not added when
    // there is no line at all.
    EXPECT_EQ(Shader::InsertDefines("", "A"), "");
}

// Uses deleted files to prove a cache hit: a load that still succeeds can't have read them.
TEST_F(ShaderTest, CacheServesTheSameKey)
{
    const std::string v = Save("c.vsh", fullScreenVertex);
    const std::string f = Save("c.fsh", SolidFragment("1.0, 1.0, 0.0, 1.0"));
    Shader first;
    int error = 0;
    first.Load(v, f, "", "A", &error);
    ASSERT_EQ(error, 0);
    ASSERT_NE(first.GetProgram(), 0u);

    // Adds up one per matching watcher entry. A result of 1 means that the first load registered
    // its files once, with the defines needed to build them again.
    int registered = 0;
    for (const FileWatcherEntry& e : GetFileWatcher().GetShaders())
    {
        registered += e.vertexShader.path == v && e.fragmentShader.path == f && e.geometryShader.path.empty() &&
                      e.shaderDefines == "A";
    }
    EXPECT_EQ(registered, 1);

    // The files are gone: the next loads of the key must not touch them.
    std::remove(v.c_str());
    // With both files gone, a load that missed the cache would fail with code 7 and print a
    // message.
    std::remove(f.c_str());

    Shader second;
    // A cache hit sets the error to 0, unlike a fresh build, which leaves it alone. Starting from
    // 42 makes that write visible.
    error = 42;
    CaptureOutput cap;
    second.Load(v, f, "", "A", &error);
    // Keys are plain concatenations: moving characters between the paths and
    // the defines names the same program.
    Shader collision;
    int collisionError = 42;
    // With paths "ab" and "cdef", this would load "abcde" and "f". Both pairs join to "abcdef", so
    // the look-up finds the first program, although neither path names a file.
    collision.Load(v + f.substr(0, 3), f.substr(3), "", "A", &collisionError);
    EXPECT_EQ(cap.Take(), "");
    EXPECT_EQ(error, 0);
    EXPECT_EQ(collisionError, 0);
    EXPECT_EQ(second.GetProgram(), first.GetProgram());
    EXPECT_EQ(collision.GetProgram(), first.GetProgram());
    EXPECT_TRUE(second == first);
    // The path is reported even though this shader never read the file.
    EXPECT_EQ(second.GetFragmentPath(), f);
}

// A loaded shader given another key loads that key as a first load; the
// program it held stays with the cache entry and the copies of its key.
TEST_F(ShaderTest, LoadingAnotherKeyKeepsTheOldProgram)
{
    const std::string v = Save("k.vsh", fullScreenVertex);
    const std::string red = Save("k-red.fsh", SolidFragment("1.0, 0.0, 0.0, 1.0"));
    const std::string blue = Save("k-blue.fsh", SolidFragment("0.0, 0.0, 1.0, 1.0"));
    Shader shader;
    int error = 0;
    shader.Load(v, red, "", "", &error);
    // Taken before the second Load, so it holds the red program and must not follow the original
    // to the blue one.
    const Shader copy(shader);
    const unsigned old = shader.GetProgram();
    shader.Load(v, blue, "", "", &error);
    ASSERT_EQ(error, 0);
    EXPECT_NE(shader.GetProgram(), old);
    // The driver still knows the old program, so loading another key has not deleted it.
    EXPECT_TRUE(glIsProgram(old));
    EXPECT_EQ(shader.GetFragmentPath(), blue);

    Shader again;
    again.Load(v, red, "", "", &error);
    // Getting the same program id back shows that the red key was served from the cache and not
    // built again.
    EXPECT_EQ(again.GetProgram(), old);
    // DrawPixel needs a shader it can modify, and copy is const, so a copy of the copy does the
    // drawing.
    Shader user(copy);
    EXPECT_EQ(DrawPixel(user)[0], 255);
    EXPECT_EQ(DrawPixel(shader)[2], 255);
}

TEST_F(ShaderTest, UseSwitchesOnlyOnChange)
{
    const std::string v = Save("u.vsh", fullScreenVertex);
    Shader a;
    Shader b;
    int error = 0;
    a.Load(v, Save("u-a.fsh", SolidFragment("1.0")), "", "", &error);
    b.Load(v, Save("u-b.fsh", SolidFragment("0.5")), "", "", &error);
    ASSERT_EQ(error, 0);

    // Closes the running count, so that switches made before this point stay out of the number
    // checked below.
    Statistics::EndFrame();
    a.Use();
    a.Use();
    Shader copyOfA(a);
    // A copy shares its original's program, so using it while that program is current is not a
    // switch.
    copyOfA.Use();
    EXPECT_EQ(CurrentProgram(), static_cast<GLint>(a.GetProgram()));
    EXPECT_EQ(Shader::GetBoundProgram(), a.GetProgram());
    b.Use();
    a.Use();
    Statistics::EndFrame();
    // The getter reports the frame just closed. The switches are to a, to b and back to a; the
    // repeated a.Use and the copy add none.
    EXPECT_EQ(Statistics::GetShaderSwitches(), 3);

    Shader empty;
    CaptureOutput cap;
    empty.Use();
    // Using an empty shader prints this and carries on. It also unbinds the current program, in
    // the driver and in Shader's own record.
    EXPECT_EQ(cap.Take(), "Assertion failed: Uninitialized shader.\n");
    EXPECT_EQ(CurrentProgram(), 0);
    EXPECT_EQ(Shader::GetBoundProgram(), 0u);

    // The failed look-up left no entry behind: the empty key is still built
    // (and fails) rather than served as program 0.
    Shader blank;
    error = 0;
    // Code 7 is the vertex stage's failure, which shows that a build was attempted. A cache hit
    // would have left 0.
    blank.Load("", "", "", "", &error);
    EXPECT_EQ(error, 7);
}

TEST_F(ShaderTest, TypedSettersCheckTheUniformType)
{
    const std::string f = Save("types.fsh", uniformsFragment);
    Shader shader;
    int error = 0;
    shader.Load(Save("types.vsh", fullScreenVertex), f, "", "", &error);
    ASSERT_EQ(error, 0);
    // The setters write to the current program, so the shader must be in use before the cases run.
    shader.Use();
    const GLuint program = shader.GetProgram();

    // The first element, 5, is the only one compared, and it differs from the zero that uniforms
    // start with.
    const Matrix44 matrix(std::vector<float>{ 5, 6, 7, 8, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1 }.data());
    struct Case
    {
        const char* call;
        std::function<void()> set;
        const char* uniform;     // read back after the call
        std::string message;     // "" when the call is accepted
        float expectFirst;       // first component after the call
    };
    const std::string p = f + ": ";
    // The rows run in order against one program, so the values carry over. "f" is set to 2 in the
    // first row, and the later rows that must not touch it still expect 2. A refused set prints
    // one line and leaves the old value; an unknown name is ignored without a message.
    const Case cases[] = {
        { "float", [&] { shader.SetFloat("f", 2); }, "f", "", 2 },
        { "float into vec3", [&] { shader.SetFloat("v3", 3); }, "v3", p + "Tried to set float v3, but uniform type is not float!", 0 },
        { "float, no such uniform", [&] { shader.SetFloat("nothere", 3); }, "f", "", 2 },
        { "uint", [&] { shader.SetUInt("u", 4); }, "u", "", 4 },
        { "uint into float", [&] { shader.SetUInt("f", 9); }, "f", p + "Tried to set unsigned int f, but uniform type is not unsigned int!", 2 },
        { "matrix", [&] { shader.SetMatrix("m", matrix.m); }, "m", "", 5 },
        { "matrix into vec4", [&] { shader.SetMatrix("v4", matrix.m); }, "v4", p + "Tried to set matrix v4, but uniform type is not mat4!", 0 },
        { "vec3", [&] { shader.SetVector3("v3", Vec3(6, 0, 0)); }, "v3", "", 6 },
        { "vec3 into vec4", [&] { shader.SetVector3("v4", Vec3(1, 1, 1)); }, "v4", p + "Tried to set vec3 v4, but uniform type is not vec3!", 0 },
        { "vec4", [&] { shader.SetVector4("v4", Vec4(7, 0, 0, 0)); }, "v4", "", 7 },
        { "vec4 into float", [&] { shader.SetVector4("f", Vec4(1, 1, 1, 1)); }, "f", p + "Tried to set vec4 f, but uniform type is not vec4!", 2 },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.call);
        CaptureOutput cap;
        c.set();
        const std::string out = cap.Take();
        EXPECT_EQ(out, c.message.empty() ? "" : c.message + "\n");
        // Looked up through GL directly, so that the check does not depend on the shader's own
        // look-up.
        const GLint location = glGetUniformLocation(program, c.uniform);
        // The matrix row reads back 16 floats, so a smaller array would be overrun.
        float value[16] = {};
        // The unsigned uniform is read through its own query and then converted, which is exact
        // for the small value 4.
        if (std::string(c.uniform) == "u")
        {
            GLuint u = 0;
            glGetUniformuiv(program, location, &u);
            value[0] = static_cast<float>(u);
        }
        else
        {
            glGetUniformfv(program, location, value);
        }
        EXPECT_FLOAT_EQ(value[0], c.expectFirst);
        // Checked per row, so that an error is reported under the call that raised it.
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }

    // An empty shader has no program to ask: nothing is set and nothing is
    // said.
    Shader empty;
    CaptureOutput cap;
    empty.SetFloat("f", 1);
    empty.SetVector4("v4", Vec4());
    EXPECT_EQ(cap.Take(), "");
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(ShaderTest, SetTextureChecksTheSamplerKind)
{
    const std::string f = Save("tex.fsh", uniformsFragment);
    Shader shader;
    int error = 0;
    shader.Load(Save("tex.vsh", fullScreenVertex), f, "", "", &error);
    ASSERT_EQ(error, 0);
    shader.Use();
    const GLuint program = shader.GetProgram();

    // Only the first byte is 200 and the rest are zero. The content does not matter, as the test
    // checks bindings and not colours.
    const unsigned char rgb[4 * 4 * 3] = { 200 };
    const std::string png = dir.File("face.png");
    // The last argument is the row stride in bytes: 4 pixels of 3 bytes make 12. The writer
    // returns 0 on failure.
    ASSERT_NE(stbi_write_png(png.c_str(), 4, 4, 3, rgb, 4 * 3), 0);
    TextureImpl flat(png.c_str(), false, false, 0, 0);
    // The same image serves as the six faces, which is enough to create a cubemap.
    TextureImpl cube(png, png, png, png, png, png);
    ASSERT_NE(flat.GetID(), 0u);
    ASSERT_NE(cube.GetID(), 0u);
    ASSERT_TRUE(cube.IsCube());

    struct Case
    {
        const char* name;
        const char* sampler;
        TextureImpl* texture;
        int unit;
        std::string message;
        // True for a mismatched kind as well: SetTexture warns about it but still binds the
        // texture.
        bool binds;
    };
    // The second row fixes the order of the checks: null is reported even when the unit is 666,
    // whereas a real texture with unit 666 is ignored silently.
    const Case cases[] = {
        { "null", "tex", nullptr, 2, f + ": Tried to set texture into shader slot tex, but the texture is null!", false },
        { "null before unit 666", "tex", nullptr, 666, f + ": Tried to set texture into shader slot tex, but the texture is null!", false },
        { "unit 666", "tex", &flat, 666, "", false },
        { "2D into sampler2D", "tex", &flat, 1, "", true },
        { "cube into sampler2D", "tex", &cube, 3, "Texture tex is a cubemap but the sampler it's trying to use in shader " + f + " is not!", true },
        { "2D into samplerCube", "cube", &flat, 5, "Texture cube is not a cubemap but the sampler it's trying to use in shader " + f + " is!", true },
        { "cube into samplerCube", "cube", &cube, 6, "", true },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Clears the record of bound textures, so that a binding left by an earlier row can't make
        // this row's bind look redundant and change the switch count.
        GLStateCache::ForgetTextures();
        // No row uses unit 9, so reading 9 back means that SetTexture left the sampler alone. The
        // call acts on the current program, hence the Use above.
        glUniform1i(glGetUniformLocation(program, c.sampler), 9);
        // Paired with the EndFrame after the call, this limits the switch count to the single
        // SetTexture between them.
        Statistics::EndFrame();
        CaptureOutput cap;
        shader.SetTexture(c.sampler, c.texture, c.unit);
        const std::string out = cap.Take();
        Statistics::EndFrame();
        EXPECT_EQ(out, c.message.empty() ? "" : c.message + "\n");
        GLint unit = -1;
        glGetUniformiv(program, glGetUniformLocation(program, c.sampler), &unit);
        EXPECT_EQ(Statistics::GetTextureSwitches(), c.binds ? 1 : 0);
        if (c.binds)
        {
            EXPECT_EQ(unit, c.unit);
            // Binding queries answer for the active unit only, so the expected one has to be
            // selected first.
            glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(c.unit));
            GLint bound = 0;
            glGetIntegerv(c.texture->IsCube() ? GL_TEXTURE_BINDING_CUBE_MAP : GL_TEXTURE_BINDING_2D, &bound);
            EXPECT_EQ(bound, static_cast<GLint>(c.texture->GetID()));
            float st[4] = {};
            // The name is the sampler's plus "_ST", such as "tex_ST". Uniforms start at zero, so
            // the two ones show that SetTexture wrote the vector.
            glGetUniformfv(program, glGetUniformLocation(program, (std::string(c.sampler) + "_ST").c_str()), st);
            EXPECT_FLOAT_EQ(st[0], 1);
            EXPECT_FLOAT_EQ(st[1], 1);
            EXPECT_FLOAT_EQ(st[2], 0);
            EXPECT_FLOAT_EQ(st[3], 0);
            // Puts the active unit back to 0, so that the next row does not start from this row's
            // unit.
            glActiveTexture(GL_TEXTURE0);
        }
        else
        {
            EXPECT_EQ(unit, 9);
        }
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }
}

// Copies follow a successful reload at their next Use; a failed reload
// leaves everyone drawing with the old program; the file watcher triggers it.
TEST_F(ShaderTest, Reload)
{
    const std::string v = Save("r.vsh", fullScreenVertex);
    const std::string f = Save("r.fsh", SolidFragment("1.0, 0.0, 0.0, 1.0"));
    Shader original;
    int error = 0;
    original.Load(v, f, "", "", &error);
    ASSERT_EQ(error, 0);
    Shader copy(original);
    EXPECT_EQ(DrawPixel(copy)[0], 255);
    // The copy remembers that its program has no "color" uniform.
    EXPECT_EQ(copy.GetUniformLocation("color"), -1);
    // Kept to tell the replaced program from its successors.
    const unsigned first = original.GetProgram();

    // Same path, new text. The program gains the "color" uniform that the copy has just recorded
    // as missing.
    Save("r.fsh", "#version 150\nuniform vec4 color;\nout vec4 fragColor;\nvoid main() { fragColor = color; }\n");
    {
        CaptureOutput cap;
        EXPECT_EQ(Shader::Reload(v, f, "", ""), 0);
        EXPECT_EQ(cap.Take(), "");
    }
    // Reload does not reach into existing shaders: the copy keeps the old program id until its
    // next Use.
    EXPECT_EQ(copy.GetProgram(), first);
    // Adopting the new program forgets the old program's locations.
    copy.Use();
    // If the remembered -1 were still in force, this set would be lost and the pixel below would
    // be black instead of green.
    copy.SetVector4("color", Vec4(0, 1, 0, 1));
    std::vector<uint8_t> pixel = DrawPixel(copy);
    // Once no longer current, the replaced program is gone.
    EXPECT_FALSE(glIsProgram(first));
    EXPECT_EQ(pixel[0], 0);
    EXPECT_EQ(pixel[1], 255);
    const unsigned second = copy.GetProgram();
    EXPECT_NE(second, first);

    Save("r.fsh", "#version 150\nthis does not compile\n");
    {
        CaptureOutput cap;
        EXPECT_EQ(Shader::Reload(v, f, "", ""), 7);
        const std::string out = cap.Take();
        EXPECT_TRUE(Contains(out, "Shader compile error in " + f)) << out;
        EXPECT_TRUE(Contains(out, "Warning: Tried to reload shader " + v + " or " + f + " but compilation failed.\n")) << out;
    }
    // The original has not been used since the first reload, so this draw is where it adopts the
    // second program. The failed reload has left that one in place.
    pixel = DrawPixel(original);
    EXPECT_EQ(original.GetProgram(), second);
    EXPECT_EQ(pixel[1], 255);

    {
        CaptureOutput cap;
        // A key that was never loaded gives a warning but still returns 0, so the return value
        // alone does not prove that a program was replaced.
        EXPECT_EQ(Shader::Reload(dir.File("none.vsh"), dir.File("none.fsh"), "", ""), 0);
        EXPECT_EQ(cap.Take(), "Warning: Trying to reload a shader that is not loaded.\n");
    }

    // A change on disk reaches the program through the file watcher. The
    // watcher compares the time of day, so the new file is dated an hour
    // and a minute away from now.
    Save("r.fsh", SolidFragment("0.0, 0.0, 1.0, 1.0"));
    // 3660 seconds change both the hour and the minute: 14:30 becomes 13:29, and 00:30 becomes
    // 23:29 of the day before.
    const time_t moved = std::time(nullptr) - 3660;
    const utimbuf times{ moved, moved };
    ASSERT_EQ(utime(f.c_str(), &times), 0);
    // The reload happens within this call, so the draw that follows already adopts the blue
    // program.
    GetFileWatcher().Poll();
    pixel = DrawPixel(copy);
    EXPECT_EQ(pixel[1], 0);
    EXPECT_EQ(pixel[2], 255);
}

// The uniform table is read at link time: a reload that changes a uniform's
// type is checked against the new type, by copies made before the reload as
// well, even when they pass the same name strings as before.
TEST_F(ShaderTest, ReloadRereadsTheUniformTypes)
{
    const std::string v = Save("rt.vsh", fullScreenVertex);
    const std::string f =
        Save("rt.fsh", "#version 150\nuniform float level;\nout vec4 fragColor;\nvoid main() { fragColor = vec4(level); }\n");
    Shader original;
    int error = 0;
    original.Load(v, f, "", "", &error);
    ASSERT_EQ(error, 0);
    Shader copy(original);
    // A named string, so that the setters receive the same object before and after the reload. A
    // location or type remembered for that object would then be out of date.
    const std::string level = "level";
    copy.Use();
    {
        CaptureOutput cap;
        copy.SetFloat(level, 0.5f);
        // Refused while "level" is a float; after the reload the same call must be accepted and
        // the float one refused.
        copy.SetVector3(level, Vec3(1, 1, 1));
        EXPECT_EQ(cap.Take(), f + ": Tried to set vec3 level, but uniform type is not vec3!\n");
    }

    // The extra uniform gives the driver a reason to place "level" elsewhere, so a location kept
    // from the old program may no longer fit.
    Save("rt.fsh", "#version 150\nuniform float pad;\nuniform vec3 level;\nout vec4 fragColor;\n"
                   "void main() { fragColor = vec4(level, pad); }\n");
    ASSERT_EQ(Shader::Reload(v, f, "", ""), 0);
    // Only the copy moves to the new program here; the original still reports the old id, which
    // the assertion below relies on.
    copy.Use();
    const GLuint program = copy.GetProgram();
    ASSERT_NE(program, original.GetProgram()) << "the original adopts the new program at its own Use";
    {
        CaptureOutput cap;
        copy.SetFloat(level, 0.5f);
        copy.SetVector3(level, Vec3(0.25f, 0.5f, 0.75f));
        copy.SetFloat("pad", 2.0f);
        EXPECT_EQ(cap.Take(), f + ": Tried to set float level, but uniform type is not float!\n");
    }
    // Room for the vec3. The later read of "pad" overwrites only the first element.
    float value[3] = {};
    glGetUniformfv(program, glGetUniformLocation(program, "level"), value);
    EXPECT_FLOAT_EQ(value[0], 0.25f);
    EXPECT_FLOAT_EQ(value[2], 0.75f);
    glGetUniformfv(program, glGetUniformLocation(program, "pad"), value);
    EXPECT_FLOAT_EQ(value[0], 2.0f);
    EXPECT_EQ(copy.GetUniformLocation(level), glGetUniformLocation(program, "level"));
    EXPECT_TRUE(Shader::CheckUniformType(program, level, GL_FLOAT_VEC3));
    EXPECT_FALSE(Shader::CheckUniformType(program, level, GL_FLOAT));
}

// Arrays answer to their base name and to "name[0]" with the element type;
// later elements have locations but no listed type.
TEST_F(ShaderTest, ArrayUniforms)
{
    const std::string f = Save("arr.fsh", "#version 150\n"
                                          "uniform vec3 kernel[4];\n"
                                          "uniform float weights[2];\n"
                                          "uniform mat4 bones[3];\n"
                                          "out vec4 fragColor;\n"
                                          "void main()\n"
                                          "{\n"
                                          "    fragColor = vec4(kernel[0] + kernel[3], weights[0] + weights[1]) + bones[0][0] + bones[2][3];\n"
                                          "}\n");
    Shader shader;
    int error = 0;
    shader.Load(Save("arr.vsh", fullScreenVertex), f, "", "", &error);
    ASSERT_EQ(error, 0);
    shader.Use();
    const GLuint program = shader.GetProgram();

    const Vec3 kernel[4] = { Vec3(1, 0, 0), Vec3(2, 0, 0), Vec3(3, 0, 0), Vec3(4, 0, 0) };
    std::vector<float> bones(3 * 16, 0.0f);
    // Matrices lie one after another, 16 floats each, so index 32 is the first element of
    // bones[2].
    bones[2 * 16] = 9.0f;
    {
        CaptureOutput cap;
        shader.SetVector3Array("kernel", kernel, 4);
        shader.SetMatrixArray("bones", bones.data(), 3);
        // The base name addresses element 0, so this and the "weights[1]" call below fill
        // different elements.
        shader.SetFloat("weights", 5.0f);
        shader.SetFloat("weights[1]", 6.0f);
        // Overwrites only the first element of the array set above: kernel[0] goes from 1 to 7
        // while kernel[3] keeps its 4.
        shader.SetVector3("kernel[0]", Vec3(7, 0, 0));
        EXPECT_EQ(cap.Take(), "");
    }
    {
        CaptureOutput cap;
        // Both names are in the type table, one by base name and one as element 0, so the wrong
        // type is refused and the values stay.
        shader.SetFloat("kernel", 1.0f);
        shader.SetVector3("weights[0]", Vec3());
        EXPECT_EQ(cap.Take(), f + ": Tried to set float kernel, but uniform type is not float!\n" + f +
                                  ": Tried to set vec3 weights[0], but uniform type is not vec3!\n");
    }

    // Sized for the mat4 read of bones[2]; the smaller uniforms fill only the front.
    float value[16] = {};
    glGetUniformfv(program, glGetUniformLocation(program, "kernel[0]"), value);
    EXPECT_FLOAT_EQ(value[0], 7.0f);
    glGetUniformfv(program, glGetUniformLocation(program, "kernel[3]"), value);
    EXPECT_FLOAT_EQ(value[0], 4.0f);
    glGetUniformfv(program, glGetUniformLocation(program, "weights[0]"), value);
    EXPECT_FLOAT_EQ(value[0], 5.0f);
    glGetUniformfv(program, glGetUniformLocation(program, "weights[1]"), value);
    EXPECT_FLOAT_EQ(value[0], 6.0f);
    glGetUniformfv(program, glGetUniformLocation(program, "bones[2]"), value);
    EXPECT_FLOAT_EQ(value[0], 9.0f);
    EXPECT_EQ(shader.GetUniformLocation("kernel"), glGetUniformLocation(program, "kernel"));
    EXPECT_EQ(shader.GetUniformLocation("kernel[2]"), glGetUniformLocation(program, "kernel[2]"));
    EXPECT_TRUE(Shader::CheckUniformType(program, "bones", GL_FLOAT_MAT4));
    EXPECT_TRUE(Shader::CheckUniformType(program, "bones[0]", GL_FLOAT_MAT4));
    EXPECT_FALSE(Shader::CheckUniformType(program, "bones", GL_FLOAT_VEC4));
    // A name that the table doesn't list passes the check. This lets "weights[1]" through, and it
    // is why setting an unknown uniform prints nothing.
    EXPECT_TRUE(Shader::CheckUniformType(program, "nothere", GL_FLOAT_VEC4));
}

// Setters remember names by the string object they were given; a string
// whose text changes, or another string at the same place, is still looked
// up by its text.
TEST_F(ShaderTest, NamesAreMatchedByTextNotByObject)
{
    const std::string f = Save("names.fsh", uniformsFragment);
    Shader shader;
    int error = 0;
    shader.Load(Save("names.vsh", fullScreenVertex), f, "", "", &error);
    ASSERT_EQ(error, 0);
    shader.Use();
    const GLuint program = shader.GetProgram();

    CaptureOutput cap;
    std::string name = "v3";
    shader.SetVector3(name, Vec3(1, 2, 3));
    name = "v4";  // same length, same buffer
    // If the name were matched by object, this would go to "v3" without a message. Matched by text
    // it finds the vec4 and is refused.
    shader.SetVector3(name, Vec3(4, 5, 6));
    name = "f";
    shader.SetFloat(name, 8.0f);
    name = "nothere";
    // An unknown name is dropped silently. If the entry for "f" were reused, "f" would end up as 9
    // instead of 8.
    shader.SetFloat(name, 9.0f);
    // Temporaries made from literals tend to share one stack slot.
    for (const char* literal : { "f", "v3", "nothere" })
    {
        // Three names through one call site: "f" is refused with a message, "v3" is set to 10, and
        // "nothere" is ignored.
        shader.SetVector3(literal, Vec3(10, 11, 12));
    }
    // Just two messages are expected, from the vec3 sets on "v4" and "f"; the unknown names add
    // none.
    EXPECT_EQ(cap.Take(), f + ": Tried to set vec3 v4, but uniform type is not vec3!\n" + f +
                              ": Tried to set vec3 f, but uniform type is not vec3!\n");

    float value[4] = {};
    glGetUniformfv(program, glGetUniformLocation(program, "v3"), value);
    EXPECT_FLOAT_EQ(value[0], 10.0f);
    glGetUniformfv(program, glGetUniformLocation(program, "v4"), value);
    EXPECT_FLOAT_EQ(value[0], 0.0f);
    glGetUniformfv(program, glGetUniformLocation(program, "f"), value);
    EXPECT_FLOAT_EQ(value[0], 8.0f);
}

namespace
{
// Calls that reach the driver's float and vec4 setters.
int uniformCalls = 0;
// Hold the driver's functions while the counting versions stand in for them. They are null until
// the test fills them in, so the counting functions must not be called earlier.
PFNGLUNIFORM1FPROC realUniform1f = nullptr;
PFNGLUNIFORM4FVPROC realUniform4fv = nullptr;
// Has to match the signature and calling convention of the GL function, as it is called through
// the same pointer. It counts and then forwards, so the uniform really changes.
void GLAPIENTRY CountingUniform1f(GLint location, GLfloat value)
{
    ++uniformCalls;
    realUniform1f(location, value);
}
void GLAPIENTRY CountingUniform4fv(GLint location, GLsizei count, const GLfloat* value)
{
    ++uniformCalls;
    realUniform4fv(location, count, value);
}
}

// A set of the value the program already holds is left out; anything that
// may have changed it behind the setters' back (a reset of the state record,
// as every host-context call makes, or a set that went to another program)
// makes the next set go through.
TEST_F(ShaderTest, SettersLeaveOutOnlyAValueTheProgramIsKnownToHold)
{
    const std::string v = Save("held.vsh", fullScreenVertex);
    Shader a;
    Shader b;
    int error = 0;
    a.Load(v, Save("held-a.fsh", uniformsFragment), "", "", &error);
    b.Load(v, Save("held-b.fsh", std::string(uniformsFragment) + "// b\n"), "", "", &error);
    ASSERT_EQ(error, 0);
    ASSERT_NE(a.GetProgram(), b.GetProgram());
    a.Use();
    // These starting values are set before the counting functions go in, so they are not counted.
    a.SetFloat("f", 0);
    a.SetVector4("v4", Vec4());
    b.Use();
    b.SetFloat("f", 0);

    struct Step
    {
        const char* what;
        std::function<void()> run;
        // How many sets are expected to reach the driver during this step.
        int calls;
        float f;  // a's "f" afterwards
    };
    // The steps depend on their order. In the fifth, b is current, so a's set of 2 lands in b
    // while a's program keeps 1. After that neither shader can rely on what it last sent: b must
    // send its 0 again, though it was b's own last value, and a must send its 1.
    const Step steps[] = {
        { "a new value", [&] { a.Use(); a.SetFloat("f", 1); }, 1, 1 },
        { "the same value again", [&] { a.SetFloat("f", 1); }, 0, 1 },
        { "the same vec4 twice", [&] { a.SetVector4("v4", Vec4(1, 2, 3, 4)); a.SetVector4("v4", Vec4(1, 2, 3, 4)); }, 1, 1 },
        { "after a reset of the record", [&] { GLStateCache::Reset(); a.Use(); a.SetFloat("f", 1); }, 1, 1 },
        { "a's set while b is current reaches b", [&] { b.Use(); a.SetFloat("f", 2); }, 1, 1 },
        { "b's own value again after that", [&] { b.SetFloat("f", 0); }, 1, 1 },
        { "a's value again after that", [&] { a.Use(); a.SetFloat("f", 1); }, 1, 1 },
    };
    // libepoxy's GL names are function pointers that can be swapped. One may begin as a stub that
    // looks up the function at its first call and then overwrites the pointer, which would undo a
    // swap made too early; the sets above come before this one.
    realUniform1f = epoxy_glUniform1f;
    realUniform4fv = epoxy_glUniform4fv;
    epoxy_glUniform1f = CountingUniform1f;
    epoxy_glUniform4fv = CountingUniform4fv;
    for (const Step& step : steps)
    {
        // Reset per step, so that a count covers only that step's calls.
        uniformCalls = 0;
        step.run();
        // Non-fatal checks are needed in this loop: a fatal one would return from the test and
        // leave the counting functions installed for later tests.
        EXPECT_EQ(uniformCalls, step.calls) << step.what;
        float f = -1;
        // Reads a's program by its id, so the answer is the same whichever program is current.
        glGetUniformfv(a.GetProgram(), glGetUniformLocation(a.GetProgram(), "f"), &f);
        EXPECT_FLOAT_EQ(f, step.f) << step.what;
    }
    // The pointers are global to the process, so they have to be put back before the test ends.
    epoxy_glUniform1f = realUniform1f;
    epoxy_glUniform4fv = realUniform4fv;
}
