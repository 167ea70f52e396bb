// A frame of text: 100 lines of 100 characters in the built-in font, queued
// with Renderer::Draw and drawn with Renderer::FinishFrame, against the floor
// of a plain OpenGL loop that uploads the same 60,000 vertices and draws them
// with one call, with the same program, texture and blending. Each iteration
// draws one frame of each, in turns, and waits for the GPU after each, so
// that the machine's changing load falls on both alike.
//
// Counters: library_ms and plain_ms per frame, their ratio (goal: at most
// 1.2), queue_ms (the Renderer::Draw calls alone) and the library's draw
// calls per frame (goal: 1). Argument 0 puts the text on the screen;
// argument 1 below it, where the GPU clips it away, so that the figures show
// the CPU side (queueing, vertex making, upload) alone.
//
// Usage: text_benchmark [asset directory] [benchmark flags]
#include "renderers/opengl/GLStateCache.hpp"
#include "renderers/opengl/RendererImpl.hpp"
#include "renderers/opengl/Statistics.hpp"
#include "renderers/opengl/TextureImpl.hpp"
#include "support/GLTestContext.hpp"

#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#ifndef VK_BENCHMARK_ASSET_DIR
#define VK_BENCHMARK_ASSET_DIR "assets/"
#endif

namespace
{
const int screenWidth = 1024;
const int screenHeight = 768;
const int lineCount = 100;
const int lineLength = 100;

using Clock = std::chrono::steady_clock;

double Milliseconds(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double, std::milli>(to - from).count();
}

std::vector<std::string> MakeLines()
{
    std::vector<std::string> lines;
    for (int i = 0; i < lineCount; ++i)
    {
        std::string line(lineLength, ' ');
        for (int c = 0; c < lineLength; ++c)
        {
            line[static_cast<size_t>(c)] = static_cast<char>(33 + (i * 7 + c * 13) % 94);
        }
        lines.push_back(line);
    }
    return lines;
}

const std::vector<std::string>& Lines()
{
    static const std::vector<std::string> lines = MakeLines();
    return lines;
}

void QueueText(RendererImpl& renderer, bool clipped)
{
    const Vec4 white(1, 1, 1, 1);
    const int top = clipped ? screenHeight + 100 : 0;
    for (int i = 0; i < lineCount; ++i)
    {
        renderer.Draw(Lines()[static_cast<size_t>(i)].c_str(), "veyrakon_font", 1, 0, top + i * 7, white);
    }
}

// The plain loop: the same vertices, program, texture and blending, set up
// once; each frame uploads the vertices into an orphaned buffer and draws.
class PlainLoop
{
public:
    PlainLoop(RendererImpl& renderer, std::vector<RenderQueue::Vec3uv> frameVertices)
        : vertices(std::move(frameVertices))
    {
        program = renderer.GetBuiltins().GetShader(BuiltinShader::Unlit).GetProgram();
        texture = renderer.GetBuiltinFontTexture()->GetID();
        projection.MakeOrthographic(0, screenWidth, screenHeight, 0, -1, 1);
        viewProjection = glGetUniformLocation(program, "_ViewProjectionMatrix");
        model = glGetUniformLocation(program, "modelMatrix");
        scaleOffset = glGetUniformLocation(program, "textureMap_ST");
        tint = glGetUniformLocation(program, "tint");
        glGenVertexArrays(1, &vao);
        glGenBuffers(1, &buffer);
        glBindVertexArray(vao);
        glBindBuffer(GL_ARRAY_BUFFER, buffer);
        glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 20, nullptr);
        glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 20, reinterpret_cast<const void*>(12));
        glEnableVertexAttribArray(0);
        glEnableVertexAttribArray(1);
        glBindVertexArray(0);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
    }
    PlainLoop(const PlainLoop&) = delete;
    PlainLoop& operator=(const PlainLoop&) = delete;
    ~PlainLoop()
    {
        glDeleteBuffers(1, &buffer);
        glDeleteVertexArrays(1, &vao);
    }

    void Frame()
    {
        glDisable(GL_CULL_FACE);
        glDisable(GL_DEPTH_TEST);
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glUseProgram(program);
        glUniformMatrix4fv(viewProjection, 1, GL_FALSE, projection.m);
        glUniformMatrix4fv(model, 1, GL_FALSE, identityMatrix.m);
        glUniform4f(scaleOffset, 1, 1, 0, 0);
        glUniform4f(tint, 1, 1, 1, 1);
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, texture);
        glBindVertexArray(vao);
        glBindBuffer(GL_ARRAY_BUFFER, buffer);
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices.size() * sizeof(RenderQueue::Vec3uv)),
                     vertices.data(), GL_STREAM_DRAW);
        glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(vertices.size()));
        // Hand the state back as the library left it: it does not trust
        // its bind caches across a host's own GL calls.
        glBindVertexArray(0);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        glDisable(GL_BLEND);
        glEnable(GL_CULL_FACE);
        glEnable(GL_DEPTH_TEST);
        GLStateCache::Reset();
    }

