// Captures what the process writes to standard output (or standard error)
// between construction and Take(), at the file-descriptor level.
#ifndef VK_TESTS_CAPTURE_STDOUT_HPP
#define VK_TESTS_CAPTURE_STDOUT_HPP

#include <cstddef>
#include <string>

class CaptureOutput
{
public:
    explicit CaptureOutput(int fd = 1);
    ~CaptureOutput();
    CaptureOutput(const CaptureOutput&) = delete;
    CaptureOutput& operator=(const CaptureOutput&) = delete;
    // Stops capturing and returns everything written since construction.
    std::string Take();

private:
    int fd;
    int savedFd = -1;
    std::string path;
    bool done = false;
};

// How many times needle occurs in haystack (overlapping matches count).
size_t CountOccurrences(const std::string& haystack, const std::string& needle);

// Temporary directory removed (with its contents) on destruction.
class TempDir
{
public:
    TempDir();
    ~TempDir();
    const std::string& Path() const { return path; }
    std::string File(const std::string& name) const { return path + "/" + name; }
    void Write(const std::string& name, const std::string& bytes) const;

private:
    std::string path;
};

// The process works in another directory for as long as this lives, then
// back in the one it was in (a failure to go back is written to standard
// error).
class WorkingDirectory
{
public:
    explicit WorkingDirectory(const std::string& path);
    ~WorkingDirectory();
    WorkingDirectory(const WorkingDirectory&) = delete;
    WorkingDirectory& operator=(const WorkingDirectory&) = delete;
    // Whether the process went there.
    bool Entered() const { return entered; }

private:
    std::string previous;
    bool entered = false;
};

#endif
