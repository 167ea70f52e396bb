// Driver process for the window-mode tests: each run opens (at most) one
// window, since a window opens once per process and a close request ends
// the process. It prints what the test checks, one "key: value" per line.
#include "renderers/opengl/GLDiagnostics.hpp"
#include "renderers/opengl/RendererImpl.hpp"
#include "renderers/opengl/Statistics.hpp"

#include <SDL2/SDL.h>
#include <dlfcn.h>
#include <epoxy/gl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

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
    Renderer* renderer = CreateRenderer("assets");
    const int result = renderer->OpenWindow(width, height, false, samples, true);
    std::printf("result: %d\n", result);
    if (result != 0)
    {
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
    Renderer* renderer = CreateRenderer("assets");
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
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "open")
    {
        return Open(argc, argv);
    }
    if (mode == "close")
    {
        return Close();
    }
    if (mode == "sdlerror")
    {
        return SDLError();
    }
    std::fprintf(stderr, "usage: %s open [w h samples] | close | sdlerror\n", argv[0]);
    return 2;
}
