// Renderer back end: the window and OpenGL context (SDL2 or the host's),
// start-up of the OpenGL state, presentation and the GPU timer.
#include "renderers/opengl/RendererImpl.hpp"

#include "core/Log.hpp"
#include "renderers/opengl/GLDiagnostics.hpp"
#include "renderers/opengl/GLStateCache.hpp"
#include "renderers/opengl/GfxDevice.hpp"
#include "renderers/opengl/Statistics.hpp"
#include "scene/FileWatcher.hpp"

#include <SDL2/SDL.h>
#include <epoxy/gl.h>

#include <algorithm>
#include <cstdlib>

SDL_Window* sdlWindow = nullptr;
void* glContext = nullptr;
unsigned defaultFramebuffer = 0;

namespace
{
// Start and end timestamp queries of the GPU timer; 0 until created.
GLuint timerQueries[2] = { 0, 0 };
// Renderer::PresentFrame calls so far. 64 bits: a 32-bit count would
// overflow within weeks of frames without vertical sync.
long long frameCounter = 0;

const Uint32 sdlInitFlags = SDL_INIT_TIMER | SDL_INIT_AUDIO | SDL_INIT_VIDEO | SDL_INIT_JOYSTICK | SDL_INIT_HAPTIC |
                            SDL_INIT_GAMECONTROLLER | SDL_INIT_EVENTS;
// True while this library holds the SDL subsystems it initialised.
bool sdlHeld = false;

// Undoes what a failed window-mode OpenWindow made, so that another attempt
// starts from nothing: the timer queries (names of the context about to go),
// the context, the window and the library's hold on SDL. SDL counts its
// initialisations, so a host's own use of SDL is left as it was.
void DestroyWindowAndContext()
{
    if (glContext)
    {
        if (timerQueries[0] != 0 && HasCurrentGLContext())
        {
            glDeleteQueries(2, timerQueries);
        }
        SDL_GL_MakeCurrent(sdlWindow, nullptr);
        SDL_GL_DeleteContext(glContext);
        glContext = nullptr;
    }
    timerQueries[0] = 0;
    timerQueries[1] = 0;
    if (sdlWindow)
    {
        SDL_DestroyWindow(sdlWindow);
        sdlWindow = nullptr;
    }
    defaultFramebuffer = 0;
    if (sdlHeld)
    {
        SDL_QuitSubSystem(sdlInitFlags);
        sdlHeld = false;
    }
}

void RequestCoreContext()
{
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 2);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
}

// GL_MAX_SAMPLES of the contexts SDL makes, read in a hidden throw-away
// window: a window asking for more samples than that cannot be made at all.
// 0 when the probe fails. The caller destroys the probe window after making
// its own, so that SDL keeps the GL library loaded in between.
int ProbeMaxSamples(SDL_Window*& probe)
{
    RequestCoreContext();
    SDL_GL_SetAttribute(SDL_GL_MULTISAMPLEBUFFERS, 0);
    SDL_GL_SetAttribute(SDL_GL_MULTISAMPLESAMPLES, 0);
    probe = SDL_CreateWindow("", 0, 0, 1, 1, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (!probe)
    {
        return 0;
    }
    GLint maxSamples = 0;
    SDL_GLContext context = SDL_GL_CreateContext(probe);
    if (context)
    {
        if (HasCurrentGLContext())
        {
            glGetIntegerv(GL_MAX_SAMPLES, &maxSamples);
        }
        SDL_GL_MakeCurrent(probe, nullptr);
        SDL_GL_DeleteContext(context);
    }
    return maxSamples;
}
}

void CheckSDLError()
{
    const char* error = SDL_GetError();
    if (error && error[0] != '\0')
    {
        const std::string text = error;
        SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, "Simple DirectMedia Layer Error", text.c_str(), nullptr);
        SDL_Quit();
        std::exit(1);
    }
}

