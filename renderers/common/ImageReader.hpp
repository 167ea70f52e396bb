// Image files (PNG, JPEG, GIF, BMP and TGA): a pure reader over the file's
// bytes. The format comes from the content, not the name. Every image's
// dimensions are read from its header first; one above the size limit is
// refused before any pixel memory is allocated. No GL, no output.
#ifndef VK_RENDERERS_COMMON_IMAGE_READER_HPP
#define VK_RENDERERS_COMMON_IMAGE_READER_HPP

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

enum class ImageFormat
{
    Unknown,
    PNG,
    JPEG,
    GIF,
    BMP,
    TGA
};

enum class ImageStatus
{
    Ok,
    TooLarge, // width or height above the limit; width and height are set, nothing decoded
    Failed    // reason says why
};

// Releases pixels with the allocator that made them.
using ImagePixels = std::unique_ptr<uint8_t[], void (*)(void*)>;

struct ImageData
{
    ImageStatus status = ImageStatus::Failed;
    ImageFormat format = ImageFormat::Unknown;
    int width = 0;
    int height = 0;
    // The file's own channel count: 1 grey, 2 grey and alpha, 3 colour, 4
    // colour and alpha (a transparency entry counts as alpha; GIF is always 4).
    int channels = 0;
    // Ok: width * height texels of four 8-bit channels, rows top first.
    ImagePixels pixels{ nullptr, nullptr };
    std::string reason;
};

// The format the bytes start like, or Unknown.
ImageFormat DetectImageFormat(const uint8_t* data, size_t size);

// Decodes an image held in memory. maxSize bounds the width and the height.
ImageData ReadImage(const uint8_t* data, size_t size, int maxSize);

#endif
