#include "core/AddressIndex.hpp"

#include <cstdint>
#include <utility>

namespace
{
constexpr size_t minimumSlots = 16;
}

size_t AddressIndex::Home(const void* address) const
{
    // Heap objects start on 16-byte boundaries, so the low four bits tell
    // few of them apart. The multiplication spreads the rest over the top
    // bits, which pick the slot. Only the probing compares whole addresses.
    const uint64_t key = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(address)) >> 4;
    return static_cast<size_t>((key * 0x9E3779B97F4A7C15ull) >> shift);
}

size_t AddressIndex::SlotFor(const void* address) const
{
    const size_t mask = slots.size() - 1;
    size_t slot = Home(address);
    while (slots[slot].address && slots[slot].address != address)
    {
        slot = (slot + 1) & mask;
    }
    return slot;
}

void AddressIndex::Rebuild(size_t slotCount)
{
    // The new slots come first: when there is no memory for them, the index
    // keeps its slots and entries as they were.
    std::vector<Slot> grown(slotCount, Slot{ nullptr, 0 });
    const std::vector<Slot> old = std::exchange(slots, std::move(grown));
    unsigned bits = 0;
    while ((size_t(1) << bits) < slotCount)
    {
        ++bits;
    }
    shift = 64 - bits;
    for (const Slot& entry : old)
    {
        if (entry.address)
        {
            slots[SlotFor(entry.address)] = entry;
        }
    }
}

void AddressIndex::Reserve(size_t entries)
{
    size_t slotCount = minimumSlots;
    while (slotCount < 2 * entries)
    {
        slotCount *= 2;
    }
    if (slotCount > slots.size())
    {
        Rebuild(slotCount);
    }
}

bool AddressIndex::Insert(const void* address, size_t number)
{
    if (!address)
    {
        return false;
    }
    if (2 * (count + 1) > slots.size())
    {
        Rebuild(slots.empty() ? minimumSlots : 2 * slots.size());
    }
    Slot& slot = slots[SlotFor(address)];
    if (slot.address)
    {
        return false;
    }
    slot = Slot{ address, number };
    ++count;
    return true;
}

size_t* AddressIndex::Find(const void* address)
{
    if (!address || count == 0)
    {
        return nullptr;
    }
    Slot& slot = slots[SlotFor(address)];
    return slot.address ? &slot.number : nullptr;
}

bool AddressIndex::Erase(const void* address)
{
    if (!address || count == 0)
    {
        return false;
    }
    const size_t mask = slots.size() - 1;
    size_t hole = SlotFor(address);
    if (!slots[hole].address)
    {
        return false;
    }
    // Entries further along the run that could sit in the hole move back
    // into it, so every entry stays reachable from its home slot without
    // crossing an empty slot.
    for (size_t next = (hole + 1) & mask; slots[next].address; next = (next + 1) & mask)
    {
        const size_t home = Home(slots[next].address);
        if (((next - home) & mask) >= ((next - hole) & mask))
        {
            slots[hole] = slots[next];
            hole = next;
        }
    }
    slots[hole] = Slot{ nullptr, 0 };
    --count;
    return true;
}

void AddressIndex::Clear()
{
    if (count == 0)
    {
        return;
    }
    for (Slot& slot : slots)
    {
        slot = Slot{ nullptr, 0 };
    }
    count = 0;
}

size_t AddressIndex::Size() const
{
    return count;
}
