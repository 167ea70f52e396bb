// Whole scene frames on the shared host-context renderer: small scenes made
// with the exported factories, drawn with Renderer::Draw and checked as
// pixels of the tone-mapped picture, as texels of render targets and as draw
// counts. Lit meshes use a small test program (lights, a plain shadow-map
// test, morphing and an optional flat depth); the built-in unlit program
// ignores lights. The tone curve is the identity up to 0.8 and the back
// buffer is sRGB, so a linear value v shows as ToSRGB(v).
#include "ModelFileWriter.hpp"
#include "renderers/opengl/BuiltinResources.hpp"
#include "renderers/opengl/GLStateCache.hpp"
#include "renderers/opengl/GfxDevice.hpp"
#include "renderers/opengl/RendererImpl.hpp"
#include "renderers/opengl/Statistics.hpp"
#include "renderers/opengl/TextureImpl.hpp"
#include "scene/CameraImpl.hpp"
#include "scene/Mesh.hpp"
#include "scene/ModelImpl.hpp"
#include "scene/SceneImpl.hpp"
#include "support/CaptureStdout.hpp"
#include "support/RendererFixture.hpp"
#include "ToneMapVariantCheck.hpp"

#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace
{
typedef ModelFileWriter W;

const char* const litVertex = R"(#version 150
#extension GL_ARB_explicit_attrib_location : require
layout(location = 0) in vec3 position;
layout(location = 2) in vec3 normal;
layout(location = 6) in vec3 morphPosition1;
uniform mat4 _ViewProjectionMatrix;
uniform mat4 modelMatrix;
uniform vec3 morphWeights;
uniform mat4 _TPMatrix;
out vec3 vNormal;
out vec3 vWorld;
out vec4 vShadow;
void main()
{
    vec3 p = position + morphWeights.x * (morphPosition1 - position);
    vec4 world = modelMatrix * vec4(p, 1.0);
    vWorld = world.xyz;
    vNormal = mat3(modelMatrix) * normal;
    vShadow = _TPMatrix * vec4(p, 1.0);
    gl_Position = _ViewProjectionMatrix * world;
}
)";

// Without a light the mesh shows "tint"; a light adds its diffuse term,
// quartered where the shadow map holds a caster nearer the light (the mean
// depth that the moments program writes into the red channel).
const char* const litFragment = R"(#version 150
uniform int _LightType;
uniform int _LightCastsShadow;
uniform vec3 _LightColor;
uniform vec3 _LightDirection;
uniform vec3 _LightPosition;
uniform float _LightRadius;
uniform sampler2D _ShadowMap;
uniform vec4 tint;
in vec3 vNormal;
in vec3 vWorld;
in vec4 vShadow;
out vec4 fragColor;
void main()
{
    vec3 n = normalize(vNormal);
    vec3 c = vec3(0.0);
    if (_LightType == -1)
    {
        c = tint.rgb;
    }
    else if (_LightType == 0)
    {
        c = _LightColor * max(dot(n, -normalize(_LightDirection)), 0.0);
    }
    else if (_LightType == 1)
    {
        vec3 l = _LightPosition - vWorld;
        c = _LightColor * max(dot(n, normalize(l)), 0.0) * (length(l) < _LightRadius ? 1.0 : 0.0);
    }
    if (_LightType >= 0 && _LightCastsShadow == 1)
    {
        vec3 s = vShadow.xyz / vShadow.w;
        float mean = texture(_ShadowMap, s.xy).r;
        c *= s.z > mean + 0.01 ? 0.25 : 1.0;
    }
    fragColor = vec4(c, 1.0);
#ifdef FLATDEPTH
    gl_FragDepth = 0.5;
#endif
}
)";

double fakeNow = 100;
double FakeClock()
{
    return fakeNow;
}

// sRGB encoding of a linear value, as the back buffer stores it.
int ToSRGB(float linear)
{
    const float s = linear <= 0.0031308f ? linear * 12.92f : 1.055f * std::pow(linear, 1 / 2.4f) - 0.055f;
    return static_cast<int>(std::lround(s * 255));
}

struct Colour
{
    int r, g, b;
};

Colour Shown(float r, float g, float b)
{
    return Colour{ ToSRGB(r), ToSRGB(g), ToSRGB(b) };
}

// A cube of the given edge length centred on the origin.
W::ModelDesc Cube(float size)
{
    W::ModelDesc cube = W::UnitCube();
    cube.aabbMin = cube.aabbMin * size;
    cube.aabbMax = cube.aabbMax * size;
    for (W::MeshDesc& mesh : cube.meshes)
    {
        mesh.aabbMin = mesh.aabbMin * size;
        mesh.aabbMax = mesh.aabbMax * size;
        for (Vertex& vertex : mesh.vertices)
        {
            vertex.position = vertex.position * size;
        }
    }
    return cube;
}

// A scene and everything in it, deleted together.
class Stage
{
public:
    explicit Stage(TempDir& files) : dir(files), scene(static_cast<SceneImpl*>(CreateScene())) {}
    ~Stage()
    {
        for (SceneGraphNode* node : nodes)
        {
            delete node;
        }
        for (Material* material : materials)
        {
            delete material;
        }
        delete scene;
        for (Texture* texture : textures)
        {
            delete texture;
        }
    }
    Stage(const Stage&) = delete;
    Stage& operator=(const Stage&) = delete;

    Material* Unlit(const Vec4& tint, const std::string& defines = "")
    {
        Material* material = Keep(CreateMaterial());
        EXPECT_EQ(material->SetShader("unlit", "unlit", "", defines), 0);
        material->SetVector4("tint", tint);
        return material;
    }
    Material* Lit(const Vec4& tint, const std::string& defines = "")
    {
        Material* material = Keep(CreateMaterial());
        EXPECT_EQ(material->SetShader(dir.File("lit.vsh"), dir.File("lit.fsh"), "", defines), 0);
        material->SetVector4("tint", tint);
        return material;
    }

    // A model from one of the suite's files, under the root or a parent.
    ModelImpl* Add(const std::string& file, Material* material, const Vec3& position, float scale = 1,
                   SceneGraphNode* parent = nullptr)
    {
        int error = -1;
        ModelImpl* model = static_cast<ModelImpl*>(CreateModel(dir.File(file), error));
        EXPECT_EQ(error, 0) << file;
        nodes.push_back(model);
        if (material)
        {
            model->SetMaterialForMeshSubstring(material, "");
        }
        model->SetPosition(position);
        model->SetScale(scale);
        if (parent)
        {
            parent->AddChild(model);
        }
        else
        {
            scene->AddModel(model);
        }
        return model;
    }

    // A model the test made, at a place under the root; the stage deletes it.
    ModelImpl* Place(Model* model, const Vec3& position)
    {
        nodes.push_back(model);
        model->SetPosition(position);
        scene->AddModel(model);
        return static_cast<ModelImpl*>(model);
    }

