// Materials with a GL context: shaders found through the search directories,
// the fall-back to the default material, and what Apply uploads.
#include "scene/MaterialImpl.hpp"

#include "renderers/opengl/Shader.hpp"
#include "renderers/opengl/TextureImpl.hpp"
#include "support/CaptureStdout.hpp"
#include "support/GLTestContext.hpp"

#include <epoxy/gl.h>
#include <gtest/gtest.h>
#include <stb_image_write.h>

namespace
{
// The smallest vertex stage that compiles and links with the fragment stage below. Tests use the
// pair when they care about lookup, caching or fall-back and not about what is drawn.
const char* const passVertex =
    "#version 150\n"
    "in vec3 aPosition;\n"
    "void main() { gl_Position = vec4(aPosition, 1.0); }\n";

const char* const passFragment =
    "#version 150\n"
    "out vec4 fragColor;\n"
    "void main() { fragColor = vec4(1.0); }\n";


// One context for the whole run: GL names do not outlive their context, and
// the shader cache, the default material and the bound-program record are
// process-wide.
class MaterialGLEnvironment : public testing::Environment
{
public:
    // Runs once before the first test. The context must come first, since compiling the default
    // shader needs a current one.
    void SetUp() override
    {
        context = new GLTestContext(64, 64);
        ASSERT_TRUE(context->Ok());
        // The renderer gives the default material a shader of its own; any
        // working pair stands in for it here.
        defaults = new TempDir();
        // These files belong to the environment, not to a test, so they stay on disk for the whole
        // run.
        defaults->Write("default.vsh", passVertex);
        defaults->Write("default.fsh", passFragment);
        // SetShader returns 0 on success. Without a working default, the tests that expect a
        // failed material to fall back would have nothing to compare with.
        ASSERT_EQ(MaterialImpl::GetDefaultMaterial()->SetShader(defaults->File("default.vsh"),
                                                                defaults->File("default.fsh"), "", ""),
                  0);
    }

    // The context goes last, after everything else the environment holds. If SetUp stopped early,
    // a pointer may still be null, which delete accepts.
    void TearDown() override
    {
        delete defaults;
        delete context;
    }

    // Filled in SetUp and not in a constructor, because the environment object itself is built
    // during static initialisation, before main.
    GLTestContext* context = nullptr;
    TempDir* defaults = nullptr;
};

// Registration happens while statics are initialised, so it is in place before the tests start.
// GoogleTest takes ownership of the object and deletes it.
testing::Environment* const environment = testing::AddGlobalTestEnvironment(new MaterialGLEnvironment);

// Each test gets a fresh directory but registers it for shader lookup just when it asks to. The
// search list is static and nothing here removes entries, so tests can reuse file names: the
// newest directory wins.
class MaterialGL : public testing::Test
{
protected:
    // A search directory of this test, searched before all earlier ones.
    void AddSearchDir() { MaterialImpl::AddShaderSearchPath(dir.Path()); }

