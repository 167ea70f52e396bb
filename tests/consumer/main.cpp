// A host of the installed library: it makes its own headless OpenGL 3.2 core
// context with a framebuffer, opens the renderer in that context, clears and
// presents one frame and checks the pixel it reads back.
#include <Veyrakon>

#include <epoxy/egl.h>
#include <epoxy/gl.h>

#include <cstdio>

namespace
{
// Acts as a host program that owns the OpenGL context and lets the renderer draw into it. The
// order is fixed: the context must be current before any GL call, and the framebuffer must be
// bound before the renderer opens and clears. The exit code is the result, 0 for a red pixel at
// the centre and 1 with a message on stderr for the first step that fails.
const int width = 64;
const int height = 48;

int Fail(const char* what)
{
    std::fprintf(stderr, "consumer: %s\n", what);
    return 1;
}

bool MakeContext()
{
    // An extension entry point has to be looked up at run time.
    auto getPlatformDisplay =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (!getPlatformDisplay)
    {
        return false;
    }
    EGLDisplay dpy = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    // EGL starts with OpenGL ES as its current API, so without eglBindAPI the context request
    // below would not be for desktop OpenGL.
    if (dpy == EGL_NO_DISPLAY || !eglInitialize(dpy, nullptr, nullptr) || !eglBindAPI(EGL_OPENGL_API))
    {
        return false;
    }
    const EGLint configAttribs[] = { EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_NONE };
    EGLConfig config = nullptr;
    EGLint count = 0;
    if (!eglChooseConfig(dpy, configAttribs, &config, 1, &count) || count == 0)
    {
        // Finding no config is not fatal. A null config asks for a context without one, which
        // works where the driver supports that; otherwise eglCreateContext fails and is caught
        // below.
        config = nullptr;
    }
    const EGLint contextAttribs[] = { EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 2,
                                      EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                                      EGL_NONE };
    EGLContext ctx = eglCreateContext(dpy, config, EGL_NO_CONTEXT, contextAttribs);
    return ctx != EGL_NO_CONTEXT && eglMakeCurrent(dpy, EGL_NO_SURFACE, EGL_NO_SURFACE, ctx);
}

// A context made current without surfaces has no default framebuffer to draw to. The objects are
// left bound on return, since the renderer and the read-back both use them, and they live until
// the process ends.
bool MakeFramebuffer()
{
    GLuint fbo = 0;
    GLuint color = 0;
    GLuint depth = 0;
    glGenFramebuffers(1, &fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glGenRenderbuffers(1, &color);
    glBindRenderbuffer(GL_RENDERBUFFER, color);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, color);
    glGenRenderbuffers(1, &depth);
    glBindRenderbuffer(GL_RENDERBUFFER, depth);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, width, height);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depth);
    glViewport(0, 0, width, height);
    return glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
}
}

int main()
{
    if (!MakeContext())
    {
        return Fail("no EGL surfaceless OpenGL 3.2 core context");
    }
    if (!MakeFramebuffer())
    {
        return Fail("framebuffer incomplete");
    }
    if (RendererVersion() != 23)
    {
        return Fail("RendererVersion() is not 23");
    }
    Renderer* renderer = CreateRenderer(CONSUMER_ASSET_DIR);
    // The null check comes first, so OpenWindow is not called on a missing renderer. Zero means
    // success.
    if (!renderer || renderer->OpenWindow(width, height, false, 1, false) != 0)
    {
        return Fail("OpenWindow in the host's context failed");
    }
    renderer->SetClearColor(1.0f, 0.0f, 0.0f);
    renderer->Clear();
    renderer->FinishFrame();
    renderer->PresentFrame();

    GLint framebuffer = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &framebuffer);
    unsigned char pixel[4] = {};
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(width / 2, height / 2, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
    std::printf("consumer: assets %s, framebuffer %d, pixel %u %u %u %u\n", CONSUMER_ASSET_DIR, framebuffer,
                pixel[0], pixel[1], pixel[2], pixel[3]);
    // Red was cleared to 1.0, so 255 is expected, with a margin of 5 per channel. Alpha is printed
    // but not checked.
    if (pixel[0] < 250 || pixel[1] > 5 || pixel[2] > 5)
    {
        return Fail("the cleared frame is not red");
    }
    return 0;
}
