// Meshes drawing themselves on the shared host-context renderer: where an
// unlit mesh lands on screen and which tint and texture it shows, the
// uniforms each draw leaves in a lit test program (model matrix, morph
// weights, bone matrices, the light and shadow values of every light type,
// the shadow-map unit), and the instance-buffer path of the built-in depth
// and moments programs. The camera values a pass would share are set here by
// hand, as the renderer's shared step would.
#include "scene/Mesh.hpp"

#include "ModelFileWriter.hpp"
#include "renderers/opengl/BuiltinResources.hpp"
#include "renderers/opengl/GLStateCache.hpp"
#include "renderers/opengl/GfxDevice.hpp"
#include "renderers/opengl/RendererImpl.hpp"
#include "renderers/opengl/Shader.hpp"
#include "renderers/opengl/Statistics.hpp"
#include "renderers/opengl/TextureImpl.hpp"
#include "scene/LightImpl.hpp"
#include "scene/MaterialImpl.hpp"
#include "scene/ModelFile.hpp"
#include "support/CaptureStdout.hpp"
#include "support/RendererFixture.hpp"

#include "stb_image_write.h"

#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace
{
typedef ModelFileWriter W;

// A program that declares every uniform a draw can set and uses each of
// them, so that all stay active and can be read back.
const char* const litVertex = R"(#version 150
#extension GL_ARB_explicit_attrib_location : require
layout(location = 0) in vec3 position;
layout(location = 4) in vec4 joints;
layout(location = 5) in vec4 weights;
layout(location = 6) in vec3 morphPosition1;
uniform mat4 _ViewProjectionMatrix;
uniform mat4 modelMatrix;
uniform vec3 morphWeights;
uniform mat4 _TPMatrix;
#ifdef SKIN
uniform mat4 boneMatrices[4];
#endif
out vec4 vShadow;
void main()
{
    vec3 p = position + morphWeights.x * (morphPosition1 - position) + vec3(0.0, morphWeights.y, morphWeights.z);
    vec4 local = vec4(p, 1.0);
#ifdef SKIN
    local = weights.x * (boneMatrices[clamp(int(joints.x), 0, 3)] * local) + (1.0 - weights.x) * local;
#endif
    vec4 world = modelMatrix * local;
    vShadow = _TPMatrix * world;
    gl_Position = _ViewProjectionMatrix * world;
}
)";

const char* const litFragment = R"(#version 150
uniform int _LightCastsShadow;
uniform int _LightType;
uniform vec3 _LightColor;
uniform vec3 _LightDirection;
uniform vec3 _LightPosition;
uniform float _LightRadius;
uniform float _LightConeAngleCos;
uniform sampler2D _ShadowMap;
uniform vec3 _LightPositionWorld;
in vec4 vShadow;
out vec4 fragColor;
void main()
{
    vec4 shadow = texture(_ShadowMap, vShadow.xy);
    vec3 sum = _LightColor + _LightDirection + _LightPosition + _LightPositionWorld;
    fragColor = vec4(sum, _LightRadius + _LightConeAngleCos) + shadow * float(_LightCastsShadow + _LightType);
}
)";

double fakeNow = 100;
double FakeClock()
{
    return fakeNow;
}

// One pixel colour as 8-bit channels.
struct Colour
{
    int r, g, b;
};

class MeshRenderTest : public rendertest::RendererTest
{
protected:
    static void SetUpTestSuite()
    {
        dir.reset(new TempDir());
        dir->Write("lit.vsh", litVertex);
        dir->Write("lit.fsh", litFragment);
        WritePNG("yellow.png", 255, 255, 0);
        WritePNG("black.png", 0, 0, 0);
    }
    static void TearDownTestSuite() { dir.reset(); }

    void SetUp() override
    {
        rendertest::RendererTest::SetUp();
        GLStateCache::Reset();
        GfxDevice& device = GetGfxDevice();
        device.SetRenderTarget(nullptr, 0);
        device.SetBlendMode(GfxDevice::BlendOff);
        device.SetDepthTest(GfxDevice::DepthLessWrite);
        device.SetRasterizerState(GfxDevice::CullBackCCW);
        device.SetClearColor(0, 0, 0);
        device.ClearColorAndDepth();
    }

    void TearDown() override
    {
        Mesh::SetClock(nullptr);
        GetGfxDevice().SetRenderTarget(nullptr, 0);
        rendertest::RendererTest::TearDown();
    }

