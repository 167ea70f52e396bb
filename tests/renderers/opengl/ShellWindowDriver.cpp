// Driver process for the window-mode tests: each run opens (at most) one
// window, since a window opens once per process and a close request ends
// the process. It prints what the test checks, one "key: value" per line.
#include "support/AssetDir.hpp"
#include "renderers/opengl/GLDiagnostics.hpp"
#include "renderers/opengl/RendererImpl.hpp"
#include "renderers/opengl/Statistics.hpp"

#include <SDL2/SDL.h>
#include <dlfcn.h>
#include <epoxy/gl.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

// Stand-ins for four SDL calls, so that a run can play a display that
// refuses what the renderer asks for: SHELL_DRIVER_REFUSE=srgb refuses
// windows while an sRGB-capable framebuffer is requested, =window every
// window, =desktop the desktop display mode, =context every OpenGL context
// (silently: no error text). The renderer is linked into this program, so its
// SDL calls land here first; the rest goes to SDL.
namespace
{
bool srgbRequested = false;

bool Refuses(const char* what)
{
    const char* refusal = std::getenv("SHELL_DRIVER_REFUSE");
    return refusal && std::strcmp(refusal, what) == 0;
}

template <typename Function>
Function RealSDL(const char* name)
{
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}
}

int SDL_GL_SetAttribute(SDL_GLattr attribute, int value)
{
    if (attribute == SDL_GL_FRAMEBUFFER_SRGB_CAPABLE)
    {
        srgbRequested = value != 0;
    }
    static const auto real = RealSDL<int (*)(SDL_GLattr, int)>("SDL_GL_SetAttribute");
    return real(attribute, value);
}

SDL_Window* SDL_CreateWindow(const char* title, int x, int y, int w, int h, Uint32 flags)
{
    // Only the renderer's own window; the sample-count probe is left alone.
    if (std::strcmp(title, "Veyrakon App") == 0 && (Refuses("window") || (Refuses("srgb") && srgbRequested)))
    {
        SDL_SetError("window refused by the test display");
        return nullptr;
    }
    static const auto real = RealSDL<SDL_Window* (*)(const char*, int, int, int, int, Uint32)>("SDL_CreateWindow");
    return real(title, x, y, w, h, flags);
}

SDL_GLContext SDL_GL_CreateContext(SDL_Window* window)
{
    if (Refuses("context"))
    {
        return nullptr;
    }
    static const auto real = RealSDL<SDL_GLContext (*)(SDL_Window*)>("SDL_GL_CreateContext");
    return real(window);
}

int SDL_GetDesktopDisplayMode(int displayIndex, SDL_DisplayMode* mode)
{
    if (Refuses("desktop"))
    {
        // Left behind as a stale error text: it must not end the process.
        SDL_SetError("no desktop display mode");
        return -1;
    }
    static const auto real = RealSDL<int (*)(int, SDL_DisplayMode*)>("SDL_GetDesktopDisplayMode");
    return real(displayIndex, mode);
}

