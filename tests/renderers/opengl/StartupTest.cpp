// Opening the renderer builds its own resources: the eight built-in render
// targets with their sizes, formats and first colours, every built-in
// program and the font, the noise and white textures, and the SSAO kernel.
// A broken copy of the asset directory gives the code of what failed.
#include "ModelFileWriter.hpp"
#include "renderers/opengl/BuiltinResources.hpp"
#include "renderers/opengl/GLStateCache.hpp"
#include "renderers/opengl/GfxDevice.hpp"
#include "renderers/opengl/RendererImpl.hpp"
#include "support/AssetDir.hpp"
#include "support/CaptureStdout.hpp"
#include "support/RendererFixture.hpp"

#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace
{
using rendertest::RendererTest;

// Asks OpenGL itself for a level 0 property, so a test can compare what the driver holds with what
// the TextureImpl reports. It binds with plain GL calls and ends with texture 0 bound, whatever
// was bound before.
GLint TargetLevelParam(TextureImpl& target, GLenum name)
{
    // No size or enum queried here is -1, so a query that writes nothing can't pass for a match.
    GLint value = -1;
    glBindTexture(GL_TEXTURE_2D, target.GetID());
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, name, &value);
    glBindTexture(GL_TEXTURE_2D, 0);
    // The two binds above went past the state cache. Without this it could still take its former
    // texture for the bound one and leave out a bind that is needed.
    GLStateCache::ForgetTextures();
    return value;
}

// The same for properties of the whole texture, such as filter and wrap mode, which GL doesn't
// keep per level.
GLint TargetParam(TextureImpl& target, GLenum name)
{
    GLint value = -1;
    glBindTexture(GL_TEXTURE_2D, target.GetID());
    glGetTexParameteriv(GL_TEXTURE_2D, name, &value);
    glBindTexture(GL_TEXTURE_2D, 0);
    GLStateCache::ForgetTextures();
    return value;
}

TEST_F(RendererTest, StartUpRaisesNoOpenGLError)
{
    // The streamed text is evaluated only when the expectation fails, so front() isn't called on
    // an empty list.
    EXPECT_TRUE(rendertest::Get().openErrors.empty()) << rendertest::Get().openErrors.front();
}

// Checks each target's size twice, as the TextureImpl gives it and as the driver does, so the two
// can't drift apart unnoticed. The internal format comes from the driver alone.
TEST_F(RendererTest, BuiltinTargetsHaveTheirSizeFormatFilterAndFirstColour)
{
    struct Row
    {
        BuiltinTarget target;
        int width;
        int height;
        GLint internalFormat;
        // Compared with the minifying filter only.
        GLint filter;
        // -1: made with the host's clear colour, not checked.
        float first;
    };
    // The back buffer is 801 by 601, so the half-size ssao blur target is
    // 400 by 300.
    const Row rows[] = {
        { BuiltinTarget::DepthNormal, 801, 601, GL_RGBA32F, GL_NEAREST, -1 },
        { BuiltinTarget::Hdr, 801, 601, GL_RGBA16F, GL_NEAREST, -1 },
        { BuiltinTarget::BloomBlurH, 512, 512, GL_RGBA8, GL_LINEAR, 0 },
        { BuiltinTarget::BloomBlurV, 512, 512, GL_RGBA8, GL_LINEAR, 0 },
        { BuiltinTarget::SSAO, 801, 601, GL_RGBA8, GL_NEAREST, 1 },
        { BuiltinTarget::SSAOBlur, 400, 300, GL_RGBA8, GL_LINEAR, 1 },
        { BuiltinTarget::ShadowBlurH, 512, 512, GL_RGBA32F, GL_LINEAR, 1 },
        { BuiltinTarget::ShadowBlurV, 512, 512, GL_RGBA32F, GL_LINEAR, 1 },
    };
    BuiltinResources& builtins = Renderer().GetBuiltins();
    for (const Row& row : rows)
    {
        SCOPED_TRACE(static_cast<int>(row.target));
        TextureImpl& target = builtins.GetTarget(row.target);
        // Stops the test here, since the queries below would otherwise ask about texture 0 and
        // report misleading values.
        ASSERT_NE(target.GetID(), 0u);
        EXPECT_EQ(target.GetWidth(), row.width);
        EXPECT_EQ(target.GetHeight(), row.height);
        EXPECT_EQ(TargetLevelParam(target, GL_TEXTURE_WIDTH), row.width);
        EXPECT_EQ(TargetLevelParam(target, GL_TEXTURE_INTERNAL_FORMAT), row.internalFormat);
        EXPECT_EQ(TargetParam(target, GL_TEXTURE_MIN_FILTER), row.filter);
        EXPECT_EQ(TargetParam(target, GL_TEXTURE_WRAP_S), GL_CLAMP_TO_EDGE);
        if (row.first >= 0)
        {
            // The middle texel stands for the whole target: (400, 300) for 801 by 601, (256, 256)
            // for the 512 targets. Alpha isn't compared.
            const std::vector<float> texel = TargetTexel(target, row.width / 2, row.height / 2);
            EXPECT_FLOAT_EQ(texel[0], row.first);
            EXPECT_FLOAT_EQ(texel[1], row.first);
            EXPECT_FLOAT_EQ(texel[2], row.first);
        }
    }
}

