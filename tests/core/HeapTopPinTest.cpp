// The block at the heap's top: memory a driver frees below it each frame is
// not handed back to the system, and the next frame's allocations fill that
// hole without the heap growing.
#include "core/HeapTopPin.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <malloc.h>
#include <unistd.h>
#include <vector>

namespace
{
std::uintptr_t HeapEnd()
{
    return reinterpret_cast<std::uintptr_t>(sbrk(0));
}

std::uintptr_t Address(const void* p)
{
    return reinterpret_cast<std::uintptr_t>(p);
}

// One frame of a driver: 4 MB in blocks of 64 kB, the size below which the
// C library takes them from the heap.
void AllocateFrame(std::vector<void*>& blocks)
{
    for (int i = 0; i < 64; ++i)
    {
        blocks.push_back(std::malloc(64 * 1024));
    }
}

void FreeFrame(std::vector<void*>& blocks)
{
    for (void* block : blocks)
    {
        std::free(block);
    }
    blocks.clear();
}
}

TEST(HeapTopPin, KeepsTheMemoryFreedBelowItForTheNextFrame)
{
    if (!HeapTopPin::Supported())
    {
        GTEST_SKIP() << "this C library's heap is not one the pin can see";
    }
    // The C library's own thresholds, not the ones it may have raised for
    // what this test program did before.
    mallopt(M_TRIM_THRESHOLD, 128 * 1024);
    // Nothing here allocates between the frames but the frames and the pin
    // (a failed expectation does), so everything is checked at the end.
    constexpr int frames = 4;
    HeapTopPin pin;
    const bool placed = pin.Follow() && pin.Block() != nullptr;
    const bool stayed = !pin.Follow();
    std::vector<void*> blocks;
    blocks.reserve(64);
    std::uintptr_t end[frames] = {};
    std::uintptr_t endAfterFree[frames] = {};
    bool movedAbove[frames] = {};
    bool stayedAfter[frames] = {};
    for (int frame = 0; frame < frames; ++frame)
    {
        AllocateFrame(blocks);
        std::uintptr_t highest = 0;
        for (void* block : blocks)
        {
            highest = std::max(highest, Address(block));
        }
        // Where the frame grew the heap above the block, it follows.
        const bool moved = pin.Follow();
        movedAbove[frame] = moved ? Address(pin.Block()) > highest : highest < Address(pin.Block());
        stayedAfter[frame] = !pin.Follow();
        end[frame] = HeapEnd();
        FreeFrame(blocks);
        endAfterFree[frame] = HeapEnd();
    }

    EXPECT_TRUE(placed);
    EXPECT_TRUE(stayed) << "nothing had grown above the block";
    for (int frame = 0; frame < frames; ++frame)
    {
        EXPECT_TRUE(movedAbove[frame]) << "frame " << frame << ": the block is not above the frame's memory";
        EXPECT_TRUE(stayedAfter[frame]) << "frame " << frame;
        EXPECT_EQ(end[frame], endAfterFree[frame]) << "frame " << frame << ": the freed memory went back";
        EXPECT_EQ(end[0], end[frame]) << "frame " << frame << ": the heap grew";
    }
}
