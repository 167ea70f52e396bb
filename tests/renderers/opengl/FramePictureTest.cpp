// Whole frames compared with stored pictures: the cube grid of the timing
// comparison (unlit, and lit by one point light through a per-vertex lit
// material) and the sample host's scene (a lit material, a shadowing
// directional light, ambient occlusion and a skybox), each drawn through the
// public calls and compared channel by channel, within one level, with the
// PNG under pictures/. Work on the frame (batching, caching, reordering)
// must leave these pictures as they are.
//
// VK_WRITE_FRAME_PICTURES=DIR writes the pictures of this build into DIR
// instead of comparing them.
#include "ModelFileWriter.hpp"
#include "renderers/opengl/BuiltinResources.hpp"
#include "renderers/opengl/GLStateCache.hpp"
#include "renderers/opengl/GfxDevice.hpp"
#include "renderers/opengl/RendererImpl.hpp"
#include "renderers/opengl/Shader.hpp"
#include "renderers/opengl/TextureImpl.hpp"
#include "support/CaptureStdout.hpp"
#include "support/PeerCubeShader.hpp"
#include "support/RendererFixture.hpp"

#include <epoxy/gl.h>
#include <gtest/gtest.h>
#include <stb/stb_image.h>
#include <stb/stb_image_write.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#ifndef VK_FRAME_PICTURE_DIR
// Fallback for a build that passes no definition. It is a relative path, so it resolves against
// the directory the test is started in. The file name is appended after a slash, so a definition
// needs no trailing one.
#define VK_FRAME_PICTURE_DIR "pictures"
#endif
#ifndef VK_SAMPLE_SHADER_DIR
#define VK_SAMPLE_SHADER_DIR "samples/shaders"
#endif

namespace
{
typedef ModelFileWriter W;

// A box of the given size centred on the origin.
std::string Box(const Vec3& size)
{
    // Vertices and both levels of bounds, the model's and each mesh's, go through the same
    // scaling, so the bounds keep enclosing the geometry. The rest of the vertex data stays as
    // UnitCube made it.
    W::ModelDesc box = W::UnitCube();
    auto scaled = [&size](const Vec3& v) { return Vec3(v.x * size.x, v.y * size.y, v.z * size.z); };
    box.aabbMin = scaled(box.aabbMin);
    box.aabbMax = scaled(box.aabbMax);
    for (W::MeshDesc& mesh : box.meshes)
    {
        mesh.aabbMin = scaled(mesh.aabbMin);
        mesh.aabbMax = scaled(mesh.aabbMax);
        for (Vertex& vertex : mesh.vertices)
        {
            vertex.position = scaled(vertex.position);
        }
    }
    return W::Write(box);
}

// Everything one picture's scene holds; the scene goes first.
struct Stage
{
    std::unique_ptr<Scene> scene{ CreateScene() };
    std::vector<std::unique_ptr<Model>> models;
    std::vector<std::unique_ptr<Material>> materials;
    std::unique_ptr<Light> light;
    std::unique_ptr<Camera> camera;
    std::unique_ptr<Texture> sky;

