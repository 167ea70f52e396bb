// The built-in asset files against a real context: every built-in program
// builds through Shader with exactly the uniforms, types and inputs the
// renderer feeds it; the matrices are read the way the library uploads them
// (seen in pixels); each program computes what its pass relies on; and the
// built-in font loads and draws where its glyph table says.
#include "renderers/opengl/GLStateCache.hpp"
#include "renderers/opengl/DrawingTestSupport.hpp"
#include "renderers/opengl/GfxDevice.hpp"
#include "renderers/opengl/Glyphor.hpp"
#include "renderers/opengl/RenderQueue.hpp"
#include "renderers/opengl/TextureImpl.hpp"
#include "renderers/opengl/VertexBuffer.hpp"
#include "support/AssetDir.hpp"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

using namespace drawing;

namespace
{
// Side of the shared framebuffer in pixels. The fixture's viewport, the Target destructor and the
// window coordinates in the tests depend on the same number.
const int size = 64;
// The initialiser registers the environment before main runs the tests. GoogleTest owns the object
// from then on, so it must not be deleted here.
const ::testing::Environment* const environment = ::testing::AddGlobalTestEnvironment(new GLEnvironment(size, size));

// The parts are joined without adding a separator, so TestAssetDir has to end with one, and so
// does the result, to which file names are appended directly.
std::string ShaderDir()
{
    return TestAssetDir() + "shaders/glsl150/";
}

// A uniform's type and array length as GL reports them; a plain uniform has count 1. The
// comparison operator is what lets whole tables be compared in one expectation.
struct UniformType
{
    GLenum type;
    GLint count;
    bool operator==(const UniformType& o) const { return type == o.type && count == o.count; }
};

// Lets a failed table comparison print readable entries: the bone array shows as "type 0x8b5c
// x64". The stream is put back to decimal because std::hex would otherwise stick to the count and
// to later output.
std::ostream& operator<<(std::ostream& out, const UniformType& u)
{
    return out << "type 0x" << std::hex << u.type << std::dec << " x" << u.count;
}

using UniformTable = std::map<std::string, UniformType>;
using AttributeTable = std::map<std::string, GLint>;

const UniformType mat4{ GL_FLOAT_MAT4, 1 };
const UniformType vec4{ GL_FLOAT_VEC4, 1 };
const UniformType vec3{ GL_FLOAT_VEC3, 1 };
const UniformType float1{ GL_FLOAT, 1 };
const UniformType int1{ GL_INT, 1 };
const UniformType sampler2D{ GL_SAMPLER_2D, 1 };
const UniformType samplerCube{ GL_SAMPLER_CUBE, 1 };
// GL lists a uniform array once, under its name with "[0]" added, and gives the length as the
// count. That is why the tables below use "boneMatrices[0]" and "uKernelOffsets[0]".
const UniformType bones{ GL_FLOAT_MAT4, 64 };
const UniformType kernel{ GL_FLOAT_VEC3, 16 };

// The renderer's built-in programs in index order. Uniforms are the active
// ones outside uniform blocks, with the types the renderer's setters check;
// attributes are the active inputs with their fixed locations.
struct BuiltinProgram
{
    const char* label;
    const char* vertex;
    const char* fragment;
    // Names separated by spaces, handed to Shader::Load as they are; the same two source files
    // give different programs this way, as with "depth" and "depth skin".
    const char* defines;
    bool instanced; // reads its model matrices from "InstanceBuffer"
    UniformTable uniforms;
    AttributeTable attributes;
};

// Built on the first call and kept, so references handed out by Program stay valid. An input or
// uniform that a variant does not use is not active and must be left out of its row: "moments"
// shares depth.vsh with "depth" but lists neither "normal" nor "_ViewMatrix". Instanced rows have
// no "modelMatrix", since their matrices come from the block.
const std::vector<BuiltinProgram>& Programs()
{
    static const std::vector<BuiltinProgram> programs = {
        { "unlit", "unlit.vsh", "unlit.fsh", "", false,
          { { "_ViewProjectionMatrix", mat4 }, { "modelMatrix", mat4 }, { "textureMap_ST", vec4 },
            { "textureMap", sampler2D }, { "tint", vec4 } },
          { { "position", 0 }, { "texCoord", 1 } } },
        { "cubemap", "cubemap.vsh", "cubemap.fsh", "", false,
          { { "modelViewProjection", mat4 }, { "textureMap", samplerCube } },
          { { "position", 0 } } },
        { "depth", "depth.vsh", "depth.fsh", "DEPTH", true,
          { { "_ViewProjectionMatrix", mat4 }, { "_ViewMatrix", mat4 }, { "morphWeights", vec3 } },
          { { "position", 0 }, { "normal", 2 }, { "morphPosition1", 6 }, { "morphPosition2", 7 } } },
        { "depth skin", "depth.vsh", "depth.fsh", "DEPTH SKIN", false,
          { { "_ViewProjectionMatrix", mat4 }, { "_ViewMatrix", mat4 }, { "modelMatrix", mat4 },
            { "boneMatrices[0]", bones } },
          { { "position", 0 }, { "normal", 2 }, { "joints", 4 }, { "weights", 5 } } },
        { "tonemap", "unlit.vsh", "tonemap.fsh", "", false,
          { { "_ViewProjectionMatrix", mat4 }, { "modelMatrix", mat4 }, { "textureMap_ST", vec4 },
            { "textureMap", sampler2D }, { "bloomMap", sampler2D }, { "ssaoMap", sampler2D },
            { "bloomFactor", float1 } },
          { { "position", 0 }, { "texCoord", 1 } } },
        { "blur", "blur.vsh", "blur.fsh", "", false,
          { { "_ViewProjectionMatrix", mat4 }, { "modelMatrix", mat4 }, { "texelOffset", vec3 },
            { "textureMap", sampler2D } },
          { { "position", 0 }, { "texCoord", 1 } } },
        { "blur_ssao", "unlit.vsh", "blur_ssao.fsh", "", false,
          { { "_ViewProjectionMatrix", mat4 }, { "modelMatrix", mat4 }, { "textureMap_ST", vec4 },
            { "textureMap", sampler2D } },
          { { "position", 0 }, { "texCoord", 1 } } },
        { "ssao", "ssao.vsh", "ssao.fsh", "", false,
          { { "uKernelSize", int1 }, { "uKernelOffsets[0]", kernel }, { "depthNormalMap", sampler2D },
            { "noiseMap", sampler2D }, { "_ProjectionMatrix", mat4 }, { "uTanHalfFov", float1 },
            { "uAspectRatio", float1 }, { "uRadius", float1 }, { "uPower", float1 } },
          { { "position", 0 }, { "texCoord", 1 } } },
        { "moments", "depth.vsh", "moments.fsh", "", true,
          { { "_ViewProjectionMatrix", mat4 }, { "morphWeights", vec3 } },
          { { "position", 0 }, { "morphPosition1", 6 }, { "morphPosition2", 7 } } },
        { "moments skin", "depth.vsh", "moments.fsh", "SKIN", false,
          { { "_ViewProjectionMatrix", mat4 }, { "modelMatrix", mat4 }, { "boneMatrices[0]", bones } },
          { { "position", 0 }, { "joints", 4 }, { "weights", 5 } } },
        // The tone map without effects reads the hdr target alone.
        { "tonemap no effects", "unlit.vsh", "tonemap.fsh", "NO_EFFECTS", false,
          { { "_ViewProjectionMatrix", mat4 }, { "modelMatrix", mat4 }, { "textureMap_ST", vec4 },
            { "textureMap", sampler2D } },
          { { "position", 0 }, { "texCoord", 1 } } },
    };
    return programs;
}

// Finds a row by the text of its label. An unknown label marks the test as failed and yields the
// first program, because a reference has to refer to something.
const BuiltinProgram& Program(const std::string& label)
{
    for (const BuiltinProgram& p : Programs())
    {
        if (label == p.label)
        {
            return p;
        }
    }
    ADD_FAILURE() << "no program " << label;
    return Programs()[0];
}

// Compiles the row's two files with its defines. The checks are expectations, since GoogleTest's
// assertions cannot be used in a function that returns a value; a caller that cannot go on without
// a program has to assert that itself.
Shader Load(const BuiltinProgram& p)
{
    Shader shader;
    int error = 0;
    shader.Load(ShaderDir() + p.vertex, ShaderDir() + p.fragment, "", p.defines, &error);
    EXPECT_EQ(error, 0) << p.label;
    EXPECT_NE(shader.GetProgram(), 0u) << p.label;
    return shader;
}

// Walks the linked program's active uniforms and keeps those outside uniform blocks. The members
// of "InstanceBuffer" are queried separately by the contract test.
UniformTable ActiveUniforms(GLuint program)
{
    UniformTable table;
    GLint count = 0;
    glGetProgramiv(program, GL_ACTIVE_UNIFORMS, &count);
    for (GLuint i = 0; i < static_cast<GLuint>(count); ++i)
    {
        char name[128] = {};
        GLint arraySize = 0;
        GLenum type = 0;
        glGetActiveUniform(program, i, sizeof(name), nullptr, &arraySize, &type, name);
        GLint block = -1;
        glGetActiveUniformsiv(program, 1, &i, GL_UNIFORM_BLOCK_INDEX, &block);
        // Block index -1 means the default block, where plain uniforms live.
        if (block == -1)
        {
            table[name] = UniformType{ type, arraySize };
        }
    }
    return table;
}

// Maps each active input to its location, so that a comparison covers both the set of names and
// the fixed numbers.
AttributeTable ActiveAttributes(GLuint program)
{
    AttributeTable table;
    GLint count = 0;
    glGetProgramiv(program, GL_ACTIVE_ATTRIBUTES, &count);
    for (GLuint i = 0; i < static_cast<GLuint>(count); ++i)
    {
        char name[128] = {};
        GLint arraySize = 0;
        GLenum type = 0;
        glGetActiveAttrib(program, i, sizeof(name), nullptr, &arraySize, &type, name);
        // Some drivers list the built-in gl_InstanceID and gl_VertexID too.
        if (std::string(name).compare(0, 3, "gl_") != 0)
        {
            // The loop index is just a position in GL's list and need not equal the location, so
            // the location is asked for by name.
            table[name] = glGetAttribLocation(program, name);
        }
    }
    return table;
}

// A colour texture with its framebuffer, read back as floats.
struct Target
{
    // Leaves its framebuffer bound and the viewport set to its size, so a draw right after
    // construction lands in it. The default float format keeps negative depths and values above 1,
    // which an 8-bit target would clamp. Needs a current context.
    Target(int w, int h, GLenum internalFormat = GL_RGBA32F, GLenum filter = GL_NEAREST) : width(w), height(h)
    {
        glGenTextures(1, &texture);
        glBindTexture(GL_TEXTURE_2D, texture);
        glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(internalFormat), w, h, 0, GL_RGBA, GL_FLOAT, nullptr);
        // The texture has a single level, while GL's default minifying filter expects mipmaps;
        // without this line the texture would be incomplete when sampled.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, static_cast<GLint>(filter));
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, static_cast<GLint>(filter));
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        // The raw bind above went around GLStateCache, so what the cache knew about texture
        // bindings no longer holds.
        GLStateCache::ForgetTextures();
        glGenFramebuffers(1, &fbo);
        glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
        EXPECT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
        glViewport(0, 0, w, h);
    }
    // Goes back to the shared context's framebuffer and viewport, not to whatever was bound before
    // this target, so with two targets alive a draw must bind the one it wants.
    ~Target()
    {
        glBindFramebuffer(GL_FRAMEBUFFER, Context()->Framebuffer());
        glViewport(0, 0, size, size);
        glDeleteFramebuffers(1, &fbo);
        glDeleteTextures(1, &texture);
    }
    // A copy would delete the same texture and framebuffer a second time.
    Target(const Target&) = delete;
    Target& operator=(const Target&) = delete;

    // Sets the viewport along with the framebuffer, since targets differ in size from each other
    // and from the shared one.
    void Bind() const
    {
        glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        glViewport(0, 0, width, height);
    }
    void Clear(float r, float g, float b, float a) const
    {
        Bind();
        glClearColor(r, g, b, a);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    // RGBA at (x, y), bottom row 0.
    Vec4 At(int x, int y) const
    {
        // Reading binds this framebuffer but leaves the viewport alone. Before drawing again after
        // a read from another target, call Bind or Clear. Reading waits for earlier draws, so no
        // explicit finish is needed.
        glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        float rgba[4] = {};
        glReadPixels(x, y, 1, 1, GL_RGBA, GL_FLOAT, rgba);
        return Vec4(rgba[0], rgba[1], rgba[2], rgba[3]);
    }

    int width;
    int height;
    GLuint texture = 0;
    GLuint fbo = 0;
};