    CameraImpl* Camera(const Vec3& eye, const Vec3& target, const Vec3& up = Vec3(0, 1, 0), float fov = 60,
                       float farDepth = 50)
    {
        CameraImpl* camera = static_cast<CameraImpl*>(CreateCamera());
        nodes.push_back(camera);
        camera->SetProjection(fov, 1, 0.5f, farDepth);
        camera->LookAt(eye, target, up);
        scene->AddCamera(camera);
        return camera;
    }

    Light* AddLight(int type, const Vec3& colour, const Vec3& direction, const Vec3& position = Vec3(),
                    float radius = 0)
    {
        Light* light = CreateLight(type);
        nodes.push_back(light);
        light->SetColor(colour);
        light->SetDirection(direction);
        light->SetPosition(position);
        light->SetRadius(radius);
        scene->AddLight(light);
        return light;
    }

    SceneGraphNode* Node(const Vec3& position)
    {
        SceneGraphNode* node = new SceneGraphNode();
        nodes.push_back(node);
        node->SetPosition(position);
        scene->GetRoot()->AddChild(node);
        return node;
    }

    Texture* Keep(Texture* texture)
    {
        textures.push_back(texture);
        return texture;
    }

    TempDir& dir;
    SceneImpl* scene;

private:
    Material* Keep(Material* material)
    {
        materials.push_back(material);
        return material;
    }

    std::vector<SceneGraphNode*> nodes;
    std::vector<Material*> materials;
    std::vector<Texture*> textures;
};

// The pixel of a point near (0, 1, 0) seen in perspective from (0, 1, 6) at
// 45 degrees, as the strip and morph tests look: about 12.9 pixels per unit
// around the middle of the screen.
int StripViewX(float x)
{
    return static_cast<int>(32 + x * 12.9f);
}
int StripViewY(float y)
{
    return static_cast<int>(32 - (y - 1) * 12.9f);
}

class SceneFrameTest : public rendertest::RendererTest
{
protected:
    static void SetUpTestSuite()
    {
        dir.reset(new TempDir());
        dir->Write("lit.vsh", litVertex);
        dir->Write("lit.fsh", litFragment);
        dir->Write("cube.mdl", W::Write(W::UnitCube()));
        dir->Write("quad.mdl", W::Write(W::ManyMeshes(1)));
        dir->Write("strip.mdl", W::Write(W::SkinnedStrip()));
        dir->Write("morph.mdl", W::Write(W::MorphPair()));
        dir->Write("morph_once.mdl", W::Write(W::MorphPair()));
    }
    static void TearDownTestSuite() { dir.reset(); }

    void SetUp() override
    {
        rendertest::RendererTest::SetUp();
        Renderer().SetClearColor(0, 0, 0);
        Renderer().SetBloom(false, 0, 1);
        Renderer().SetSSAO(false, 0.5f, 1);
    }

    void TearDown() override
    {
        Mesh::SetClock(nullptr);
        Renderer().SetBloom(false, 0, 1);
        Renderer().SetSSAO(false, 0.5f, 1);
        Renderer().SetClearColor(0, 0, 0);
        GetGfxDevice().SetRenderTarget(nullptr, 0);
        rendertest::RendererTest::TearDown();
    }

    // The scene brought up to date and the renderer's frame record set for a
    // pass of the camera, as Draw does before it collects, for tests that run
    // single passes themselves.
    FrameRecord& CameraPass(SceneImpl* scene, CameraImpl* camera)
    {
        scene->GetRoot()->UpdateTransform();
        scene->UpdateModelAABBs();
        scene->SetActiveCamera(camera);
        FrameRecord& frame = Renderer().GetFrame();
        frame.view = camera->GetView();
        frame.projection = camera->GetProjection();
        frame.cameraPosition = camera->GetPosition();
        return frame;
    }

    // One frame; its draw calls.
    int Frame(Scene* scene)
    {
        Statistics::EndFrame();
        Renderer().Draw(scene);
        Statistics::EndFrame();
        return Statistics::GetDrawCalls();
    }

    // The draw calls of a frame of a scene with nothing but a camera.
    int EmptyFrame()
    {
        Stage empty(*dir);
        empty.Camera(Vec3(0, 0, 5), Vec3(0, 0, 0));
        return Frame(empty.scene);
    }

    void ExpectPixel(int x, int y, Colour expected, const std::string& what, int tolerance = 3)
    {
        const std::vector<uint8_t> pixel = ScreenPixel(x, y);
        EXPECT_NEAR(pixel[0], expected.r, tolerance) << what << " at " << x << ", " << y;
        EXPECT_NEAR(pixel[1], expected.g, tolerance) << what << " at " << x << ", " << y;
        EXPECT_NEAR(pixel[2], expected.b, tolerance) << what << " at " << x << ", " << y;
    }

    // Looking straight down on a ground whose top is at y = -0.5, lit by a
    // shadowing sun at 45 degrees from -x: a caster 2 units above the ground
    // casts its shadow 2 units towards +x. The ground is on a layer that the
    // shadow camera does not see.
    void ShadowStage(Stage& stage)
    {
        stage.Camera(Vec3(0, 10, 0), Vec3(0, 0, 0), Vec3(0, 0, -1), 60, 20)->SetLayer(3);
        stage.Add("cube.mdl", stage.Lit(Vec4(0, 0, 0, 1)), Vec3(0, -4.5f, 0), 8)->SetLayer(2);
        Light* light = stage.AddLight(Light::Directional, Vec3(0.7f, 0.7f, 0.7f), Vec3(1, -1, 0));
        light->SetCastShadow(true, 256);
    }

    // The shadowed ground pixels of a ShadowStage picture within 7 rows of a
    // row, from world x = +1.3 on: clear of the casters themselves, which
    // stand around x = 0.
    int ShadowPixels(int row)
    {
        const std::vector<uint8_t> screen = Screen();
        const int shadowed = ToSRGB(0.25f * 0.7f * std::sqrt(0.5f));
        int count = 0;
        for (int y = std::max(0, row - 7); y <= std::min(Height() - 1, row + 7); ++y)
        {
            for (int x = 39; x < Width(); ++x)
            {
                count += std::abs(screen[(static_cast<size_t>(y) * Width() + x) * 4] - shadowed) <= 12 ? 1 : 0;
            }
        }
        return count;
    }

    // One texel of one face of a cube render target.
    std::vector<float> CubeTexel(TextureImpl& cube, int face, int x, int y)
    {
        GetGfxDevice().SetRenderTarget(&cube, face);
        std::vector<float> texel(4, 0.0f);
        glReadPixels(x, y, 1, 1, GL_RGBA, GL_FLOAT, texel.data());
        GetGfxDevice().SetRenderTarget(nullptr, 0);
        return texel;
    }

    static std::unique_ptr<TempDir> dir;
};

std::unique_ptr<TempDir> SceneFrameTest::dir;