int RendererImpl::OpenWindow(int aWidth, int aHeight, bool fullscreen, int samples, bool createWindow)
{
    if (opened)
    {
        Print("OpenWindow: already open.");
        return 0;
    }
    if (aWidth < 0 || aHeight < 0)
    {
        Print("OpenWindow: Invalid width or height, defaulting to 640x400.");
        aWidth = 640;
        aHeight = 400;
    }
    if (samples < 1)
    {
        Print("OpenWindow: sample count %d is below 1, using 1.", samples);
        samples = 1;
    }

    // A refused open leaves the size as it was.
    const int previousWidth = width;
    const int previousHeight = height;
    const auto refuse = [&](int result) {
        width = previousWidth;
        height = previousHeight;
        GfxDevice::SetBackbufferSize(width, height);
        return result;
    };
    sampleCount = samples;
    width = aWidth;
    height = aHeight;
    ownsWindow = createWindow;

    if (createWindow)
    {
        int size[2] = { width, height };
        const int result = CreateWindowAndContext(width, height, fullscreen, sampleCount, size);
        width = size[0];
        height = size[1];
        if (result != 0)
        {
            DestroyWindowAndContext();
            return refuse(result);
        }
    }
    GfxDevice::SetBackbufferSize(width, height);
    if (!createWindow && !HasCurrentGLContext())
    {
        Print("OpenWindow: Could not init glxw!");
        return refuse(2);
    }

    GLint contextMajor = 0;
    GLint contextMinor = 0;
    glGetIntegerv(GL_MAJOR_VERSION, &contextMajor);
    glGetIntegerv(GL_MINOR_VERSION, &contextMinor);
    Print("Created OpenGL %d.%d context", contextMajor, contextMinor);

    if (!IsExtensionSupported("GL_ARB_explicit_attrib_location"))
    {
        Print("Required OpenGL extension not found: GL_ARB_explicit_attrib_location");
        if (createWindow)
        {
            DestroyWindowAndContext();
        }
        return refuse(2);
    }

    GLint maxSamples = 1;
    glGetIntegerv(GL_MAX_SAMPLES, &maxSamples);
    if (maxSamples >= 1 && sampleCount > maxSamples)
    {
        Print("OpenWindow: sample count %d is above GL_MAX_SAMPLES %d, using %d.", sampleCount, maxSamples,
              maxSamples);
        sampleCount = maxSamples;
    }

    SetRenderTargetSampleCount(sampleCount);
    glEnable(GL_FRAMEBUFFER_SRGB);
    glEnable(GL_TEXTURE_CUBE_MAP_SEAMLESS);
    glEnable(GL_CULL_FACE);
    glEnable(GL_DEPTH_TEST);

    GLint fboId = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &fboId);
    defaultFramebuffer = static_cast<unsigned>(fboId);
    // The record of bindings starts from what is bound now; a host's context
    // makes it forgotten again at each public call.
    GLStateCache::SetHostContext(!createWindow);
    GLStateCache::Reset();
    GLStateCache::SetFramebuffer(defaultFramebuffer);

    // Multisampling is on by default in OpenGL; without multisampled buffers
    // it stays off so that the state says what the renderer does.
    if (sampleCount > 1)
    {
        glEnable(GL_MULTISAMPLE);
    }
    else
    {
        glDisable(GL_MULTISAMPLE);
    }

    const GLubyte* rendererName = glGetString(GL_RENDERER);
    Print("Renderer: %s", rendererName ? reinterpret_cast<const char*>(rendererName) : "");

    GenerateSkybox(builtins.GetSkybox());
    GenerateQuadBuffer(builtins.GetQuad());
    CreateTimerQueries();
    CreateBuiltinRenderTargets();

    const int assetResult = LoadBuiltinAssets();
    if (assetResult != 0)
    {
        Print("LoadBuiltinAssets failed!");
        if (createWindow)
        {
            DestroyWindowAndContext();
        }
        return refuse(assetResult);
    }

    UploadSSAOKernel();

    opened = true;
    ApplyPendingSettings();
    return 0;
}