// A texture of the given float texels, bound to the unit.
GLuint MakeTexture(int w, int h, GLenum internalFormat, const std::vector<float>& rgba, int unit,
                   GLenum filter = GL_NEAREST)
{
    GLuint texture = 0;
    glGenTextures(1, &texture);
    // The texture stays bound to the given unit while unit 0 becomes active again at the end, so
    // later binds without a unit go to unit 0.
    glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
    glBindTexture(GL_TEXTURE_2D, texture);
    // Reads w * h * 4 floats, so a 4 by 1 image needs 16. GL converts them to the internal format:
    // GL_RGBA8 clamps to 0..1 and rounds to 255 steps, while the float formats keep larger and
    // negative values. The caller deletes the returned texture.
    glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(internalFormat), w, h, 0, GL_RGBA, GL_FLOAT, rgba.data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, static_cast<GLint>(filter));
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, static_cast<GLint>(filter));
    glActiveTexture(GL_TEXTURE0);
    GLStateCache::ForgetTextures();
    return texture;
}

// A square of half-size h in the z = 0 plane facing +z, as mesh vertices.
std::vector<Vertex> SquareVertices(float h)
{
    std::vector<Vertex> vertices(4);
    // Each row is x, y, u, v, counter-clockwise from the bottom left, with texture coordinate (0,
    // 0) there. With h = 1 and identity matrices the square fills the target and maps the texture
    // onto it exactly once.
    const float corners[4][4] = { { -h, -h, 0, 0 }, { h, -h, 1, 0 }, { h, h, 1, 1 }, { -h, h, 0, 1 } };
    for (int i = 0; i < 4; ++i)
    {
        vertices[static_cast<size_t>(i)] = Vertex(Vec3(corners[i][0], corners[i][1], 0), corners[i][2], corners[i][3],
                                                  Vec3(0, 0, 1), Vec4(1, 0, 0, 1));
    }
    return vertices;
}

