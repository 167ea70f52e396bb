// Fuzzes the DDS header and level parse and the palette expansion over
// arbitrary bytes.
#include "renderers/common/DDSLoader.hpp"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // A copy of exactly the input, so a read past it leaves the allocation.
    std::vector<uint8_t> bytes(data, data + size);
    const DDSImage image = ParseDDS(bytes.data(), bytes.size(), 16384);
    if (image.status == DDSStatus::Ok)
    {
        std::vector<uint8_t> colors;
        size_t last = 0;
        for (size_t i = 0; i < image.levels.size(); ++i)
        {
            const DDSLevel& level = image.levels[i];
            if (level.offset < last || level.size > bytes.size() || level.offset > bytes.size() - level.size)
            {
                __builtin_trap();
            }
            last = level.offset + level.size;
            ExpandDDSPaletteLevel(bytes.data(), image, i, colors);
        }
    }
    return 0;
}
