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
    char buffer[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof(buffer), format, args);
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
    Print("Assertion failed: %s", text);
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
