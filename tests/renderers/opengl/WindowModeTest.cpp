// Window mode through SDL's offscreen driver. A window opens once per process
// and a close request ends it, so each configuration runs the driver program
// and checks its output and exit code.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <string>

#ifndef SHELL_WINDOW_DRIVER
#error "SHELL_WINDOW_DRIVER names the driver program"
#endif

namespace
{
// Starts a separate driver program through the shell, gathers everything it prints as one text,
// and checks that text line by line. RunDriver fills a DriverRun, and Value and Contains then read
// its output for the tests. There are two levels of result: the exit code says how the process
// ended, while a "result" line carries what the open attempt returned, so a refused open is still
// expected to exit with 0. Runs share no state, because each is a new process whose special
// conditions come from its arguments and environment.
struct DriverRun
{
    // Stays -1 when the pipe cannot be opened and is set to -1 when the shell did not exit
    // normally, so neither case can match the 0 or 1 that the tests expect.
    int exitCode = -1;
    std::string output;
};

// environment: "NAME=value ..." set for the driver only.
DriverRun RunDriver(const std::string& arguments, const std::string& environment = "")
{
    DriverRun run;
    // Bounded: a driver that hangs is killed and fails the test.
    const std::string command =
        "env " + environment + " timeout 120 " + SHELL_WINDOW_DRIVER + " " + arguments + " 2>&1";
    // popen hands the text to the shell, so arguments and environment are split at spaces and must
    // not hold shell characters. With an empty environment, env simply runs timeout. The 2>&1
    // merges the error stream, so log lines are found wherever they were printed. A run past 120
    // seconds makes timeout exit with 124.
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
    {
        return run;
    }
    char buffer[4096];
    size_t n = 0;
    // Reads to the end before pclose; closing earlier could cut the driver off while it still
    // writes. Appending by count keeps partial blocks exact.
    while ((n = fread(buffer, 1, sizeof(buffer), pipe)) > 0)
    {
        run.output.append(buffer, n);
    }
    // pclose waits for the command and returns a wait status, not an exit code, so it has to be
    // decoded.
    const int status = pclose(pipe);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// An empty part is found in every text, which RefusedRequests relies on for cases without an
// expected line.
bool Contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// The value of a "key: value" line of the driver's output.
std::string Value(const std::string& output, const std::string& key)
{
    // The key has to start a line: "result" does not match "second result: 0", and "pixel" does
    // not match "pixel after present: ...".
    const std::string start = key + ": ";
    size_t at = output.rfind("\n" + start);
    // A first line has no newline before it and is tested separately at offset 0; otherwise the 1
    // skips the newline. For "result: 0\n" at is 0, the value starts at 8 and "0" is returned. If
    // a key repeats, its last line wins.
    at = at == std::string::npos ? (output.compare(0, start.size(), start) == 0 ? 0 : at) : at + 1;
    if (at == std::string::npos)
    {
        // The key is part of the marker, so two different missing lines never compare equal, as
        // when the desktop size is matched with the window size.
        return "<missing " + key + ">";
    }
    const size_t from = at + start.size();
    // Without a closing newline the length becomes huge, and substr stops at the end of the text.
    return output.substr(from, output.find('\n', from) - from);
}
}

TEST(WindowMode, OpenWindowConfigurations)
{
    const std::string invalid = "OpenWindow: Invalid width or height, defaulting to 640x400.";
    const struct
    {
        const char* arguments;
        // One negative dimension replaces both: -1 by 300 gives 640x400, not 640x300. Zero by zero
        // is a valid request for the desktop's size.
        const char* size;  // "desktop" for the desktop's
        const char* samples;
        const char* multisample;
        // A single sample is expected as 0 here although the samples line says 1; a request for 4
        // gives 4 in both.
        const char* framebufferSamples;
        std::string extraLine;
    } cases[] = {
        { "open 64 48 1", "64x48", "1", "0", "0", "" },
        { "open -1 300 1", "640x400", "1", "0", "0", invalid },
        { "open 800 -5 1", "640x400", "1", "0", "0", invalid },
        { "open 0 0 1", "desktop", "1", "0", "0", "" },
        { "open 64 48 4", "64x48", "4", "1", "4", "" },
        { "open 64 48 0", "64x48", "1", "0", "0", "OpenWindow: sample count 0 is below 1, using 1." },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.arguments);
        const DriverRun run = RunDriver(c.arguments);
        EXPECT_EQ(run.exitCode, 0) << run.output;
        EXPECT_EQ(Value(run.output, "result"), "0") << run.output;
        // The desktop's size depends on the display, so it is taken from the same run.
        const std::string size = std::string(c.size) == "desktop" ? Value(run.output, "desktop size") : c.size;
        EXPECT_EQ(Value(run.output, "renderer size"), size);
        EXPECT_EQ(Value(run.output, "window size"), size);
        EXPECT_EQ(Value(run.output, "title"), "Veyrakon App");
        EXPECT_EQ(Value(run.output, "new title"), "Renamed");
        EXPECT_EQ(Value(run.output, "samples"), c.samples);
        EXPECT_EQ(Value(run.output, "multisample"), c.multisample);
        EXPECT_EQ(Value(run.output, "srgb write"), "1");
        EXPECT_FALSE(Contains(run.output, "sRGB framebuffer not supported")) << run.output;
        EXPECT_EQ(Value(run.output, "framebuffer samples"), c.framebufferSamples);
        EXPECT_EQ(Value(run.output, "default framebuffer"), "0");
        // Opening again while open counts as success and only logs a line.
        EXPECT_EQ(Value(run.output, "second result"), "0");
        EXPECT_TRUE(Contains(run.output, "OpenWindow: already open.\n")) << run.output;
        EXPECT_EQ(Value(run.output, "pixel"), "0 255 0");
        EXPECT_EQ(Value(run.output, "pixel after present"), "0 255 0");
        EXPECT_TRUE(Contains(run.output, "Created OpenGL ")) << run.output;
        EXPECT_TRUE(Contains(run.output, "Renderer: ")) << run.output;
        if (!c.extraLine.empty())
        {
            EXPECT_TRUE(Contains(run.output, c.extraLine + "\n")) << run.output;
        }
        EXPECT_FALSE(Contains(run.output, "Assertion failed")) << run.output;
        EXPECT_FALSE(Contains(run.output, "OpenGL error")) << run.output;
        // Shows that the driver reached its end, which exit code 0 alone does not.
        EXPECT_TRUE(Contains(run.output, "done\n")) << run.output;
    }
}