    // The models, light and camera are released while the scene still exists, then the scene. The
    // members left over go after this body in reverse order of declaration, sky before materials.
    // So a material outlives the models it was set on, and the sky outlives the scene that was
    // given its raw pointer; with the implicit order alone the sky would go before the scene.
    ~Stage()
    {
        models.clear();
        light.reset();
        camera.reset();
        scene.reset();
    }
};

// n cubes of edge 0.5 on a unit grid seen from outside one corner; with
// light, one point light above and one shared lit material.
void BuildCubes(Stage& stage, const TempDir& dir, int n, bool light)
{
    dir.Write("cube.mdl", Box(Vec3(0.5f, 0.5f, 0.5f)));
    Material* lit = nullptr;
    if (light)
    {
        dir.Write("cubelit.vsh", peerCubeLitVertex);
        dir.Write("cubelit.fsh", peerCubeLitFragment);
        stage.materials.emplace_back(CreateMaterial());
        // A raw pointer to the material itself, not to the vector's slot. It stays valid while the
        // stage owns the material, and it stays null in the unlit case, which the loop below
        // tests.
        lit = stage.materials.back().get();
        lit->SetName("cubelit");
        ASSERT_EQ(lit->SetShader(dir.File("cubelit.vsh"), dir.File("cubelit.fsh"), "", ""), 0);
    }
    // Finds the smallest grid edge whose cube holds n, in integers, so no rounded cube root can be
    // one off. For n = 1000, 9 gives 729 and is too small, 10 gives exactly 1000 and stops.
    int side = 1;
    while (side * side * side < n)
    {
        side++;
    }
    // k counts the cubes placed and is tested at all three levels, so a grid that n does not fill
    // ends early. With n = 10 the side is 3: nine cubes fill x = 0 and the tenth sits at (1, 0,
    // 0).
    for (int x = 0, k = 0; x < side && k < n; x++)
    {
        for (int y = 0; y < side && k < n; y++)
        {
            for (int z = 0; z < side && k < n; z++, k++)
            {
                int error = 0;
                stage.models.emplace_back(CreateModel(dir.File("cube.mdl"), error));
                Model* model = stage.models.back().get();
                ASSERT_TRUE(model && error == 0);
                model->SetPosition(Vec3(x * 1.f, y * 1.f, z * 1.f));
                if (lit)
                {
                    model->SetMaterialForMeshSubstring(lit, "");
                }
                stage.scene->AddModel(model);
            }
        }
    }
    if (light)
    {
        stage.light.reset(CreateLight(Light::Point));
        // The farthest cube centre of the 1000 grid, (9, 9, 9), is about 43 units from here, well
        // inside the radius of 100.
        stage.light->SetPosition(Vec3(0, 50, 0));
        stage.light->SetColor(Vec3(1, 1, 1));
        stage.light->SetRadius(100);
        stage.scene->AddLight(stage.light.get());
    }
    stage.camera.reset(CreateCamera());
    stage.camera->SetProjection(72.f, 640.f / 400.f, 1.f, 3000.f);
    // With a side of 10 the eye is at (-10, 5, -10) and looks at (5, 5, 5), level and along the
    // grid's diagonal.
    stage.camera->LookAt(Vec3(-10, side / 2.f, -10), Vec3(side / 2.f, side / 2.f, side / 2.f), Vec3(0, 1, 0));
    stage.scene->AddCamera(stage.camera.get());
}

// The sample host's scene: four boxes with the lit material, a directional
// light with a 1024 shadow map, a generated sky.
void BuildSampleScene(Stage& stage, const TempDir& dir)
{
    // The sample's own lit material files, as the sample host loads them.
    const std::string sampleShaders = VK_SAMPLE_SHADER_DIR;
    struct Placed
    {
        const char* name;
        Vec3 size;
        Vec3 position;
        Vec4 colour;
    };
    // Each height places a box on the plane y = 0: the ground is 0.2 thick and centred at -0.1, so
    // its top is at 0, and the tower is 2.6 high and centred at 1.3. A changed size needs its
    // position changed too, or the box floats or sinks.
    const Placed placed[] = {
        { "ground", Vec3(14, 0.2f, 14), Vec3(0, -0.1f, 0), Vec4(0.55f, 0.55f, 0.5f, 1) },
        { "crate", Vec3(1.2f, 1.2f, 1.2f), Vec3(-1.6f, 0.6f, 0.4f), Vec4(0.8f, 0.35f, 0.15f, 1) },
        { "tower", Vec3(0.8f, 2.6f, 0.8f), Vec3(0.6f, 1.3f, -1.0f), Vec4(0.25f, 0.45f, 0.8f, 1) },
        { "block", Vec3(1.6f, 0.6f, 0.9f), Vec3(1.9f, 0.3f, 1.2f), Vec4(0.3f, 0.7f, 0.35f, 1) },
    };
    for (const Placed& p : placed)
    {
        const std::string file = std::string(p.name) + ".mdl";
        dir.Write(file, Box(p.size));
        int error = 0;
        stage.models.emplace_back(CreateModel(dir.File(file), error));
        Model* model = stage.models.back().get();
        ASSERT_TRUE(model && error == 0);
        // One material per box, unlike the cubes' shared one, because each carries its own tint.
        stage.materials.emplace_back(CreateMaterial());
        Material* material = stage.materials.back().get();
        material->SetName(p.name);
        ASSERT_EQ(material->SetShader(sampleShaders + "/sample_lit.vsh", sampleShaders + "/sample_lit.fsh", "", ""), 0);
        material->SetVector4("tint", p.colour);
        model->SetName(p.name);
        model->SetMaterialForMeshSubstring(material, "");
        model->SetPosition(p.position);
        stage.scene->AddModel(model);
    }
    stage.camera.reset(CreateCamera());
    stage.camera->SetProjection(45, 640.f / 400.f, 0.1f, 100);
    stage.camera->LookAt(Vec3(3.5f, 3.2f, 7.5f), Vec3(0, 0.6f, 0), Vec3(0, 1, 0));
    stage.scene->AddCamera(stage.camera.get());

    stage.light.reset(CreateLight(Light::Directional));
    stage.light->SetDirection(Vec3(-0.6f, -1.0f, -0.45f));
    stage.light->SetColor(Vec3(1.0f, 0.95f, 0.85f));
    stage.light->SetCastShadow(true, 1024);
    stage.scene->AddLight(stage.light.get());

    // Blue overhead, pale at the horizon, dark below.
    const char* names[6] = { "sky_nx.png", "sky_px.png", "sky_ny.png", "sky_py.png", "sky_pz.png", "sky_nz.png" };
    std::string paths[6];
    const int size = 32;
    for (int face = 0; face < 6; ++face)
    {
        std::vector<unsigned char> pixels(static_cast<size_t>(size) * size * 3);
        for (int y = 0; y < size; ++y)
        {
            float t = static_cast<float>(y) / (size - 1);
            // The side faces run from t = 0 in the top row to 1 in the bottom row. The two others
            // are one flat colour: 0 matches the top edge of the sides, and 1.4 takes the
            // darkening branch below.
            t = face == 3 ? 0 : face == 2 ? 1.4f : t;
            for (int x = 0; x < size; ++x)
            {
                unsigned char* p = &pixels[(static_cast<size_t>(y) * size + x) * 3];
                const float below = t > 1 ? t - 1 : 0;
                // The gradient stops at t = 1, and only the excess darkens. t = 0 gives (70, 120,
                // 200) and t = 1 gives (220, 230, 245); at t = 1.4 the factor is 1 - 0.4 * 1.5 =
                // 0.4, which leaves about (88, 92, 98).
                p[0] = static_cast<unsigned char>((70 + 150 * (t > 1 ? 1 : t)) * (1 - below * 1.5f));
                p[1] = static_cast<unsigned char>((120 + 110 * (t > 1 ? 1 : t)) * (1 - below * 1.5f));
                p[2] = static_cast<unsigned char>((200 + 45 * (t > 1 ? 1 : t)) * (1 - below * 1.5f));
            }
        }
        paths[face] = dir.File(names[face]);
        ASSERT_TRUE(stbi_write_png(paths[face].c_str(), size, size, 3, pixels.data(), size * 3));
    }
    stage.sky.reset(CreateTextureCube(paths[0], paths[1], paths[2], paths[3], paths[4], paths[5]));
    ASSERT_TRUE(stage.sky);
    stage.scene->SetSkybox(stage.sky.get());
}

// The occlusion kernel and its rotation noise come from a time-seeded
// generator: for a picture that is the same run after run both are replaced
// by fixed ones of the same shape (kernel vectors in the upper half space,
// growing towards the end; unit rotations in the xy plane).
void FixOcclusionSamples(BuiltinResources& builtins)
{
    // One sequence feeds the kernel and then the noise, so a changed seed, count or order of draws
    // changes all later values and with them the stored sample picture.
    uint32_t state = 12345;
    auto next = [&state](float lo, float hi) {
        // Unsigned arithmetic wraps at 32 bits by definition, the same on every platform. The
        // upper 24 bits, which a float holds exactly, are scaled to at least lo and below hi; the
        // first draw from 0 to 1 is about 0.0204.
        state = state * 1664525u + 1013904223u;
        return lo + (hi - lo) * static_cast<float>(state >> 8) / static_cast<float>(1u << 24);
    };
    std::vector<Vec3> kernel;
    for (int i = 0; i < 16; ++i)
    {
        // Separate statements fix the order of the draws. Inside the Vec3 call the order of
        // evaluation would be up to the compiler, and the picture with it.
        const float z = next(0, 1);
        const float y = next(-1, 1);
        const float x = next(-1, 1);
        const float s = static_cast<float>(i) / 16.0f;
        // The length grows with the square of the index, from 0.1 at i = 0 to about 0.89 at i =
        // 15, so more of the samples lie near the origin.
        kernel.push_back(Vec3(x, y, z).Normalized() * (0.1f + 0.9f * s * s));
    }
    Shader& ssao = builtins.GetShader(BuiltinShader::SSAO);
    // The program has to be current before its uniform array is set.
    ssao.Use();
    ssao.SetVector3Array("uKernelOffsets", kernel.data(), static_cast<unsigned>(kernel.size()));
    std::vector<Vec3> noise;
    for (int i = 0; i < 16; ++i)
    {
        const float a = next(-1, 1);
        const float b = next(-1, 1);
        noise.push_back(Vec3(b, a, 0).Normalized());
    }
    glBindTexture(GL_TEXTURE_2D, builtins.GetNoise().GetID());
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // Sixteen vectors fill the 4 by 4 texels, three floats each, so Vec3 must stay three packed
    // floats.
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 4, 4, GL_RGB, GL_FLOAT, noise.data());
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    // The bind above went straight to GL, past the cache, so what the cache remembers of texture
    // bindings can no longer be relied on.
    GLStateCache::ForgetTextures();
}

