// Shared pieces of the texture tests: one GL context and an open renderer for
// the whole test program (the renderer and the texture cache are
// process-wide), images written at run time, and GL read-backs.
#ifndef VK_TESTS_TEXTURE_TEST_SUPPORT_HPP
#define VK_TESTS_TEXTURE_TEST_SUPPORT_HPP

#include "Veyrakon"
#include "support/AssetDir.hpp"
#include "support/CaptureStdout.hpp"
#include "support/GLTestContext.hpp"

#include "stb_image_write.h"

#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace texturetest
{
// Opens the renderer in host-context mode on a context that lives until the
// program ends.
class RendererEnvironment : public ::testing::Environment
{
public:
    explicit RendererEnvironment(int samples) : samples(samples) {}

    void SetUp() override
    {
        context = new GLTestContext(64, 64);
        ASSERT_TRUE(context->Ok());
        CaptureOutput quiet;
        openResult = CreateRenderer(AssetDir())->OpenWindow(64, 64, false, samples, false);
        quiet.Take();
    }
    void TearDown() override
    {
        delete context;
        context = nullptr;
    }

    static std::string AssetDir() { return TestAssetDir(); }

    static GLTestContext* context;
    static int openResult;

private:
    int samples;
};

inline GLTestContext* RendererEnvironment::context = nullptr;
inline int RendererEnvironment::openResult = -1;

// Solid w by h image with `channels` channels, every pixel `pixel`.
inline std::string WritePng(const TempDir& dir, const std::string& name, int w, int h, int channels,
                            std::vector<unsigned char> pixel)
{
    std::vector<unsigned char> data;
    data.reserve(static_cast<size_t>(w * h * channels));
    for (int i = 0; i < w * h; ++i)
    {
        data.insert(data.end(), pixel.begin(), pixel.begin() + channels);
    }
    const std::string path = dir.File(name);
    EXPECT_NE(stbi_write_png(path.c_str(), w, h, channels, data.data(), w * channels), 0) << path;
    return path;
}

inline GLint TexParam(GLenum target, GLenum pname)
{
    GLint v = -1;
    glGetTexParameteriv(target, pname, &v);
    return v;
}

inline GLint LevelParam(GLenum target, int level, GLenum pname)
{
    GLint v = -1;
    glGetTexLevelParameteriv(target, level, pname, &v);
    return v;
}

inline GLint Integer(GLenum pname)
{
    GLint v = -1;
    glGetIntegerv(pname, &v);
    return v;
}

// RGBA8 texels of one level of the texture bound to target's binding.
inline std::vector<unsigned char> TexImage(GLenum imageTarget, int level, int w, int h)
{
    std::vector<unsigned char> out(static_cast<size_t>(w * h * 4));
    glGetTexImage(imageTarget, level, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
    return out;
}

// The first RGBA8 texel of level 0 of a w by h image (the whole level is read,
// since GL reads levels whole).
inline std::vector<unsigned char> FirstTexel(GLenum imageTarget, int w, int h)
{
    const std::vector<unsigned char> texels = TexImage(imageTarget, 0, w, h);
    return std::vector<unsigned char>(texels.begin(), texels.begin() + 4);
}

inline std::string Label(GLuint texture)
{
    char label[256] = {};
    GLsizei length = 0;
    glGetObjectLabel(GL_TEXTURE, texture, sizeof(label), &length, label);
    return std::string(label, static_cast<size_t>(length));
}
}

#endif