TEST_F(SceneFrameTest, AnUnlitCubeShowsItsColourUnlessBehindTheCameraOrOnAnotherLayer)
{
    const int empty = EmptyFrame();
    struct Row
    {
        const char* what;
        Vec3 position;
        int layer;
        bool shown;
    };
    const Row rows[] = {
        { "in front of the camera", Vec3(0, 0, 0), 1, true },
        { "behind the camera", Vec3(0, 0, 10), 1, false },
        { "on a layer the camera does not see", Vec3(0, 0, 0), 2, false },
    };
    for (const Row& row : rows)
    {
        Stage stage(*dir);
        stage.Camera(Vec3(0, 0, 5), Vec3(0, 0, 0));
        Model* cube = stage.Add("cube.mdl", stage.Unlit(Vec4(0.5f, 0.25f, 0.125f, 1)), row.position);
        cube->SetLayer(row.layer);
        const int draws = Frame(stage.scene);
        ExpectPixel(32, 32, row.shown ? Shown(0.5f, 0.25f, 0.125f) : Colour{ 0, 0, 0 }, row.what);
        EXPECT_EQ(draws, empty + (row.shown ? 1 : 0)) << row.what;
    }
}

TEST_F(SceneFrameTest, LightsAddTheirShareOnlyWhereTheyReach)
{
    const int empty = EmptyFrame();
    struct Row
    {
        const char* what;
        int type;
        Vec3 direction;
        float radius;
        float added;  // linear value the light adds to every channel
        int lightDraws;
    };
    const Row rows[] = {
        { "directional light facing the face", Light::Directional, Vec3(0, 0, -1), 0, 0.6f, 1 },
        { "directional light behind the cube", Light::Directional, Vec3(0, 0, 1), 0, 0, 1 },
        { "point light in range", Light::Point, Vec3(), 10, 0.6f, 1 },
        { "point light out of range", Light::Point, Vec3(), 1, 0, 0 },
    };
    for (const Row& row : rows)
    {
        Stage stage(*dir);
        stage.Camera(Vec3(0, 0, 5), Vec3(0, 0, 0));
        // The unlit draw shows 0.1, and each light adds its share on top.
        stage.Add("cube.mdl", stage.Lit(Vec4(0.1f, 0.1f, 0.1f, 1)), Vec3());
        stage.AddLight(row.type, Vec3(0.6f, 0.6f, 0.6f), row.direction, Vec3(0, 0, 3), row.radius);
        const int draws = Frame(stage.scene);
        const float shown = 0.1f + row.added;
        ExpectPixel(32, 32, Shown(shown, shown, shown), row.what);
        EXPECT_EQ(draws, empty + 1 + row.lightDraws) << row.what;
    }
}

// How often a frame asks for additive blending, seen through the GL entry
// point that every blend change goes through.
int additiveBlendRequests = 0;
PFNGLBLENDFUNCPROC realBlendFunc = nullptr;
void GLAPIENTRY CountingBlendFunc(GLenum source, GLenum destination)
{
    additiveBlendRequests += source == GL_ONE && destination == GL_ONE ? 1 : 0;
    realBlendFunc(source, destination);
}

TEST_F(SceneFrameTest, TheOpaquePassTurnsAdditiveBlendingOnOnceHoweverManyMeshesTheLightsReach)
{
    struct Row
    {
        int cubes;
        int lights;
    };
    const Row rows[] = { { 1, 1 }, { 4, 1 }, { 4, 2 } };
    for (const Row& row : rows)
    {
        Stage stage(*dir);
        stage.Camera(Vec3(0, 0, 12), Vec3(0, 0, 0));
        Material* lit = stage.Lit(Vec4(0.1f, 0.1f, 0.1f, 1));
        for (int i = 0; i < row.cubes; ++i)
        {
            stage.Add("cube.mdl", lit, Vec3(-3.0f + 2.0f * static_cast<float>(i), 0, 0));
        }
        for (int i = 0; i < row.lights; ++i)
        {
            stage.AddLight(Light::Point, Vec3(0.3f, 0.3f, 0.3f), Vec3(), Vec3(0, 0, 3), 20);
        }
        realBlendFunc = epoxy_glBlendFunc;
        epoxy_glBlendFunc = CountingBlendFunc;
        additiveBlendRequests = 0;
        const int draws = Frame(stage.scene);
        epoxy_glBlendFunc = realBlendFunc;
        EXPECT_EQ(draws - EmptyFrame(), row.cubes * (1 + row.lights)) << row.cubes << " cubes";
        EXPECT_EQ(additiveBlendRequests, 1) << row.cubes << " cubes, " << row.lights << " lights";
    }
}

// Draws of one material in a row keep the program state of the draw before
// and set only their world matrix: each cube must still show its own
// material and every light that reaches it, whatever came before it.
TEST_F(SceneFrameTest, EachCubeShowsItsOwnMaterialAndLightsWhateverWasDrawnBeforeIt)
{
    struct Row
    {
        const char* materials;  // near to far: A, B lit; C unlit
        int lights;             // directional lights facing the cubes
        bool shadow;            // the first light casts shadows
        // Instead: two point lights, the first reaching every cube from far
        // in front, the second, far off to the side, only the two far cubes.
        bool pointPair = false;
    };
    const Row rows[] = {
        { "AAAA", 0, false }, { "AAAA", 1, false }, { "AABA", 1, false },        { "ACCA", 1, false },
        { "CBBC", 2, false }, { "ABBA", 1, true },  { "CCAA", 2, true },         { "CCCC", 2, false, true },
        { "ACCA", 2, false, true },
    };
    const float lightShare = 0.2f;
    const Vec4 tints[3] = { Vec4(0.3f, 0.05f, 0.05f, 1), Vec4(0.05f, 0.05f, 0.3f, 1), Vec4(0.1f, 0.2f, 0.05f, 1) };
    for (const Row& row : rows)
    {
        Stage stage(*dir);
        CameraImpl* camera = stage.Camera(Vec3(0, 0, 12), Vec3(0, 0, 0));
        camera->SetProjection(-5, 5, -5, 5, 0.5f, 50);
        Material* materials[3] = { stage.Lit(tints[0]), stage.Lit(tints[1]), stage.Unlit(tints[2]) };
        // Nearer the camera from left to right, so the list draws them in
        // this order.
        for (int i = 0; i < 4; ++i)
        {
            stage.Add("cube.mdl", materials[row.materials[i] - 'A'], Vec3(-3.0f + 2.0f * i, 0, 3.0f - i));
        }
        const Vec3 share(lightShare, lightShare, lightShare);
        if (row.pointPair)
        {
            stage.AddLight(Light::Point, share, Vec3(), Vec3(0, 0, 1000), 2000);
            stage.AddLight(Light::Point, share, Vec3(), Vec3(1000, 0, 0), 999.5f);
        }
        for (int i = 0; i < row.lights && !row.pointPair; ++i)
        {
            Light* light = stage.AddLight(Light::Directional, share, Vec3(0, 0, -1));
            if (i == 0 && row.shadow)
            {
                light->SetCastShadow(true, 256);
            }
        }
        Frame(stage.scene);
        for (int i = 0; i < 4; ++i)
        {
            const int which = row.materials[i] - 'A';
            const Vec4& tint = tints[which];
            // A lit material adds each light's share to its tint; the unlit
            // program ignores the light, so each light draw adds the tint.
            // The point light off to the side adds nothing to a lit front.
            const int reaching = row.pointPair ? (i >= 2 ? 2 : 1) : row.lights;
            const float lit = lightShare * static_cast<float>(row.pointPair ? 1 : row.lights);
            const float repeats = 1.0f + static_cast<float>(reaching);
            const Colour expected = which == 2 ? Shown(tint.x * repeats, tint.y * repeats, tint.z * repeats)
                                               : Shown(tint.x + lit, tint.y + lit, tint.z + lit);
            const int x = static_cast<int>((-3.0f + 2.0f * i + 5.0f) / 10.0f * static_cast<float>(Width()));
            ExpectPixel(x, Height() / 2, expected,
                        std::string(row.materials) + " cube " + std::to_string(i) + ", " +
                            std::to_string(row.lights) + " lights" + (row.shadow ? ", shadow" : ""));
        }
    }
}