private:
    std::vector<RenderQueue::Vec3uv> vertices;
    GLuint program = 0;
    GLuint texture = 0;
    Matrix44 projection;
    GLint viewProjection = -1;
    GLint model = -1;
    GLint scaleOffset = -1;
    GLint tint = -1;
    GLuint vao = 0;
    GLuint buffer = 0;
};

void TextFrame(benchmark::State& state)
{
    RendererImpl& renderer = *GetRendererImpl();
    const bool clipped = state.range(0) != 0;

    // The vertices the library makes for this text, and its draw calls.
    Statistics::EndFrame();
    QueueText(renderer, clipped);
    std::vector<RenderQueue::Vec3uv> vertices = renderer.GetBlendedQueue().GetEntries()[0].vertices;
    renderer.FinishFrame();
    Statistics::EndFrame();
    const int drawCalls = Statistics::GetDrawCalls();
    if (vertices.size() != static_cast<size_t>(lineCount * lineLength * 6))
    {
        state.SkipWithError("the text did not make one batch of 60,000 vertices");
        return;
    }
    PlainLoop plain(renderer, std::move(vertices));

    double libraryMs = 0;
    double plainMs = 0;
    double queueMs = 0;
    bool libraryFirst = true;
    for (auto _ : state)
    {
        double frame = 0;
        for (int turn = 0; turn < 2; ++turn)
        {
            const Clock::time_point start = Clock::now();
            if (libraryFirst == (turn == 0))
            {
                QueueText(renderer, clipped);
                const Clock::time_point queued = Clock::now();
                renderer.FinishFrame();
                glFinish();
                const Clock::time_point end = Clock::now();
                queueMs += Milliseconds(start, queued);
                frame = Milliseconds(start, end);
                libraryMs += frame;
            }
            else
            {
                plain.Frame();
                glFinish();
                plainMs += Milliseconds(start, Clock::now());
            }
        }
        libraryFirst = !libraryFirst;
        state.SetIterationTime(frame / 1000.0);
    }

    const double frames = static_cast<double>(state.iterations());
    state.counters["library_ms"] = libraryMs / frames;
    state.counters["plain_ms"] = plainMs / frames;
    state.counters["ratio"] = plainMs > 0 ? libraryMs / plainMs : 0;
    state.counters["queue_ms"] = queueMs / frames;
    state.counters["draw_calls"] = drawCalls;
}
}

BENCHMARK(TextFrame)->ArgName("clipped")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseManualTime();

int main(int argc, char** argv)
{
    std::string assets = VK_BENCHMARK_ASSET_DIR;
    if (argc > 1 && std::strncmp(argv[1], "--", 2) != 0)
    {
        assets = argv[1];
        argv[1] = argv[0];
        --argc;
        ++argv;
    }
    benchmark::Initialize(&argc, argv);

    GLTestContext context(screenWidth, screenHeight);
    if (!context.Ok())
    {
        std::fprintf(stderr, "text_benchmark: no headless OpenGL context\n");
        return 1;
    }
    Renderer* renderer = CreateRenderer(assets);
    const int opened = renderer->OpenWindow(screenWidth, screenHeight, false, 1, false);
    if (opened != 0)
    {
        std::fprintf(stderr, "text_benchmark: OpenWindow returned %d\n", opened);
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
