/*
 * Redirects a descriptor into a temporary file, makes throwaway directories and switches the
 * working directory, with each destructor undoing what its constructor did. Capture works below
 * stdio, so both streams are flushed at each switch of the descriptor.
 */
#include "support/CaptureStdout.hpp"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

CaptureOutput::CaptureOutput(int afd) : fd(afd)
{
    // Text buffered before the capture must reach the old destination; flushed later, it would
    // land in the capture file.
    std::fflush(stdout);
    std::fflush(stderr);
    char tmpl[] = "/tmp/vk_capture_XXXXXX";
    int tmp = mkstemp(tmpl);
    path = tmpl;
    savedFd = dup(fd);
    dup2(tmp, fd);
    close(tmp);
}

CaptureOutput::~CaptureOutput()
{
    Take();
}

std::string CaptureOutput::Take()
{
    if (done)
    {
        return std::string();
    }
    // Set first, so the destructor's call after an explicit Take() returns early instead of
    // restoring and closing savedFd twice.
    done = true;
    std::fflush(stdout);
    std::fflush(stderr);
    dup2(savedFd, fd);
    close(savedFd);
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    unlink(path.c_str());
    return ss.str();
}

TempDir::TempDir()
{
    char tmpl[] = "/tmp/vk_test_XXXXXX";
    char* made = mkdtemp(tmpl);
    path = made ? made : "/tmp";
}

TempDir::~TempDir()
{
    if (path != "/tmp")
    {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
}

void TempDir::Write(const std::string& name, const std::string& bytes) const
{
    std::ofstream out(File(name), std::ios::binary);
    out << bytes;
}

size_t CountOccurrences(const std::string& haystack, const std::string& needle)
{
    size_t n = 0;
    for (size_t at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + 1))
    {
        ++n;
    }
    return n;
}

WorkingDirectory::WorkingDirectory(const std::string& path)
{
    char* here = getcwd(nullptr, 0);
    if (here)
    {
        previous = here;
        std::free(here);
        // The destructor goes back only if this succeeded, when previous is known to be filled.
        entered = chdir(path.c_str()) == 0;
    }
}

WorkingDirectory::~WorkingDirectory()
{
    if (entered && chdir(previous.c_str()) != 0)
    {
        std::perror(previous.c_str());
    }
}
