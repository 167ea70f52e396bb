// A host that makes its own GL calls between library calls, in host-context
// mode: the unpack state it leaves must not reach the library's uploads and
// comes back unchanged, and bindings it makes must not be taken for the
// library's own.
#include "renderers/opengl/GLStateCache.hpp"

#include "renderers/common/DDSFixture.hpp"
#include "renderers/opengl/GfxDevice.hpp"
#include "renderers/opengl/Shader.hpp"
#include "renderers/opengl/Statistics.hpp"
#include "renderers/opengl/TextureImpl.hpp"
#include "renderers/opengl/TextureTestSupport.hpp"
#include "scene/MaterialImpl.hpp"

#include <cmath>
#include <functional>
#include <memory>

using namespace texturetest;

namespace
{
const ::testing::Environment* const environment = ::testing::AddGlobalTestEnvironment(new RendererEnvironment(1));

struct UnpackState
{
    GLint buffer, rowLength, skipRows, skipPixels, imageHeight, skipImages, alignment, swapBytes, lsbFirst;

    static UnpackState Read()
    {
        return { Integer(GL_PIXEL_UNPACK_BUFFER_BINDING), Integer(GL_UNPACK_ROW_LENGTH), Integer(GL_UNPACK_SKIP_ROWS),
                 Integer(GL_UNPACK_SKIP_PIXELS), Integer(GL_UNPACK_IMAGE_HEIGHT), Integer(GL_UNPACK_SKIP_IMAGES),
                 Integer(GL_UNPACK_ALIGNMENT), Integer(GL_UNPACK_SWAP_BYTES), Integer(GL_UNPACK_LSB_FIRST) };
    }
    void Apply() const
    {
        glBindBuffer(GL_PIXEL_UNPACK_BUFFER, static_cast<GLuint>(buffer));
        glPixelStorei(GL_UNPACK_ROW_LENGTH, rowLength);
        glPixelStorei(GL_UNPACK_SKIP_ROWS, skipRows);
        glPixelStorei(GL_UNPACK_SKIP_PIXELS, skipPixels);
        glPixelStorei(GL_UNPACK_IMAGE_HEIGHT, imageHeight);
        glPixelStorei(GL_UNPACK_SKIP_IMAGES, skipImages);
        glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
        glPixelStorei(GL_UNPACK_SWAP_BYTES, swapBytes);
        glPixelStorei(GL_UNPACK_LSB_FIRST, lsbFirst);
    }
    bool operator==(const UnpackState& o) const
    {
        return buffer == o.buffer && rowLength == o.rowLength && skipRows == o.skipRows &&
               skipPixels == o.skipPixels && imageHeight == o.imageHeight && skipImages == o.skipImages &&
               alignment == o.alignment && swapBytes == o.swapBytes && lsbFirst == o.lsbFirst;
    }
};

class HostGLState : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(RendererEnvironment::openResult, 0);
        while (glGetError() != GL_NO_ERROR)
        {
        }
    }
    void TearDown() override
    {
        const UnpackState defaults{ 0, 0, 0, 0, 0, 0, 4, 0, 0 };
        defaults.Apply();
        glActiveTexture(GL_TEXTURE0);
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }

    // A 4 by 4 image whose texels all differ, so that a misread row shows.
    static std::vector<unsigned char> Gradient()
    {
        std::vector<unsigned char> texels;
        for (int i = 0; i < 16; ++i)
        {
            const unsigned char v = static_cast<unsigned char>(i * 15);
            texels.insert(texels.end(), { v, static_cast<unsigned char>(255 - v), static_cast<unsigned char>(i), 255 });
        }
        return texels;
    }
    std::string GradientPng(const std::string& name) const
    {
        const std::vector<unsigned char> texels = Gradient();
        const std::string path = dir.File(name);
        EXPECT_NE(stbi_write_png(path.c_str(), 4, 4, 4, texels.data(), 16), 0);
        return path;
    }

    TempDir dir;
};