    // As a fixture member it outlives the locals of the test body, so the files exist as long as
    // the materials do.
    TempDir dir;
};

TEST_F(MaterialGL, FiveLineFile)
{
    const unsigned char pixels[2 * 2 * 4] = { 255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255 };
    // The last argument is the row stride in bytes: 2 pixels of 4 channels make 8. A return of 0
    // means that the file was not written.
    ASSERT_NE(stbi_write_png(dir.File("stone.png").c_str(), 2, 2, 4, pixels, 8), 0);
    dir.Write("stone.mat",
              "name stone\n"
              "texture albedo " + dir.File("stone.png") + "\n"
              "param_texture _MainTex albedo\n"
              "param_vec4 _Tint 1 0.5 0.25 1\n"
              "transparent\n");
    MaterialImpl material;
    material.LoadFromFile(dir.File("stone.mat").c_str());

    EXPECT_STREQ(material.GetName(), "stone");
    EXPECT_FALSE(material.IsOpaque());
    EXPECT_STREQ(material.GetPath(), dir.File("stone.mat").c_str());
    // The table is keyed by shader slot, not by the file's own label: "albedo" is a name used
    // within the file to connect the texture line to _MainTex.
    ASSERT_EQ(material.GetTextures().size(), 1u);
    TextureImpl* texture = material.GetTextures().at("_MainTex");
    ASSERT_NE(texture, nullptr);
    EXPECT_NE(texture->GetID(), 0u);
    EXPECT_EQ(texture->GetWidth(), 2);
    ASSERT_EQ(material.GetVector4s().size(), 1u);
    const Vec4 tint = material.GetVector4s().at("_Tint");
    // Exact comparison works because 1, 0.5 and 0.25 have exact float representations.
    EXPECT_EQ(tint.x, 1);
    EXPECT_EQ(tint.y, 0.5f);
    EXPECT_EQ(tint.z, 0.25f);
    EXPECT_EQ(tint.w, 1);
}

TEST_F(MaterialGL, FileTextureTableFollowsLineOrder)
{
    // The pixel content does not matter here. The two images differ in width, 1 against 4, and
    // that is how the checks below tell which file a slot received.
    const unsigned char pixels[4 * 4 * 4] = {};
    ASSERT_NE(stbi_write_png(dir.File("small.png").c_str(), 1, 1, 4, pixels, 4), 0);
    ASSERT_NE(stbi_write_png(dir.File("large.png").c_str(), 4, 4, 4, pixels, 16), 0);
    dir.Write("order.mat",
              "param_texture _Early late\n"
              "texture late " + dir.File("small.png") + "\n"
              "param_texture _Late late\n"
              "texture albedo " + dir.File("small.png") + "\n"
              "texture albedo " + dir.File("large.png") + "\n"
              "param_texture _Main albedo\n");
    MaterialImpl material;
    CaptureOutput cap;
    material.LoadFromFile(dir.File("order.mat").c_str());
    const std::string out = cap.Take();

    // Only earlier "texture" lines count, and a later line replaces an entry.
    EXPECT_EQ(CountOccurrences(out, "tries to use texture that is not loaded: late"), 1u) << out;
    const auto& textures = material.GetTextures();
    // A param_texture line with an unknown label still adds its slot, holding null. That is why
    // _Early counts towards the three entries.
    ASSERT_EQ(textures.size(), 3u);
    EXPECT_EQ(textures.at("_Early"), nullptr);
    ASSERT_NE(textures.at("_Late"), nullptr);
    EXPECT_EQ(textures.at("_Late")->GetWidth(), 1);
    const TextureImpl* main = textures.at("_Main");
    ASSERT_NE(main, nullptr);
    // "albedo" was first bound to the 1-pixel image and then to the 4-pixel one; width 4 shows
    // that the later line won.
    EXPECT_EQ(main->GetWidth(), 4);
    // File textures are mip-mapped sRGB images, repeated and linearly filtered.
    EXPECT_TRUE(main->HasMipmaps());
    EXPECT_TRUE(main->IsSRGB());
    EXPECT_EQ(main->GetWrap(), 0);
    EXPECT_EQ(main->GetFilter(), 1);
    // Asks GL for the filter actually set on the texture, since the getters above report just what
    // the object remembers.
    glBindTexture(GL_TEXTURE_2D, main->GetID());
    GLint minFilter = 0;
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &minFilter);
    EXPECT_EQ(minFilter, GL_LINEAR_MIPMAP_LINEAR);
    // The context is shared by all tests, so the binding is undone.
    glBindTexture(GL_TEXTURE_2D, 0);
}

