// Scene frames with four samples: what samplers read of a multisampled
// target (a render texture drawn by a camera, then sampled by a material or
// drawn in 2D) and the shadow maps give the same pixels as with one sample.
// The tone curve is the identity up to 0.8 and the back buffer is sRGB, so a
// linear value v shows as ToSRGB(v).
#include "ModelFileWriter.hpp"
#include "renderers/opengl/RendererImpl.hpp"
#include "renderers/opengl/TextureImpl.hpp"
#include "support/CaptureStdout.hpp"
#include "support/RendererFixture.hpp"
#include "ToneMapVariantCheck.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace
{
// A directional light's diffuse term, quartered where the shadow map holds a
// caster nearer the light (the mean depth of the moments program, red).
const char* const litVertex = R"(#version 150
#extension GL_ARB_explicit_attrib_location : require
layout(location = 0) in vec3 position;
layout(location = 2) in vec3 normal;
uniform mat4 _ViewProjectionMatrix;
uniform mat4 modelMatrix;
uniform mat4 _TPMatrix;
out vec3 vNormal;
out vec4 vShadow;
void main()
{
    vNormal = mat3(modelMatrix) * normal;
    vShadow = _TPMatrix * vec4(position, 1.0);
    gl_Position = _ViewProjectionMatrix * modelMatrix * vec4(position, 1.0);
}
)";

const char* const litFragment = R"(#version 150
uniform int _LightType;
uniform int _LightCastsShadow;
uniform vec3 _LightColor;
uniform vec3 _LightDirection;
uniform sampler2D _ShadowMap;
in vec3 vNormal;
in vec4 vShadow;
out vec4 fragColor;
void main()
{
    vec3 c = vec3(0.0);
    if (_LightType == 0)
    {
        c = _LightColor * max(dot(normalize(vNormal), -normalize(_LightDirection)), 0.0);
        if (_LightCastsShadow == 1)
        {
            vec3 s = vShadow.xyz / vShadow.w;
            c *= s.z > texture(_ShadowMap, s.xy).r + 0.01 ? 0.25 : 1.0;
        }
    }
    fragColor = vec4(c, 1.0);
}
)";

int ToSRGB(float linear)
{
    const float s = linear <= 0.0031308f ? linear * 12.92f : 1.055f * std::pow(linear, 1 / 2.4f) - 0.055f;
    return static_cast<int>(std::lround(s * 255));
}

// A scene and the nodes and materials made for it, deleted together.
class Stage
{
public:
    explicit Stage(const TempDir& files) : dir(files), scene(CreateScene()) {}
    ~Stage()
    {
        for (SceneGraphNode* node : nodes)
        {
            delete node;
        }
        delete scene;
    }
    Stage(const Stage&) = delete;
    Stage& operator=(const Stage&) = delete;

    Material* NewMaterial(const std::string& vertex, const std::string& fragment)
    {
        materials.emplace_back(CreateMaterial());
        EXPECT_EQ(materials.back()->SetShader(vertex, fragment, "", ""), 0);
        return materials.back().get();
    }
    Model* Cube(Material* material, const Vec3& position, float scale = 1)
    {
        int error = -1;
        Model* model = CreateModel(dir.File("cube.mdl"), error);
        EXPECT_EQ(error, 0);
        model->SetMaterialForMeshSubstring(material, "");
        model->SetPosition(position);
        model->SetScale(scale);
        scene->AddModel(model);
        nodes.push_back(model);
        return model;
    }
    Camera* NewCamera(const Vec3& eye, const Vec3& target, const Vec3& up, float farDepth)
    {
        Camera* camera = CreateCamera();
        camera->SetProjection(60, 1, 0.5f, farDepth);
        camera->LookAt(eye, target, up);
        scene->AddCamera(camera);
        nodes.push_back(camera);
        return camera;
    }
    Light* Sun(const Vec3& colour, const Vec3& direction)
    {
        Light* light = CreateLight(Light::Directional);
        light->SetColor(colour);
        light->SetDirection(direction);
        scene->AddLight(light);
        nodes.push_back(light);
        return light;
    }

    const TempDir& dir;
    Scene* scene;

private:
    std::vector<std::unique_ptr<Material>> materials;
    std::vector<SceneGraphNode*> nodes;
};

class SceneFrameMultisampleTest : public rendertest::RendererTest
{
protected:
    static void SetUpTestSuite()
    {
        dir.reset(new TempDir());
        dir->Write("lit.vsh", litVertex);
        dir->Write("lit.fsh", litFragment);
        dir->Write("cube.mdl", ModelFileWriter::Write(ModelFileWriter::UnitCube()));
    }
    static void TearDownTestSuite() { dir.reset(); }

    void SetUp() override
    {
        rendertest::RendererTest::SetUp();
        ASSERT_EQ(Renderer().GetSampleCount(), 4);
        Renderer().SetClearColor(0, 0, 0);
    }

    void ExpectPixel(int x, int y, int r, int g, int b, const std::string& what, int tolerance = 3)
    {
        const std::vector<uint8_t> pixel = ScreenPixel(x, y);
        EXPECT_NEAR(pixel[0], r, tolerance) << what;
        EXPECT_NEAR(pixel[1], g, tolerance) << what;
        EXPECT_NEAR(pixel[2], b, tolerance) << what;
    }

    static std::unique_ptr<TempDir> dir;
};

std::unique_ptr<TempDir> SceneFrameMultisampleTest::dir;

