// Ends the test program when a case runs past its time. A read that blocks
// (a pipe with no writer) or never ends (a device) would otherwise hang the
// whole run; with a deadline it fails at once and says which case it was.
#ifndef VK_TESTS_DEADLINE_HPP
#define VK_TESTS_DEADLINE_HPP

#include <string>

class Deadline
{
public:
    // From now on the process has `seconds` until the destructor, or it
    // prints "deadline passed: <what>" on standard error and exits with 124.
    Deadline(const std::string& what, unsigned seconds);
    ~Deadline();
    Deadline(const Deadline&) = delete;
    Deadline& operator=(const Deadline&) = delete;
};

#endif
