// Log lines, assertions and the wall clock.
#include "Veyrakon"
#include "core/Log.hpp"
#include "support/CaptureStdout.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <iostream>
#include <string>

namespace
{
// Checks logging by capturing what is written to standard output, in this process through Logged
// or in a forked child through FlushedBeforeExit. The child is needed where the capture cannot
// tell a flushed line from one still buffered, and where an assertion must stop the process under
// a tracer. Both forks are preceded by a flush, because a child inherits unwritten buffer contents
// and could write them a second time.
template <class F>
std::string Logged(F log)
{
    CaptureOutput cap;
    log();
    return cap.Take();
}

// What a child process wrote to a fully buffered standard output before it
// ended with _exit, which discards whatever stdio still holds: only lines
// the writer flushed itself arrive.
std::string FlushedBeforeExit(void (*write)())
{
    std::cout.flush();
    std::fflush(stdout);
    int fds[2];
    if (pipe(fds) != 0)
    {
        return "pipe failed";
    }
    const pid_t pid = fork();
    if (pid == 0)
    {
        dup2(fds[1], 1);
        close(fds[0]);
        close(fds[1]);
        // Full buffering keeps a newline from flushing by itself, which would hide a writer that
        // forgot to flush.
        std::setvbuf(stdout, nullptr, _IOFBF, BUFSIZ);
        write();
        _exit(0);
    }
    // The parent must drop its own write end, or read would never see end of file and the loop
    // would hang.
    close(fds[1]);
    std::string out;
    char buffer[256];
    ssize_t n;
    while ((n = read(fds[0], buffer, sizeof(buffer))) > 0)
    {
        out.append(buffer, static_cast<size_t>(n));
    }
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return out;
}
}

TEST(LogTest, PrintWritesOneLineOfAtMost511Characters)
{
    EXPECT_EQ("frame 3 done\n", Logged([] { Print("frame %d done", 3); }));
    // The formatted text is written as data, not formatted again.
    EXPECT_EQ("Load: 100% of %s %d\n", Logged([] { Print("Load: %s", "100% of %s %d"); }));

    const struct
    {
        // The limit excludes the newline: 512 characters are cut to 511, and the line break still
        // follows.
        size_t length;
        size_t logged;
    } lengths[] = { { 0, 0 }, { 510, 510 }, { 511, 511 }, { 512, 511 }, { 600, 511 } };
    for (const auto& c : lengths)
    {
        const std::string text(c.length, 'a');
        EXPECT_EQ(std::string(c.logged, 'a') + "\n", Logged([&] { Print("%s", text.c_str()); })) << c.length;
    }
}

TEST(LogTest, EveryLineIsFlushedAtOnce)
{
    const struct
    {
        const char* name;
        void (*write)();
        // The argument 2816 is 11 * 256, and 11 is the code that must be reported.
        const char* expected;
    } cases[] = {
        { "Print", [] { Print("frame %d done", 3); }, "frame 3 done\n" },
        { "Assert", [] { Assert(false, "Node is null."); }, "Assertion failed: Node is null.\n" },
        { "GetErrorText", [] { GetErrorText(2816); }, "return code: 11\n" },
        { "Matrix44::Print", [] { identityMatrix.Print(); }, "1 0 0 0 \n0 1 0 0 \n0 0 1 0 \n0 0 0 1 \n\n" },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(c.expected, FlushedBeforeExit(c.write)) << c.name;
    }
}

TEST(LogTest, AssertLogsAndReturnsWithoutADebugger)
{
    CaptureOutput quiet;
    Assert(true, "never shown");
    EXPECT_EQ("", quiet.Take());

    CaptureOutput cap;
    Assert(false, "Node is null.");
    Assert(false, "50% done");
    // Reaching this line is the point: the caller goes on.
    EXPECT_EQ("Assertion failed: Node is null.\nAssertion failed: 50% done\n", cap.Take());
}

TEST(LogTest, AssertStopsAtATrapWhileTracedAndGoesOnWhenResumed)
{
    std::cout.flush();
    std::fflush(stdout);
    const pid_t pid = fork();
    if (pid == 0)
    {
        const int devNull = open("/dev/null", O_WRONLY);
        dup2(devNull, 1);
        // Makes the parent the tracer. Exit code 2 is kept for a refusal, so it cannot be mistaken
        // for the 7 that follows a returning Assert.
        if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0)
        {
            _exit(2);
        }
        Assert(false, "traced");
        _exit(7);
    }
    int status = 0;
    // A traced child is reported when it stops, without WUNTRACED, so this wait returns at the
    // trap as well as at an exit.
    ASSERT_EQ(pid, waitpid(pid, &status, 0));
    if (WIFEXITED(status) && WEXITSTATUS(status) == 2)
    {
        GTEST_SKIP() << "ptrace is not permitted here";
    }
    ASSERT_TRUE(WIFSTOPPED(status)) << "a traced Assert must stop; status " << status;
    EXPECT_EQ(SIGTRAP, WSTOPSIG(status));
    // Resume without delivering the trap: Assert returns and the caller goes on.
    ASSERT_EQ(0, ptrace(PTRACE_CONT, pid, nullptr, nullptr));
    ASSERT_EQ(pid, waitpid(pid, &status, 0));
    ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
    EXPECT_EQ(7, WEXITSTATUS(status));
}

TEST(LogTest, TimeHasMillisecondResolution)
{
    const double before = static_cast<double>(std::time(nullptr));
    const double t1 = GetTimeSeconds();
    const double t2 = GetTimeSeconds();
    EXPECT_LE(t1, t2);
    // std::time gives whole seconds, so the two clocks can differ by almost one even when they
    // agree.
    EXPECT_NEAR(before, t1, 2.0);
    for (double t : { t1, t2 })
    {
        // A whole number of milliseconds, divided by 1000.
        const double ms = std::round(t * 1000.0);
        // Exact equality is intended: dividing the same whole number by 1000 gives the same
        // double.
        EXPECT_EQ(ms / 1000.0, t);
    }
}
