// Fuzzes the image decode path over arbitrary bytes: format detection, the
// header size checks and the PNG, JPEG, GIF, BMP and TGA decoders.
#include "renderers/common/ImageReader.hpp"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace
{
// Small enough that a header claiming the whole limit stays quick to decode.
constexpr int kLimit = 1024;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // A copy of exactly the input, so a read past it leaves the allocation.
    std::vector<uint8_t> bytes(data, data + size);
    const ImageData image = ReadImage(bytes.data(), bytes.size(), kLimit);
    switch (image.status)
    {
    case ImageStatus::Ok:
    {
        if (!image.pixels || image.width < 1 || image.height < 1 || image.width > kLimit ||
            image.height > kLimit || image.channels < 1 || image.channels > 4)
        {
            __builtin_trap();
        }
        // Touch every texel: a buffer shorter than the size it claims is
        // caught here.
        unsigned sum = 0;
        const size_t count = static_cast<size_t>(image.width) * static_cast<size_t>(image.height) * 4;
        for (size_t i = 0; i < count; ++i)
        {
            sum += image.pixels[i];
        }
        volatile unsigned sink = sum;
        (void)sink;
        break;
    }
    case ImageStatus::TooLarge:
        if (image.pixels || (image.width <= kLimit && image.height <= kLimit))
        {
            __builtin_trap();
        }
        break;
    case ImageStatus::Failed:
        if (image.pixels || image.reason.empty())
        {
            __builtin_trap();
        }
        break;
    }
    return 0;
}