TEST_F(SceneFrameTest, AShadowCasterDarkensTheGroundUnderItWhateverTheHostLeft)
{
    struct Row
    {
        const char* what;
        float clear;
        bool messyHost;
    };
    const Row rows[] = {
        { "black clear colour", 0, false },
        { "white clear colour", 1, false },
        { "host left blending on and depth testing off", 0.5f, true },
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.what);
        Renderer().SetClearColor(row.clear, row.clear, row.clear);
        Stage stage(*dir);
        // Looking straight down on a ground whose top is at y = -0.5, with a
        // cube floating above its middle; the light comes in at 45 degrees
        // from -x, so the shadow falls about two units towards +x.
        // The ground is on a layer that the shadow camera does not see, so
        // around the caster the shadow map keeps what it was cleared to.
        stage.Camera(Vec3(0, 10, 0), Vec3(0, 0, 0), Vec3(0, 0, -1), 60, 20)->SetLayer(3);
        Material* lit = stage.Lit(Vec4(0, 0, 0, 1));
        stage.Add("cube.mdl", lit, Vec3(0, -4.5f, 0), 8)->SetLayer(2);
        stage.Add("cube.mdl", lit, Vec3(0, 1.5f, 0));
        Light* light = stage.AddLight(Light::Directional, Vec3(0.7f, 0.7f, 0.7f), Vec3(1, -1, 0));
        light->SetCastShadow(true, 256);
        if (row.messyHost)
        {
            glEnable(GL_BLEND);
            glBlendFunc(GL_ONE, GL_ONE);
            glDisable(GL_DEPTH_TEST);
            glDisable(GL_FRAMEBUFFER_SRGB);
        }
        Frame(stage.scene);
        // World x = +2 (shadowed) and x = -2 (lit) on the ground, z = 0.
        const std::vector<uint8_t> shadowed = ScreenPixel(43, 32);
        const std::vector<uint8_t> open = ScreenPixel(21, 32);
        EXPECT_NEAR(open[0], ToSRGB(0.7f * std::sqrt(0.5f)), 4);
        EXPECT_NEAR(shadowed[0], ToSRGB(0.25f * 0.7f * std::sqrt(0.5f)), 6);
    }
}

TEST_F(SceneFrameTest, CubesServedFromTheCacheCastTheirShadowsThroughOneSharedBuffer)
{
    // As above, with three casters in a row along z: the first and the last
    // served from the cache without a material of their own, so that they
    // share one combined buffer, the middle one with a buffer of its own
    // after a material change. The first of them leads the instanced draw
    // of the path, so its shared buffer is what casts every shadow.
    Stage stage(*dir);
    int error = 0;
    delete CreateModel(dir->File("cube.mdl"), error);
    stage.Camera(Vec3(0, 10, 0), Vec3(0, 0, 0), Vec3(0, 0, -1), 60, 20)->SetLayer(3);
    const float rows[] = { -3, 0, 3 };
    std::vector<ModelImpl*> casters;
    for (float z : rows)
    {
        casters.push_back(stage.Add("cube.mdl", nullptr, Vec3(0, 1.5f, z)));
    }
    casters[1]->SetMaterialForMesh(casters[1]->GetMeshMaterial(casters[1]->GetMeshNames()[0].c_str()),
                                   casters[1]->GetMeshNames()[0]);
    ASSERT_TRUE(casters[0]->GetVertexBuffer().IsGenerated());
    ASSERT_EQ(casters[2]->GetVertexBuffer().GetVertexArray(), casters[0]->GetVertexBuffer().GetVertexArray());
    ASSERT_NE(casters[1]->GetVertexBuffer().GetVertexArray(), casters[0]->GetVertexBuffer().GetVertexArray());
    stage.Add("cube.mdl", stage.Lit(Vec4(0, 0, 0, 1)), Vec3(0, -4.5f, 0), 8)->SetLayer(2);
    Light* light = stage.AddLight(Light::Directional, Vec3(0.7f, 0.7f, 0.7f), Vec3(1, -1, 0));
    light->SetCastShadow(true, 256);
    Frame(stage.scene);
    // Each caster's shadow on the ground at world x = +2, the ground open
    // at x = -2; the rows at z = -3, 0 and 3.
    const int pixelRows[] = { 16, 32, 48 };
    for (int y : pixelRows)
    {
        SCOPED_TRACE(y);
        EXPECT_NEAR(ScreenPixel(21, y)[0], ToSRGB(0.7f * std::sqrt(0.5f)), 4);
        EXPECT_NEAR(ScreenPixel(43, y)[0], ToSRGB(0.25f * 0.7f * std::sqrt(0.5f)), 6);
    }
}

