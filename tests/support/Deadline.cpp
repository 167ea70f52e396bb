#include "support/Deadline.hpp"

#include <csignal>
#include <cstring>
#include <unistd.h>

namespace
{
char message[512];
size_t messageLength = 0;

void Expired(int)
{
    const ssize_t written = write(2, message, messageLength);
    (void)written;
    _exit(124);
}
}

Deadline::Deadline(const std::string& what, unsigned seconds)
{
    const std::string text = "\ndeadline passed: " + what + "\n";
    messageLength = text.size() < sizeof(message) ? text.size() : sizeof(message);
    std::memcpy(message, text.data(), messageLength);
    struct sigaction action;
    std::memset(&action, 0, sizeof(action));
    action.sa_handler = Expired;
    sigemptyset(&action.sa_mask);
    sigaction(SIGALRM, &action, nullptr);
    alarm(seconds);
}

Deadline::~Deadline()
{
    alarm(0);
}
