// Renderer singleton, settings and OpenWindow's early paths, without any
// OpenGL context: nothing here may reach the GL entry points.
#include "renderers/opengl/RendererImpl.hpp"
#include "renderers/opengl/Statistics.hpp"
#include "support/CaptureStdout.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>

// The second call must hand back the first call's object and still apply its own path, so a caller
// holding the first pointer sees the asset path change underneath it.
TEST(RendererSingleton, CreateRendererReturnsOneObjectAndReplacesThePath)
{
    Renderer* first = CreateRenderer("first");
    Renderer* second = CreateRenderer("second/");
    EXPECT_EQ(first, second);
    // Compared as Renderer pointers, the type CreateRenderer hands out, so both accessors must
    // lead to the same singleton.
    EXPECT_EQ(static_cast<Renderer*>(GetRendererImpl()), first);
    EXPECT_EQ(GetRendererImpl()->GetAssetPath(), "second/");
    EXPECT_EQ(RendererVersion(), 23);
}

// A separator is added only where none ends the path. A trailing backslash counts as one and is
// kept unconverted, and the empty path becomes "./", because a bare "/" would mean the root
// directory.
TEST(RendererSingleton, AssetPathGetsOneTrailingSeparator)
{
    const struct
    {
        const char* given;
        const char* stored;
    } cases[] = {
        { "assets", "assets/" },
        { "assets/", "assets/" },
        { "assets\\", "assets\\" },
        { "/", "/" },
        { "a/b", "a/b/" },
        { "", "./" },
    };
    // One object serves all rows, so each call must also replace the path stored by the row before
    // it.
    RendererImpl renderer;
    for (const auto& c : cases)
    {
        renderer.SetAssetPath(c.given);
        EXPECT_EQ(renderer.GetAssetPath(), c.stored) << "given \"" << c.given << "\"";
    }
}

TEST(RendererSingleton, DefaultsBeforeOpenWindow)
{
    // A local object instead of the singleton keeps settings made by other tests out of the
    // defaults.
    RendererImpl renderer;
    EXPECT_EQ(renderer.GetWidth(), 0);
    EXPECT_EQ(renderer.GetHeight(), 0);
    EXPECT_EQ(renderer.GetSampleCount(), 1);
    EXPECT_TRUE(renderer.HasFocus());
    EXPECT_TRUE(renderer.OwnsWindow());
    EXPECT_FALSE(renderer.IsOpen());
    EXPECT_FALSE(renderer.IsBloomEnabled());
    EXPECT_EQ(renderer.GetBloomIterations(), 1);
    EXPECT_FALSE(renderer.IsSSAOEnabled());
    renderer.SetFocus(false);
    EXPECT_FALSE(renderer.HasFocus());
}

// 1 is the smallest count taken as given; 0 and -3 are raised to it with a log line. The whole
// output is compared, so accepted counts must print nothing.
TEST(RendererSingleton, BloomIterationsBelowOneBecomeOne)
{
    const struct
    {
        int iterations;
        int stored;
        bool logs;
    } cases[] = { { 0, 1, true }, { -3, 1, true }, { 1, 1, false }, { 4, 4, false } };
    for (const auto& c : cases)
    {
        RendererImpl renderer;
        CaptureOutput capture;
        renderer.SetBloom(true, 0.5f, c.iterations);
        const std::string out = capture.Take();
        EXPECT_EQ(renderer.GetBloomIterations(), c.stored) << c.iterations;
        // A corrected count does not stop the effect from being switched on.
        EXPECT_TRUE(renderer.IsBloomEnabled());
        EXPECT_EQ(out, c.logs ? "SetBloom: iterations < 0, setting to 1.\n" : "") << c.iterations;
    }
}

// Settings need no open window, so none of these calls may print a refusal. Only the SSAO switch
// is read back; the others are checked for silence alone.
TEST(RendererSingleton, SettingsBeforeOpenWindowAreKeptSilently)
{
    RendererImpl renderer;
    CaptureOutput capture;
    renderer.SetSSAO(true, 0.3f, 2.0f);
    renderer.SetClearColor(0.1f, 0.2f, 0.3f);
    renderer.SetWindowTitle("title");
    renderer.Reserved();
    EXPECT_EQ(capture.Take(), "");
    EXPECT_TRUE(renderer.IsSSAOEnabled());
}

// Every operation that would issue OpenGL commands refuses before the window
// is open instead of calling into the entry-point loader.
TEST(RendererSingleton, GLOperationsBeforeOpenWindowAreRefused)
{
    // Lambdas without captures convert to plain function pointers, which lets calls with different
    // arguments share one table. The cast on nullptr picks the Draw overload that takes a scene.
    const struct
    {
        const char* line;
        void (*call)(RendererImpl&);
    } cases[] = {
        { "Clear: OpenWindow has not succeeded.\n", [](RendererImpl& r) { r.Clear(); } },
        { "Draw: OpenWindow has not succeeded.\n", [](RendererImpl& r) { r.Draw(static_cast<Scene*>(nullptr)); } },
        { "FinishFrame: OpenWindow has not succeeded.\n", [](RendererImpl& r) { r.FinishFrame(); } },
        { "PresentFrame: OpenWindow has not succeeded.\n", [](RendererImpl& r) { r.PresentFrame(); } },
        { "Resize: OpenWindow has not succeeded.\n", [](RendererImpl& r) { r.Resize(10, 10); } },
        { "BeginGPUTimer: OpenWindow has not succeeded.\n", [](RendererImpl& r) { r.BeginGPUTimer(); } },
    };
    for (const auto& c : cases)
    {
        RendererImpl renderer;
        CaptureOutput capture;
        c.call(renderer);
        EXPECT_EQ(capture.Take(), c.line);
    }
    // A refused Resize must not store its size either: 10 is asked for and the width stays 0.
    RendererImpl renderer;
    renderer.Resize(10, 10);
    EXPECT_EQ(renderer.GetWidth(), 0);

    // Capturing starts after Resize, whose refusal line would otherwise end up in the text
    // compared below.
    CaptureOutput capture;
    EXPECT_EQ(renderer.EndGPUTimer(), 0.0);
    EXPECT_EQ(capture.Take(), "EndGPUTimer: no GPU timer query available.\n");
}