namespace
{
void PrintLastDrawCalls()
{
    std::printf("last draw calls at exit: %d\n", Statistics::GetDrawCalls());
    std::fflush(stdout);
}

int Open(int argc, char** argv)
{
    const int width = argc > 2 ? std::atoi(argv[2]) : 64;
    const int height = argc > 3 ? std::atoi(argv[3]) : 48;
    const int samples = argc > 4 ? std::atoi(argv[4]) : 1;
    Renderer* renderer = CreateRenderer(TestAssetDir());
    const int result = renderer->OpenWindow(width, height, false, samples, true);
    std::printf("result: %d\n", result);
    if (result != 0)
    {
        std::printf("renderer size after failure: %dx%d\n", renderer->GetWidth(), renderer->GetHeight());
        return 0;
    }
    std::fflush(stdout);
    std::printf("second result: %d\n", renderer->OpenWindow(10, 10, false, 1, true));
    SDL_DisplayMode desktop;
    if (SDL_GetDesktopDisplayMode(0, &desktop) == 0)
    {
        std::printf("desktop size: %dx%d\n", desktop.w, desktop.h);
    }
    int windowWidth = 0;
    int windowHeight = 0;
    SDL_GetWindowSize(sdlWindow, &windowWidth, &windowHeight);
    std::printf("renderer size: %dx%d\n", renderer->GetWidth(), renderer->GetHeight());
    std::printf("window size: %dx%d\n", windowWidth, windowHeight);
    std::printf("title: %s\n", SDL_GetWindowTitle(sdlWindow));
    renderer->SetWindowTitle("Renamed");
    std::printf("new title: %s\n", SDL_GetWindowTitle(sdlWindow));
    std::printf("samples: %d\n", GetRendererImpl()->GetSampleCount());
    std::printf("multisample: %d\n", glIsEnabled(GL_MULTISAMPLE) ? 1 : 0);
    std::printf("srgb write: %d\n", glIsEnabled(GL_FRAMEBUFFER_SRGB) ? 1 : 0);
    GLint framebufferSamples = 0;
    glGetIntegerv(GL_SAMPLES, &framebufferSamples);
    std::printf("framebuffer samples: %d\n", framebufferSamples);
    std::printf("default framebuffer: %u\n", defaultFramebuffer);
    // A few frames with a clear colour; the last one is read back before the
    // swap.
    renderer->SetClearColor(0.0f, 1.0f, 0.0f);
    for (int frame = 0; frame < 3; ++frame)
    {
        renderer->Clear();
        renderer->PresentFrame();
    }
    renderer->Clear();
    unsigned char pixel[4] = { 0, 0, 0, 0 };
    glReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
    std::printf("pixel: %d %d %d\n", pixel[0], pixel[1], pixel[2]);
    // The offscreen window is a pbuffer, whose swap keeps the picture: what
    // presenting did to the finished frame shows here.
    renderer->PresentFrame();
    glReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
    std::printf("pixel after present: %d %d %d\n", pixel[0], pixel[1], pixel[2]);
    CheckGLError("driver end");
    std::printf("done\n");
    return 0;
}

int Close()
{
    Renderer* renderer = CreateRenderer(TestAssetDir());
    if (renderer->OpenWindow(32, 32, false, 1, true) != 0)
    {
        return 3;
    }
    std::atexit(PrintLastDrawCalls);
    Statistics::IncDrawCalls();
    Statistics::IncDrawCalls();
    SDL_Event event;
    std::memset(&event, 0, sizeof(event));
    event.type = SDL_WINDOWEVENT;
    event.window.event = SDL_WINDOWEVENT_CLOSE;
    event.window.windowID = SDL_GetWindowID(sdlWindow);
    SDL_PushEvent(&event);
    renderer->PresentFrame();
    std::printf("still running\n");
    return 0;
}

// A quit request while the host loops over frames: SDL's quit event pushed by
// hand ("event") or a real SIGINT or SIGTERM, which SDL turns into one. The
// loop gives up after ten seconds.
int Quit(const std::string& how)
{
    Renderer* renderer = CreateRenderer(TestAssetDir());
    if (renderer->OpenWindow(32, 32, false, 1, true) != 0)
    {
        return 3;
    }
    std::atexit(PrintLastDrawCalls);
    Statistics::IncDrawCalls();
    if (how == "event")
    {
        SDL_Event event;
        std::memset(&event, 0, sizeof(event));
        event.type = SDL_QUIT;
        SDL_PushEvent(&event);
    }
    else
    {
        std::raise(how == "INT" ? SIGINT : SIGTERM);
    }
    const Uint32 start = SDL_GetTicks();
    while (SDL_GetTicks() - start < 10000)
    {
        renderer->Clear();
        renderer->PresentFrame();
    }
    std::printf("still running\n");
    return 4;
}

// Counts the windows SDL knows of (ids are handed out from 1 on).
int CountWindows()
{
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0)
    {
        return 0;
    }
    int count = 0;
    for (Uint32 id = 1; id < 64; ++id)
    {
        count += SDL_GetWindowFromID(id) ? 1 : 0;
    }
    return count;
}

// An OpenWindow refused as SHELL_DRIVER_REFUSE (or the environment) says,
// then one more with the refusal lifted.
int Reopen()
{
    Renderer* renderer = CreateRenderer(TestAssetDir());
    std::printf("first result: %d\n", renderer->OpenWindow(64, 48, false, 1, true));
    std::printf("windows after failure: %d\n", CountWindows());
    std::printf("sdl after failure: %u\n", SDL_WasInit(0));
    std::printf("window after failure: %d\n", sdlWindow ? 1 : 0);
    unsetenv("SHELL_DRIVER_REFUSE");
    const int result = renderer->OpenWindow(64, 48, false, 1, true);
    std::printf("second result: %d\n", result);
    std::printf("windows: %d\n", CountWindows());
    if (result == 0)
    {
        std::printf("current window is the renderer's: %d\n", SDL_GL_GetCurrentWindow() == sdlWindow ? 1 : 0);
        renderer->SetClearColor(0.0f, 1.0f, 0.0f);
        renderer->Clear();
        unsigned char pixel[4] = { 0, 0, 0, 0 };
        glReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
        std::printf("pixel: %d %d %d\n", pixel[0], pixel[1], pixel[2]);
        renderer->PresentFrame();
        CheckGLError("driver end");
    }
    std::printf("done\n");
    return 0;
}

int SDLError()
{
    SDL_SetError("forced failure");
    CheckSDLError();
    std::printf("still running\n");
    return 0;
}
}

// SDL_Quit unloads the GL driver; pinning it keeps the driver's own
// allocations attributable to it when the leak checker runs at exit.
void PinGLDriver()
{
    for (const char* library : { "libEGL_mesa.so.0", "/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so" })
    {
        dlopen(library, RTLD_NOW | RTLD_NODELETE);
    }
}

int main(int argc, char** argv)
{
    PinGLDriver();
    // As in a terminal's foreground process: a shell may start background
    // jobs with SIGINT ignored, and SDL leaves a signal alone that is not at
    // its default.
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "open")
    {
        return Open(argc, argv);
    }
    if (mode == "close")
    {
        return Close();
    }
    if (mode == "quit")
    {
        return Quit(argc > 2 ? argv[2] : "event");
    }
    if (mode == "reopen")
    {
        return Reopen();
    }
    if (mode == "sdlerror")
    {
        return SDLError();
    }
    std::fprintf(stderr, "usage: %s open [w h samples] | close | quit event|INT|TERM | reopen | sdlerror\n",
                 argv[0]);
    return 2;
}