TEST_F(SceneFrameTest, ModelsOfTwoFilesUnderOneSpellingCastTheShadowsOfTheirOwnFiles)
{
    // The ground, camera and sun of the shadow tests above, with a small
    // cube (0.6 across) over the ground at z = -3 and a large one (1.6
    // across) at z = +3. In the rows both are served from the cache under
    // the one spelling "occ.mdl": read from two working directories, or from
    // one file that was reloaded with the large cube between the two.
    // The files' first models, deleted before the frame, read them from
    // disk; the casters get combined buffers and are drawn instanced.
    struct Row
    {
        const char* what;
        bool reload;
        bool largeFirst;  // first in the tree, so first in the caster list
    };
    const Row rows[] = {
        { "two directories, the small cube first", false, false },
        { "two directories, the large cube first", false, true },
        { "one file reloaded between them, the small cube first", true, false },
        { "one file reloaded between them, the large cube first", true, true },
    };
    const Vec3 smallAt(0, 1.5f, -3);
    const Vec3 largeAt(0, 1.5f, 3);
    // The shadow of each cube drawn on its own, from models that read files
    // of their own and so have no combined buffer.
    int smallShadow = 0;
    int largeShadow = 0;
    {
        TempDir files;
        files.Write("small.mdl", W::Write(Cube(0.6f)));
        files.Write("large.mdl", W::Write(Cube(1.6f)));
        Stage stage(*dir);
        ShadowStage(stage);
        int error = -1;
        ModelImpl* small = stage.Place(CreateModel(files.File("small.mdl"), error), smallAt);
        ASSERT_EQ(error, 0);
        ModelImpl* large = stage.Place(CreateModel(files.File("large.mdl"), error), largeAt);
        ASSERT_EQ(error, 0);
        ASSERT_FALSE(small->GetVertexBuffer().IsGenerated());
        ASSERT_FALSE(large->GetVertexBuffer().IsGenerated());
        Frame(stage.scene);
        smallShadow = ShadowPixels(16);
        largeShadow = ShadowPixels(48);
        ASSERT_GT(smallShadow, 5);
        ASSERT_GT(largeShadow, 4 * smallShadow);
    }
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.what);
        TempDir smallDir;
        TempDir largeDir;
        smallDir.Write("occ.mdl", W::Write(Cube(0.6f)));
        largeDir.Write("occ.mdl", W::Write(Cube(1.6f)));
        int error = -1;
        std::unique_ptr<Model> small;
        std::unique_ptr<Model> large;
        {
            WorkingDirectory inSmall(smallDir.Path());
            ASSERT_TRUE(inSmall.Entered());
            delete CreateModel("occ.mdl", error);
            small.reset(CreateModel("occ.mdl", error));
            ASSERT_EQ(error, 0);
            if (row.reload)
            {
                smallDir.Write("occ.mdl", W::Write(Cube(1.6f)));
                ModelImpl::Reload("occ.mdl");
                large.reset(CreateModel("occ.mdl", error));
                ASSERT_EQ(error, 0);
            }
        }
        if (!row.reload)
        {
            WorkingDirectory inLarge(largeDir.Path());
            ASSERT_TRUE(inLarge.Entered());
            delete CreateModel("occ.mdl", error);
            large.reset(CreateModel("occ.mdl", error));
            ASSERT_EQ(error, 0);
        }
        ASSERT_EQ(small->GetPath(), "occ.mdl");
        ASSERT_EQ(large->GetPath(), "occ.mdl");
        ASSERT_TRUE(static_cast<ModelImpl*>(small.get())->GetVertexBuffer().IsGenerated());
        ASSERT_TRUE(static_cast<ModelImpl*>(large.get())->GetVertexBuffer().IsGenerated());

        Stage stage(*dir);
        ShadowStage(stage);
        if (row.largeFirst)
        {
            stage.Place(large.release(), largeAt);
            stage.Place(small.release(), smallAt);
        }
        else
        {
            stage.Place(small.release(), smallAt);
            stage.Place(large.release(), largeAt);
        }
        Frame(stage.scene);
        EXPECT_NEAR(ShadowPixels(16), smallShadow, 2) << "the small cube's shadow";
        EXPECT_NEAR(ShadowPixels(48), largeShadow, 2) << "the large cube's shadow";
    }
}

TEST_F(SceneFrameTest, OpaqueMeshesDrawNearToFarAndTransparentOnesFarToNear)
{
    struct Row
    {
        const char* what;
        bool opaque;
        bool nearFirstInTree;
        Colour shown;
    };
    // Opaque: both write the same depth, so the one drawn last (the far,
    // red one) stays. Transparent, half alpha over black: the near, green
    // one over the far, red one.
    const Row rows[] = {
        { "opaque, near one first in the tree", true, true, Shown(0.5f, 0, 0) },
        { "opaque, far one first in the tree", true, false, Shown(0.5f, 0, 0) },
        { "transparent, near one first in the tree", false, true, Shown(0.25f, 0.5f, 0) },
        { "transparent, far one first in the tree", false, false, Shown(0.25f, 0.5f, 0) },
    };
    for (const Row& row : rows)
    {
        Stage stage(*dir);
        stage.Camera(Vec3(0, 0, 5), Vec3(0, 0, 0));
        Material* nearMaterial;
        Material* farMaterial;
        if (row.opaque)
        {
            nearMaterial = stage.Lit(Vec4(0, 0.5f, 0, 1), "FLATDEPTH");
            farMaterial = stage.Lit(Vec4(0.5f, 0, 0, 1), "FLATDEPTH");
        }
        else
        {
            nearMaterial = stage.Unlit(Vec4(0, 1, 0, 0.5f));
            farMaterial = stage.Unlit(Vec4(1, 0, 0, 0.5f));
            nearMaterial->SetOpaque(false);
            farMaterial->SetOpaque(false);
        }
        const Vec3 nearAt(-0.5f, -0.5f, 2);
        const Vec3 farAt(-0.5f, -0.5f, -2);
        if (row.nearFirstInTree)
        {
            stage.Add("quad.mdl", nearMaterial, nearAt);
            stage.Add("quad.mdl", farMaterial, farAt);
        }
        else
        {
            stage.Add("quad.mdl", farMaterial, farAt);
            stage.Add("quad.mdl", nearMaterial, nearAt);
        }
        Frame(stage.scene);
        ExpectPixel(32, 32, row.shown, row.what);
    }
}