TEST_F(RendererTest, BuiltinTexturesAndKernelAreThere)
{
    BuiltinResources& builtins = Renderer().GetBuiltins();
    EXPECT_EQ(builtins.GetNoise().GetWidth(), 4);
    EXPECT_NE(builtins.GetNoise().GetID(), 0u);
    EXPECT_NE(builtins.GetWhite().GetID(), 0u);
    EXPECT_NE(Renderer().GetBuiltinFontTexture(), nullptr);
    EXPECT_TRUE(builtins.GetQuad().IsGenerated());
    EXPECT_TRUE(builtins.GetSkybox().IsGenerated());
    // Two triangles make 6 elements for the quad; six cube faces of two triangles each make 36 for
    // the skybox.
    EXPECT_EQ(builtins.GetQuad().GetElementCount(), 6u);
    EXPECT_EQ(builtins.GetSkybox().GetElementCount(), 36u);

    Shader& ssao = builtins.GetShader(BuiltinShader::SSAO);
    GLint kernelSize = 0;
    // Reads the value stored in the program, which needn't be in use for that. If the uniform were
    // missing, its location would be -1, the query would write nothing and the 0 from above would
    // fail the check.
    glGetUniformiv(ssao.GetProgram(), glGetUniformLocation(ssao.GetProgram(), "uKernelSize"), &kernelSize);
    EXPECT_EQ(kernelSize, 16);
    GLfloat last[3] = {};
    glGetUniformfv(ssao.GetProgram(), glGetUniformLocation(ssao.GetProgram(), "uKernelOffsets[15]"), last);
    // Offset 15 has length 0.1 + 0.9 * (15/16)^2, about 0.89, while offset 14 has about 0.79. The
    // bound of 0.8 thus tells the last offset from its neighbour, and from the zeros left when
    // nothing was uploaded.
    EXPECT_GT(std::sqrt(last[0] * last[0] + last[1] * last[1] + last[2] * last[2]), 0.8f);
}

// Needs nothing from the renderer fixture: the kernel is checked as the plain vector that
// GenerateSSAOKernel returns.
TEST(SSAOKernel, HemisphereOfGrowingOffsets)
{
    const std::vector<Vec3> kernel = GenerateSSAOKernel(16);
    ASSERT_EQ(kernel.size(), 16u);
    for (size_t i = 0; i < kernel.size(); ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_GE(kernel[i].z, 0.0f);
        // Lengths grow with the square of the index, which packs the samples near the centre: 0.1
        // for index 0, 0.325 for index 8, about 0.89 for index 15. Length 1 is approached but not
        // reached.
        const float s = static_cast<float>(i) / 16.0f;
        EXPECT_NEAR(kernel[i].Length(), Lerp(0.1f, 1.0f, s * s), 1e-5f);
    }
    EXPECT_TRUE(GenerateSSAOKernel(0).empty());
}

TEST_F(RendererTest, ClearColourIsWhiteAfterStartUp)
{
    GLfloat clear[4] = {};
    // Reads the colour from GL, so it shows what a clear would really use.
    glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
    EXPECT_EQ(clear[0], 1.0f);
    EXPECT_EQ(clear[1], 1.0f);
    EXPECT_EQ(clear[2], 1.0f);
    EXPECT_EQ(clear[3], 1.0f);
}

