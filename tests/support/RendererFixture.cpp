/*
 * Opens one renderer on a headless context and lends it to the tests through the Shared object
 * that Get() returns. The environment's SetUp fills that object before the tests run, and each
 * fixture SetUp checks it before using the renderer. The debug callback appends to one message
 * list, which is emptied before each test and must still be empty after it. Pixel helpers turn
 * top-based rows into OpenGL's bottom-based ones and put the read framebuffer binding back.
 */
#include "support/RendererFixture.hpp"

#include "support/AssetDir.hpp"
#include "support/CaptureStdout.hpp"

#include "renderers/opengl/RendererImpl.hpp"
#include "renderers/opengl/TextureImpl.hpp"

#include "stb_image_write.h"

#include <epoxy/gl.h>

#include <cstdio>

namespace rendertest
{
namespace
{
// A function-local static, because the callback is registered without a user pointer and has to
// reach the list by itself.
std::vector<std::string>& Messages()
{
    static std::vector<std::string> messages;
    return messages;
}

void GLAPIENTRY CollectMessage(GLenum, GLenum type, GLuint, GLenum severity, GLsizei, const GLchar* message,
                               const void*)
{
    // Errors are kept at any severity, other message types only when high, so notices and
    // performance hints don't fail a test.
    if (type == GL_DEBUG_TYPE_ERROR || severity == GL_DEBUG_SEVERITY_HIGH)
    {
        char line[64];
        std::snprintf(line, sizeof(line), "type 0x%04X: ", type);
        Messages().push_back(line + std::string(message ? message : ""));
    }
}
}

Shared& Get()
{
    static Shared shared;
    return shared;
}

std::array<std::string, 6> WriteCubeFaces(const TempDir& dir, const unsigned char colours[6][3], int size,
                                          const std::string& prefix)
{
    const char* const names[6] = { "nx.png", "px.png", "ny.png", "py.png", "pz.png", "nz.png" };
    std::array<std::string, 6> paths;
    for (int f = 0; f < 6; ++f)
    {
        std::vector<unsigned char> pixels;
        for (int i = 0; i < size * size; ++i)
        {
            // Appends one RGB triple per pixel: at size 4 that makes 16 pixels or 48 bytes, in
            // rows of 12, the stride passed to the PNG writer.
            pixels.insert(pixels.end(), colours[f], colours[f] + 3);
        }
        paths[f] = dir.File(prefix + names[f]);
        EXPECT_NE(stbi_write_png(paths[f].c_str(), size, size, 3, pixels.data(), size * 3), 0) << paths[f];
    }
    return paths;
}

const std::vector<std::string>& DebugErrors()
{
    return Messages();
}

void ClearDebugMessages()
{
    Messages().clear();
}

RendererEnvironment::RendererEnvironment(int w, int h, const std::string& assetDir, int sampleCount)
    : width(w), height(h), assets(assetDir), samples(sampleCount)
{
    if (assets.empty())
    {
        assets = TestAssetDir();
    }
}

void RendererEnvironment::SetUp()
{
    Shared& shared = Get();
    shared.context = new GLTestContext(width, height);
    if (!shared.context->Ok())
    {
        // Leaves renderer null and openResult at -1; the assertions in RendererTest::SetUp then
        // stop each test before its body runs.
        return;
    }
    // Synchronous output runs the callback inside the GL call that caused it, so a message is in
    // the list by the time that call returns.
    glEnable(GL_DEBUG_OUTPUT_SYNCHRONOUS);
    glDebugMessageCallback(CollectMessage, nullptr);
    shared.renderer = static_cast<RendererImpl*>(CreateRenderer(assets));
    shared.openResult = shared.renderer->OpenWindow(width, height, false, samples, false);
    // Copied because the first test's SetUp clears the list, which would lose what OpenWindow
    // reported.
    shared.openErrors = Messages();
}

void RendererEnvironment::TearDown()
{
    Shared& shared = Get();
    if (shared.context && shared.context->Ok())
    {
        glDebugMessageCallback(nullptr, nullptr);
    }
    delete shared.context;
    shared.context = nullptr;
}

void RendererTest::SetUp()
{
    const Shared& shared = Get();
    ASSERT_TRUE(shared.context && shared.context->Ok()) << "no headless GL context";
    ASSERT_EQ(shared.openResult, 0) << "OpenWindow in host-context mode failed";
    shared.context->MakeCurrent();
    ClearDebugMessages();
}

// The front() in the failure text is evaluated only when the check fails, so never on an empty
// list.
void RendererTest::TearDown()
{
    // Every pass test also checks that it raised no OpenGL error.
    EXPECT_TRUE(DebugErrors().empty()) << DebugErrors().front();
}

std::vector<uint8_t> RendererTest::ScreenPixel(int x, int y)
{
    GLint previous = 0;
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &previous);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, Get().context->Framebuffer());
    // Row 0 at the top is the last row for OpenGL: with height 64, y 0 reads row 63 and y 63 reads
    // row 0.
    std::vector<uint8_t> pixel = Get().context->ReadPixels(x, Height() - 1 - y, 1, 1);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(previous));
    return pixel;
}

std::vector<uint8_t> RendererTest::Screen()
{
    std::vector<uint8_t> all;
    for (int y = 0; y < Height(); ++y)
    {
        for (int x = 0; x < Width(); ++x)
        {
            const std::vector<uint8_t> p = ScreenPixel(x, y);
            all.insert(all.end(), p.begin(), p.end());
        }
    }
    return all;
}

std::vector<float> RendererTest::TargetTexel(TextureImpl& target, int x, int y)
{
    std::vector<float> texel(4, 0.0f);
    GLint previous = 0;
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &previous);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, target.GetFBO());
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // Flips with the target's own height, as its size can differ from the screen's.
    glReadPixels(x, target.GetHeight() - 1 - y, 1, 1, GL_RGBA, GL_FLOAT, texel.data());
    glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(previous));
    return texel;
}
}