// Two counter-clockwise triangles sharing the diagonal from corner 2 to corner 0.
const std::vector<Face> squareFaces = { { 0, 1, 2 }, { 2, 3, 0 } };

VertexBuffer Square(float h, const std::vector<Influence>& influences = {})
{
    VertexBuffer buffer;
    buffer.Generate(squareFaces, SquareVertices(h), influences);
    return buffer;
}

// Draws into whatever framebuffer is bound, with the uniforms already set. An instance count of 0
// means the plain, non-instanced call. The vertex array is unbound afterwards so that later buffer
// setup cannot change this one.
void Draw(Shader& shader, const VertexBuffer& buffer, int instances = 0)
{
    shader.Use();
    buffer.Bind();
    if (instances > 0)
    {
        buffer.DrawInstanced(instances);
    }
    else
    {
        buffer.Draw();
    }
    glBindVertexArray(0);
}

// Window coordinates of a point after model, view and projection, computed
// with the library's row-vector math.
Vec3 ToWindow(const Vec3& p, const Matrix44& mvp, int w, int h)
{
    Vec4 clip;
    // Divides by w, then maps -1..1 to the window. With Ortho and a 32-pixel target, x = 0.5 gives
    // (0.25 + 0.5) * 32 = 24. The same mapping takes z to the 0..1 depth range.
    Matrix44::TransformVec4(Vec4(p.x, p.y, p.z, 1), mvp, clip);
    return Vec3((clip.x / clip.w * 0.5f + 0.5f) * static_cast<float>(w),
                (clip.y / clip.w * 0.5f + 0.5f) * static_cast<float>(h), clip.z / clip.w * 0.5f + 0.5f);
}

// With row vectors the left matrix acts first, so model comes before view and view before
// projection.
Matrix44 Product(const Matrix44& a, const Matrix44& b)
{
    Matrix44 out;
    Matrix44::Multiply(a, b, out);
    return out;
}

// Camera at (0, 0, 5) looking at the origin.
Matrix44 View()
{
    Matrix44 view;
    // The camera looks down -z, so a point at world z = 0 has view z -5 and one at z = -1 has -6.
    // The expected depths in the tests rely on this.
    view.MakeLookAt(Vec3(0, 0, 5), Vec3(0, 0, 0), Vec3(0, 1, 0));
    return view;
}

// Shows x and y from -1 to 1, so one unit is 16 pixels on a 32-pixel target, whatever the
// distance.
Matrix44 Ortho()
{
    Matrix44 projection;
    projection.MakeOrthographic(-1, 1, -1, 1, 0.1f, 100);
    return projection;
}

// The uniform buffer the renderer keeps for an instancing program, bound to
// point 1 with the program's block.
struct InstanceBuffer
{
    // Attaches the program's block to binding point 1 and the buffer to the same point; a draw
    // finds the matrices only through that shared number. At most 1024 matrices fit, and the
    // object has to live until the last draw that uses it.
    InstanceBuffer(GLuint program, const std::vector<Matrix44>& matrices)
    {
        const GLuint block = glGetUniformBlockIndex(program, "InstanceBuffer");
        EXPECT_NE(block, GL_INVALID_INDEX);
        glUniformBlockBinding(program, block, 1);
        glGenBuffers(1, &name);
        glBindBuffer(GL_UNIFORM_BUFFER, name);
        // Allocates the block's full 65536 bytes even for one matrix, because GL requires the
        // bound buffer to cover the whole block that the program declares.
        glBufferData(GL_UNIFORM_BUFFER, 1024 * 64, nullptr, GL_DYNAMIC_DRAW);
        glBufferSubData(GL_UNIFORM_BUFFER, 0, static_cast<GLsizeiptr>(matrices.size() * 64), matrices.data());
        glBindBufferBase(GL_UNIFORM_BUFFER, 1, name);
    }
    ~InstanceBuffer() { glDeleteBuffers(1, &name); }
    InstanceBuffer(const InstanceBuffer&) = delete;
    InstanceBuffer& operator=(const InstanceBuffer&) = delete;
    GLuint name = 0;
};

// Relies on a default Matrix44 being the identity, so that the translation is all that is left.
Matrix44 Translation(const Vec3& t)
{
    Matrix44 m;
    m.Translate(t);
    return m;
}

// One context serves all the tests, so state left by one reaches the next. The fixture therefore
// sets the state that drawing depends on before each test and checks for GL errors after it.
class BuiltinShadersTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Without a working context the GL calls below cannot run; a fatal failure in SetUp makes
        // GoogleTest skip the test body.
        ASSERT_NE(Context(), nullptr);
        ASSERT_TRUE(Context()->Ok());
        glBindFramebuffer(GL_FRAMEBUFFER, Context()->Framebuffer());
        glViewport(0, 0, size, size);
        // With depth testing and culling off, a draw appears whatever its winding or depth order,
        // and with blending off the target receives exactly what the shader wrote, alpha included.
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_CULL_FACE);
        glDisable(GL_BLEND);
    }
    // GL keeps an error until it is read, so a wrong call anywhere in the test shows up here.
    void TearDown() override { EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)); }
};

// Compares the four components one by one, so a failure names the component that is off. Tolerance
// 0 asks for equal values.
void ExpectNear(const Vec4& got, const Vec4& want, float tolerance, const std::string& what)
{
    EXPECT_NEAR(got.x, want.x, tolerance) << what;
    EXPECT_NEAR(got.y, want.y, tolerance) << what;
    EXPECT_NEAR(got.z, want.z, tolerance) << what;
    EXPECT_NEAR(got.w, want.w, tolerance) << what;
}
}

TEST_F(BuiltinShadersTest, FilesFollowTheVersionAndLocationRules)
{
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(ShaderDir()))
    {
        names.insert(entry.path().filename().string());
    }
    const std::set<std::string> expected = { "unlit.vsh",  "unlit.fsh",     "cubemap.vsh", "cubemap.fsh", "depth.vsh",
                                             "depth.fsh",  "tonemap.fsh",   "blur.vsh",    "blur.fsh",
                                             "blur_ssao.fsh", "ssao.vsh",   "ssao.fsh",    "moments.fsh" };
    // Compares complete sets: an extra file in the directory fails as well as a missing one.
    EXPECT_EQ(names, expected);

    for (const std::string& name : names)
    {
        std::ifstream in(ShaderDir() + name);
        std::string line;
        std::getline(in, line);
        EXPECT_EQ(line, "#version 150") << name << ": the first line";
        bool extension = false;
        // Starts at 1 for the first line, which was already read. The loop counts further lines
        // with the word, even those in comments.
        int versions = 1;
        while (std::getline(in, line))
        {
            // Defines go after every line that holds the word.
            versions += line.find("#version") != std::string::npos ? 1 : 0;
            extension = extension || line == "#extension GL_ARB_explicit_attrib_location : require";
        }
        EXPECT_EQ(versions, 1) << name;
        // The extension line has to be in vertex files and must be absent from fragment files;
        // equality checks both directions.
        EXPECT_EQ(extension, name.substr(name.size() - 4) == ".vsh") << name;
    }
}

