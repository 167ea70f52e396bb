/*
 * Brings up a windowless OpenGL context through EGL and gives it a framebuffer made of two
 * renderbuffers. The constructor works in stages and returns at the first failure, so Ok() turns
 * true only when the framebuffer is complete. Display and context are stored as soon as each
 * exists, which lets the destructor undo a partial setup. The GL calls act on whichever context is
 * current on the calling thread.
 */
#include "support/GLTestContext.hpp"

#include <epoxy/gl.h>
#include <epoxy/egl.h>
#include <cstdio>

GLTestContext::GLTestContext(int w, int h) : width(w), height(h)
{
    auto getPlatformDisplay =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    // Stays at this value when the extension entry point is missing, so both ways of having no
    // display end in the same message.
    EGLDisplay dpy = EGL_NO_DISPLAY;
    if (getPlatformDisplay)
    {
        dpy = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    }
    if (dpy == EGL_NO_DISPLAY)
    {
        std::fprintf(stderr, "GLTestContext: no surfaceless EGL display\n");
        return;
    }
    if (!eglInitialize(dpy, nullptr, nullptr))
    {
        std::fprintf(stderr, "GLTestContext: eglInitialize failed\n");
        return;
    }
    display = dpy;
    // The bound API is per thread and starts as OpenGL ES; without this call eglCreateContext
    // would not make a desktop GL context.
    eglBindAPI(EGL_OPENGL_API);
    const EGLint configAttribs[] = { EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_NONE };
    EGLConfig config = nullptr;
    EGLint count = 0;
    if (!eglChooseConfig(dpy, configAttribs, &config, 1, &count) || count == 0)
    {
        config = nullptr; // EGL_KHR_no_config_context
    }
    const EGLint contextAttribs[] = { EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 2,
                                      EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                                      EGL_CONTEXT_OPENGL_DEBUG, EGL_TRUE, EGL_NONE };
    EGLContext ctx = eglCreateContext(dpy, config, EGL_NO_CONTEXT, contextAttribs);
    if (ctx == EGL_NO_CONTEXT)
    {
        std::fprintf(stderr, "GLTestContext: eglCreateContext failed 0x%x\n", eglGetError());
        return;
    }
    // Stored before eglMakeCurrent is tried, so the destructor still destroys the context if that
    // fails.
    context = ctx;
    if (!eglMakeCurrent(dpy, EGL_NO_SURFACE, EGL_NO_SURFACE, ctx))
    {
        std::fprintf(stderr, "GLTestContext: eglMakeCurrent failed\n");
        return;
    }
    glGenFramebuffers(1, &fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glGenRenderbuffers(1, &colorRb);
    glBindRenderbuffer(GL_RENDERBUFFER, colorRb);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_SRGB8_ALPHA8, width, height);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colorRb);
    glGenRenderbuffers(1, &depthRb);
    glBindRenderbuffer(GL_RENDERBUFFER, depthRb);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, width, height);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depthRb);
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
    // The framebuffer is left bound on purpose; only the renderbuffer binding was reset.
    ok = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    glViewport(0, 0, width, height);
}

GLTestContext::~GLTestContext()
{
    if (display)
    {
        EGLDisplay dpy = static_cast<EGLDisplay>(display);
        if (context)
        {
            // GL deletes act on the current context, and a test may have released this one or made
            // another current.
            eglMakeCurrent(dpy, EGL_NO_SURFACE, EGL_NO_SURFACE, static_cast<EGLContext>(context));
            // A nonzero name means the constructor got past eglMakeCurrent, where all three
            // objects are created together.
            if (fbo)
            {
                glDeleteFramebuffers(1, &fbo);
                glDeleteRenderbuffers(1, &colorRb);
                glDeleteRenderbuffers(1, &depthRb);
            }
            eglMakeCurrent(dpy, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
            eglDestroyContext(dpy, static_cast<EGLContext>(context));
        }
        // The display stays initialised: terminating it unloads the driver, whose
        // remaining allocations then show up as leaks of an unknown module.
        (void)dpy;
    }
}

void GLTestContext::MakeCurrent()
{
    if (display && context)
    {
        eglMakeCurrent(static_cast<EGLDisplay>(display), EGL_NO_SURFACE, EGL_NO_SURFACE,
                       static_cast<EGLContext>(context));
    }
}

void GLTestContext::ReleaseCurrent()
{
    // Being static, it has no stored display to use and asks EGL which one this thread has
    // current.
    EGLDisplay dpy = eglGetCurrentDisplay();
    if (dpy != EGL_NO_DISPLAY)
    {
        eglMakeCurrent(dpy, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    }
}

std::vector<uint8_t> GLTestContext::ReadPixels(int x, int y, int w, int h) const
{
    std::vector<uint8_t> pixels(static_cast<size_t>(w) * h * 4);
    // With an alignment of 8, rows of odd width would be padded and overrun the vector.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(x, y, w, h, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    return pixels;
}