    static void WritePNG(const std::string& name, unsigned char r, unsigned char g, unsigned char b)
    {
        std::vector<unsigned char> pixels(12);
        for (size_t i = 0; i < pixels.size(); i += 3)
        {
            pixels[i] = r;
            pixels[i + 1] = g;
            pixels[i + 2] = b;
        }
        stbi_write_png(dir->File(name).c_str(), 2, 2, 3, pixels.data(), 6);
    }

    // The first mesh of a model description, parsed and uploaded.
    static ModelData Load(const W::ModelDesc& desc)
    {
        const std::string bytes = W::Write(desc);
        ModelData data;
        EXPECT_EQ(ModelFile::Parse(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), "m", data), 0);
        for (Mesh& mesh : data.meshes)
        {
            mesh.GenerateVertexBuffer();
        }
        return data;
    }

    // A material on the lit test program, with or without skinning.
    static std::unique_ptr<MaterialImpl> LitMaterial(const std::string& defines)
    {
        std::unique_ptr<MaterialImpl> material(new MaterialImpl());
        EXPECT_EQ(material->SetShader(dir->File("lit.vsh"), dir->File("lit.fsh"), "", defines), 0);
        return material;
    }

    // Makes the program current and gives it the view-projection a pass
    // would share.
    static void SharePass(Shader& shader, const Matrix44& viewProjection)
    {
        shader.Use();
        shader.SetMatrix("_ViewProjectionMatrix", viewProjection.m);
    }

    static GLint Location(const Shader& shader, const char* name)
    {
        const GLint location = glGetUniformLocation(shader.GetProgram(), name);
        EXPECT_GE(location, 0) << name;
        return location;
    }
    static std::vector<float> Floats(const Shader& shader, const char* name, size_t count)
    {
        std::vector<float> values(16, -1000.0f);
        const GLint location = Location(shader, name);
        if (location >= 0)
        {
            glGetUniformfv(shader.GetProgram(), location, values.data());
        }
        values.resize(count);
        return values;
    }
    static Vec3 Vector(const Shader& shader, const char* name)
    {
        const std::vector<float> v = Floats(shader, name, 3);
        return Vec3(v[0], v[1], v[2]);
    }
    static int Int(const Shader& shader, const char* name)
    {
        GLint value = -1000;
        const GLint location = Location(shader, name);
        if (location >= 0)
        {
            glGetUniformiv(shader.GetProgram(), location, &value);
        }
        return value;
    }
    static Matrix44 Matrix(const Shader& shader, const char* name)
    {
        return Matrix44(Floats(shader, name, 16).data());
    }

    // The 2D texture bound on a unit.
    static GLuint BoundOnUnit(int unit)
    {
        GLint active = 0;
        glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
        glActiveTexture(static_cast<GLenum>(GL_TEXTURE0 + unit));
        GLint bound = 0;
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
        glActiveTexture(static_cast<GLenum>(active));
        return static_cast<GLuint>(bound);
    }

    void ExpectPixel(int x, int y, Colour expected, const char* what)
    {
        const std::vector<uint8_t> pixel = ScreenPixel(x, y);
        EXPECT_NEAR(pixel[0], expected.r, 2) << what << " at " << x << ", " << y;
        EXPECT_NEAR(pixel[1], expected.g, 2) << what << " at " << x << ", " << y;
        EXPECT_NEAR(pixel[2], expected.b, 2) << what << " at " << x << ", " << y;
    }

    static std::unique_ptr<TempDir> dir;
};

std::unique_ptr<TempDir> MeshRenderTest::dir;

void ExpectMatrix(const Matrix44& actual, const Matrix44& expected, const char* what)
{
    for (int i = 0; i < 16; ++i)
    {
        EXPECT_NEAR(actual.m[i], expected.m[i], 1e-5f) << what << " element " << i;
    }
}

void ExpectVector(const Vec3& actual, const Vec3& expected, const char* what)
{
    EXPECT_NEAR(actual.x, expected.x, 1e-5f) << what;
    EXPECT_NEAR(actual.y, expected.y, 1e-5f) << what;
    EXPECT_NEAR(actual.z, expected.z, 1e-5f) << what;
}

Matrix44 Translation(const Vec3& t)
{
    Matrix44 m;
    m.Translate(t);
    return m;
}