TEST_F(BuiltinShadersTest, EveryProgramHasExactlyTheUniformsAndInputsOfTheContract)
{
    for (const BuiltinProgram& p : Programs())
    {
        SCOPED_TRACE(p.label);
        // Opened before loading, so that warnings from the compiler or linker are seen even when
        // the program builds.
        CaptureOutput cap;
        const Shader shader = Load(p);
        EXPECT_EQ(cap.Take(), "") << "no compiler or linker log";
        const GLuint program = shader.GetProgram();
        ASSERT_NE(program, 0u);

        // Map equality works both ways: a uniform the renderer does not feed fails just like one
        // that has disappeared.
        EXPECT_EQ(ActiveUniforms(program), p.uniforms);
        EXPECT_EQ(ActiveAttributes(program), p.attributes);

        const GLuint block = glGetUniformBlockIndex(program, "InstanceBuffer");
        if (!p.instanced)
        {
            // A program that is not instanced must not declare the block at all, and the layout
            // checks below have nothing to look at.
            EXPECT_EQ(block, GL_INVALID_INDEX);
            continue;
        }
        ASSERT_NE(block, GL_INVALID_INDEX);
        GLint dataSize = 0;
        GLint members = 0;
        glGetActiveUniformBlockiv(program, block, GL_UNIFORM_BLOCK_DATA_SIZE, &dataSize);
        glGetActiveUniformBlockiv(program, block, GL_UNIFORM_BLOCK_ACTIVE_UNIFORMS, &members);
        EXPECT_EQ(dataSize, 1024 * 64);
        // Has to stop the test on any other number: the next query writes one index per active
        // member, and there is room for one.
        ASSERT_EQ(members, 1);
        GLint index = -1;
        glGetActiveUniformBlockiv(program, block, GL_UNIFORM_BLOCK_ACTIVE_UNIFORM_INDICES, &index);
        const GLuint member = static_cast<GLuint>(index);
        GLint type = 0;
        GLint count = 0;
        GLint offset = -1;
        GLint arrayStride = 0;
        GLint matrixStride = 0;
        GLint rowMajor = -1;
        glGetActiveUniformsiv(program, 1, &member, GL_UNIFORM_TYPE, &type);
        glGetActiveUniformsiv(program, 1, &member, GL_UNIFORM_SIZE, &count);
        glGetActiveUniformsiv(program, 1, &member, GL_UNIFORM_OFFSET, &offset);
        glGetActiveUniformsiv(program, 1, &member, GL_UNIFORM_ARRAY_STRIDE, &arrayStride);
        glGetActiveUniformsiv(program, 1, &member, GL_UNIFORM_MATRIX_STRIDE, &matrixStride);
        glGetActiveUniformsiv(program, 1, &member, GL_UNIFORM_IS_ROW_MAJOR, &rowMajor);
        EXPECT_EQ(type, GL_FLOAT_MAT4);
        EXPECT_EQ(count, 1024);
        EXPECT_EQ(offset, 0);
        EXPECT_EQ(arrayStride, 64) << "the renderer packs Matrix44s back to back";
        EXPECT_EQ(matrixStride, 16);
        EXPECT_EQ(rowMajor, 0) << "uploaded untransposed, like the plain uniforms";
    }
}

// Nothing is set between loading and reading, so these are the values the program starts with: a
// white tint, texture scale 1 and offset 0.
TEST_F(BuiltinShadersTest, UnlitStartsWithTheRenderQueueDefaults)
{
    Shader unlit = Load(Program("unlit"));
    unlit.Use();
    const GLuint program = unlit.GetProgram();
    float tint[4] = {};
    float scaleOffset[4] = {};
    // Starts at -1 so that a query which wrote nothing would not pass for unit 0.
    GLint unit = -1;
    glGetUniformfv(program, glGetUniformLocation(program, "tint"), tint);
    glGetUniformfv(program, glGetUniformLocation(program, "textureMap_ST"), scaleOffset);
    glGetUniformiv(program, glGetUniformLocation(program, "textureMap"), &unit);
    ExpectNear(Vec4(tint[0], tint[1], tint[2], tint[3]), Vec4(1, 1, 1, 1), 0, "tint");
    ExpectNear(Vec4(scaleOffset[0], scaleOffset[1], scaleOffset[2], scaleOffset[3]), Vec4(1, 1, 0, 0), 0,
               "textureMap_ST");
    EXPECT_EQ(unit, 0);
}

// A square moved, turned and scaled by the model matrix, seen through a
// perspective camera: it covers the pixels the library's own row-vector math
// puts it on, and not their mirror images (a transposed upload would move
// the translation into w).
TEST_F(BuiltinShadersTest, UnlitDrawsWhereTheLibraryMatricesPutIt)
{
    Shader unlit = Load(Program("unlit"));
    const GLuint white = MakeTexture(1, 1, GL_RGBA8, { 1, 1, 1, 1 }, 0);
    const VertexBuffer square = Square(1);

    // Turned first, then scaled, then moved. The uneven scale and the shift to one side make the
    // result lopsided, so a mirrored or transposed matrix cannot land on the same pixels.
    Matrix44 model(0, 0, 30);
    model.Scale(0.5f, 0.25f, 1);
    model.Translate(Vec3(1.2f, 0.6f, -1));
    Matrix44 projection;
    projection.MakeProjection(60, 1, 0.1f, 100);
    const Matrix44 viewProjection = Product(View(), projection);

    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    unlit.Use();
    unlit.SetMatrix("_ViewProjectionMatrix", viewProjection.m);
    unlit.SetMatrix("modelMatrix", model.m);
    unlit.SetVector4("tint", Vec4(0, 1, 0, 1));
    Draw(unlit, square);

    const Matrix44 mvp = Product(model, viewProjection);
    // The centre is 6 units in front of the camera and lands near (43.1, 37.5). Its mirror image
    // in x is column 63 - 43 = 20.
    const Vec3 centre = ToWindow(Vec3(0, 0, 0), mvp, size, size);
    // Required for the mirror checks below: for a square near the middle, the mirrored pixel would
    // lie inside the square too.
    ASSERT_GT(centre.x, size / 2 + 4) << "the square sits right of and above the middle";
    ASSERT_GT(centre.y, size / 2 + 4);
    // The white texture times the green tint gives 255 in the second channel, and the clear colour
    // gives 0.
    auto green = [](int x, int y) { return Context()->ReadPixels(x, y, 1, 1)[1] == 255; };
    EXPECT_TRUE(green(static_cast<int>(centre.x), static_cast<int>(centre.y)));
    EXPECT_FALSE(green(size - 1 - static_cast<int>(centre.x), static_cast<int>(centre.y)));
    EXPECT_FALSE(green(static_cast<int>(centre.x), size - 1 - static_cast<int>(centre.y)));
    // Inside and outside each corner, along the diagonal from the centre.
    const Vec3 corners[4] = { Vec3(-1, -1, 0), Vec3(1, -1, 0), Vec3(1, 1, 0), Vec3(-1, 1, 0) };
    for (const Vec3& corner : corners)
    {
        // Points at 0.8 and 1.25 of the way to the corner stay clear of the edge itself, where
        // rounding decides whether a pixel is covered.
        const Vec3 inside = ToWindow(corner * 0.8f, mvp, size, size);
        const Vec3 outside = ToWindow(corner * 1.25f, mvp, size, size);
        EXPECT_TRUE(green(static_cast<int>(inside.x), static_cast<int>(inside.y))) << corner.x << " " << corner.y;
        EXPECT_FALSE(green(static_cast<int>(outside.x), static_cast<int>(outside.y))) << corner.x << " " << corner.y;
    }
    glDeleteTextures(1, &white);
}

