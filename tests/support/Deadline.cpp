#include "support/Deadline.hpp"

#include <csignal>
#include <cstring>
#include <unistd.h>

namespace
{
char message[512];
size_t messageLength = 0;
// Standard error as it was when the first deadline was set: a case may be
// capturing descriptor 2 when its deadline passes.
int messageFd = -1;

void Expired(int)
{
    const ssize_t written = write(messageFd, message, messageLength);
    (void)written;
    _exit(124);
}
}

Deadline::Deadline(const std::string& what, unsigned seconds)
{
    const std::string text = "\ndeadline passed: " + what + "\n";
    messageLength = text.size() < sizeof(message) ? text.size() : sizeof(message);
    std::memcpy(message, text.data(), messageLength);
    if (messageFd < 0)
    {
        messageFd = dup(2);
    }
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
