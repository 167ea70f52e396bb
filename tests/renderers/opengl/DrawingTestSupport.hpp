// One GL context for a whole test program, and small GLSL 1.50 programs
// written to a temporary directory.
#ifndef VK_TESTS_DRAWING_TEST_SUPPORT_HPP
#define VK_TESTS_DRAWING_TEST_SUPPORT_HPP

#include "renderers/opengl/Shader.hpp"
#include "support/CaptureStdout.hpp"
#include "support/GLTestContext.hpp"

#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <string>

namespace drawing
{
inline GLTestContext*& Context()
{
    static GLTestContext* context = nullptr;
    return context;
}

class GLEnvironment : public ::testing::Environment
{
public:
    GLEnvironment(int w, int h) : width(w), height(h) {}
    void SetUp() override { Context() = new GLTestContext(width, height); }
    void TearDown() override
    {
        delete Context();
        Context() = nullptr;
    }

private:
    int width;
    int height;
};

// Builds a program from the two sources; fails the test when it does not.
inline void BuildShader(const TempDir& dir, const std::string& name, const std::string& vertex,
                        const std::string& fragment, Shader& shader)
{
    dir.Write(name + ".vsh", vertex);
    dir.Write(name + ".fsh", fragment);
    int error = 0;
    shader.Load(dir.File(name + ".vsh"), dir.File(name + ".fsh"), "", "", &error);
    ASSERT_EQ(error, 0);
}

inline GLint GetInt(GLenum name)
{
    GLint value = -1;
    glGetIntegerv(name, &value);
    return value;
}

// RGBA of one pixel, with y counted from the top row.
inline std::vector<uint8_t> PixelFromTop(int x, int y)
{
    return Context()->ReadPixels(x, Context()->Height() - 1 - y, 1, 1);
}
}

#endif