TEST(WindowMode, SampleCountAboveTheMaximumIsClamped)
{
    const DriverRun run = RunDriver("open 64 48 1000");
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(Value(run.output, "result"), "0") << run.output;
    // The limit depends on the OpenGL implementation, so the run's own value is used for the
    // message and the framebuffer. The test needs that limit to be below 1000.
    const std::string max = Value(run.output, "samples");
    EXPECT_TRUE(Contains(run.output, "OpenWindow: sample count 1000 is above GL_MAX_SAMPLES " + max + ", using " +
                                         max + ".\n"))
        << run.output;
    EXPECT_EQ(Value(run.output, "framebuffer samples"), max);
}

TEST(WindowMode, SDLInitFailureReturnsTwo)
{
    const DriverRun run = RunDriver("open 64 48 1", "SDL_VIDEODRIVER=no-such-driver");
    // The failure is returned to the caller as 2; it does not end the process.
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(Value(run.output, "result"), "2") << run.output;
    EXPECT_TRUE(Contains(run.output, "Unable to init SDL: ")) << run.output;
    EXPECT_FALSE(Contains(run.output, "Created OpenGL")) << run.output;
}

// A display that refuses part of the request: the sRGB-capable framebuffer
// (one retry without it), every window, the desktop mode (its stale error text
// must not end the process, and a zero size falls back per dimension), or the
// required extension.
TEST(WindowMode, RefusedRequests)
{
    const std::string srgbLine = "OpenWindow: sRGB framebuffer not supported, disabling support.\n";
    const struct
    {
        const char* environment;
        const char* arguments;
        const char* result;
        std::string line;
        const char* size;  // when the window opens
    } cases[] = {
        { "SHELL_DRIVER_REFUSE=srgb", "open 64 48 1", "0", srgbLine, "64x48" },
        { "SHELL_DRIVER_REFUSE=window", "open 64 48 1", "2", "OpenWindow: Could not create window!\n", nullptr },
        // Far above what the display makes.
        { "", "open 100000 100000 1", "2", "OpenWindow: Could not create window!\n", nullptr },
        { "SHELL_DRIVER_REFUSE=desktop", "open 0 48 1", "0", "", "640x48" },
        { "SHELL_DRIVER_REFUSE=desktop", "open 64 0 1", "0", "", "64x400" },
        { "MESA_EXTENSION_OVERRIDE=-GL_ARB_explicit_attrib_location", "open 64 48 1", "2",
          "Required OpenGL extension not found: GL_ARB_explicit_attrib_location\n", nullptr },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.environment) + " " + c.arguments);
        const DriverRun run = RunDriver(c.arguments, c.environment);
        EXPECT_EQ(run.exitCode, 0) << run.output;
        EXPECT_EQ(Value(run.output, "result"), c.result) << run.output;
        EXPECT_TRUE(Contains(run.output, c.line)) << run.output;
        // The sRGB line comes once, and only from the retry that worked.
        EXPECT_EQ(run.output.find(srgbLine) != std::string::npos, c.line == srgbLine) << run.output;
        EXPECT_EQ(run.output.find(srgbLine), run.output.rfind(srgbLine)) << run.output;
        if (c.size)
        {
            EXPECT_EQ(Value(run.output, "renderer size"), c.size);
            EXPECT_EQ(Value(run.output, "window size"), c.size);
            EXPECT_EQ(Value(run.output, "title"), "Veyrakon App");
            EXPECT_EQ(Value(run.output, "srgb write"), "1");
            EXPECT_EQ(Value(run.output, "pixel"), "0 255 0");
            EXPECT_TRUE(Contains(run.output, "done\n")) << run.output;
        }
        else
        {
            EXPECT_FALSE(Contains(run.output, "Renderer: ")) << run.output;
            // A refused open leaves the size it had before: none yet.
            EXPECT_EQ(Value(run.output, "renderer size after failure"), "0x0") << run.output;
        }
        EXPECT_FALSE(Contains(run.output, "Assertion failed")) << run.output;
        EXPECT_FALSE(Contains(run.output, "OpenGL error")) << run.output;
    }
}

