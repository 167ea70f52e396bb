// One block of the C library's heap kept at the heap's top. The heap gives
// memory back to the system only from its top, above its highest block in
// use, and only once more than a little is free there. A software GL driver
// allocates tens of megabytes in blocks of 64 kB for every frame's draws and
// frees them when the frame is rasterised; when those blocks come to lie at
// the top, each frame hands them back and faults them in again, which made
// frames of 10,000 cubes twice as long. With a block in use above them, what
// the driver frees stays a hole that its next frame fills again.
//
// Follow() is called once a frame while the driver holds the frame's memory.
// Where the heap cannot be seen (another C library, or the address
// sanitizer's allocator) it does nothing.
#ifndef VK_CORE_HEAP_TOP_PIN_HPP
#define VK_CORE_HEAP_TOP_PIN_HPP

#include <cstddef>

class HeapTopPin
{
public:
    HeapTopPin() = default;
    ~HeapTopPin();
    HeapTopPin(const HeapTopPin&) = delete;
    HeapTopPin& operator=(const HeapTopPin&) = delete;

    // Places the block again, at the top, when the heap has grown more than
    // a little above it (or before the first call). True when it moved.
    bool Follow();
    // The block, null before the first move and where the heap cannot be
    // seen.
    const void* Block() const { return block; }

    // Whether this process's heap is one Follow can see.
    static bool Supported();

    // The block's size: under the smallest size the C library maps instead
    // of taking from the heap.
    static constexpr std::size_t blockBytes = 96 * 1024;
    // How far the heap's end may lie above the block before it moves: more
    // than the little the heap keeps free at its top anyway.
    static constexpr std::size_t slackBytes = 512 * 1024;

private:
    void* block = nullptr;
};

#endif