// Every upload from client memory, made while the host's unpack state would
// have it read rows 16 KiB apart, skip texels, swap bytes, or take the data
// pointer as an offset into the host's pixel-unpack buffer.
TEST_F(HostGLState, UploadsIgnoreTheHostsUnpackStateAndRestoreIt)
{
    GLuint hostBuffer = 0;
    glGenBuffers(1, &hostBuffer);
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, hostBuffer);
    const std::vector<unsigned char> filler(64 * 1024, 0xAB);
    glBufferData(GL_PIXEL_UNPACK_BUFFER, static_cast<GLsizeiptr>(filler.size()), filler.data(), GL_STATIC_DRAW);
    const UnpackState host{ static_cast<GLint>(hostBuffer), 4096, 3, 5, 7, 2, 8, 1, 1 };

    // BGRA8 and 5-6-5 DDS files of the gradient.
    const std::vector<unsigned char> gradient = Gradient();
    std::string bgra;
    std::string rgb565;
    std::vector<unsigned char> expected565;
    for (int i = 0; i < 16; ++i)
    {
        const unsigned char* t = &gradient[static_cast<size_t>(i) * 4];
        bgra += { static_cast<char>(t[2]), static_cast<char>(t[1]), static_cast<char>(t[0]), static_cast<char>(t[3]) };
        // Channels full or empty, so that no rounding of 5 or 6 bits shows.
        const bool r = (i & 1) != 0;
        const bool g = (i & 2) != 0;
        const bool b = (i & 4) != 0;
        const uint16_t word = static_cast<uint16_t>((r ? 0xF800u : 0u) | (g ? 0x7E0u : 0u) | (b ? 0x1Fu : 0u));
        rgb565 += { static_cast<char>(word & 0xFF), static_cast<char>(word >> 8) };
        expected565.insert(expected565.end(), { static_cast<unsigned char>(r ? 255 : 0),
                                                static_cast<unsigned char>(g ? 255 : 0),
                                                static_cast<unsigned char>(b ? 255 : 0), 255 });
    }
    dir.Write("gradient.dds", ddsfixture::HeaderBytes(ddsfixture::BGRA8(4, 4)) + bgra);
    dir.Write("gradient565.dds",
              ddsfixture::HeaderBytes(ddsfixture::Rgb(16, false, 0xF800, 0x7E0, 0x1F, 0, 4, 4)) + rgb565);

    struct Case
    {
        const char* name;
        std::function<Texture*()> make;
        GLenum target;      // binding target of the result
        GLenum imageTarget; // level read back, or 0 to check the size only
        std::vector<unsigned char> texels;
    };
    const Case cases[] = {
        { "PNG", [&] { return CreateTexture(GradientPng("gradient.png"), false, false, 1, 0); }, GL_TEXTURE_2D,
          GL_TEXTURE_2D, gradient },
        { "DDS BGRA8", [&] { return CreateTexture(dir.File("gradient.dds"), false, false, 1, 0); }, GL_TEXTURE_2D,
          GL_TEXTURE_2D, gradient },
        { "DDS 5-6-5", [&] { return CreateTexture(dir.File("gradient565.dds"), false, false, 1, 0); }, GL_TEXTURE_2D,
          GL_TEXTURE_2D, expected565 },
        { "cube of PNG faces",
          [&] {
              const std::string face = GradientPng("face.png");
              return CreateTextureCube(GradientPng("negx.png"), face, face, face, face, face);
          },
          GL_TEXTURE_CUBE_MAP, GL_TEXTURE_CUBE_MAP_POSITIVE_X, gradient },
        { "render texture", [] { return CreateRenderTexture(8, 8); }, GL_TEXTURE_2D, 0, {} },
        { "cube render texture", [] { return CreateRenderTextureCube(8); }, GL_TEXTURE_CUBE_MAP, 0, {} },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        host.Apply();
        CaptureOutput quiet;
        const std::unique_ptr<Texture> texture(c.make());
        const std::string log = quiet.Take();
        EXPECT_EQ(log.find("OpenGL error"), std::string::npos) << log;
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        EXPECT_TRUE(UnpackState::Read() == host) << "the host's unpack state is back";
        ASSERT_NE(texture, nullptr);

        const TextureImpl* impl = dynamic_cast<const TextureImpl*>(texture.get());
        ASSERT_NE(impl, nullptr);
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(c.target, impl->GetID());
        GLStateCache::ForgetTextures();
        if (c.imageTarget != 0)
        {
            EXPECT_EQ(TexImage(c.imageTarget, 0, 4, 4), c.texels);
        }
        else
        {
            const GLenum level = c.target == GL_TEXTURE_CUBE_MAP ? GL_TEXTURE_CUBE_MAP_NEGATIVE_Z : GL_TEXTURE_2D;
            EXPECT_EQ(LevelParam(level, 0, GL_TEXTURE_WIDTH), 8);
        }
        glBindTexture(c.target, 0);
    }

    // The noise texture: floats that a swap or a misread would scramble.
    {
        SCOPED_TRACE("noise");
        host.Apply();
        TextureImpl noise;
        noise.CreateNoise(4);
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        EXPECT_TRUE(UnpackState::Read() == host);
        glBindTexture(GL_TEXTURE_2D, noise.GetID());
        std::vector<float> texels(16 * 4);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_FLOAT, texels.data());
        for (int i = 0; i < 16; ++i)
        {
            const float* t = &texels[static_cast<size_t>(i) * 4];
            EXPECT_NEAR(std::sqrt(t[0] * t[0] + t[1] * t[1]), 1.0f, 1e-5f) << i;
            EXPECT_EQ(t[2], 0.0f) << i;
        }
        glBindTexture(GL_TEXTURE_2D, 0);
        GLStateCache::ForgetTextures();
    }

    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    glDeleteBuffers(1, &hostBuffer);
}