int RendererImpl::CreateWindowAndContext(int aWidth, int aHeight, bool fullscreen, int samples, int outSize[2])
{
    if (SDL_Init(sdlInitFlags) == -1)
    {
        Print("Unable to init SDL: %s", SDL_GetError());
        return 2;
    }
    sdlHeld = true;

    SDL_DisplayMode displayMode;
    if (SDL_GetDesktopDisplayMode(0, &displayMode) != 0)
    {
        displayMode.w = 640;
        displayMode.h = 400;
    }
    outSize[0] = aWidth == 0 ? displayMode.w : aWidth;
    outSize[1] = aHeight == 0 ? displayMode.h : aHeight;

    SDL_Window* probe = nullptr;
    if (samples > 1)
    {
        const int maxSamples = ProbeMaxSamples(probe);
        if (maxSamples >= 1 && samples > maxSamples)
        {
            Print("OpenWindow: sample count %d is above GL_MAX_SAMPLES %d, using %d.", samples, maxSamples,
                  maxSamples);
            samples = maxSamples;
            sampleCount = maxSamples;
        }
    }

    RequestCoreContext();
    SDL_GL_SetAttribute(SDL_GL_FRAMEBUFFER_SRGB_CAPABLE, 1);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, SDL_GL_CONTEXT_DEBUG_FLAG);
    if (samples > 1)
    {
        SDL_GL_SetAttribute(SDL_GL_MULTISAMPLEBUFFERS, 1);
        SDL_GL_SetAttribute(SDL_GL_MULTISAMPLESAMPLES, samples);
    }
    else
    {
        SDL_GL_SetAttribute(SDL_GL_MULTISAMPLEBUFFERS, 0);
        SDL_GL_SetAttribute(SDL_GL_MULTISAMPLESAMPLES, 0);
    }

    Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN;
    if (fullscreen)
    {
        flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    }
    sdlWindow = SDL_CreateWindow("Veyrakon App", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, outSize[0],
                                 outSize[1], flags);
    if (!sdlWindow)
    {
        SDL_GL_SetAttribute(SDL_GL_FRAMEBUFFER_SRGB_CAPABLE, 0);
        SDL_ClearError();
        sdlWindow = SDL_CreateWindow("Veyrakon App", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, outSize[0],
                                     outSize[1], flags);
        if (!sdlWindow)
        {
            if (probe)
            {
                SDL_DestroyWindow(probe);
            }
            Print("OpenWindow: Could not create window!");
            return 2;
        }
        Print("OpenWindow: sRGB framebuffer not supported, disabling support.");
    }
    if (probe)
    {
        SDL_DestroyWindow(probe);
    }

    // SDL_Init leaves unrelated error texts behind on some systems; only what
    // the context creation reports counts.
    SDL_ClearError();
    glContext = SDL_GL_CreateContext(sdlWindow);
    CheckSDLError();

    SDL_ShowWindow(sdlWindow);
    SDL_GL_SetSwapInterval(1);

    if (!HasCurrentGLContext())
    {
        Print("OpenWindow: Could not init glxw!");
        return 2;
    }
    return 0;
}

void RendererImpl::CreateTimerQueries()
{
    // Timestamp queries need OpenGL 3.3 or GL_ARB_timer_query; without them
    // the GPU timer reports that it has no query.
    if (timerQueries[0] != 0)
    {
        return;
    }
    if (epoxy_gl_version() >= 33 || IsExtensionSupported("GL_ARB_timer_query"))
    {
        glGenQueries(2, timerQueries);
    }
}

void RendererImpl::BeginGPUTimer()
{
    if (!RequireOpen("BeginGPUTimer") || timerQueries[0] == 0)
    {
        return;
    }
    glQueryCounter(timerQueries[0], GL_TIMESTAMP);
}