// Host-context mode with no context current: the size and sample rules run,
// then the entry points cannot be resolved and OpenWindow returns 2.
TEST(RendererOpenWindow, WithoutContextReturnsTwoAfterTheSizeAndSampleRules)
{
    const std::string glxw = "OpenWindow: Could not init glxw!\n";
    const std::string invalid = "OpenWindow: Invalid width or height, defaulting to 640x400.\n";
    // Only negative sizes count as invalid, and one negative side is enough: 0 by 0 passes without
    // a message. Size and sample messages come before the glxw line, since the comparison is exact
    // and includes the order.
    const struct
    {
        int width, height, samples;
        int storedSamples;
        std::string log;
    } cases[] = {
        { 320, 200, 1, 1, glxw },
        { 0, 0, 1, 1, glxw },
        { -1, 300, 1, 1, invalid + glxw },
        { 800, -5, 1, 1, invalid + glxw },
        { 10, 10, 0, 1, "OpenWindow: sample count 0 is below 1, using 1.\n" + glxw },
        { 10, 10, -3, 1, "OpenWindow: sample count -3 is below 1, using 1.\n" + glxw },
        { 10, 10, 4, 4, glxw },
    };
    for (const auto& c : cases)
    {
        RendererImpl renderer;
        CaptureOutput capture;
        const int result = renderer.OpenWindow(c.width, c.height, false, c.samples, false);
        const std::string out = capture.Take();
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " samples " +
                     std::to_string(c.samples));
        EXPECT_EQ(result, 2);
        EXPECT_EQ(out, c.log);
        // The refused open leaves the size it had: none yet.
        EXPECT_EQ(renderer.GetWidth(), 0);
        EXPECT_EQ(renderer.GetHeight(), 0);
        // Unlike the size, the sample count is kept although the open fails: -3 leaves 1 and 4
        // leaves 4.
        EXPECT_EQ(renderer.GetSampleCount(), c.storedSamples);
        // OwnsWindow starts out true, so this shows that the failed call still recorded
        // host-context mode.
        EXPECT_FALSE(renderer.OwnsWindow());
        EXPECT_FALSE(renderer.IsOpen());
    }
}

// Increments go to the running frame while the getters read the last finished one; EndFrame
// publishes the running counts and restarts them at 0.
TEST(RenderStatistics, EndFrameRollsEveryCounterOver)
{
    const struct
    {
        const char* name;
        void (*inc)();
        int (*get)();
    } counters[] = {
        { "draw calls", Statistics::IncDrawCalls, Statistics::GetDrawCalls },
        { "render-target switches", Statistics::IncRenderTargetSwitches, Statistics::GetRenderTargetSwitches },
        { "shader switches", Statistics::IncShaderSwitches, Statistics::GetShaderSwitches },
        { "vertex-array switches", Statistics::IncVAOSwitches, Statistics::GetVAOSwitches },
        { "texture switches", Statistics::IncTextureSwitches, Statistics::GetTextureSwitches },
    };
    // The counters are static and shared by the whole process. The first call publishes whatever
    // was counted earlier, the second replaces that with an empty frame, so both sides start at 0.
    Statistics::EndFrame();
    Statistics::EndFrame();
    // A different count per counter shows that none reads another's value.
    int times = 1;
    for (const auto& c : counters)
    {
        for (int i = 0; i < times; ++i)
        {
            c.inc();
        }
        EXPECT_EQ(c.get(), 0) << c.name << ": the getter reads last frame's value";
        ++times;
    }
    Statistics::EndFrame();
    // Restarted to walk the same sequence again: draw calls expect 1, render-target switches 2,
    // and so on up to 5 for texture switches.
    times = 1;
    for (const auto& c : counters)
    {
        EXPECT_EQ(c.get(), times) << c.name;
        // This belongs to the next frame, so the published value must not move; it is also the
        // single count expected after the following EndFrame.
        c.inc();
        EXPECT_EQ(c.get(), times) << c.name;
        ++times;
    }
    Statistics::EndFrame();
    for (const auto& c : counters)
    {
        // Without the restart the sums would show here: 1 + 1 = 2 draw calls and 5 + 1 = 6 texture
        // switches.
        EXPECT_EQ(c.get(), 1) << c.name << ": the current count restarted at 0";
    }
    // A frame without increments must publish 0 and not keep the previous 1.
    Statistics::EndFrame();
    for (const auto& c : counters)
    {
        EXPECT_EQ(c.get(), 0) << c.name;
    }
}