TEST_F(SceneFrameTest, DepthAndShadowPassesDrawModelsOfOnePathInBatchesOf1024)
{
    RendererImpl& renderer = Renderer();
    struct Row
    {
        int cubes;
        int strips;
        int draws;
        // Lists collected this many times over: a model listed again further
        // down is still one instance.
        int collections = 1;
    };
    const Row rows[] = { { 1, 0, 1 }, { 1024, 0, 1 }, { 1025, 0, 2 }, { 1, 2, 3 }, { 1024, 0, 1, 2 }, { 3, 2, 5, 2 } };
    TextureImpl& depthNormal = renderer.GetBuiltins().GetTarget(BuiltinTarget::DepthNormal);
    for (const Row& row : rows)
    {
        SCOPED_TRACE(std::to_string(row.cubes) + " cubes, " + std::to_string(row.strips) + " strips, collected " +
                     std::to_string(row.collections) + " times");
        Stage stage(*dir);
        // A first model of the path, so that every model of the scene is a
        // copy with a combined buffer.
        int error = 0;
        delete CreateModel(dir->File("cube.mdl"), error);
        CameraImpl* camera = stage.Camera(Vec3(0, 0, 5), Vec3(0, 0, 0));
        Material* material = stage.Unlit(Vec4(1, 1, 1, 1));
        // All but the last cube off to the left; the last one in the middle,
        // where only a second batch would draw it.
        for (int i = 0; i < row.cubes; ++i)
        {
            const bool last = i == row.cubes - 1 && row.cubes > 1;
            stage.Add("cube.mdl", material, last ? Vec3(0, 0, 0) : Vec3(-1.5f, 0, 0), 0.5f);
        }
        for (int i = 0; i < row.strips; ++i)
        {
            stage.Add("strip.mdl", nullptr, Vec3(2, static_cast<float>(i), 0), 0.5f);
        }
        SceneImpl* scene = stage.scene;
        FrameRecord& frame = CameraPass(scene, camera);

        // The depth-and-normals pre-pass over the listed meshes.
        for (int i = 0; i < row.collections; ++i)
        {
            scene->CollectVisibleMeshes(frame.opaqueMeshes, frame.transparentMeshes);
        }
        ASSERT_EQ(frame.opaqueMeshes.size(), static_cast<size_t>((row.cubes + row.strips) * row.collections));
        renderer.ApplySharedShaderParams();
        GetGfxDevice().SetRenderTarget(nullptr, 0);
        Statistics::EndFrame();
        renderer.RenderDepthAndNormals();
        Statistics::EndFrame();
        EXPECT_EQ(Statistics::GetDrawCalls(), row.draws) << "depth pass";
        const bool middleDrawn = TargetTexel(depthNormal, Width() / 2, Height() / 2)[3] < 0;
        EXPECT_EQ(middleDrawn, row.cubes > 1) << "the last cube is drawn";
        EXPECT_LT(TargetTexel(depthNormal, 15, 32)[3], 0) << "the other cubes are drawn";

        // The shadow casters, the same meshes again.
        Statistics::EndFrame();
        renderer.RenderShadowCasters(frame.opaqueMeshes);
        Statistics::EndFrame();
        EXPECT_EQ(Statistics::GetDrawCalls(), row.draws) << "shadow pass";
        EXPECT_TRUE(frame.opaqueMeshes.empty());
        frame.transparentMeshes.clear();
    }
}

TEST_F(SceneFrameTest, TheDepthPassDrawsEveryListedMeshInTheShapeItHasNow)
{
    struct Probe
    {
        float x, y;
        bool drawn;
    };
    struct Row
    {
        const char* what;
        bool freshFile;
        bool bend;
        std::vector<Probe> probes;
    };
    const Row rows[] = {
        // Read from disk by this model: no combined buffer, drawn on its own.
        { "the first cube of its file", true, false, { { 0, 1, true }, { 1.5f, 1, false } } },
        // Upright, then its upper half bends sideways: drawn with the skin
        // program, in the pose of its animation, not the file's.
        { "an upright skinned strip", false, false, { { 0, 0.5f, true }, { 0, 1.8f, true } } },
        { "a bent skinned strip", false, true, { { 0, 0.5f, true }, { 0, 1.8f, false } } },
    };
    RendererImpl& renderer = Renderer();
    TextureImpl& depthNormal = renderer.GetBuiltins().GetTarget(BuiltinTarget::DepthNormal);
    static int freshFiles = 0;
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.what);
        Stage stage(*dir);
        CameraImpl* camera = stage.Camera(Vec3(0, 1, 6), Vec3(0, 1, 0), Vec3(0, 1, 0), 45);
        ModelImpl* model;
        if (row.freshFile)
        {
            const std::string file = "depth_cube_" + std::to_string(++freshFiles) + ".mdl";
            dir->Write(file, W::Write(W::UnitCube()));
            model = stage.Add(file, nullptr, Vec3(0, 1, 0));
            ASSERT_FALSE(model->GetVertexBuffer().IsGenerated());
        }
        else
        {
            model = stage.Add("strip.mdl", nullptr, Vec3());
        }
        Mesh::SetClock(FakeClock);
        fakeNow = 100;
        model->PlayAnimation(0, 0);
        SceneImpl* scene = stage.scene;
        FrameRecord& frame = CameraPass(scene, camera);
        scene->CollectVisibleMeshes(frame.opaqueMeshes, frame.transparentMeshes);
        ASSERT_EQ(frame.opaqueMeshes.size(), 1u);
        for (double when : { 101.0, row.bend ? 101.9 : 101.0 })
        {
            fakeNow = when;
            frame.opaqueMeshes.front().mesh->UpdateAnimation();
        }
        renderer.ApplySharedShaderParams();
        GetGfxDevice().SetRenderTarget(nullptr, 0);
        renderer.RenderDepthAndNormals();
        for (const Probe& probe : row.probes)
        {
            EXPECT_EQ(TargetTexel(depthNormal, StripViewX(probe.x), StripViewY(probe.y))[3] < 0, probe.drawn)
                << "at " << probe.x << ", " << probe.y;
        }
        frame.opaqueMeshes.clear();
        frame.transparentMeshes.clear();
    }
}

TEST_F(SceneFrameTest, AnInstancedDrawAfterAMorphingMeshKeepsItsShape)
{
    // The first model of a path has no combined buffer, so its morphing
    // mesh is drawn on its own with the depth program and its weights; the
    // instanced cube drawn in the next pass must not take them over.
    RendererImpl& renderer = Renderer();
    Stage stage(*dir);
    CameraImpl* camera = stage.Camera(Vec3(0, 0, 5), Vec3(0, 0, 0));
    // Without a material of its own: a material change builds the buffer.
    ModelImpl* morph = stage.Add("morph_once.mdl", nullptr, Vec3(1.5f, 0, 0));
    ASSERT_FALSE(morph->GetVertexBuffer().IsGenerated());
    ModelImpl* cube = stage.Add("cube.mdl", stage.Unlit(Vec4(1, 1, 1, 1)), Vec3(0, 0, 0));
    ASSERT_TRUE(cube->GetVertexBuffer().IsGenerated());
    Mesh::SetClock(FakeClock);
    fakeNow = 100;
    morph->PlayAnimation(0, 0);
    fakeNow = 101;
    morph->GetMeshes()[0].UpdateAnimation();
    fakeNow = 101.5;
    morph->GetMeshes()[0].UpdateAnimation();
    ASSERT_GT(morph->GetMeshes()[0].GetMorphWeights().x, 0.25f);

    SceneImpl* scene = stage.scene;
    FrameRecord& frame = CameraPass(scene, camera);
    TextureImpl& depthNormal = renderer.GetBuiltins().GetTarget(BuiltinTarget::DepthNormal);
    for (int pass = 0; pass < 2; ++pass)
    {
        SCOPED_TRACE(pass);
        scene->CollectVisibleMeshes(frame.opaqueMeshes, frame.transparentMeshes);
        renderer.ApplySharedShaderParams();
        GetGfxDevice().SetRenderTarget(nullptr, 0);
        renderer.RenderDepthAndNormals();
        // The cube spans pixels 26 to 38 across: its middle and its edge.
        EXPECT_LT(TargetTexel(depthNormal, 32, 32)[3], 0);
        EXPECT_LT(TargetTexel(depthNormal, 27, 32)[3], 0);
        frame.opaqueMeshes.clear();
        frame.transparentMeshes.clear();
    }
}

