// Counts of Renderer::PresentFrame from the first call of the process, the
// GPU timer before its first timestamp and a host context opened with too
// many samples: each needs a fresh process.
#include "support/AssetDir.hpp"
#include "renderers/opengl/RendererImpl.hpp"
#include "scene/FileWatcher.hpp"
#include "support/CaptureStdout.hpp"
#include "support/GLTestContext.hpp"

#include <epoxy/gl.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// Sets the file's modification time to the given seconds since the epoch.
void SetModified(const std::string& path, time_t seconds)
{
    const struct timespec times[2] = { { seconds, 0 }, { seconds, 0 } };
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}
}

TEST(PresentFrame, GPUTimerAndTheFileWatcherPollOnEverySixtiethFrame)
{
    GLTestContext context(32, 32);
    ASSERT_TRUE(context.Ok());
    Renderer* renderer = CreateRenderer(TestAssetDir());
    {
        // More samples than the context can do become its maximum.
        CaptureOutput capture;
        ASSERT_EQ(renderer->OpenWindow(32, 32, false, 1000, false), 0);
        GLint maxSamples = 0;
        glGetIntegerv(GL_MAX_SAMPLES, &maxSamples);
        const std::string max = std::to_string(maxSamples);
        EXPECT_NE(capture.Take().find("OpenWindow: sample count 1000 is above GL_MAX_SAMPLES " + max + ", using " +
                                      max + ".\n"),
                  std::string::npos);
        EXPECT_EQ(GetRendererImpl()->GetSampleCount(), maxSamples);
        EXPECT_TRUE(glIsEnabled(GL_MULTISAMPLE));
    }

    // Before any BeginGPUTimer the start timestamp does not exist.
    {
        CaptureOutput capture;
        EXPECT_EQ(renderer->EndGPUTimer(), 0.0);
        EXPECT_EQ(capture.Take(), "EndGPUTimer: no GPU timer query available.\n");
    }
    {
        CaptureOutput capture;
        renderer->BeginGPUTimer();
        const double milliseconds = renderer->EndGPUTimer();
        EXPECT_GE(milliseconds, 0.0);
        EXPECT_LT(milliseconds, 1000.0);
        EXPECT_EQ(capture.Take(), "");
    }

    TempDir dir;
    const std::string path = dir.File("watched.png");
    dir.Write("watched.png", "x");
    const time_t base = 1700000000;  // 22:13:20 UTC
    SetModified(path, base);
    GetFileWatcher().WatchTexture(path.c_str());
    std::vector<int> polledFrames;
    int frame = 0;
    GetFileWatcher().SetReloadHook([&](const FileWatcherEntry& entry) {
        EXPECT_EQ(entry.texture.path, path);
        polledFrames.push_back(frame);
    });
    // The file changes before every frame; only the polls see it.
    for (frame = 1; frame <= 121; ++frame)
    {
        SetModified(path, base + frame);
        renderer->PresentFrame();
    }
    GetFileWatcher().SetReloadHook(nullptr);
    EXPECT_EQ(polledFrames, (std::vector<int>{ 60, 120 }));
}
