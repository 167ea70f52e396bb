/*
 * Compares the program break with the block's address and, once the gap is too wide, allocates a
 * new block before freeing the old one; where the heap is not visible, nothing is allocated.
 */
#include "core/HeapTopPin.hpp"

#include <cstdint>
#include <cstdlib>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VK_HEAP_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define VK_HEAP_SANITIZED 1
#endif

#if defined(__GLIBC__) && !defined(VK_HEAP_SANITIZED)
#include <unistd.h>
#define VK_HEAP_VISIBLE 1
#endif

namespace
{
#ifdef VK_HEAP_VISIBLE
// The heap's end: the program break.
std::uintptr_t HeapEnd()
{
    const void* end = sbrk(0);
    return end == reinterpret_cast<void*>(-1) ? 0 : reinterpret_cast<std::uintptr_t>(end);
}
#endif
}

HeapTopPin::~HeapTopPin()
{
    std::free(block);
}

bool HeapTopPin::Supported()
{
#ifdef VK_HEAP_VISIBLE
    return HeapEnd() != 0;
#else
    return false;
#endif
}

bool HeapTopPin::Follow()
{
#ifdef VK_HEAP_VISIBLE
    const std::uintptr_t end = HeapEnd();
    if (end == 0)
    {
        return false;
    }
    // Measured from the block's start: it stays until the end is more than 98304 + 524288 = 622592
    // bytes above.
    if (block && reinterpret_cast<std::uintptr_t>(block) + blockBytes + slackBytes >= end)
    {
        return false;
    }
    // The new block first, so that it cannot take the old one's place.
    void* moved = std::malloc(blockBytes);
    if (!moved)
    {
        return false;
    }
    // On the first move block is still null, which free ignores.
    std::free(block);
    block = moved;
    return true;
#else
    return false;
#endif
}