enum class Kind
{
    CubesUnlit,
    CubesPointLight,
    SampleScene,
};

struct PictureCase
{
    // Serves as the picture's file stem and as the test's name suffix, so it must be unique and
    // hold only letters, digits and underscores.
    const char* name;
    Kind kind;
};

class FramePictureTest : public rendertest::RendererTest, public ::testing::WithParamInterface<PictureCase>
{
protected:
    // Undoes what a case set on the renderer, also after a failure or a skip, so the next case
    // does not inherit occlusion or a clear colour. The stage is local to the test body and is
    // already gone by now.
    void TearDown() override
    {
        Renderer().SetSSAO(false, 0.5f, 1);
        Renderer().SetClearColor(0, 0, 0);
        GetGfxDevice().SetRenderTarget(nullptr, 0);
        rendertest::RendererTest::TearDown();
    }

    // The host's framebuffer after two whole frames, RGBA8, top row first.
    std::vector<uint8_t> DrawFrames(Scene* scene)
    {
        for (int frame = 0; frame < 2; ++frame)
        {
            Renderer().Clear();
            Renderer().Draw(scene);
            Renderer().FinishFrame();
        }
        // The read binding is put back afterwards, so reading the picture leaves it as the frame
        // left it.
        GLint previous = 0;
        glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &previous);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, rendertest::Get().context->Framebuffer());
        const std::vector<uint8_t> bottomUp = rendertest::Get().context->ReadPixels(0, 0, Width(), Height());
        glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(previous));
        std::vector<uint8_t> topDown(bottomUp.size());
        const size_t row = static_cast<size_t>(Width()) * 4;
        for (int y = 0; y < Height(); ++y)
        {
            // GL returns the bottom row first, while PNG files and stb start at the top. At 640 by
            // 400 a row is 2560 bytes, and row 0 of the result comes from row 399.
            std::copy_n(bottomUp.begin() + static_cast<long>(row * (Height() - 1 - y)), row,
                        topDown.begin() + static_cast<long>(row * y));
        }
        return topDown;
    }
};

