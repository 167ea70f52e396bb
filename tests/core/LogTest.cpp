// Log lines, assertions and the wall clock.
#include "core/Log.hpp"
#include "support/CaptureStdout.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <ctime>
#include <string>

namespace
{
template <class F>
std::string Logged(F log)
{
    CaptureOutput cap;
    log();
    return cap.Take();
}
}

TEST(LogTest, PrintWritesOneLineOfAtMost511Characters)
{
    EXPECT_EQ("frame 3 done\n", Logged([] { Print("frame %d done", 3); }));
    // The formatted text is written as data, not formatted again.
    EXPECT_EQ("Load: 100% of %s %d\n", Logged([] { Print("Load: %s", "100% of %s %d"); }));

    const struct
    {
        size_t length;
        size_t logged;
    } lengths[] = { { 0, 0 }, { 510, 510 }, { 511, 511 }, { 512, 511 }, { 600, 511 } };
    for (const auto& c : lengths)
    {
        const std::string text(c.length, 'a');
        EXPECT_EQ(std::string(c.logged, 'a') + "\n", Logged([&] { Print("%s", text.c_str()); })) << c.length;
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

TEST(LogTest, TimeHasMillisecondResolution)
{
    const double before = static_cast<double>(std::time(nullptr));
    const double t1 = GetTimeSeconds();
    const double t2 = GetTimeSeconds();
    EXPECT_LE(t1, t2);
    EXPECT_NEAR(before, t1, 2.0);
    for (double t : { t1, t2 })
    {
        // A whole number of milliseconds, divided by 1000.
        const double ms = std::round(t * 1000.0);
        EXPECT_EQ(ms / 1000.0, t);
    }
}
