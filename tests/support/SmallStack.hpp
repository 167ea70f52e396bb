// Runs a piece of a test on a thread of its own with a small stack (1 MB by
// default), so that a walk whose depth follows the input overflows it there
// instead of passing on the main thread's larger one. gtest's assertions work
// on that thread; a fatal one ends only the function.
#ifndef VK_TESTS_SMALL_STACK_HPP
#define VK_TESTS_SMALL_STACK_HPP

#include <pthread.h>

#include <cstddef>
#include <functional>

inline bool RunOnSmallStack(const std::function<void()>& body, size_t stackBytes = 1 << 20)
{
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0)
    {
        return false;
    }
    pthread_attr_setstacksize(&attributes, stackBytes);
    pthread_t thread;
    auto run = [](void* argument) -> void* {
        (*static_cast<const std::function<void()>*>(argument))();
        return nullptr;
    };
    const bool started = pthread_create(&thread, &attributes, run, const_cast<std::function<void()>*>(&body)) == 0;
    pthread_attr_destroy(&attributes);
    return started && pthread_join(thread, nullptr) == 0;
}

#endif