// x from -2 to 2 and y from -2 to 2 fill the 64 by 64 screen.
Matrix44 ScreenProjection()
{
    Matrix44 projection;
    projection.MakeOrthographic(-2, 2, -2, 2, -10, 10);
    return projection;
}

TEST_F(MeshRenderTest, UnlitCubeCoversThePixelsItsMatricesGiveIt)
{
    ModelData cube = Load(W::UnitCube());
    Mesh& mesh = cube.meshes[0];
    MaterialImpl material;
    ASSERT_EQ(material.SetShader("unlit", "unlit", "", ""), 0);
    material.SetVector4("tint", Vec4(0, 1, 0, 1));
    mesh.SetMaterial(&material);
    SharePass(material.GetShader(), ScreenProjection());

    // The unit cube moved one unit right covers x 0.5 to 1.5, pixels 40 to
    // 56; without a world matrix it stays at the centre, pixels 24 to 40.
    const Matrix44 right = Translation(Vec3(1, 0, 0));
    struct Row
    {
        const Matrix44* world;
        int coveredX;
        int clearX;
    };
    for (const Row& row : { Row{ &right, 48, 32 }, Row{ nullptr, 32, 48 } })
    {
        GetGfxDevice().ClearColorAndDepth();
        mesh.SetWorldMatrix(row.world);
        mesh.Render(nullptr, nullptr);
        ExpectPixel(row.coveredX, 32, Colour{ 0, 255, 0 }, "cube");
        ExpectPixel(row.clearX, 32, Colour{ 0, 0, 0 }, "beside the cube");
        ExpectPixel(row.coveredX, 12, Colour{ 0, 0, 0 }, "below the cube");
        ExpectPixel(8, 32, Colour{ 0, 0, 0 }, "far left");
    }
}

TEST_F(MeshRenderTest, UnlitMeshesShowTheirOwnMaterialsTintAndTexture)
{
    ModelData cube = Load(W::UnitCube());
    Mesh& mesh = cube.meshes[0];
    Shader& unlit = Renderer().GetBuiltins().GetShader(BuiltinShader::Unlit);
    SharePass(unlit, ScreenProjection());

    // What a 2D batch leaves in the unlit program: its tint, and its texture
    // on unit 0 where the sampler reads.
    TextureImpl black(dir->File("black.png").c_str(), false, true, 1, 0);
    ASSERT_NE(black.GetID(), 0u);
    unlit.SetVector4("tint", Vec4(1, 0, 0, 1));
    black.Bind(0);

    TextureImpl* yellow = new TextureImpl(dir->File("yellow.png").c_str(), false, true, 1, 0);
    MaterialImpl coloured;
    ASSERT_EQ(coloured.SetShader("unlit", "unlit", "", ""), 0);
    coloured.SetVector4("tint", Vec4(0, 1, 1, 1));
    coloured.SetTexture("textureMap", yellow);
    // A texture under a name the unlit program does not read.
    MaterialImpl elsewhere;
    ASSERT_EQ(elsewhere.SetShader("unlit", "unlit", "", ""), 0);
    elsewhere.SetTexture("_MainTex", yellow);

    // The default material sets neither: white texture times opaque white.
    // The coloured one: yellow times cyan. Each draw shows its own material,
    // whatever the one before left.
    struct Row
    {
        Material* material;
        Colour colour;
        const char* what;
    };
    const Row rows[] = {
        { MaterialImpl::GetDefaultMaterial(), Colour{ 255, 255, 255 }, "default after a 2D batch" },
        { &coloured, Colour{ 0, 255, 0 }, "tinted texture" },
        { MaterialImpl::GetDefaultMaterial(), Colour{ 255, 255, 255 }, "default after another mesh" },
        { &elsewhere, Colour{ 255, 255, 255 }, "texture the program does not read" },
    };
    for (const Row& row : rows)
    {
        GetGfxDevice().ClearColorAndDepth();
        mesh.SetMaterial(row.material);
        mesh.Render(nullptr, nullptr);
        ExpectPixel(32, 32, row.colour, row.what);
        // Where the render queue binds its textures.
        EXPECT_EQ(Int(unlit, "textureMap"), 0) << row.what;
    }
    delete yellow;
}