// The depth-normal programs: instanced ones take matrix i of "InstanceBuffer"
// for instance i, skinned ones "modelMatrix" and the bone of each vertex's
// joint; both write the unit view-space normal and the view-space z, and
// leave the clear alpha (positive) where nothing was drawn.
TEST_F(BuiltinShadersTest, DepthProgramsWriteViewNormalAndDepth)
{
    const Matrix44 view = View();
    const Matrix44 viewProjection = Product(view, Ortho());
    // The default float format matters here, because alpha stores the negative view z.
    Target target(32, 32);

    // Instance 0 left at z 0, instance 1 right, 1 further away and turned.
    Matrix44 turned(0, 40, 0);
    turned.Translate(Vec3(0.5f, 0, -1));
    const std::vector<Matrix44> instances = { Translation(Vec3(-0.5f, 0, 0)), turned };
    // A direction is turned but not moved, so the translation of the matrix does not enter the
    // normal.
    Vec3 turnedNormal;
    Matrix44::TransformDirection(Vec3(0, 0, 1), turned, turnedNormal);

    Shader depth = Load(Program("depth"));
    // Stays alive to the end of the test, because the morphing part draws with matrix 0 again.
    const InstanceBuffer buffer(depth.GetProgram(), instances);
    target.Clear(1, 1, 1, 1);
    depth.Use();
    depth.SetMatrix("_ViewMatrix", view.m);
    depth.SetMatrix("_ViewProjectionMatrix", viewProjection.m);
    Draw(depth, Square(0.2f), 2);
    // x = -0.5 lands on column 8 and y = 0 on row 16.
    ExpectNear(target.At(8, 16), Vec4(0, 0, 1, -5), 1e-4f, "instance 0");
    // Pixel 24's centre lies 1/32 right of the turned square's centre.
    const float turnedZ = -6 - turnedNormal.x / turnedNormal.z / 32;
    ExpectNear(target.At(24, 16), Vec4(turnedNormal.x, turnedNormal.y, turnedNormal.z, turnedZ), 1e-4f, "instance 1");
    // Each square reaches about 3 pixels from its centre, so column 16 lies outside both and keeps
    // the clear colour exactly.
    ExpectNear(target.At(16, 16), Vec4(1, 1, 1, 1), 0, "between them");
    // Makes sure the turn is large enough to show: a shader that left the normal unturned would
    // fail the check on instance 1.
    EXPECT_GT(std::fabs(turnedNormal.x), 0.5f);

    // Skinned: every vertex follows joint 1, which moves it down by 0.5.
    std::vector<Influence> influences(4);
    for (Influence& influence : influences)
    {
        // Only the joint is set. The weights stay at Influence's defaults, which must give this
        // first joint its full share for the square to move by the whole 0.5.
        influence.jointIndex[0] = 1;
    }
    // Joint 0 moves the other way, so using the wrong bone would put the square around row 24
    // instead of row 8.
    const Matrix44 bones[2] = { Translation(Vec3(0, 0.5f, 0)), Translation(Vec3(0, -0.5f, 0)) };
    Shader skin = Load(Program("depth skin"));
    target.Clear(1, 1, 1, 1);
    skin.Use();
    skin.SetMatrix("_ViewMatrix", view.m);
    skin.SetMatrix("_ViewProjectionMatrix", viewProjection.m);
    skin.SetMatrix("modelMatrix", Translation(Vec3(0.5f, 0, 0)).m);
    // Passes the first matrix's floats and a count of 2; the second is read from the memory right
    // after it.
    skin.SetMatrixArray("boneMatrices", bones[0].m, 2);
    Draw(skin, Square(0.2f, influences));
    ExpectNear(target.At(24, 8), Vec4(0, 0, 1, -5), 1e-4f, "skinned");
    ExpectNear(target.At(24, 16), Vec4(1, 1, 1, 1), 0, "where the unskinned square would be");

    // Morphing: weight 1 on the first target, which lies 0.5 lower.
    std::vector<Vec3> lower;
    std::vector<Vec3> same;
    for (const Vertex& v : SquareVertices(0.2f))
    {
        // The targets are given as whole positions, not as offsets. The second one repeats the
        // base shape and its weight stays 0.
        lower.push_back(v.position + Vec3(0, -0.5f, 0));
        same.push_back(v.position);
    }
    VertexBuffer morphing;
    morphing.Generate(squareFaces, SquareVertices(0.2f), lower, same);
    target.Clear(1, 1, 1, 1);
    depth.Use();
    depth.SetVector3("morphWeights", Vec3(1, 0, 0));
    // One instance, so matrix 0 from the buffer above still places the square at column 8.
    Draw(depth, morphing, 1);
    depth.SetVector3("morphWeights", Vec3(0, 0, 0));
    ExpectNear(target.At(8, 8), Vec4(0, 0, 1, -5), 1e-4f, "morphed");
    ExpectNear(target.At(8, 16), Vec4(1, 1, 1, 1), 0, "where the unmorphed square would be");
}

// Shadow moments through the two blur passes of a shadow map: a flat caster
// keeps mean d and no variance, so a receiver behind it is shadowed and one
// in front lit, and where nothing was drawn (the white clear) every depth
// reads as lit.
TEST_F(BuiltinShadersTest, MomentsSurviveTheBlurAndReadAsLitWhereNothingWasDrawn)
{
    const Matrix44 viewProjection = Product(View(), Ortho());
    // Linear filtering is needed by the blur, whose sample positions lie between texel centres.
    Target shadowMap(32, 32, GL_RGBA32F, GL_LINEAR);
    Target blurred(32, 32, GL_RGBA32F, GL_LINEAR);

    Shader moments = Load(Program("moments"));
    // A single identity matrix, for instance 0.
    const InstanceBuffer buffer(moments.GetProgram(), { Matrix44() });
    shadowMap.Clear(1, 1, 1, 1);
    moments.Use();
    moments.SetMatrix("_ViewProjectionMatrix", viewProjection.m);
    Draw(moments, Square(0.5f), 1);
    // A 1 by 1 window is enough because only z is used. The orthographic depth is linear: (5 -
    // 0.1) / 99.9, about 0.049.
    const float d = ToWindow(Vec3(0, 0, 0), viewProjection, 1, 1).z;

    Shader blur = Load(Program("blur"));
    const VertexBuffer quad = Square(1);
    // One and one sixth texels. A fetch at that distance lets the linear filter mix the texels one
    // and two away, 5/6 to 1/6.
    const float offset = (1 + 0.16666657f) / 32;
    // First sideways into the second target, then upwards back into the first, so the finished
    // result is in shadowMap. Source and target must differ in each pass, since sampling a texture
    // while drawing into it is undefined in GL.
    const struct
    {
        const Target& source;
        const Target& target;
        Vec3 texelOffset;
    } passes[] = { { shadowMap, blurred, Vec3(offset, 0, 0) }, { blurred, shadowMap, Vec3(0, offset, 0) } };
    for (const auto& pass : passes)
    {
        pass.target.Bind();
        blur.Use();
        blur.SetMatrix("_ViewProjectionMatrix", identityMatrix.m);
        blur.SetMatrix("modelMatrix", identityMatrix.m);
        blur.SetVector3("texelOffset", pass.texelOffset);
        glBindTexture(GL_TEXTURE_2D, pass.source.texture);
        GLStateCache::ForgetTextures();
        Draw(blur, quad);
    }

    // Chebyshev's bound on the lit fraction of a receiver at depth t.
    auto lit = [](const Vec4& m, float t) {
        // The floor keeps the fraction defined when the variance is 0 and absorbs rounding. At
        // 0.05 behind a flat caster it gives 1e-6 / (1e-6 + 0.0025), about 0.0004.
        const float variance = std::max(m.y - m.x * m.x, 1e-6f);
        return t <= m.x ? 1.0f : variance / (variance + (t - m.x) * (t - m.x));
    };
    const Vec4 caster = shadowMap.At(16, 16);
    ExpectNear(caster, Vec4(d, d * d, 0, 1), 1e-4f, "inside the caster");
    EXPECT_LT(lit(caster, d + 0.05f), 0.01f);
    EXPECT_EQ(lit(caster, d - 0.001f), 1.0f);
    // The caster covers texels 8 to 23 each way; the blur spreads its edges
    // evenly to both sides.
    const Vec4 outside[4] = { shadowMap.At(7, 16), shadowMap.At(24, 16), shadowMap.At(16, 7), shadowMap.At(16, 24) };
    // The clear value is 1 and the caster is near 0.05, so a texel just outside stays at 1 unless
    // the blur really mixed them.
    EXPECT_LT(outside[0].x, 1 - 0.05f);
    // Equal values on all four sides show that both passes are centred; a shift of a pass would
    // darken one side more than the other.
    for (const Vec4& edge : outside)
    {
        ExpectNear(edge, outside[0], 1e-4f, "edge texels");
    }
    const Vec4 empty = shadowMap.At(1, 1);
    // Blurring a constant must return the constant, which holds only if the weights add up to 1.
    ExpectNear(empty, Vec4(1, 1, 1, 1), 1e-6f, "nothing drawn");
    EXPECT_EQ(lit(empty, 0.999f), 1.0f);
    EXPECT_EQ(lit(empty, d + 0.05f), 1.0f);
}