// The close request ends the process inside PresentFrame with exit code 0,
// after that call's statistics roll-over.
TEST(WindowMode, CloseEventExitsWithZero)
{
    const DriverRun run = RunDriver("close");
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_TRUE(Contains(run.output, "last draw calls at exit: 2\n")) << run.output;
    // Exit code 0 would also fit a driver that simply ran on to its end; this check rules that
    // out.
    EXPECT_FALSE(Contains(run.output, "still running")) << run.output;
}

// SDL's quit event, which SIGINT and SIGTERM become, is a close request too:
// exit code 0 from inside the frame loop, after the statistics roll-over.
TEST(WindowMode, QuitRequestsExitWithZero)
{
    for (const char* how : { "event", "INT", "TERM" })
    {
        SCOPED_TRACE(how);
        const DriverRun run = RunDriver(std::string("quit ") + how);
        // A process killed by the default action of SIGINT or SIGTERM would not give 0, so the
        // signal must have led to an ordinary exit.
        EXPECT_EQ(run.exitCode, 0) << run.output;
        EXPECT_TRUE(Contains(run.output, "last draw calls at exit: 1\n")) << run.output;
        EXPECT_FALSE(Contains(run.output, "still running")) << run.output;
    }
}

// A failed OpenWindow leaves no window, context or SDL behind, so the next
// attempt makes the only window.
TEST(WindowMode, FailedOpenWindowLeavesNothingBehind)
{
    const struct
    {
        const char* environment;
        const char* firstLine;
        const char* secondResult;  // the refusal is lifted, but not Mesa's
    } cases[] = {
        { "SHELL_DRIVER_REFUSE=context", "OpenWindow: Could not init glxw!\n", "0" },
        { "SHELL_DRIVER_REFUSE=window", "OpenWindow: Could not create window!\n", "0" },
        { "MESA_EXTENSION_OVERRIDE=-GL_ARB_explicit_attrib_location",
          "Required OpenGL extension not found: GL_ARB_explicit_attrib_location\n", "2" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.environment);
        // Both attempts happen in one process. The environment lasts for the whole run, which is
        // why the Mesa override makes the second attempt fail too.
        const DriverRun run = RunDriver("reopen", c.environment);
        EXPECT_EQ(run.exitCode, 0) << run.output;
        EXPECT_EQ(Value(run.output, "first result"), "2") << run.output;
        EXPECT_TRUE(Contains(run.output, c.firstLine)) << run.output;
        EXPECT_EQ(Value(run.output, "windows after failure"), "0") << run.output;
        EXPECT_EQ(Value(run.output, "sdl after failure"), "0") << run.output;
        EXPECT_EQ(Value(run.output, "window after failure"), "0") << run.output;
        EXPECT_EQ(Value(run.output, "second result"), c.secondResult) << run.output;
        // Converted to std::string because == on two char pointers compares addresses, not text.
        if (std::string(c.secondResult) == "0")
        {
            // A window left over from the first attempt would make this 2.
            EXPECT_EQ(Value(run.output, "windows"), "1") << run.output;
            EXPECT_EQ(Value(run.output, "current window is the renderer's"), "1") << run.output;
            EXPECT_EQ(Value(run.output, "pixel"), "0 255 0") << run.output;
        }
        else
        {
            EXPECT_EQ(Value(run.output, "windows"), "0") << run.output;
        }
        EXPECT_FALSE(Contains(run.output, "OpenGL error")) << run.output;
        EXPECT_TRUE(Contains(run.output, "done\n")) << run.output;
    }
}

TEST(WindowMode, PendingSDLErrorAfterContextCreationExitsWithOne)
{
    const DriverRun run = RunDriver("sdlerror");
    // Here the process itself ends with 1 instead of returning a result. The value differs from
    // RunDriver's -1 and from the 124 of a timeout, so neither can pass for it.
    EXPECT_EQ(run.exitCode, 1) << run.output;
    EXPECT_FALSE(Contains(run.output, "still running")) << run.output;
}