TEST_F(SceneFrameMultisampleTest, AShadowCasterDarkensTheGroundUnderIt)
{
    // The shadow scene of the one-sample frame test: looking straight down
    // on a ground whose top is at y = -0.5, a cube floating above its middle,
    // the light coming in at 45 degrees from -x. The ground is on a layer
    // that the shadow camera does not see.
    Stage stage(*dir);
    stage.NewCamera(Vec3(0, 10, 0), Vec3(0, 0, 0), Vec3(0, 0, -1), 20)->SetLayer(3);
    Material* lit = stage.NewMaterial(dir->File("lit.vsh"), dir->File("lit.fsh"));
    stage.Cube(lit, Vec3(0, -4.5f, 0), 8)->SetLayer(2);
    stage.Cube(lit, Vec3(0, 1.5f, 0));
    stage.Sun(Vec3(0.7f, 0.7f, 0.7f), Vec3(1, -1, 0))->SetCastShadow(true, 256);
    Renderer().Draw(stage.scene);
    // World x = -2 (open, 187 at one sample) and x = +2 (shadowed, 99).
    const float open = 0.7f * std::sqrt(0.5f);
    ExpectPixel(21, 32, ToSRGB(open), ToSRGB(open), ToSRGB(open), "open ground", 4);
    ExpectPixel(43, 32, ToSRGB(0.25f * open), ToSRGB(0.25f * open), ToSRGB(0.25f * open), "shadowed ground", 6);
}

TEST_F(SceneFrameMultisampleTest, ARenderTextureDrawnByACameraIsSampledAsItWasDrawn)
{
    struct Row
    {
        const char* what;
        bool material;  // else drawn in 2D over the whole screen
    };
    for (const Row& row : { Row{ "2D drawing", false }, Row{ "a material", true } })
    {
        SCOPED_TRACE(row.what);
        std::unique_ptr<Texture> texture(CreateRenderTexture(16, 16));
        ASSERT_EQ(static_cast<TextureImpl*>(texture.get())->GetSamples(), 4);
        {
            // A camera that sees nothing fills its target with the clear colour.
            Stage fill(*dir);
            fill.NewCamera(Vec3(0, 0, 0), Vec3(0, 0, -1), Vec3(0, 1, 0), 5)->SetTargetTexture(texture.get());
            Renderer().SetClearColor(0.5f, 0.25f, 0.125f);
            Renderer().Draw(fill.scene);
            Renderer().SetClearColor(0, 0, 0);
        }
        Stage stage(*dir);
        stage.NewCamera(Vec3(0, 0, 5), Vec3(0, 0, 0), Vec3(0, 1, 0), 50);
        if (row.material)
        {
            Material* unlit = stage.NewMaterial("unlit", "unlit");
            unlit->SetTexture("textureMap", texture.get());
            stage.Cube(unlit, Vec3(0, 0, 0));
        }
        Renderer().Draw(stage.scene);
        ExpectPixel(2, 2, 0, 0, 0, "black around");
        if (!row.material)
        {
            Renderer().Draw(texture.get(), 0, 0, Width(), Height(), Vec4(1, 1, 1, 1));
            Renderer().FinishFrame();
        }
        // (188, 137, 99) at one sample.
        ExpectPixel(Width() / 2, Height() / 2, ToSRGB(0.5f), ToSRGB(0.25f), ToSRGB(0.125f), "the render texture");
    }
}

TEST_F(SceneFrameMultisampleTest, FramesAtAZeroOrNegativeSizeRaiseNoErrorAndTheNextSizeDrawsRight)
{
    Stage stage(*dir);
    stage.NewCamera(Vec3(0, 0, 5), Vec3(0, 0, 0), Vec3(0, 1, 0), 50);
    Material* unlit = stage.NewMaterial("unlit", "unlit");
    unlit->SetVector4("tint", Vec4(0.5f, 0.25f, 0.125f, 1));
    stage.Cube(unlit, Vec3(0, 0, 0));
    for (int side : { 0, -5 })
    {
        SCOPED_TRACE(side);
        CaptureOutput log;
        Renderer().Resize(side, side);
        Renderer().Draw(stage.scene);
        Renderer().FinishFrame();
        const std::string text = log.Take();
        EXPECT_EQ(text.find("Assertion failed"), std::string::npos) << text;
        EXPECT_TRUE(rendertest::DebugErrors().empty()) << rendertest::DebugErrors().front();
        rendertest::ClearDebugMessages();

        Renderer().Resize(Width(), Height());
        Renderer().Draw(stage.scene);
        ExpectPixel(Width() / 2, Height() / 2, ToSRGB(0.5f), ToSRGB(0.25f), ToSRGB(0.125f), "the cube");
        ExpectPixel(2, 2, 0, 0, 0, "black around");
    }
}

TEST_F(SceneFrameMultisampleTest, ToneMapSkipsTheEffectTargetsOnlyWhereTheyCannotShow)
{
    // As with one sample; here the tone map reads the targets' resolved
    // copies, which must hold what the multisampled targets were cleared to
    // once an effect is off again.
    Stage stage(*dir);
    stage.NewCamera(Vec3(0, 3, 4), Vec3(0, 0, 0), Vec3(0, 1, 0), 50);
    Material* ground = stage.NewMaterial("unlit", "unlit");
    ground->SetVector4("tint", Vec4(0.5f, 0.5f, 0.5f, 1));
    Material* bright = stage.NewMaterial("unlit", "unlit");
    bright->SetVector4("tint", Vec4(4, 4, 4, 1));
    stage.Cube(ground, Vec3(0, -4.5f, 0), 8);
    stage.Cube(bright, Vec3(0, 0, 0));
    tonemapcheck::ExpectTheVariantOnlyWhereTheEffectsCannotShow(
        Renderer(), [&] { Renderer().Draw(stage.scene); }, [&] { return Screen(); });
}
}

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new rendertest::RendererEnvironment(64, 64, std::string(), 4));
    return RUN_ALL_TESTS();
}