TEST_F(SceneFrameTest, RenderTextureCamerasHoldTheirSceneAndTheSkyboxFillsTheRest)
{
    // In the order of CreateTextureCube: -X, +X, -Y, +Y, +Z, -Z.
    const unsigned char sky[6][3] = { { 255, 0, 0 }, { 0, 255, 0 }, { 0, 0, 255 },
                                      { 255, 255, 0 }, { 0, 255, 255 }, { 255, 0, 255 } };
    const std::array<std::string, 6> paths = rendertest::WriteCubeFaces(*dir, sky);

    // With SSAO on, each cube-face pass runs the depth-and-normals pre-pass
    // and must go back to its own face afterwards.
    for (bool ssao : { false, true })
    {
        SCOPED_TRACE(ssao ? "with SSAO" : "without SSAO");
        Renderer().SetSSAO(ssao, 0.5f, 1);
        Stage stage(*dir);
        Texture* skybox = stage.Keep(CreateTextureCube(paths[0], paths[1], paths[2], paths[3], paths[4], paths[5]));
        ASSERT_NE(skybox, nullptr);
        // Six cubes around the origin, one per direction of the cube faces, and
        // the screen camera looking down -z past the one at -z.
        const Vec3 directions[6] = { Vec3(1, 0, 0),  Vec3(-1, 0, 0), Vec3(0, 1, 0),
                                     Vec3(0, -1, 0), Vec3(0, 0, -1), Vec3(0, 0, 1) };
        for (int f = 0; f < 6; ++f)
        {
            const float shade = 0.1f * static_cast<float>(f + 1);
            stage.Add("cube.mdl", stage.Unlit(Vec4(shade, 0.5f, 0, 1)), directions[f] * 4);
        }
        Texture* flat = stage.Keep(CreateRenderTexture(32, 32));
        Texture* cubeTarget = stage.Keep(CreateRenderTextureCube(16));
        CameraImpl* flatCamera = stage.Camera(Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(0, 1, 0), 60);
        flatCamera->SetTargetTexture(flat);
        CameraImpl* cubeCamera = stage.Camera(Vec3(0, 0, 0), Vec3(0, 1, 0), Vec3(0, 0, 1), 90);
        cubeCamera->SetTargetTexture(cubeTarget);
        stage.Camera(Vec3(-1, 0, 0), Vec3(-1, 0, -10));
        stage.scene->SetSkybox(skybox);
        Frame(stage.scene);

        // The 2D target holds the cube at +x.
        const std::vector<float> flatMiddle = TargetTexel(*static_cast<TextureImpl*>(flat), 16, 16);
        EXPECT_NEAR(flatMiddle[0], 0.1f, 0.03f);
        EXPECT_NEAR(flatMiddle[1], 0.5f, 0.03f);
        // Each cube face holds the cube in its direction.
        TextureImpl& cube = *static_cast<TextureImpl*>(cubeTarget);
        for (int f = 0; f < 6; ++f)
        {
            const std::vector<float> texel = CubeTexel(cube, f, 8, 8);
            EXPECT_NEAR(texel[0], 0.1f * static_cast<float>(f + 1), 0.03f) << "face " << f;
            EXPECT_NEAR(texel[1], 0.5f, 0.03f) << "face " << f;
        }
        // The cube camera ends facing +z.
        Vec3 ahead;
        Matrix44::TransformPoint(Vec3(0, 0, 1), cubeCamera->GetView(), ahead);
        EXPECT_NEAR(ahead.x, 0, 1e-4f);
        EXPECT_NEAR(ahead.y, 0, 1e-4f);
        EXPECT_NEAR(ahead.z, -1, 1e-4f);
        // On screen the skybox's -z face, where no cube is.
        ExpectPixel(32, 32, Colour{ 247, 0, 247 }, "skybox");
        // Every cube of the target camera drew also on the screen: the one at -z
        // lies to the right of the middle.
        ExpectPixel(48, 32, Shown(0.5f, 0.5f, 0), "cube at -z");
    }
}

TEST_F(SceneFrameTest, OnlyTheLastScreenCamerasPictureReachesTheScreen)
{
    for (bool redFirst : { true, false })
    {
        Stage stage(*dir);
        stage.Add("cube.mdl", stage.Unlit(Vec4(0.5f, 0, 0, 1)), Vec3(-10, 0, 0));
        stage.Add("cube.mdl", stage.Unlit(Vec4(0, 0.5f, 0, 1)), Vec3(10, 0, 0));
        const Vec3 red(-10, 0, 0);
        const Vec3 green(10, 0, 0);
        CameraImpl* first = stage.Camera((redFirst ? red : green) + Vec3(0, 0, 5), redFirst ? red : green);
        CameraImpl* second = stage.Camera((redFirst ? green : red) + Vec3(0, 0, 5), redFirst ? green : red);
        Frame(stage.scene);
        ExpectPixel(32, 32, redFirst ? Shown(0, 0.5f, 0) : Shown(0.5f, 0, 0), redFirst ? "green" : "red");
        EXPECT_EQ(stage.scene->FindActiveCamera(), second);
        EXPECT_NE(first, second);
    }
}

TEST_F(SceneFrameTest, BloomAndSSAOChangeThePictureOnlyWhileOn)
{
    struct Row
    {
        const char* what;
        bool bloom;
        bool brighter;  // else darker
    };
    for (const Row& row : { Row{ "bloom", true, true }, Row{ "ssao", false, false } })
    {
        SCOPED_TRACE(row.what);
        Stage stage(*dir);
        if (row.bloom)
        {
            // A very bright cube on black.
            stage.Camera(Vec3(0, 0, 5), Vec3(0, 0, 0));
            stage.Add("cube.mdl", stage.Unlit(Vec4(4, 4, 4, 1)), Vec3());
        }
        else
        {
            // A cube standing on a ground, seen from above at a slant: the
            // crease between them is occluded.
            stage.Camera(Vec3(0, 3, 4), Vec3(0, 0, 0));
            Material* grey = stage.Unlit(Vec4(0.5f, 0.5f, 0.5f, 1));
            stage.Add("cube.mdl", grey, Vec3(0, -4.5f, 0), 8);
            stage.Add("cube.mdl", grey, Vec3(0, 0, 0));
        }
        Frame(stage.scene);
        const std::vector<uint8_t> off = Screen();
        if (row.bloom)
        {
            Renderer().SetBloom(true, 1, 2);
        }
        else
        {
            Renderer().SetSSAO(true, 0.5f, 2);
        }
        Frame(stage.scene);
        const std::vector<uint8_t> on = Screen();
        int changed = 0;
        for (size_t i = 0; i < off.size(); ++i)
        {
            const int delta = static_cast<int>(on[i]) - static_cast<int>(off[i]);
            changed += (row.brighter ? delta > 10 : delta < -10) ? 1 : 0;
            EXPECT_TRUE(row.brighter ? delta >= 0 : delta <= 0) << "byte " << i;
            if (::testing::Test::HasFailure())
            {
                break;
            }
        }
        EXPECT_GT(changed, 20);
        Renderer().SetBloom(false, 0, 1);
        Renderer().SetSSAO(false, 0.5f, 1);
        Frame(stage.scene);
        EXPECT_EQ(Screen(), off) << "turned off again";
    }
}