TEST_F(BuiltinShadersTest, ToneMapOfTheCreationColoursIsTheCurveAlone)
{
    // The hdr texels, then the curve of tonemap.fsh on each channel.
    const std::vector<float> hdr = { 0.5f, 0.5f, 0.5f, 1, 0, 0.25f, 0.8f, 1, 1, 2, 4, 1, 0.125f, 0.9f, 0.375f, 1 };
    // Unchanged up to 0.8, then approaching 1 without reaching it, with no jump or kink at 0.8. An
    // input of 1 gives 0.8 + 0.2 * (1 - 1/e), about 0.9264.
    auto curve = [](float x) { return x <= 0.8f ? x : 0.8f + 0.2f * (1 - std::exp(-(x - 0.8f) / 0.2f)); };
    // One pixel for each hdr texel, so with nearest filtering every pixel shows a single input.
    Target target(4, 1);
    // A half-float format, because the third texel holds 2 and 4, which GL_RGBA8 would clamp to 1.
    const GLuint hdrTexture = MakeTexture(4, 1, GL_RGBA16F, hdr, 0);
    // Black bloom adds nothing and white occlusion darkens nothing, which leaves the curve. The
    // factor for the bloom can therefore stay at its starting value.
    const GLuint bloom = MakeTexture(1, 1, GL_RGBA8, { 0, 0, 0, 1 }, 1, GL_LINEAR);
    const GLuint ssao = MakeTexture(1, 1, GL_RGBA8, { 1, 1, 1, 1 }, 2, GL_LINEAR);

    // The full composition, then the variant that stands for these
    // colours: the same curve, to the last bit.
    std::vector<Vec4> fullResult;
    for (const char* label : { "tonemap", "tonemap no effects" })
    {
        SCOPED_TRACE(label);
        Shader tonemap = Load(Program(label));
        target.Bind();
        tonemap.Use();
        tonemap.SetMatrix("_ViewProjectionMatrix", identityMatrix.m);
        tonemap.SetMatrix("modelMatrix", identityMatrix.m);
        tonemap.SetInt("textureMap", 0);
        // The variant without effects has neither bloomMap nor ssaoMap. The calls are made for
        // both programs all the same, and TearDown must find no GL error from them.
        tonemap.SetInt("bloomMap", 1);
        tonemap.SetInt("ssaoMap", 2);
        Draw(tonemap, Square(1));

        for (int i = 0; i < 4; ++i)
        {
            const float* in = &hdr[static_cast<size_t>(i * 4)];
            ExpectNear(target.At(i, 0), Vec4(curve(in[0]), curve(in[1]), curve(in[2]), 1), 1e-3f,
                       "texel " + std::to_string(i));
            // The first label fills the list with its four pixels, and the second finds it full
            // and compares. The full tone map therefore has to come first in the list of labels.
            if (fullResult.size() < 4)
            {
                fullResult.push_back(target.At(i, 0));
                continue;
            }
            const Vec4 got = target.At(i, 0);
            const Vec4& want = fullResult[static_cast<size_t>(i)];
            EXPECT_TRUE(got.x == want.x && got.y == want.y && got.z == want.z && got.w == want.w)
                << "texel " << i << " as the full tone map";
        }
        EXPECT_EQ(target.At(0, 0).x, 0.5f) << "mid grey passes unchanged";
        EXPECT_NEAR(target.At(2, 0).x, 0.9264f, 1e-3f) << "white rolls off";
    }
    const GLuint textures[3] = { hdrTexture, bloom, ssao };
    glDeleteTextures(3, textures);
}