// A copy of the built-in assets with some files made unbuildable or removed.
class BrokenAssets
{
public:
    // Names are relative to the asset directory. The copy has to come first: fs::copy without an
    // overwrite option fails on a file that is already there.
    BrokenAssets(const std::vector<std::string>& broken, const std::vector<std::string>& removed)
    {
        namespace fs = std::filesystem;
        fs::copy(TestAssetDir(), dir.Path(), fs::copy_options::recursive);
        for (const std::string& name : broken)
        {
            dir.Write(name, "#version 150\nthis is not GLSL\n");
        }
        for (const std::string& name : removed)
        {
            // Removing a file that doesn't exist is no error, so a misspelt name leaves the copy
            // whole and shows up only as a wrong result code in the test.
            fs::remove(dir.File(name));
        }
    }
    std::string Path() const { return dir.Path() + "/"; }

private:
    // Holds the copied files, so a BrokenAssets must stay in scope until loading from its Path()
    // has finished.
    TempDir dir;
};

// Reloads the assets of the running renderer from one copy after another. The last row is an
// unbroken copy, which proves that a full load does replace the noise texture; without it the
// unchanged ids of the failing rows would say little.
TEST_F(RendererTest, BrokenAssetCopiesGiveTheCodeOfWhatFailed)
{
    struct Row
    {
        std::vector<std::string> broken;
        std::vector<std::string> removed;
        int expected;
        // Whether the noise texture has a new id after the load.
        bool texturesMade;
    };
    const Row rows[] = {
        // The last program that failed decides: ssao (fragment, 8) comes after blur (vertex, 7).
        { { "shaders/glsl150/blur.vsh", "shaders/glsl150/ssao.fsh" }, {}, 8, false },
        // moments skin, last of all, is built from depth.vsh.
        { { "shaders/glsl150/tonemap.fsh", "shaders/glsl150/depth.vsh" }, {}, 7, false },
        { {}, { "textures/font.fnt" }, 11, false },
        { {}, {}, 0, true },
    };
    RendererImpl& renderer = Renderer();
    const std::string original = renderer.GetAssetPath();
    BuiltinResources& builtins = renderer.GetBuiltins();
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.expected);
        BrokenAssets assets(row.broken, row.removed);
        // Taken before the load, as the comparison below needs the id from before this row.
        const unsigned noiseBefore = builtins.GetNoise().GetID();
        renderer.SetAssetPath(assets.Path());
        CaptureOutput log;
        EXPECT_EQ(renderer.LoadBuiltinAssets(), row.expected);
        // The captured text is dropped: the failing rows are expected to log errors, and the
        // result code is what counts.
        log.Take();
        // The noise texture is made again only when everything before it loaded.
        EXPECT_EQ(builtins.GetNoise().GetID() != noiseBefore, row.texturesMade);
    }
    // Back to the real assets: the cached programs come back.
    renderer.SetAssetPath(original);
    // Later tests use the same renderer, so this load must succeed and leave it with working
    // programs.
    CaptureOutput log;
    EXPECT_EQ(renderer.LoadBuiltinAssets(), 0);
    log.Take();
    // Shader compile failures are reported through the debug output too.
    rendertest::ClearDebugMessages();
}

// Reads the first count matrices back, 16 floats each. It changes the general uniform buffer
// binding but not the numbered binding points, so a later check of point 1 still sees what the
// upload bound.
std::vector<float> InstanceBufferFloats(GLuint buffer, int count)
{
    std::vector<float> floats(static_cast<size_t>(count) * 16);
    glBindBuffer(GL_UNIFORM_BUFFER, buffer);
    glGetBufferSubData(GL_UNIFORM_BUFFER, 0, static_cast<GLsizeiptr>(floats.size() * sizeof(float)), floats.data());
    return floats;
}

Matrix44 Translation(float x)
{
    Matrix44 m;
    m.Translate(Vec3(x, 0, 0));
    return m;
}