TEST_F(SceneFrameTest, ToneMapSkipsTheEffectTargetsOnlyWhereTheyCannotShow)
{
    // A bright cube standing on a grey ground, seen from above at a slant:
    // bloom spreads the cube's light, occlusion darkens the crease.
    Stage stage(*dir);
    stage.Camera(Vec3(0, 3, 4), Vec3(0, 0, 0));
    stage.Add("cube.mdl", stage.Unlit(Vec4(0.5f, 0.5f, 0.5f, 1)), Vec3(0, -4.5f, 0), 8);
    stage.Add("cube.mdl", stage.Unlit(Vec4(4, 4, 4, 1)), Vec3(0, 0, 0));
    tonemapcheck::ExpectTheVariantOnlyWhereTheEffectsCannotShow(
        Renderer(), [&] { Frame(stage.scene); }, [&] { return Screen(); });
}

TEST_F(SceneFrameTest, SkinnedAndMorphingMeshesFollowTheirAnimationClock)
{
    struct Probe
    {
        float x, y;
        bool atStart;
        bool later;
    };
    struct Row
    {
        const char* what;
        const char* file;
        bool skinned;
        std::vector<Probe> probes;
    };
    const Row rows[] = {
        // The strip stands upright, then its upper half bends sideways.
        { "skinned strip", "strip.mdl", true, { { 0, 0.5f, true, true }, { 0, 1.8f, true, false } } },
        // The quad sits on y 0 to 1, then rises most of the way to 1 to 2.
        { "morph pair", "morph.mdl", false, { { 0.5f, 0.3f, true, false }, { 0.5f, 1.5f, false, true } } },
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.what);
        Stage stage(*dir);
        stage.Camera(Vec3(0, 1, 6), Vec3(0, 1, 0), Vec3(0, 1, 0), 45);
        Material* material =
            row.skinned ? stage.Unlit(Vec4(0.5f, 0.5f, 0.5f, 1), "SKIN") : stage.Lit(Vec4(0.5f, 0.5f, 0.5f, 1));
        Model* model = stage.Add(row.file, material, Vec3());
        Mesh::SetClock(FakeClock);
        fakeNow = 100;
        model->PlayAnimation(0, 0);
        for (int when = 0; when < 2; ++when)
        {
            fakeNow = when == 0 ? 101 : 101.9;
            Frame(stage.scene);
            for (const Probe& probe : row.probes)
            {
                const bool expected = when == 0 ? probe.atStart : probe.later;
                ExpectPixel(StripViewX(probe.x), StripViewY(probe.y),
                            expected ? Shown(0.5f, 0.5f, 0.5f) : Colour{ 0, 0, 0 },
                            std::string(when == 0 ? "at the start, " : "later, ") + std::to_string(probe.y));
            }
        }
    }
}

TEST_F(SceneFrameTest, AFrameWithEveryFeatureRaisesNoOpenGLError)
{
    Renderer().SetBloom(true, 0.5f, 2);
    Renderer().SetSSAO(true, 0.5f, 1);
    Stage stage(*dir);
    const unsigned char grey[6][3] = { { 60, 60, 60 }, { 60, 60, 60 }, { 60, 60, 60 },
                                       { 60, 60, 60 }, { 60, 60, 60 }, { 60, 60, 60 } };
    const std::array<std::string, 6> paths = rendertest::WriteCubeFaces(*dir, grey, 2, "grey_");
    stage.scene->SetSkybox(
        stage.Keep(CreateTextureCube(paths[0], paths[1], paths[2], paths[3], paths[4], paths[5])));
    Material* lit = stage.Lit(Vec4(0.1f, 0.1f, 0.1f, 1));
    Material* glass = stage.Unlit(Vec4(0.2f, 0.4f, 0.8f, 0.5f));
    glass->SetOpaque(false);
    stage.Add("cube.mdl", lit, Vec3(0, -4.5f, 0), 8);
    stage.Add("cube.mdl", lit, Vec3(0, 1, 0));
    stage.Add("quad.mdl", glass, Vec3(1, 0, 1));
    Model* strip = stage.Add("strip.mdl", stage.Unlit(Vec4(0.5f, 0.5f, 0.5f, 1), "SKIN"), Vec3(-2, 0, 0));
    Model* morph = stage.Add("morph.mdl", lit, Vec3(2, 0, 0));
    strip->PlayAnimation(0, 0);
    morph->PlayAnimation(0, 0);
    Light* sun = stage.AddLight(Light::Directional, Vec3(0.5f, 0.5f, 0.5f), Vec3(1, -1, -0.5f));
    sun->SetCastShadow(true, 256);
    Light* spot = stage.AddLight(Light::Spot, Vec3(0.3f, 0.3f, 0.3f), Vec3(0, -1, 0), Vec3(0, 5, 0), 20);
    spot->SetConeAngle(40);
    spot->SetCastShadow(true, 128);
    stage.AddLight(Light::Point, Vec3(0.2f, 0.2f, 0.2f), Vec3(), Vec3(0, 2, 2), 5);
    stage.Camera(Vec3(0, 1, 0), Vec3(0, 1, -1))->SetTargetTexture(stage.Keep(CreateRenderTexture(32, 32)));
    stage.Camera(Vec3(0, 1, 0), Vec3(0, 1, -1))->SetTargetTexture(stage.Keep(CreateRenderTextureCube(16)));
    stage.Camera(Vec3(0, 4, 8), Vec3(0, 0, 0));
    for (int i = 0; i < 2; ++i)
    {
        Frame(stage.scene);
        Renderer().Draw("frame", "veyrakon_font", 1, 2, 2, Vec4(1, 1, 1, 1));
        Renderer().FinishFrame();
    }
    EXPECT_TRUE(rendertest::DebugErrors().empty());
    // Something of the scene made it through the post effects.
    EXPECT_GT(ScreenPixel(32, 32)[0] + ScreenPixel(32, 50)[0], 0);

    // A scene without cameras has no field of view for SSAO: the pass is
    // skipped and the tone map still runs.
    Stage empty(*dir);
    empty.Add("cube.mdl", lit, Vec3());
    Frame(empty.scene);
    EXPECT_EQ(empty.scene->FindActiveCamera(), nullptr);
}
}

VK_RENDERER_TEST_MAIN(64, 64)