TEST_F(MaterialGL, ShadersLineInsertsItsDefines)
{
    // Compiles only when both words arrive as defines.
    const std::string guard = "#if !defined(SKIN) || !defined(DEPTH)\n#error defines missing\n#endif\n";
    // GLSL wants #version ahead of any other directive, so the defines have to be inserted after
    // that line and before the guard. Placed at the very top they would break the compile; placed
    // at the end they would come too late.
    dir.Write("defs.vert", std::string("#version 150\n") + guard + "void main() { gl_Position = vec4(0.0); }\n");
    dir.Write("defs.frag", std::string("#version 150\n") + guard + "out vec4 c;\nvoid main() { c = vec4(1.0); }\n");
    dir.Write("m.mat", "shaders defs defs SKIN DEPTH\n");
    AddSearchDir();

    MaterialImpl material;
    material.LoadFromFile(dir.File("m.mat").c_str());
    Shader& shader = material.GetShader();
    EXPECT_NE(shader.GetProgram(), 0u);
    // Both stages were asked for as plain "defs"; the lookup added the directory and the extension
    // for each stage.
    EXPECT_EQ(shader.GetVertexPath(), dir.File("defs.vert"));
    EXPECT_EQ(shader.GetFragmentPath(), dir.File("defs.frag"));
    EXPECT_EQ(shader.GetDefines(), "SKIN DEPTH");

    CaptureOutput cap;
    MaterialImpl plain;
    // Same files without defines: the guard must now fail in the vertex stage, which gives code 7.
    // This also shows that the defines are part of a shader's identity, since reusing the program
    // compiled above would have returned 0.
    EXPECT_EQ(plain.SetShader("defs", "defs", "", ""), 7);
}

// One failing SetShader call. An empty geometry name means no geometry stage; what is used just in
// failure messages.
struct FailCase
{
    const char* what;
    const char* vertex;
    const char* fragment;
    const char* geometry;
    int code;
};

// MaterialGL already derives from testing::Test, so the parameter comes from WithParamInterface;
// TestWithParam would bring in a second Test base.
class MaterialShaderFailure : public MaterialGL, public testing::WithParamInterface<FailCase>
{
};

TEST_P(MaterialShaderFailure, ReturnsCodeAndFallsBackToDefault)
{
    const FailCase& c = GetParam();
    // Every row writes the whole set of files and picks from it by name. "nowhere" is deliberately
    // not among them.
    dir.Write("good.vert", passVertex);
    dir.Write("good.frag", passFragment);
    dir.Write("bad.frag", "#version 150\nout vec4 c;\nvoid main() { c = nonsense; }\n");
    dir.Write("bad.gsh", "#version 150\nlayout(points) in;\nvoid main() { broken }\n");
    // Calls a function that no stage defines: compiles, does not link.
    dir.Write("unfed.frag", "#version 150\nvec4 Missing();\nout vec4 c;\nvoid main() { c = Missing(); }\n");
    AddSearchDir();

    MaterialImpl material;
    CaptureOutput cap;
    EXPECT_EQ(material.SetShader(c.vertex, c.fragment, c.geometry, ""), c.code) << c.what;
    cap.Take();
    // The failed material must report the default's program and path, not a half-built shader of
    // its own. The last check makes sure that cleaning up after the failure did not delete the
    // program all fallen-back materials share.
    const Shader& fallback = MaterialImpl::GetDefaultMaterial()->GetShader();
    EXPECT_EQ(material.GetShader().GetProgram(), fallback.GetProgram()) << c.what;
    EXPECT_EQ(material.GetShader().GetFragmentPath(), fallback.GetFragmentPath()) << c.what;
    EXPECT_TRUE(glIsProgram(fallback.GetProgram()));
}

// The code tells which step failed: 7 for the vertex stage, 8 for fragment, 9 for geometry and 10
// for linking. In each row the stages before the failing one are valid, so the expected code can
// be reached.
INSTANTIATE_TEST_SUITE_P(Codes, MaterialShaderFailure,
                         testing::Values(FailCase{ "missing vertex file", "nowhere", "good", "", 7 },
                                         FailCase{ "fragment does not compile", "good", "bad", "", 8 },
                                         FailCase{ "geometry does not compile", "good", "good", "bad", 9 },
                                         FailCase{ "program does not link", "good", "unfed", "", 10 }));