TEST_P(FramePictureTest, FrameMatchesItsStoredPictureWithinOneLevel)
{
    const PictureCase& c = GetParam();
    TempDir dir;
    Stage stage;
    ASSERT_TRUE(stage.scene);
    switch (c.kind)
    {
    case Kind::CubesUnlit:
        Renderer().SetClearColor(0, 0, 0);
        BuildCubes(stage, dir, 1000, false);
        break;
    case Kind::CubesPointLight:
        Renderer().SetClearColor(0, 0, 0);
        BuildCubes(stage, dir, 1000, true);
        break;
    case Kind::SampleScene:
        Renderer().SetClearColor(0.2f, 0.4f, 0.8f);
        Renderer().SetSSAO(true, 0.6f, 1.5f);
        FixOcclusionSamples(Renderer().GetBuiltins());
        BuildSampleScene(stage, dir);
        break;
    }
    // An ASSERT inside a build function does not end this test, so a half-built stage is stopped
    // here.
    ASSERT_FALSE(HasFatalFailure());
    const std::vector<uint8_t> picture = DrawFrames(stage.scene.get());
    const int w = Width();
    const int h = Height();
    const std::string file = std::string(c.name) + ".png";

    if (const char* out = std::getenv("VK_WRITE_FRAME_PICTURES"))
    {
        const std::string path = std::string(out) + "/" + file;
        ASSERT_TRUE(stbi_write_png(path.c_str(), w, h, 4, picture.data(), w * 4)) << path;
        // Ends the test as skipped, not passed: nothing has been compared in this mode.
        GTEST_SKIP() << "wrote " << path;
    }

    const std::string path = std::string(VK_FRAME_PICTURE_DIR) + "/" + file;
    int rw = 0;
    int rh = 0;
    int channels = 0;
    // The last argument makes stb return four channels whatever the file holds, so both buffers
    // share one layout. The deleter does not run on a null result.
    std::unique_ptr<stbi_uc, void (*)(void*)> stored(stbi_load(path.c_str(), &rw, &rh, &channels, 4), stbi_image_free);
    ASSERT_TRUE(stored) << "cannot read " << path;
    // The loop below indexes the stored pixels with this frame's size, so a picture of another
    // size must stop the test here.
    ASSERT_EQ(rw, w);
    ASSERT_EQ(rh, h);

    int differing = 0;
    std::string first;
    for (int i = 0; i < w * h; ++i)
    {
        for (int ch = 0; ch < 4; ++ch)
        {
            const int a = picture[static_cast<size_t>(i) * 4 + ch];
            const int b = stored.get()[static_cast<size_t>(i) * 4 + ch];
            // A stored 200 accepts 199 to 201, and 202 counts as differing. Alpha is compared like
            // the colours.
            if (a - b > 1 || b - a > 1)
            {
                // Only the first five are spelled out; the count still covers all of them.
                if (differing < 5)
                {
                    first += " (" + std::to_string(i % w) + ", " + std::to_string(i / w) + ") channel " +
                             std::to_string(ch) + ": " + std::to_string(a) + " for " + std::to_string(b) + ";";
                }
                ++differing;
            }
        }
    }
    if (differing > 0)
    {
        const std::string actual = std::string(c.name) + "_actual.png";
        stbi_write_png(actual.c_str(), w, h, 4, picture.data(), w * 4);
        ADD_FAILURE() << differing << " channel values differ by more than one level from " << path << ":" << first
                      << " this frame is in " << actual;
    }
}

INSTANTIATE_TEST_SUITE_P(Frames, FramePictureTest,
                         ::testing::Values(PictureCase{ "cubes_unlit", Kind::CubesUnlit },
                                           PictureCase{ "cubes_point_light", Kind::CubesPointLight },
                                           PictureCase{ "sample_scene", Kind::SampleScene }),
                         [](const ::testing::TestParamInfo<PictureCase>& info) { return std::string(info.param.name); });
}

// Both cameras use the aspect 640 / 400 and the stored pictures must have the frame's exact size,
// so a change here needs both renewed.
VK_RENDERER_TEST_MAIN(640, 400)
