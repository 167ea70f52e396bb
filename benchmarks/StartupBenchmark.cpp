// Renderer::OpenWindow in host-context mode with the built-in assets (every
// built-in program, the eight render targets, the font, noise and white
// textures), beside a plain OpenGL start-up that compiles and links the same
// eleven programs from the same files and makes the same eight targets. The
// renderer opens once per process, so each iteration runs in a child process
// on a fresh context and reports its time through a pipe.
#include "Veyrakon"
#include "renderers/opengl/Shader.hpp"
#include "support/AssetDir.hpp"
#include "support/GLTestContext.hpp"

#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

namespace
{
// The context, the library's window and the plain targets share this size, so both sides work at
// the same resolution.
constexpr int kWidth = 1280;
constexpr int kHeight = 720;

double Seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Runs body in a child process; returns the seconds it reports, or -1.
template <typename Body>
double InChild(Body body)
{
    // fds[0] is the end to read from, fds[1] the end to write to. The pipe has to exist before the
    // fork so that both processes hold it.
    int fds[2];
    if (pipe(fds) != 0)
    {
        return -1;
    }
    const pid_t child = fork();
    if (child == 0)
    {
        close(fds[0]);
        const double seconds = body();
        (void)!write(fds[1], &seconds, sizeof(seconds));
        // _exit skips exit handlers, static destructors and the flush of stdio buffers, so text
        // the parent had buffered before the fork is not printed a second time by the child.
        _exit(0);
    }
    // The parent must drop its own write end before it reads. Otherwise a child that dies without
    // reporting would leave the pipe open for writing, and read() would wait forever instead of
    // returning 0.
    close(fds[1]);
    double seconds = -1;
    // A write this small reaches the pipe in one piece, so anything but a full double means that
    // the child ended before it could report.
    if (read(fds[0], &seconds, sizeof(seconds)) != static_cast<ssize_t>(sizeof(seconds)))
    {
        seconds = -1;
    }
    close(fds[0]);
    int status = 0;
    // Reaps the child so that no zombie is left per iteration. The exit status is not looked at:
    // success or failure comes from the pipe alone.
    waitpid(child, &status, 0);
    return seconds;
}

double LibraryStartup()
{
    // Made in the child and before the clock starts, so the cost of the context is not in the
    // figure.
    GLTestContext context(kWidth, kHeight);
    if (!context.Ok())
    {
        return -1;
    }
    // Keep the log out of the figures.
    std::freopen("/dev/null", "w", stdout);
    Renderer* renderer = CreateRenderer(TestAssetDir());
    const auto start = std::chrono::steady_clock::now();
    const int result = renderer->OpenWindow(kWidth, kHeight, false, 1, false);
    // GL commands may still be queued when OpenWindow returns; waiting for them here counts their
    // work as well.
    glFinish();
    const double seconds = Seconds(start);
    return result == 0 ? seconds : -1;
}

std::string ReadFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

// The compile status is not checked here. A stage that failed to compile makes the link fail,
// which PlainStartup does check.
GLuint CompileStage(GLenum type, const std::string& source)
{
    const GLuint shader = glCreateShader(type);
    const char* text = source.c_str();
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    return shader;
}

void MakeTarget(int w, int h, GLenum internalFormat, GLenum type)
{
    GLuint texture = 0;
    GLuint depth = 0;
    GLuint framebuffer = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    // A null pointer allocates the storage without uploading any pixels.
    glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(internalFormat), w, h, 0, GL_RGBA, type, nullptr);
    glGenRenderbuffers(1, &depth);
    glBindRenderbuffer(GL_RENDERBUFFER, depth);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, w, h);
    glGenFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depth);
    // Drivers may put off allocating a target until it is first used; the clear makes that cost
    // fall inside the timing.
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