// SSAO over depth-normal images built here, seen through a 60-degree camera:
// a plane facing the camera is unoccluded, so is a pixel with nothing drawn,
// and the floor of a valley between two walls is darker than its slopes.
TEST_F(BuiltinShadersTest, SSAOOfAFlatImageIsUnoccludedAndOfACreaseDarker)
{
    const int n = 64;
    const float tanHalfFov = std::tan(30 * 0.017453292f);
    Matrix44 projection;
    projection.MakeProjection(60, 1, 0.1f, 100);

    // Offsets in the +z hemisphere, growing from 0.1 to about 0.9.
    std::vector<Vec3> kernel;
    for (int i = 0; i < 16; ++i)
    {
        const float a = static_cast<float>(i) * 2.39996f;
        // Since 7 and 16 share no factor, i * 7 % 16 takes each value from 0 to 15 once. That
        // mixes low and high directions among the short and long offsets.
        const float z = 0.2f + 0.8f * static_cast<float>((i * 7) % 16) / 16;
        // Gives the direction unit length, so the last factor alone sets how far the sample lies.
        // For i = 15 that is 0.1 + 0.9 * 0.879, about 0.89.
        const float r = std::sqrt(1 - z * z);
        const float s = static_cast<float>(i) / 16;
        kernel.push_back(Vec3(r * std::cos(a), r * std::sin(a), z) * (0.1f + 0.9f * s * s));
    }
    std::vector<float> noise;
    for (int i = 0; i < 16; ++i)
    {
        // Sixteen unit vectors in the xy plane, the texels of a 4 by 4 tile.
        const float a = static_cast<float>(i) * 1.7f;
        noise.insert(noise.end(), { std::cos(a), std::sin(a), 0, 1 });
    }

    // view z of the surface seen through pixel (x, y): z = -5 + slope * |x|.
    auto image = [&](float slope, bool holeInCorner) {
        std::vector<float> texels;
        for (int y = 0; y < n; ++y)
        {
            for (int x = 0; x < n; ++x)
            {
                // Sideways position of the ray through the pixel's centre at distance 1 from the
                // camera.
                const float rx = ((static_cast<float>(x) + 0.5f) / n * 2 - 1) * tanHalfFov;
                // Solves -d = -5 + slope * |rx| * d for d. With slope 1.5 the surface is almost 5
                // away in the middle and about 2.7 away at the left and right edges, so the walls
                // rise towards the camera.
                const float distance = 5 / (1 + slope * std::fabs(rx));
                // Points from each wall towards the middle: to the left on the right half, to the
                // right on the left half.
                const Vec3 normal = Vec3(rx > 0 ? -slope : slope, 0, 1).Normalized();
                // A positive alpha marks a pixel where nothing was drawn, as the clear of the
                // depth pass leaves it; drawn surfaces have negative z.
                const bool hole = holeInCorner && x < 4 && y < 4;
                texels.insert(texels.end(), { normal.x, normal.y, normal.z, hole ? 1.0f : -distance });
            }
        }
        return texels;
    };

    Shader ssao = Load(Program("ssao"));
    Target target(n, n);
    // Renders one image and returns a function that averages the result. That function reads the
    // target when it is called, so use it before the next call to occlusion, which overwrites the
    // pixels.
    auto occlusion = [&](const std::vector<float>& depthNormal) {
        const GLuint depthTexture = MakeTexture(n, n, GL_RGBA32F, depthNormal, 0);
        const GLuint noiseTexture = MakeTexture(4, 4, GL_RGBA32F, noise, 1);
        // MakeTexture left unit 0 active, so unit 1 has to be selected again or the wrap mode
        // would go to the depth image. Repeating is what spreads the 4 by 4 tile over the 64 by 64
        // target.
        glActiveTexture(GL_TEXTURE1);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
        glActiveTexture(GL_TEXTURE0);
        // Clear also binds the target. The zero it leaves differs from the expected 1 of
        // unoccluded pixels, so a draw that did nothing cannot pass.
        target.Clear(0, 0, 0, 0);
        ssao.Use();
        ssao.SetInt("uKernelSize", 16);
        ssao.SetVector3Array("uKernelOffsets", kernel.data(), 16);
        ssao.SetInt("depthNormalMap", 0);
        ssao.SetInt("noiseMap", 1);
        ssao.SetMatrix("_ProjectionMatrix", projection.m);
        ssao.SetFloat("uTanHalfFov", tanHalfFov);
        ssao.SetFloat("uAspectRatio", 1);
        ssao.SetFloat("uRadius", 1);
        ssao.SetFloat("uPower", 1);
        Draw(ssao, Square(1));
        const GLuint textures[2] = { depthTexture, noiseTexture };
        // The draw was issued before, and GL carries out commands in order, so the textures can go
        // while the result stays in the target.
        glDeleteTextures(2, textures);
        // Mean occlusion of columns [x0, x1) over the middle rows.
        return [&target](int x0, int x1) {
            float sum = 0;
            for (int x = x0; x < x1; ++x)
            {
                for (int y = 16; y < 48; ++y)
                {
                    sum += target.At(x, y).x;
                }
            }
            // The rows 16 to 47 are 32 per column. The call crease(30, 34) therefore averages 4 *
            // 32 = 128 pixels.
            return sum / static_cast<float>((x1 - x0) * 32);
        };
    };

    auto flat = occlusion(image(0, true));
    EXPECT_GT(flat(4, 60), 0.99f);
    // Pixel (1, 1) lies in the 4 by 4 hole, which the averages over the middle rows do not touch.
    EXPECT_EQ(target.At(1, 1).x, 1.0f) << "nothing drawn";
    EXPECT_EQ(target.At(20, 40).y, target.At(20, 40).x) << "grey";

    auto crease = occlusion(image(1.5f, false));
    const float floor = crease(30, 34);
    // Columns 8 to 11 and 52 to 55 mirror each other, so averaging them cancels a difference
    // between left and right.
    const float slopes = (crease(8, 12) + crease(52, 56)) / 2;
    EXPECT_LT(floor, 0.9f);
    EXPECT_LT(floor, slopes - 0.1f);
}

// The occlusion blur into the half-size target: any pattern that repeats
// every 4 texels, as the noise tile's rotations do, comes out flat at its mean.
TEST_F(BuiltinShadersTest, SSAOBlurAveragesOutTheNoiseTile)
{
    // Half the side of the 16 by 16 source, so each target texel covers 2 by 2 source texels.
    Target target(8, 8);
    std::vector<float> source;
    float mean = 0;
    for (int y = 0; y < 16; ++y)
    {
        for (int x = 0; x < 16; ++x)
        {
            // Sixteenths picked by position within a 4 by 4 tile, scaled to 0..1. The tile adds up
            // to 112 / 15, so the mean is 7 / 15, about 0.467.
            const float v = static_cast<float>(((x % 4) * 5 + (y % 4) * 3) % 16) / 15;
            source.insert(source.end(), { v, v, v, 1 });
            mean += v / 256;
        }
    }
    const GLuint texture = MakeTexture(16, 16, GL_RGBA8, source, 0);

    Shader blur = Load(Program("blur_ssao"));
    target.Bind();
    blur.Use();
    blur.SetMatrix("_ViewProjectionMatrix", identityMatrix.m);
    blur.SetMatrix("modelMatrix", identityMatrix.m);
    Draw(blur, Square(1));
    for (int y = 1; y < 7; ++y)
    {
        for (int x = 1; x < 7; ++x)
        {
            // Two 8-bit steps of tolerance cover the rounding of the source values in GL_RGBA8.
            ExpectNear(target.At(x, y), Vec4(mean, mean, mean, 1), 2.0f / 255,
                       std::to_string(x) + " " + std::to_string(y));
        }
    }
    glDeleteTextures(1, &texture);
}

