// Feeds arbitrary bytes to the BMFont binary reader.
#include "renderers/opengl/Glyphor.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // The reader logs every oddity it meets; the fuzzer reports on stderr.
    FILE* quiet = std::freopen("/dev/null", "w", stdout);
    (void)quiet;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // A copy of exactly the input, so a read past it leaves the allocation.
    const std::vector<uint8_t> bytes(data, data + size);
    static Glyphor::Description description;
    Glyphor::ReadBinaryDescription(bytes.data(), bytes.size(), "fuzz.fnt", description);
    return 0;
}