// Between two library calls the host makes its own program current, puts its
// own texture on the library's unit and binds its own framebuffer; the
// library's next operation binds its own again, and still caches within the
// operation.
TEST_F(HostGLState, HostBindingsBetweenCallsAreNotTrusted)
{
    ASSERT_TRUE(GLStateCache::IsHostContext());
    Renderer* renderer = CreateRenderer(RendererEnvironment::AssetDir());
    const char* const fullScreen =
        "#version 150\n"
        "void main() { gl_Position = vec4(gl_VertexID == 1 ? 3.0 : -1.0, gl_VertexID == 2 ? 3.0 : -1.0, 0.0, 1.0); }\n";
    dir.Write("library.vert", fullScreen);
    dir.Write("library.frag", "#version 150\nuniform sampler2D _MainTex;\nout vec4 c;\n"
                              "void main() { c = texture(_MainTex, vec2(0.5)); }\n");
    MaterialImpl::AddShaderSearchPath(dir.Path());
    const std::unique_ptr<Material> material(CreateMaterial());
    ASSERT_EQ(material->SetShader("library", "library", "", ""), 0);
    const std::unique_ptr<Texture> green(CreateTexture(WritePng(dir, "green.png", 1, 1, 4, { 0, 255, 0, 255 }), false,
                                                       false, 1, 0));
    material->SetTexture("_MainTex", green.get());
    MaterialImpl& libraryMaterial = *static_cast<MaterialImpl*>(material.get());
    const GLuint libraryProgram = libraryMaterial.GetShader().GetProgram();
    const GLuint libraryTexture = static_cast<TextureImpl*>(green.get())->GetID();

    // The host's own program, texture, vertex array and framebuffer.
    dir.Write("host.vert", fullScreen);
    dir.Write("host.frag", "#version 150\nout vec4 c;\nvoid main() { c = vec4(0.0, 0.0, 1.0, 1.0); }\n");
    Shader hostShader;
    int error = 0;
    hostShader.Load(dir.File("host.vert"), dir.File("host.frag"), "", "", &error);
    ASSERT_EQ(error, 0);
    const GLuint hostProgram = hostShader.GetProgram();
    GLuint hostTexture = 0;
    glGenTextures(1, &hostTexture);
    GLuint hostFramebuffer = 0;
    glGenFramebuffers(1, &hostFramebuffer);
    GLuint vertexArray = 0;
    glGenVertexArrays(1, &vertexArray);
    glBindVertexArray(vertexArray);
    glDisable(GL_DEPTH_TEST);

    auto drawnColor = [&] {
        glDrawArrays(GL_TRIANGLES, 0, 3);
        return RendererEnvironment::context->ReadPixels(32, 32, 1, 1);
    };
    const std::vector<uint8_t> greenPixel{ 0, 255, 0, 255 };

    // One call: the library draws with its program and texture. Setting the
    // clear colour is a public call that binds nothing itself.
    renderer->SetClearColor(0, 0, 0);
    GetGfxDevice().SetRenderTarget(nullptr, 0);
    libraryMaterial.Apply();
    EXPECT_EQ(drawnColor(), greenPixel);

    // The host's own work in between.
    glUseProgram(hostProgram);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, hostTexture);
    glActiveTexture(GL_TEXTURE5);
    glBindFramebuffer(GL_FRAMEBUFFER, hostFramebuffer);

    // The next call: everything is bound again, once.
    Statistics::EndFrame();
    renderer->SetClearColor(0, 0, 0);
    GetGfxDevice().SetRenderTarget(nullptr, 0);
    EXPECT_EQ(static_cast<GLuint>(Integer(GL_FRAMEBUFFER_BINDING)), RendererEnvironment::context->Framebuffer());
    libraryMaterial.Apply();
    libraryMaterial.Apply();
    GetGfxDevice().SetRenderTarget(nullptr, 0);
    EXPECT_EQ(static_cast<GLuint>(Integer(GL_CURRENT_PROGRAM)), libraryProgram);
    glActiveTexture(GL_TEXTURE0);
    EXPECT_EQ(static_cast<GLuint>(Integer(GL_TEXTURE_BINDING_2D)), libraryTexture);
    EXPECT_EQ(drawnColor(), greenPixel);
    Statistics::EndFrame();
    EXPECT_EQ(Statistics::GetShaderSwitches(), 1);
    EXPECT_EQ(Statistics::GetTextureSwitches(), 1);
    EXPECT_EQ(Statistics::GetRenderTargetSwitches(), 1);

    // A clear after the host bound a framebuffer of its own clears the
    // library's target, not the host's.
    glBindFramebuffer(GL_FRAMEBUFFER, hostFramebuffer);
    renderer->Clear();
    EXPECT_EQ(static_cast<GLuint>(Integer(GL_FRAMEBUFFER_BINDING)), RendererEnvironment::context->Framebuffer());
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

    glBindVertexArray(0);
    glDeleteVertexArrays(1, &vertexArray);
    glDeleteFramebuffers(1, &hostFramebuffer);
    glDeleteTextures(1, &hostTexture);
    glEnable(GL_DEPTH_TEST);
}

// In window mode nobody else touches the context: the record outlives calls.
TEST(GLStateRecord, KeptAcrossCallsOnlyInWindowMode)
{
    struct Case
    {
        bool hostContext;
        bool kept;
    };
    for (const Case c : { Case{ false, true }, Case{ true, false } })
    {
        SCOPED_TRACE(c.hostContext ? "host context" : "window");
        GLStateCache::SetHostContext(c.hostContext);
        GLStateCache::SetProgram(7);
        GLStateCache::SetTexture(15, GL_TEXTURE_CUBE_MAP, 9);
        GLStateCache::SetFramebuffer(3);
        GLStateCache::BeginOperation();
        EXPECT_EQ(GLStateCache::IsProgramCurrent(7), c.kept);
        EXPECT_EQ(GLStateCache::IsTextureBound(15, GL_TEXTURE_CUBE_MAP, 9), c.kept);
        EXPECT_EQ(GLStateCache::IsFramebufferBound(3), c.kept);
        EXPECT_FALSE(GLStateCache::IsTextureBound(16, GL_TEXTURE_CUBE_MAP, 9));
    }
    GLStateCache::SetHostContext(true);
    GLStateCache::Reset();
}
}
