// Runs a function on a thread of its own with a stack of the given size, and
// waits for it: a walk that recursed as deep as its input would overflow a
// small stack and crash the test instead of passing.
#ifndef VK_TESTS_STACK_THREAD_HPP
#define VK_TESTS_STACK_THREAD_HPP

#include <pthread.h>

#include <cstddef>
#include <functional>

namespace stackthread
{
// False when the thread could not be started with that stack.
inline bool RunWithStack(size_t stackBytes, const std::function<void()>& work)
{
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0)
    {
        return false;
    }
    const bool sized = pthread_attr_setstacksize(&attributes, stackBytes) == 0;
    pthread_t thread;
    auto entry = [](void* argument) -> void* {
        (*static_cast<const std::function<void()>*>(argument))();
        return nullptr;
    };
    const bool started =
        sized && pthread_create(&thread, &attributes, entry, const_cast<std::function<void()>*>(&work)) == 0;
    pthread_attr_destroy(&attributes);
    if (started)
    {
        pthread_join(thread, nullptr);
    }
    return started;
}
}

#endif