TEST_F(RendererTest, InstanceBuffersAreMadeOnceAndReplaceOnlyWhatIsUploaded)
{
    BuiltinResources& builtins = Renderer().GetBuiltins();
    Shader* depth = &builtins.GetShader(BuiltinShader::Depth);
    // Holds only as long as nothing earlier in the process has uploaded matrices through the depth
    // program; keep this in mind when adding or reordering tests.
    EXPECT_EQ(builtins.GetInstanceBuffer(BuiltinShader::Depth), 0u);

    const Matrix44 two[2] = { Translation(1), Translation(2) };
    depth->Use();
    UploadModelMatrices(two, 2, depth);
    const GLuint buffer = builtins.GetInstanceBuffer(BuiltinShader::Depth);
    ASSERT_NE(buffer, 0u);
    GLint size = 0;
    glBindBuffer(GL_UNIFORM_BUFFER, buffer);
    glGetBufferParameteriv(GL_UNIFORM_BUFFER, GL_BUFFER_SIZE, &size);
    // Room for the full 1024 matrices of 64 bytes each, although only two were uploaded.
    EXPECT_EQ(size, 65536);

    const Matrix44 one = Translation(7);
    UploadModelMatrices(&one, 1, depth);
    EXPECT_EQ(builtins.GetInstanceBuffer(BuiltinShader::Depth), buffer);
    const std::vector<float> floats = InstanceBufferFloats(buffer, 2);
    // Float 12 of a matrix is its x translation. The first matrix now has the new 7, while the
    // second, at float 16 + 12 = 28, keeps the 2 of the first upload.
    EXPECT_EQ(floats[12], 7.0f);
    EXPECT_EQ(floats[16 + 12], 2.0f);

    GLint bound = 0;
    // Point 1 is where the upload must leave the buffer bound for the shader's block.
    glGetIntegeri_v(GL_UNIFORM_BUFFER_BINDING, 1, &bound);
    EXPECT_EQ(static_cast<GLuint>(bound), buffer);

    // The moments program has a buffer of its own.
    Shader* moments = &builtins.GetShader(BuiltinShader::Moments);
    moments->Use();
    UploadModelMatrices(&one, 1, moments);
    EXPECT_NE(builtins.GetInstanceBuffer(BuiltinShader::Moments), 0u);
    EXPECT_NE(builtins.GetInstanceBuffer(BuiltinShader::Moments), buffer);
}

TEST_F(RendererTest, InstanceCountOutsideItsRangeIsClamped)
{
    Shader* depth = &Renderer().GetBuiltins().GetShader(BuiltinShader::Depth);
    depth->Use();
    // One matrix more than the limit, and really allocated, so the count passed below matches the
    // memory behind it.
    std::vector<Matrix44> many(maxInstances + 1, Translation(3));
    CaptureOutput log;
    UploadModelMatrices(many.data(), maxInstances + 1, depth);
    // A negative count becomes 0 and is reported, just as one that is too large becomes 1024.
    UploadModelMatrices(many.data(), -5, depth);
    const std::string text = log.Take();
    EXPECT_NE(text.find("UploadModelMatrices: count 1025 is outside 0 to 1024, using 1024."), std::string::npos) << text;
    EXPECT_NE(text.find("UploadModelMatrices: count -5 is outside 0 to 1024, using 0."), std::string::npos) << text;
}

TEST_F(RendererTest, ReloadedInstancingProgramGetsItsBlockBoundAgain)
{
    BuiltinResources& builtins = Renderer().GetBuiltins();
    Shader& moments = builtins.GetShader(BuiltinShader::Moments);
    moments.Use();
    // This upload comes before the reload, so the program has already been set up once when it is
    // replaced.
    const Matrix44 one = Translation(1);
    UploadModelMatrices(&one, 1, &moments);
    const unsigned before = moments.GetProgram();

    ASSERT_EQ(Shader::Reload(moments.GetVertexPath(), moments.GetFragmentPath(), "", moments.GetDefines()), 0);
    moments.Use(); // adopts the rebuilt program
    // If the program were still the old one, its earlier binding would make the final check
    // meaningless.
    ASSERT_NE(moments.GetProgram(), before);
    const GLuint program = moments.GetProgram();
    const GLuint block = glGetUniformBlockIndex(program, "InstanceBuffer");
    ASSERT_NE(block, GL_INVALID_INDEX);
    // A new program starts with its block on point 0.
    glUniformBlockBinding(program, block, 0);

    // The block was just put on point 0, so the 1 read below can only come from this call. It must
    // set the binding for the new program although the same Shader object has uploaded before.
    UploadModelMatrices(&one, 1, &moments);
    GLint binding = -1;
    glGetActiveUniformBlockiv(program, block, GL_UNIFORM_BLOCK_BINDING, &binding);
    EXPECT_EQ(binding, 1);
}

