// A headless OpenGL 3.2 core context for tests: EGL surfaceless, with an
// offscreen framebuffer of its own that stays bound, as a host would have it
// current before handing its context to the renderer.
#ifndef VK_TESTS_GL_TEST_CONTEXT_HPP
#define VK_TESTS_GL_TEST_CONTEXT_HPP

#include <cstdint>
#include <vector>

class GLTestContext
{
public:
    GLTestContext(int width = 64, int height = 64);
    ~GLTestContext();
    GLTestContext(const GLTestContext&) = delete;
    GLTestContext& operator=(const GLTestContext&) = delete;

    bool Ok() const { return ok; }
    unsigned Framebuffer() const { return fbo; }
    int Width() const { return width; }
    int Height() const { return height; }
    void MakeCurrent();
    // Releases the context from this thread (no context is current after it).
    static void ReleaseCurrent();

    // RGBA8 pixels of the framebuffer bound for reading, bottom row first.
    std::vector<uint8_t> ReadPixels(int x, int y, int w, int h) const;

private:
    bool ok = false;
    int width = 0;
    int height = 0;
    void* display = nullptr;
    void* context = nullptr;
    unsigned fbo = 0;
    unsigned colorRb = 0;
    unsigned depthRb = 0;
};

#endif
