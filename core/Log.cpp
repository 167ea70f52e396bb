#include "core/Log.hpp"

#include <chrono>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace
{
bool DebuggerAttached()
{
    FILE* status = std::fopen("/proc/self/status", "r");
    if (!status)
    {
        return false;
    }
    char line[256];
    bool attached = false;
    while (std::fgets(line, sizeof(line), status))
    {
        if (std::strncmp(line, "TracerPid:", 10) == 0)
        {
            int pid = 0;
            attached = std::sscanf(line + 10, "%d", &pid) == 1 && pid != 0;
            break;
        }
    }
    std::fclose(status);
    return attached;
}
}

void Print(const char* format, ...)
{
    // One line is at most 511 characters; vsnprintf cuts the rest and always
    // terminates. The buffer is then written as data, never as a format.
    char buffer[512];
    buffer[0] = '\0';
    va_list args;
    va_start(args, format);
    if (std::vsnprintf(buffer, sizeof(buffer), format, args) < 0)
    {
        buffer[0] = '\0';
    }
    va_end(args);
    std::printf("%s\n", buffer);
    std::fflush(stdout);
}

void Assert(bool condition, const char* text)
{
    if (condition)
    {
        return;
    }
    Print("Assertion failed: %s", text ? text : "(null)");
    // Without a debugger the caller goes on: assertions fire on bad asset
    // files, and a bad file must not end the host.
    if (DebuggerAttached())
    {
        std::raise(SIGTRAP);
    }
}

double GetTimeSeconds()
{
    using namespace std::chrono;
    const long long ms = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    return static_cast<double>(ms) / 1000.0;
}