TEST_F(MeshRenderTest, ModelMatrixAndMorphWeightsAreSetOnEveryDraw)
{
    std::unique_ptr<MaterialImpl> lit = LitMaterial("");
    Shader& shader = lit->GetShader();
    SharePass(shader, ScreenProjection());

    ModelData morph = Load(W::MorphPair());
    ModelData cube = Load(W::UnitCube());
    Mesh& base = morph.meshes[0];
    Mesh& plain = cube.meshes[0];
    ASSERT_TRUE(base.HasMorphTargets());

    // Halfway through the second key of the "blend" channel.
    Mesh::SetClock(FakeClock);
    fakeNow = 100;
    base.PlayAnimation(0, 0);
    fakeNow = 101;
    base.UpdateAnimation();
    fakeNow = 101.5;
    base.UpdateAnimation();
    ASSERT_NEAR(base.GetMorphWeights().x, 0.5f, 1e-4f);

    const Matrix44 world = Translation(Vec3(0.5f, -0.25f, 2));
    base.SetMaterial(lit.get());
    plain.SetMaterial(lit.get());
    base.SetWorldMatrix(&world);

    base.Render(nullptr, nullptr);
    ExpectMatrix(Matrix(shader, "modelMatrix"), world, "world matrix");
    ExpectVector(Vector(shader, "morphWeights"), base.GetMorphWeights(), "morphing mesh");

    // A plain mesh after it: zero weights, and the identity without a world
    // matrix, not what the morphing mesh left.
    plain.Render(nullptr, nullptr);
    ExpectVector(Vector(shader, "morphWeights"), Vec3(0, 0, 0), "plain mesh");
    ExpectMatrix(Matrix(shader, "modelMatrix"), identityMatrix, "no world matrix");
}