TEST_F(RendererTest, ResizeRemakesTheDepthNormalAndHdrTargetsOnly)
{
    RendererImpl& renderer = Renderer();
    BuiltinResources& builtins = renderer.GetBuiltins();
    renderer.Resize(1024, 768);
    EXPECT_EQ(builtins.GetTarget(BuiltinTarget::DepthNormal).GetWidth(), 1024);
    EXPECT_EQ(builtins.GetTarget(BuiltinTarget::Hdr).GetHeight(), 768);
    EXPECT_EQ(builtins.GetTarget(BuiltinTarget::SSAO).GetWidth(), 801);
    // The depth-normal target keeps its start-up format.
    EXPECT_EQ(TargetLevelParam(builtins.GetTarget(BuiltinTarget::DepthNormal), GL_TEXTURE_INTERNAL_FORMAT),
              GL_RGBA32F);
    EXPECT_EQ(TargetLevelParam(builtins.GetTarget(BuiltinTarget::Hdr), GL_TEXTURE_INTERNAL_FORMAT), GL_RGBA16F);
    // Back to the size that the other tests' expected numbers rest on.
    renderer.Resize(801, 601);
}

// A camera looking at the origin from +z, with an optional unlit cube there
// and an optional shadow-casting sun; everything deleted with it.
class SmallScene
{
public:
    // With cube set, dir must already hold cube.mdl. The camera, model and light are also listed
    // in nodes, since this object deletes them, not the scene.
    SmallScene(const TempDir& dir, bool cube, bool shadowLight) : scene(CreateScene())
    {
        Camera* camera = CreateCamera();
        camera->SetProjection(60, 801.0f / 601.0f, 0.5f, 50);
        camera->LookAt(Vec3(0, 0, 5), Vec3(0, 0, 0), Vec3(0, 1, 0));
        scene->AddCamera(camera);
        nodes.push_back(camera);
        if (cube)
        {
            int error = -1;
            Model* model = CreateModel(dir.File("cube.mdl"), error);
            EXPECT_EQ(error, 0);
            material.reset(CreateMaterial());
            EXPECT_EQ(material->SetShader("unlit", "unlit", "", ""), 0);
            material->SetVector4("tint", Vec4(0.5f, 0.25f, 0.125f, 1));
            model->SetMaterialForMeshSubstring(material.get(), "");
            scene->AddModel(model);
            nodes.push_back(model);
        }
        if (shadowLight)
        {
            Light* light = CreateLight(Light::Directional);
            light->SetDirection(Vec3(1, -1, -1));
            light->SetCastShadow(true, 64);
            scene->AddLight(light);
            nodes.push_back(light);
        }
    }
    // The nodes go first and the scene after them. The material is a member, so it outlives this
    // body and is still there while the model that points to it is deleted.
    ~SmallScene()
    {
        for (SceneGraphNode* node : nodes)
        {
            delete node;
        }
        delete scene;
    }
    // A copy would delete the same scene and nodes a second time.
    SmallScene(const SmallScene&) = delete;
    SmallScene& operator=(const SmallScene&) = delete;

    Scene* scene;

private:
    std::unique_ptr<Material> material;
    std::vector<SceneGraphNode*> nodes;
};