double PlainStartup()
{
    GLTestContext context(kWidth, kHeight);
    if (!context.Ok())
    {
        return -1;
    }
    const std::string dir = TestAssetDir() + "/shaders/glsl150/";
    struct Program
    {
        const char* vertex;
        const char* fragment;
        const char* defines;
    };
    // Rows that name the same files differ in their defines, and each is read, compiled and linked
    // anew: depth.vsh with depth.fsh makes two programs.
    const Program programs[] = {
        { "unlit.vsh", "unlit.fsh", "" },          { "cubemap.vsh", "cubemap.fsh", "" },
        { "depth.vsh", "depth.fsh", "DEPTH" },     { "depth.vsh", "depth.fsh", "DEPTH SKIN" },
        { "unlit.vsh", "tonemap.fsh", "" },        { "blur.vsh", "blur.fsh", "" },
        { "unlit.vsh", "blur_ssao.fsh", "" },      { "ssao.vsh", "ssao.fsh", "" },
        { "depth.vsh", "moments.fsh", "" },        { "depth.vsh", "moments.fsh", "SKIN" },
        { "unlit.vsh", "tonemap.fsh", "NO_EFFECTS" },
    };
    const auto start = std::chrono::steady_clock::now();
    for (const Program& p : programs)
    {
        const GLuint program = glCreateProgram();
        const GLuint vertex =
            CompileStage(GL_VERTEX_SHADER, Shader::InsertDefines(ReadFile(dir + p.vertex), p.defines));
        const GLuint fragment =
            CompileStage(GL_FRAGMENT_SHADER, Shader::InsertDefines(ReadFile(dir + p.fragment), p.defines));
        glAttachShader(program, vertex);
        glAttachShader(program, fragment);
        glLinkProgram(program);
        GLint linked = 0;
        // Drivers may compile and link in the background; asking for the status waits for the
        // result.
        glGetProgramiv(program, GL_LINK_STATUS, &linked);
        // A shader still attached to a program is only marked here, and freed once the program
        // lets go of it.
        glDeleteShader(vertex);
        glDeleteShader(fragment);
        if (!linked)
        {
            return -1;
        }
    }
    MakeTarget(kWidth, kHeight, GL_RGBA32F, GL_FLOAT);
    MakeTarget(kWidth, kHeight, GL_RGBA16F, GL_FLOAT);
    MakeTarget(512, 512, GL_RGBA8, GL_UNSIGNED_BYTE);
    MakeTarget(512, 512, GL_RGBA8, GL_UNSIGNED_BYTE);
    MakeTarget(kWidth, kHeight, GL_RGBA8, GL_UNSIGNED_BYTE);
    // Half the size each way: 640 by 360.
    MakeTarget(kWidth / 2, kHeight / 2, GL_RGBA8, GL_UNSIGNED_BYTE);
    MakeTarget(512, 512, GL_RGBA32F, GL_FLOAT);
    MakeTarget(512, 512, GL_RGBA32F, GL_FLOAT);
    glFinish();
    return Seconds(start);
}

// The start-up function is a template argument, so both rows run through the same loop and differ
// only in what the child does.
template <double (*Startup)()>
void BM_Startup(benchmark::State& state)
{
    for (auto _ : state)
    {
        const double seconds = InChild(Startup);
        // Elapsed steady time cannot be negative, so -1 is unmistakably a failure. One failed
        // child ends the whole row.
        if (seconds < 0)
        {
            state.SkipWithError("start-up failed");
            return;
        }
        // Only the child's own figure counts; the fork, the context, the pipe and the wait stay
        // out of it.
        state.SetIterationTime(seconds);
    }
}

// The count is fixed, so the row starts five measured children however short the reported times
// are.
BENCHMARK_TEMPLATE(BM_Startup, LibraryStartup)
    ->Name("OpenWindow/host_context_with_builtin_assets")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
BENCHMARK_TEMPLATE(BM_Startup, PlainStartup)
    ->Name("OpenWindow/plain_gl_floor")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
}

BENCHMARK_MAIN();
