// Logging, assertions and the wall clock.
#ifndef VK_CORE_LOG_HPP
#define VK_CORE_LOG_HPP

// Writes one line (at most 511 characters of formatted text, then a newline)
// to standard output and flushes it.
void Print(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Logs "Assertion failed: <text>" when the condition is false. Stops at a
// debugger trap only when a debugger is attached; otherwise returns and the
// caller goes on.
void Assert(bool condition, const char* text);

// Seconds since 1970-01-01 00:00 UTC, with millisecond resolution.
double GetTimeSeconds();

#endif