double RendererImpl::EndGPUTimer()
{
    if (!opened || timerQueries[0] == 0)
    {
        Print("EndGPUTimer: no GPU timer query available.");
        return 0;
    }
    CheckGLError("EndGPUTimer begin");
    glQueryCounter(timerQueries[1], GL_TIMESTAMP);
    glFlush();
    GLint done = 0;
    while (done == 0)
    {
        glGetQueryObjectiv(timerQueries[1], GL_QUERY_RESULT_AVAILABLE, &done);
        if (glGetError() != GL_NO_ERROR)
        {
            Print("EndGPUTimer: no GPU timer query available.");
            return 0;
        }
    }
    GLuint64 timerStart = 0;
    GLuint64 timerEnd = 0;
    glGetQueryObjectui64v(timerQueries[0], GL_QUERY_RESULT, &timerStart);
    glGetQueryObjectui64v(timerQueries[1], GL_QUERY_RESULT, &timerEnd);
    // A start query that was never issued has no result.
    if (glGetError() != GL_NO_ERROR)
    {
        Print("EndGPUTimer: no GPU timer query available.");
        return 0;
    }
    return static_cast<double>(timerEnd - timerStart) / 1000000.0;
}

void RendererImpl::PresentFrame()
{
    if (!RequireOpen("PresentFrame"))
    {
        return;
    }
    GLStateCache::BeginOperation();
    Statistics::EndFrame();

    ++frameCounter;
    if (frameCounter % 60 == 0)
    {
        GetFileWatcher().Poll();
    }

    // Without SDL's event subsystem (a host context without SDL) there is
    // nothing to take.
    if (SDL_WasInit(SDL_INIT_EVENTS) != 0)
    {
        SDL_Event e;
        while (SDL_PollEvent(&e))
        {
            // SDL turns SIGINT and SIGTERM into a quit event: a close
            // request like the window's own.
            if (e.type == SDL_QUIT)
            {
                SDL_Quit();
                std::exit(0);
            }
            if (e.type != SDL_WINDOWEVENT)
            {
                continue;
            }
            switch (e.window.event)
            {
            case SDL_WINDOWEVENT_CLOSE:
                SDL_Quit();
                std::exit(0);
            case SDL_WINDOWEVENT_ENTER:
                focused = true;
                break;
            case SDL_WINDOWEVENT_LEAVE:
                focused = false;
                break;
            default:
                break;
            }
        }
    }

    if (ownsWindow)
    {
        if (sampleCount > 1)
        {
            ResolveMSAA();
        }
        SDL_GL_SwapWindow(sdlWindow);
    }
}

void RendererImpl::ResolveMSAA()
{
    // The window's own framebuffer is multisampled and is resolved by the
    // swap; the scene's multisampled hdr target is resolved before tone
    // mapping. Copying it here would paint over the finished picture, so
    // this only makes the back buffer the render target again.
    CheckGLError("ResolveMSAA begin ");
    GetGfxDevice().SetRenderTarget(nullptr, 0);
    CheckGLError("ResolveMSAA end ");
}

void RendererImpl::Resize(int aWidth, int aHeight)
{
    GLStateCache::BeginOperation();
    if (!RequireOpen("Resize"))
    {
        return;
    }
    // A minimised window reports 0 by 0; a side below that means nothing and
    // would make the viewport an error.
    if (aWidth < 0 || aHeight < 0)
    {
        Print("Resize: Invalid width or height %d x %d, using 0 for a negative side.", aWidth, aHeight);
    }
    width = std::max(aWidth, 0);
    height = std::max(aHeight, 0);
    GfxDevice::SetBackbufferSize(width, height);
    glViewport(0, 0, width, height);
    // A target needs at least one texel to be a complete framebuffer, as at
    // start-up.
    CreateBuiltinTarget(BuiltinTarget::DepthNormal, std::max(width, 1), std::max(height, 1));
    CreateBuiltinTarget(BuiltinTarget::Hdr, std::max(width, 1), std::max(height, 1));
}

void RendererImpl::SetWindowTitle(const char* title)
{
    if (ownsWindow && sdlWindow)
    {
        SDL_SetWindowTitle(sdlWindow, title ? title : "");
    }
}