TEST_F(MeshRenderTest, LightUniformsFollowTheLightType)
{
    std::unique_ptr<MaterialImpl> lit = LitMaterial("");
    Shader& shader = lit->GetShader();
    SharePass(shader, ScreenProjection());
    ModelData cube = Load(W::UnitCube());
    Mesh& mesh = cube.meshes[0];
    mesh.SetMaterial(lit.get());
    const Matrix44 world = Translation(Vec3(2, 0, 0));
    mesh.SetWorldMatrix(&world);

    // Every light hangs under a turned and moved parent, so that local and
    // world values differ.
    SceneGraphNode parent;
    Quaternion turn;
    turn.FromAxisAngle(Vec3(0, 1, 0), 90);
    parent.SetRotation(turn);
    parent.SetPosition(Vec3(1, 2, 3));

    struct Row
    {
        int type;
        bool shadow;
        Vec3 colour;
        const char* what;
    };
    const Row rows[] = {
        { 0, true, Vec3(1, 0.5f, 0.25f), "directional with shadows" },
        { 1, false, Vec3(0.25f, 1, 0.5f), "point without shadows" },
        { 2, true, Vec3(0.5f, 0.25f, 1), "spot with shadows" },
        { 7, false, Vec3(0.75f, 0.75f, 0.125f), "unknown type" },
    };
    const Vec3 sentinel(9, 9, 9);
    Matrix44 sentinelMatrix;
    sentinelMatrix.Scale(9, 9, 9);
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.what);
        LightImpl light(row.type);
        parent.AddChild(&light);
        light.SetPosition(Vec3(0, 0, 1));
        light.SetDirection(Vec3(1, 0, 0));
        light.SetColor(row.colour);
        light.SetRadius(7);
        light.SetConeAngle(60);
        light.SetCastShadow(row.shadow, 32);
        ASSERT_EQ(light.CastsShadow(), row.shadow);
        parent.UpdateTransform();
        light.UpdateWorldTransform();
        ASSERT_GT(std::fabs(light.GetWorldDirection().x - 1), 0.5f) << "the parent turns the direction";
        CameraImpl& camera = light.GetShadowCamera();
        camera.SetProjection(60, 1, 0.5f, 20);
        camera.LookAt(Vec3(0, 0, 5), Vec3(0, 0, 0), Vec3(0, 1, 0));

        // What earlier draws left, to see what this one does not set (set
        // through the setters, as the library's own draws set them).
        shader.Use();
        shader.SetVector3("_LightDirection", sentinel);
        shader.SetVector3("_LightPosition", sentinel);
        shader.SetFloat("_LightRadius", 9);
        shader.SetFloat("_LightConeAngleCos", 9);
        shader.SetInt("_LightType", 42);
        shader.SetInt("_ShadowMap", 7);
        shader.SetVector3("_LightPositionWorld", sentinel);
        shader.SetMatrix("_TPMatrix", sentinelMatrix.m);

        mesh.Render(nullptr, &light);

        ExpectVector(Vector(shader, "_LightColor"), row.colour, "colour");
        EXPECT_EQ(Int(shader, "_LightType"), row.type <= 2 ? row.type : 42);
        EXPECT_EQ(Int(shader, "_LightCastsShadow"), row.shadow ? 1 : 0);
        const Vec3 direction =
            row.type == 0 ? light.GetDirection() : row.type == 2 ? light.GetWorldDirection() : sentinel;
        ExpectVector(Vector(shader, "_LightDirection"), direction, "direction");
        const bool ranged = row.type == 1 || row.type == 2;
        ExpectVector(Vector(shader, "_LightPosition"), ranged ? light.GetWorldPosition() : sentinel, "position");
        EXPECT_FLOAT_EQ(Floats(shader, "_LightRadius", 1)[0], ranged ? 7.0f : 9.0f);
        EXPECT_NEAR(Floats(shader, "_LightConeAngleCos", 1)[0], row.type == 2 ? 0.5f : 9.0f, 1e-5f);

        if (!row.shadow)
        {
            EXPECT_EQ(Int(shader, "_ShadowMap"), 7);
            ExpectMatrix(Matrix(shader, "_TPMatrix"), sentinelMatrix, "shadow projection kept");
            ExpectVector(Vector(shader, "_LightPositionWorld"), sentinel, "shadow camera position kept");
            continue;
        }
        EXPECT_EQ(Int(shader, "_ShadowMap"), 4);
        EXPECT_EQ(BoundOnUnit(4), light.GetShadowMap().GetID());
        ExpectVector(Vector(shader, "_LightPositionWorld"), Vec3(0, 0, 5), "shadow camera position");
        // Mesh-space points through the shadow projection: the point the
        // shadow camera looks at (world origin) lands in the middle of the
        // shadow map, one to its right and one above it further right and up.
        const Matrix44 projection = Matrix(shader, "_TPMatrix");
        struct Point
        {
            Vec3 local;
            float du;
            float dv;
        };
        for (const Point& p : { Point{ Vec3(-2, 0, 0), 0, 0 }, Point{ Vec3(-1, 0, 0), 1, 0 },
                                Point{ Vec3(-2, 1, 0), 0, 1 } })
        {
            Vec4 texture;
            Matrix44::TransformVec4(Vec4(p.local), projection, texture);
            ASSERT_GT(texture.w, 0);
            const float u = texture.x / texture.w;
            const float v = texture.y / texture.w;
            const float depth = texture.z / texture.w;
            if (p.du == 0)
            {
                EXPECT_NEAR(u, 0.5f, 1e-4f);
            }
            else
            {
                EXPECT_GT(u, 0.6f);
            }
            if (p.dv == 0)
            {
                EXPECT_NEAR(v, 0.5f, 1e-4f);
            }
            else
            {
                EXPECT_GT(v, 0.6f);
            }
            EXPECT_GT(depth, 0);
            EXPECT_LT(depth, 1);
        }
    }

    // Without a light: no shadow, type -1, and the font texture in place of
    // the shadow map the spot light left on unit 4.
    mesh.Render(nullptr, nullptr);
    EXPECT_EQ(Int(shader, "_LightCastsShadow"), 0);
    EXPECT_EQ(Int(shader, "_LightType"), -1);
    EXPECT_EQ(Int(shader, "_ShadowMap"), 4);
    TextureImpl* font = Renderer().GetBuiltinFontTexture();
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(BoundOnUnit(4), font->GetID());
}