TEST_F(MaterialGL, ReplacingAShaderKeepsOtherMaterialsPrograms)
{
    dir.Write("x.vert", passVertex);
    dir.Write("x.frag", passFragment);
    dir.Write("y.vert", passVertex);
    dir.Write("y.frag", "#version 150\nout vec4 c;\nvoid main() { c = vec4(0.5); }\n");
    AddSearchDir();

    MaterialImpl a;
    MaterialImpl b;
    ASSERT_EQ(a.SetShader("x", "x", "", ""), 0);
    ASSERT_EQ(b.SetShader("x", "x", "", ""), 0);
    // Equal names and defines give both materials one program, so neither may delete it when it
    // moves on to another shader.
    const unsigned shared = b.GetShader().GetProgram();
    EXPECT_EQ(a.GetShader().GetProgram(), shared);

    ASSERT_EQ(a.SetShader("y", "y", "", ""), 0);
    EXPECT_NE(a.GetShader().GetProgram(), shared);
    // Material b still uses this program after a has switched to y.
    EXPECT_TRUE(glIsProgram(shared));

    // A material that fell back to the default and then loads its own shader
    // must not take the default's program with it.
    const unsigned defaultProgram = MaterialImpl::GetDefaultMaterial()->GetShader().GetProgram();
    {
        CaptureOutput cap;
        // One missing stage is enough to refuse the whole shader, although the x fragment file
        // exists. The inner block ends the capture before the next one starts.
        EXPECT_NE(a.SetShader("nowhere", "x", "", ""), 0);
    }
    EXPECT_EQ(a.GetShader().GetProgram(), defaultProgram);
    ASSERT_EQ(a.SetShader("x", "x", "", ""), 0);
    EXPECT_TRUE(glIsProgram(defaultProgram));

    CaptureOutput cap;
    b.Apply();
    EXPECT_EQ(cap.Take(), "");
    // The record kept by Shader and GL's own state are checked separately, because they could
    // disagree after the switches above.
    EXPECT_EQ(Shader::GetBoundProgram(), shared);
    GLint current = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &current);
    EXPECT_EQ(static_cast<unsigned>(current), shared);
}

// A material with no shader loads unlit on first use. Three uses in a row, two Apply calls and one
// GetShader, must log this a single time, so the loaded shader has to be kept.
TEST_F(MaterialGL, FreshMaterialLoadsUnlitOnce)
{
    dir.Write("unlit.vsh", passVertex);
    dir.Write("unlit.fsh", passFragment);
    // The renderer hands its search directories to the materials.
    CreateRenderer(dir.Path())->AddShaderSearchPath(dir.Path().c_str());

    MaterialImpl material;
    CaptureOutput cap;
    material.Apply();
    material.Apply();
    material.GetShader();
    const std::string out = cap.Take();
    EXPECT_EQ(CountOccurrences(out, "Material doesn't contain shader, loading unlit."), 1u) << out;
    // The path shows that the directory given to the renderer reached the material's lookup.
    EXPECT_EQ(material.GetShader().GetFragmentPath(), dir.File("unlit.fsh"));
}

