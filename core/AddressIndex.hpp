// A set of object addresses, each with a number (such as its position in a
// list). Finding, adding and erasing cost the same whatever the count, and
// an entry needs no allocation of its own: the entries live in one array of
// slots, at most half full, found by linear probing from a hash of the
// address.
#ifndef VK_CORE_ADDRESS_INDEX_HPP
#define VK_CORE_ADDRESS_INDEX_HPP

#include <cstddef>
#include <vector>

class AddressIndex
{
public:
    // Adds the address with its number unless the address is there already.
    // True when it was added. A null address is never added.
    bool Insert(const void* address, size_t number);
    // The number of the address, null when the address is not there. The
    // pointer stays good until the next Insert, Erase, Reserve or Clear.
    size_t* Find(const void* address);
    // True when the address was there.
    bool Erase(const void* address);
    // Room for count entries without growing.
    void Reserve(size_t count);
    // Forgets every entry; the room stays.
    void Clear();
    size_t Size() const;

private:
    struct Slot
    {
        const void* address;
        size_t number;
    };

    size_t Home(const void* address) const;
    // The slot holding the address, or the empty slot where it would go.
    size_t SlotFor(const void* address) const;
    void Rebuild(size_t slotCount);

    std::vector<Slot> slots;
    size_t count = 0;
    unsigned shift = 64;
};

#endif