// This program never calls Renderer::SetClearColor, so the white of start-up
// stays the host's clear colour: white through the tone curve shows as 247.
TEST_F(RendererTest, TheStartUpClearColourOutlastsPassesThatClearToColoursOfTheirOwn)
{
    TempDir dir;
    dir.Write("cube.mdl", ModelFileWriter::Write(ModelFileWriter::UnitCube()));
    struct Row
    {
        const char* what;
        bool shadowLight;
        bool ssao;
        bool bloom;
    };
    const Row rows[] = {
        { "a shadow-casting light (its map starts white)", true, false, false },
        { "SSAO on (the depth-normal target starts white), then off", false, true, false },
        { "bloom on, then off (its result goes back to black)", false, false, true },
    };
    RendererImpl& renderer = Renderer();
    // Has no cube, so its frames show the bare background, and it lives through all rows.
    const SmallScene cameraOnly(dir, false, false);
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.what);
        // Each row starts where start-up left the colour.
        GetGfxDevice().SetClearColor(1, 1, 1);
        {
            // Scoped to this block, so the cube and its light are gone before the background
            // frames are drawn.
            const SmallScene scene(dir, true, row.shadowLight);
            renderer.SetSSAO(row.ssao, 0.5f, 1);
            renderer.SetBloom(row.bloom, 0.5f, 1);
            renderer.Draw(scene.scene);
        }
        renderer.SetSSAO(false, 0.5f, 1);
        renderer.SetBloom(false, 0.5f, 1);
        // The first frame with the effect off clears its result after the
        // camera pass; the one after it shows what that left in force.
        renderer.Draw(cameraOnly.scene);
        renderer.Draw(cameraOnly.scene);
        // If a pass had left its own clear colour in force, such as the black of bloom, this
        // corner would no longer show the white.
        const std::vector<uint8_t> background = ScreenPixel(10, 10);
        EXPECT_NEAR(background[0], 247, 2);
        EXPECT_NEAR(background[1], 247, 2);
        EXPECT_NEAR(background[2], 247, 2);
    }
}

// A minimised window reports 0 by 0; a negative size is a host's mistake.
// Either way the frames drawn meanwhile raise no OpenGL error and no
// incomplete framebuffer, and the next real size draws the picture again.
TEST_F(RendererTest, ResizeToNothingOrLessKeepsTheTargetsDrawable)
{
    TempDir dir;
    dir.Write("cube.mdl", ModelFileWriter::Write(ModelFileWriter::UnitCube()));
    RendererImpl& renderer = Renderer();
    BuiltinResources& builtins = renderer.GetBuiltins();
    const SmallScene scene(dir, true, false);
    renderer.Draw(scene.scene);
    const std::vector<uint8_t> middle = ScreenPixel(400, 300);
    const std::vector<uint8_t> corner = ScreenPixel(10, 10);
    // Were cube and background alike, an empty picture would pass the comparisons at the end of
    // each row.
    ASSERT_NE(middle, corner);

    struct Row
    {
        int width;
        int height;
        // Width and height as the renderer gives them afterwards: a negative one counts as 0, a
        // valid one is kept, so 801 by -1 reads 801x0.
        const char* reported;
        // Only a negative size is logged as invalid; 0 is accepted silently.
        bool logged;
    };
    const Row rows[] = {
        { 0, 0, "0x0", false },
        { 0, 601, "0x601", false },
        { -5, -5, "0x0", true },
        { 801, -1, "801x0", true },
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(std::to_string(row.width) + " by " + std::to_string(row.height));
        CaptureOutput log;
        renderer.Resize(row.width, row.height);
        EXPECT_EQ(std::to_string(renderer.GetWidth()) + "x" + std::to_string(renderer.GetHeight()), row.reported);
        for (BuiltinTarget target : { BuiltinTarget::DepthNormal, BuiltinTarget::Hdr })
        {
            // The reported size may be 0, but a texture without texels can't make a complete
            // framebuffer, so the targets keep at least 1 by 1.
            EXPECT_GE(builtins.GetTarget(target).GetWidth(), 1);
            EXPECT_GE(builtins.GetTarget(target).GetHeight(), 1);
        }
        renderer.Draw(scene.scene);
        renderer.FinishFrame();
        // Taken after the draw, so the text covers the resize and the whole frame.
        const std::string text = log.Take();
        EXPECT_EQ(text.find("Assertion failed"), std::string::npos) << text;
        EXPECT_EQ(text.find("Resize: Invalid width or height") != std::string::npos, row.logged) << text;
        EXPECT_TRUE(rendertest::DebugErrors().empty()) << rendertest::DebugErrors().front();
        // Empties the list, so that a message is blamed on the row that caused it.
        rendertest::ClearDebugMessages();

        renderer.Resize(801, 601);
        renderer.Draw(scene.scene);
        // Compared exactly, with no tolerance: the same scene at the same size must give the same
        // pixels as before the resize.
        EXPECT_EQ(ScreenPixel(400, 300), middle);
        EXPECT_EQ(ScreenPixel(10, 10), corner);
    }
}
}

// The back buffer size behind the numbers above. Both sides are odd, so halving rounds down: 801
// to 400 and 601 to 300.
VK_RENDERER_TEST_MAIN(801, 601)
