// The address index against a standard map, over random work on pools of
// objects small enough to crowd the table (long runs, runs that wrap past
// the last slot, erases in the middle of a run) and large enough to grow it;
// and an index whose growth runs out of memory, which must stay as it was.
#include "core/AddressIndex.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <new>
#include <random>
#include <unordered_map>
#include <vector>

namespace
{
// Set, the next allocation of the program throws, and the flag drops.
bool failNextAllocation = false;
}

// The program's allocation, replaced so that a test can make one fail. Not
// inlined: the compiler would then see free() of what operator new returned.
__attribute__((noinline)) void* operator new(std::size_t size)
{
    if (failNextAllocation)
    {
        failNextAllocation = false;
        throw std::bad_alloc();
    }
    if (void* block = std::malloc(size ? size : 1))
    {
        return block;
    }
    throw std::bad_alloc();
}

__attribute__((noinline)) void operator delete(void* block) noexcept
{
    std::free(block);
}

__attribute__((noinline)) void operator delete(void* block, std::size_t) noexcept
{
    std::free(block);
}

namespace
{
struct alignas(16) Object
{
    char bytes[16];
};

TEST(AddressIndex, AgreesWithAMapOverRandomWork)
{
    struct Case
    {
        size_t objects;
        int steps;
    };
    const Case cases[] = { { 3, 2000 }, { 8, 20000 }, { 40, 20000 }, { 5000, 60000 } };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.objects);
        // Objects taken at random from a large array: neighbours in memory
        // would spread over the slots too evenly to ever collide.
        std::mt19937 random(static_cast<unsigned>(c.objects));
        std::vector<Object> storage(size_t(1) << 18);
        std::uniform_int_distribution<size_t> anywhere(0, storage.size() - 1);
        std::vector<const Object*> pool;
        while (pool.size() < c.objects)
        {
            const Object* object = &storage[anywhere(random)];
            if (std::find(pool.begin(), pool.end(), object) == pool.end())
            {
                pool.push_back(object);
            }
        }
        AddressIndex index;
        std::unordered_map<const void*, size_t> expected;
        std::uniform_int_distribution<size_t> pick(0, c.objects - 1);
        std::uniform_int_distribution<int> action(0, 99);
        for (int step = 0; step < c.steps; ++step)
        {
            const void* address = pool[pick(random)];
            const int what = action(random);
            if (what < 45)
            {
                const size_t number = static_cast<size_t>(step);
                const bool added = expected.emplace(address, number).second;
                ASSERT_EQ(index.Insert(address, number), added) << "step " << step;
            }
            else if (what < 85)
            {
                ASSERT_EQ(index.Erase(address), expected.erase(address) == 1) << "step " << step;
            }
            else if (what < 98)
            {
                size_t* found = index.Find(address);
                const auto there = expected.find(address);
                ASSERT_EQ(found != nullptr, there != expected.end()) << "step " << step;
                if (found)
                {
                    EXPECT_EQ(*found, there->second);
                    *found += 1;   // the number can be changed in place
                    there->second += 1;
                }
            }
            else if (what < 99)
            {
                index.Reserve(pick(random) * 2);
            }
            else
            {
                index.Clear();
                expected.clear();
            }
            ASSERT_EQ(index.Size(), expected.size()) << "step " << step;
        }
        // Every object, there or not, is answered as the map answers.
        for (const Object* object : pool)
        {
            const size_t* found = index.Find(object);
            const auto there = expected.find(object);
            ASSERT_EQ(found != nullptr, there != expected.end());
            if (found)
            {
                EXPECT_EQ(*found, there->second);
            }
        }
    }
}

TEST(AddressIndex, NeverHoldsTheNullAddress)
{
    AddressIndex index;
    EXPECT_FALSE(index.Insert(nullptr, 1));
    EXPECT_EQ(index.Find(nullptr), nullptr);
    EXPECT_FALSE(index.Erase(nullptr));
    Object object;
    EXPECT_EQ(index.Find(&object), nullptr) << "an empty index has no room yet";
    EXPECT_FALSE(index.Erase(&object));
    EXPECT_EQ(index.Size(), 0u);
}

// Every entry of the index is found with its number, and nothing else is.
void ExpectHolds(AddressIndex& index, const std::vector<Object>& objects, size_t entries)
{
    ASSERT_EQ(index.Size(), entries);
    for (size_t i = 0; i < objects.size(); ++i)
    {
        const size_t* found = index.Find(&objects[i]);
        if (i < entries)
        {
            ASSERT_NE(found, nullptr) << "entry " << i << " of " << entries;
            EXPECT_EQ(*found, i);
        }
        else
        {
            EXPECT_EQ(found, nullptr) << "object " << i << " was never added";
        }
    }
}

// Growth that cannot get its memory throws and leaves the index as it was:
// every entry still there, then the same growth once memory is there.
TEST(AddressIndex, FailedGrowthKeepsEveryEntry)
{
    std::vector<Object> objects(5000);
    AddressIndex index;
    size_t entries = 0;
    int failures = 0;
    // Each insert is armed to fail; only one that grows allocates, so every
    // growth on the way to 5000 entries fails once first.
    while (entries < objects.size())
    {
        failNextAllocation = true;
        bool threw = false;
        try
        {
            EXPECT_TRUE(index.Insert(&objects[entries], entries));
        }
        catch (const std::bad_alloc&)
        {
            threw = true;
        }
        failNextAllocation = false;
        if (threw)
        {
            ++failures;
            SCOPED_TRACE("growth past " + std::to_string(entries) + " entries failed");
            ExpectHolds(index, objects, entries);
            if (HasFatalFailure())
            {
                return;
            }
            ASSERT_TRUE(index.Insert(&objects[entries], entries));
        }
        ++entries;
    }
    EXPECT_GE(failures, 10) << "the first room and each doubling up to room for 5000 entries";
    ExpectHolds(index, objects, entries);

    // Reserving room fails the same way, and then succeeds.
    failNextAllocation = true;
    EXPECT_THROW(index.Reserve(4 * objects.size()), std::bad_alloc);
    failNextAllocation = false;
    ExpectHolds(index, objects, entries);
    index.Reserve(4 * objects.size());
    ExpectHolds(index, objects, entries);
    EXPECT_TRUE(index.Erase(&objects[0]));
    EXPECT_EQ(index.Find(&objects[0]), nullptr);
    EXPECT_EQ(index.Size(), entries - 1);
}
}