// Looking along each axis from inside the skybox cube shows that axis's face.
TEST_F(BuiltinShadersTest, CubeMapShowsTheFaceOfEachDirection)
{
    GLuint cube = 0;
    glGenTextures(1, &cube);
    glBindTexture(GL_TEXTURE_CUBE_MAP, cube);
    // For the two vertical directions the up vector lies along z, because an up vector parallel to
    // the view direction would leave the look-at matrix without a sideways axis.
    const struct
    {
        GLenum face;
        Vec3 direction;
        Vec3 up;
        uint8_t colour[4];
    } faces[] = {
        { GL_TEXTURE_CUBE_MAP_POSITIVE_X, Vec3(1, 0, 0), Vec3(0, 1, 0), { 255, 0, 0, 255 } },
        { GL_TEXTURE_CUBE_MAP_NEGATIVE_X, Vec3(-1, 0, 0), Vec3(0, 1, 0), { 0, 255, 0, 255 } },
        { GL_TEXTURE_CUBE_MAP_POSITIVE_Y, Vec3(0, 1, 0), Vec3(0, 0, -1), { 0, 0, 255, 255 } },
        { GL_TEXTURE_CUBE_MAP_NEGATIVE_Y, Vec3(0, -1, 0), Vec3(0, 0, 1), { 255, 255, 0, 255 } },
        { GL_TEXTURE_CUBE_MAP_POSITIVE_Z, Vec3(0, 0, 1), Vec3(0, 1, 0), { 0, 255, 255, 255 } },
        { GL_TEXTURE_CUBE_MAP_NEGATIVE_Z, Vec3(0, 0, -1), Vec3(0, 1, 0), { 255, 0, 255, 255 } },
    };
    for (const auto& f : faces)
    {
        // All six faces need the same size and format, otherwise the cube map is incomplete. A
        // single texel per face is enough, since a face has one colour.
        glTexImage2D(f.face, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, f.colour);
    }
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    GLStateCache::ForgetTextures();

    // The skybox cube: half-size 50, faces turned inwards.
    std::vector<Vertex> corners(8);
    // Corners 0 to 3 are the bottom ring and 4 to 7 the top ring, in the same order, so corner i +
    // 4 lies above corner i.
    const float c[8][3] = { { -50, -50, 50 }, { 50, -50, 50 }, { 50, -50, -50 }, { -50, -50, -50 },
                            { -50, 50, 50 },  { 50, 50, 50 },  { 50, 50, -50 },  { -50, 50, -50 } };
    for (int i = 0; i < 8; ++i)
    {
        // Texture coordinates and normals stay zero, as the cubemap program has the position as
        // its only input.
        corners[static_cast<size_t>(i)] = Vertex(Vec3(c[i][0], c[i][1], c[i][2]), 0, 0, Vec3(), Vec4());
    }
    VertexBuffer skybox;
    skybox.Generate({ { 0, 4, 1 }, { 4, 5, 1 }, { 1, 5, 2 }, { 2, 5, 6 }, { 2, 6, 3 }, { 3, 6, 7 },
                      { 3, 7, 0 }, { 0, 7, 4 }, { 4, 7, 5 }, { 5, 7, 6 }, { 3, 0, 2 }, { 2, 0, 1 } },
                    corners, {});

    Shader cubemap = Load(Program("cubemap"));
    Matrix44 projection;
    // The cube's walls are 50 away but the far plane is at 10. The face is visible only because
    // the program's depth output keeps it from being clipped there.
    projection.MakeProjection(90, 1, 0.1f, 10);
    for (const auto& f : faces)
    {
        Matrix44 view;
        view.MakeLookAt(Vec3(0, 0, 0), f.direction, f.up);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        cubemap.Use();
        cubemap.SetMatrix("modelViewProjection", Product(view, projection).m);
        cubemap.SetInt("textureMap", 0);
        Draw(cubemap, skybox);
        // The pixel next to the middle of the view, well inside the face that fills it.
        const std::vector<uint8_t> pixel = Context()->ReadPixels(size / 2, size / 2, 1, 1);
        EXPECT_EQ(pixel, std::vector<uint8_t>(f.colour, f.colour + 4))
            << "looking along " << f.direction.x << " " << f.direction.y << " " << f.direction.z;
    }
    glDeleteTextures(1, &cube);
}

TEST_F(BuiltinShadersTest, BuiltinFontLoadsAndDrawsWhereItsGlyphsSay)
{
    Glyphor font;
    {
        CaptureOutput cap;
        // Load returns 0 on success. The test stops on a failure, since what follows reads the
        // glyph table and the texture.
        ASSERT_EQ(font.Load((TestAssetDir() + "textures/font.png").c_str(), (TestAssetDir() + "textures/font.fnt").c_str()),
                  0);
        EXPECT_EQ(cap.Take(), "") << "both files are found";
    }
    const Glyphor::Description& description = font.GetDescription();
    EXPECT_GT(description.lineHeight, 0);
    EXPECT_LE(description.lineHeight, 25) << "the overlay's lines are 25 pixels apart";
    EXPECT_GT(description.base, 0);
    EXPECT_LE(description.base, description.lineHeight);
    ASSERT_NE(font.GetTexture(), nullptr);
    const int w = font.GetTexture()->GetWidth();
    const int h = font.GetTexture()->GetHeight();
    EXPECT_FALSE(font.GetTexture()->IsOpaque()) << "glyph coverage is in alpha";
    for (int id = 0; id < 256; ++id)
    {
        const Glyphor::Glyph& g = description.glyphs[id];
        // Codes 32 to 126 are the printable ASCII characters. The others must have empty entries,
        // so they take no space and draw nothing.
        if (id < 32 || id > 126)
        {
            EXPECT_EQ(g.xadvance, 0) << id;
            EXPECT_EQ(g.width, 0) << id;
            continue;
        }
        EXPECT_GT(g.xadvance, 0) << id;
        // The space, code 32, moves the pen but has no picture; each other printable character
        // needs both a width and a height.
        EXPECT_EQ(g.width > 0 && g.height > 0, id != 32) << id;
        // A rectangle that left the texture would sample outside the font image.
        EXPECT_LE(g.x + g.width, w) << id;
        EXPECT_LE(g.y + g.height, h) << id;
        // Inside one 25-pixel overlay line, so stacked lines never overlap.
        EXPECT_GE(g.yoffset, 0) << id;
        EXPECT_LE(g.yoffset + g.height, 25) << id;
    }

    // "H" through the render queue and the built-in unlit program lands on
    // the rectangle its glyph gives, counted from the top left.
    Shader unlit = Load(Program("unlit"));
    // The queue receives a pointer to the shader, so the shader is declared first and outlives it.
    RenderQueue queue(&unlit);
    const int x = 10;
    const int y = 20;
    queue.AddVertices(0, font.GetTextQuads("H", x, y, 1), font.GetTexture(), 1, Vec4(1, 1, 1, 1));
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    // The glyph's shape is in alpha, so without blending the empty parts of the quad would be
    // written as well. Blending is turned off again right after the draw.
    GetGfxDevice().SetBlendMode(GfxDevice::BlendAlpha);
    queue.Render(size, size, identityMatrix);
    GetGfxDevice().SetBlendMode(GfxDevice::BlendOff);

    const Glyphor::Glyph& g = description.glyphs[static_cast<int>('H')];
    // The bounds start inverted, so the first lit pixel sets all four. If nothing was drawn they
    // stay at 64 and -1, and the checks below fail.
    int left = size;
    int right = -1;
    int top = size;
    int bottom = -1;
    for (int py = 0; py < size; ++py)
    {
        for (int px = 0; px < size; ++px)
        {
            // Counts rows from the top, as the text position does, while GL counts from the
            // bottom. Any coverage above 0 belongs to the glyph, faint edges included.
            if (PixelFromTop(px, py)[0] > 0)
            {
                left = std::min(left, px);
                right = std::max(right, px);
                top = std::min(top, py);
                bottom = std::max(bottom, py);
            }
        }
    }
    EXPECT_EQ(left, x + static_cast<int>(g.xoffset));
    // The last lit column is one before the end of the rectangle: an offset of 1 and a width of 9
    // at x = 10 would cover columns 11 to 19.
    EXPECT_EQ(right, x + static_cast<int>(g.xoffset + g.width) - 1);
    EXPECT_EQ(top, y + static_cast<int>(g.yoffset));
    EXPECT_EQ(bottom, y + static_cast<int>(g.yoffset + g.height) - 1);
    // Frees the queue's buffers while the context is still current, and before TearDown looks for
    // GL errors.
    queue.ReleaseBuffers();
}