TEST_F(MaterialGL, ApplyUploadsEveryParameter)
{
    dir.Write("params.vert", passVertex);
    // Every uniform feeds the output colour, because GL may drop unused ones; their location would
    // then be -1 and the queries below would have nothing to read.
    dir.Write("params.frag",
              "#version 150\n"
              "uniform float _Gloss;\n"
              "uniform vec3 _Color;\n"
              "uniform vec4 _Tint;\n"
              "uniform mat4 _Warp;\n"
              "uniform sampler2D _MainTex;\n"
              "uniform sampler2D _Empty;\n"
              "uniform vec4 _MainTex_ST;\n"
              "out vec4 c;\n"
              "void main() {\n"
              "  c = texture(_MainTex, vec2(0.5)) * _MainTex_ST + texture(_Empty, vec2(0.5))\n"
              "    + _Warp * _Tint + vec4(_Color, _Gloss);\n"
              "}\n");
    AddSearchDir();
    const unsigned char pixel[4] = { 10, 20, 30, 255 };
    ASSERT_NE(stbi_write_png(dir.File("one.png").c_str(), 1, 1, 4, pixel, 4), 0);
    TextureImpl image(dir.File("one.png").c_str(), false, false, 0, 0);
    ASSERT_NE(image.GetID(), 0u);
    // Default-built and without a GL name, which is a different case from the null pointer set for
    // _Null.
    TextureImpl neverCreated;

    MaterialImpl material;
    ASSERT_EQ(material.SetShader("params", "params", "", ""), 0);
    material.SetFloat("_Gloss", 0.75f);
    material.SetVector3("_Color", Vec3(1, 2, 3));
    material.SetVector4("_Tint", Vec4(4, 5, 6, 7));
    Matrix44 warp;
    // An off-diagonal value makes a transposed upload visible. GL returns matrices column by
    // column, so m[1] must come back as f[1]; transposed, it would be f[4].
    warp.m[1] = 9;
    material.SetMatrix("_Warp", warp);
    material.SetTexture("_MainTex", &image);
    material.SetTexture("_Empty", &neverCreated);
    // The shader has no _Null uniform, yet the null texture must still be reported.
    material.SetTexture("_Null", nullptr);

    CaptureOutput cap;
    material.Apply();
    const std::string out = cap.Take();
    // A texture without a GL name is skipped quietly; only a null one is
    // reported as null.
    EXPECT_EQ(CountOccurrences(out, "but the texture is null!"), 1u) << out;
    // Together with the total above, this shows that the one report names _Null and that _Empty
    // caused none.
    EXPECT_EQ(CountOccurrences(out, "Tried to set texture into shader slot _Null, but the texture is null!"), 1u) << out;
    EXPECT_EQ(CountOccurrences(out, "OpenGL error"), 0u) << out;

    const GLuint program = material.GetShader().GetProgram();
    // Sized for the largest query, a 4x4 matrix, and reused by the smaller ones, which overwrite
    // just the front.
    GLfloat f[16] = {};
    glGetUniformfv(program, glGetUniformLocation(program, "_Gloss"), f);
    EXPECT_EQ(f[0], 0.75f);
    glGetUniformfv(program, glGetUniformLocation(program, "_Color"), f);
    // The last component is checked for the vectors, so an upload that sends too few components
    // fails.
    EXPECT_EQ(f[2], 3);
    glGetUniformfv(program, glGetUniformLocation(program, "_Tint"), f);
    EXPECT_EQ(f[3], 7);
    glGetUniformfv(program, glGetUniformLocation(program, "_Warp"), f);
    EXPECT_EQ(f[1], 9);
    // Still 1 from the default-built matrix, which starts with 1 in its first element.
    EXPECT_EQ(f[0], 1);
    glGetUniformfv(program, glGetUniformLocation(program, "_MainTex_ST"), f);
    // The test did not set _MainTex_ST, so Apply supplied it. An untouched uniform reads 0 after
    // linking, so the 1 proves an upload.
    EXPECT_EQ(f[0], 1);
    EXPECT_EQ(f[2], 0);

    // The image sits on the unit its sampler points at; units stay below 15.
    GLint unit = -1;
    glGetUniformiv(program, glGetUniformLocation(program, "_MainTex"), &unit);
    ASSERT_GE(unit, 0);
    // Three textures were set, so units 0 to 2 are enough.
    ASSERT_LT(unit, 3);
    // Texture bindings belong to the active unit, so the sampler's unit must be selected before
    // asking what is bound.
    glActiveTexture(GL_TEXTURE0 + unit);
    GLint bound = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_EQ(static_cast<unsigned>(bound), image.GetID());
    // Back to unit 0 for later tests in the same context.
    glActiveTexture(GL_TEXTURE0);
}
}