TEST_F(MeshRenderTest, SkinnedStripSendsItsJointTransformsWithAnyProgram)
{
    ModelData strip = Load(W::SkinnedStrip());
    Mesh& mesh = strip.meshes[0];
    ASSERT_EQ(mesh.GetJoints().size(), 2u);
    // Halfway through the bend: the tip turned by 45 degrees.
    Mesh::SetClock(FakeClock);
    fakeNow = 200;
    mesh.PlayAnimation(0, 0);
    fakeNow = 201;
    mesh.UpdateAnimation();
    fakeNow = 201.5;
    mesh.UpdateAnimation();
    const Matrix44& tip = mesh.GetJoints()[1].globalTransform;
    ASSERT_GT(std::fabs(tip.m[1]), 0.5f) << "the tip has turned";

    std::unique_ptr<MaterialImpl> lit = LitMaterial("SKIN");
    mesh.SetMaterial(lit.get());
    SharePass(lit->GetShader(), ScreenProjection());
    Shader& depthSkin = Renderer().GetBuiltins().GetShader(BuiltinShader::DepthSkin);

    // With its material, and with the built-in skinned depth program given:
    // both get the bone matrices, and the given program draws plainly (one
    // draw, no instance buffer), without the material being applied.
    struct Row
    {
        Shader* given;
        Shader* reads;
    };
    for (const Row& row : { Row{ nullptr, &lit->GetShader() }, Row{ &depthSkin, &depthSkin } })
    {
        if (row.given)
        {
            SharePass(*row.given, ScreenProjection());
        }
        Statistics::EndFrame();
        CaptureOutput output;
        mesh.Render(row.given, nullptr);
        const std::string log = output.Take();
        Statistics::EndFrame();
        EXPECT_EQ(Statistics::GetDrawCalls(), 1);
        EXPECT_EQ(log.find("Unhandled shader"), std::string::npos) << log;
        GLint current = 0;
        glGetIntegerv(GL_CURRENT_PROGRAM, &current);
        EXPECT_EQ(static_cast<GLuint>(current), row.reads->GetProgram());

        ExpectMatrix(Matrix(*row.reads, "boneMatrices[0]"), mesh.GetJoints()[0].globalTransform, "root");
        ExpectMatrix(Matrix(*row.reads, "boneMatrices[1]"), tip, "tip");
        ExpectMatrix(Matrix(*row.reads, "modelMatrix"), identityMatrix, "no world matrix");
    }
    ExpectVector(Vector(lit->GetShader(), "morphWeights"), Vec3(0, 0, 0), "no morph targets");
}

TEST_F(MeshRenderTest, InstancingProgramsTakeTheWorldMatrixFromTheInstanceBuffer)
{
    ModelData cube = Load(W::UnitCube());
    Mesh& mesh = cube.meshes[0];
    const Matrix44 world = Translation(Vec3(1, 0, 0));
    mesh.SetWorldMatrix(&world);
    BuiltinResources& builtins = Renderer().GetBuiltins();

    TextureImpl target;
    ASSERT_TRUE(target.CreateRenderTexture2D(64, 64, 3, 0, 1, "mesh render test target"));
    for (BuiltinShader which : { BuiltinShader::Depth, BuiltinShader::Moments })
    {
        Shader& program = builtins.GetShader(which);
        SCOPED_TRACE(program.GetFragmentPath());
        GetGfxDevice().SetRenderTarget(&target, 0);
        const float untouched[4] = { -7, -7, -7, -7 };
        glClearBufferfv(GL_COLOR, 0, untouched);
        glClear(GL_DEPTH_BUFFER_BIT);
        SharePass(program, ScreenProjection());
        program.SetMatrix("_ViewMatrix", identityMatrix.m);

        Statistics::EndFrame();
        mesh.Render(&program, nullptr);
        Statistics::EndFrame();
        EXPECT_EQ(Statistics::GetDrawCalls(), 1);
        GLint current = 0;
        glGetIntegerv(GL_CURRENT_PROGRAM, &current);
        EXPECT_EQ(static_cast<GLuint>(current), program.GetProgram()) << "the material was not applied";

        const GLuint instances = builtins.GetInstanceBuffer(which);
        ASSERT_NE(instances, 0u);
        Matrix44 first;
        glBindBuffer(GL_UNIFORM_BUFFER, instances);
        glGetBufferSubData(GL_UNIFORM_BUFFER, 0, sizeof(first.m), first.m);
        glBindBuffer(GL_UNIFORM_BUFFER, 0);
        ExpectMatrix(first, world, "instance 0");

        // The cube lands where the world matrix puts it, right of centre.
        EXPECT_NE(TargetTexel(target, 48, 32)[1], -7.0f);
        EXPECT_EQ(TargetTexel(target, 20, 32)[1], -7.0f);
    }
}
}

VK_RENDERER_TEST_MAIN(64, 64)
