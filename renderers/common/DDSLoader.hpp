// DirectDraw Surface files: a pure reader that checks the header and lays out
// the mip levels over the file's bytes. The GL upload built on it is
// renderers/opengl/DDSUpload.
#ifndef VK_RENDERERS_COMMON_DDS_LOADER_HPP
#define VK_RENDERERS_COMMON_DDS_LOADER_HPP

#include <cstddef>
#include <cstdint>
#include <vector>

// How one supported pixel format is stored and uploaded.
struct DDSLoadInfo
{
    bool compressed;
    bool swap; // the 16-bit words need their bytes swapped
    bool palette;
    uint32_t divSize;
    uint32_t blockBytes;
    uint32_t internalFormat;
    uint32_t externalFormat;
    uint32_t type;
};

enum DDSFormat
{
    DDSFormatDXT1 = 0,
    DDSFormatDXT3,
    DDSFormatDXT5,
    DDSFormatBGRA8,
    DDSFormatBGR8,
    DDSFormatBGR5A1,
    DDSFormatBGR565,
    DDSFormatIndex8,
    DDSFormatCount
};

// The record of a format, in the order the pixel-format tests run.
const DDSLoadInfo& GetDDSLoadInfo(DDSFormat format);

// Whether the format has no alpha channel.
bool IsDDSFormatOpaque(DDSFormat format);

enum class DDSStatus
{
    Ok,
    InvalidHeader,         // short file, bad magic or size, bad dimensions, data past the end
    NoPixelFormatOrCaps,   // header flags lack DDSD_CAPS or DDSD_PIXELFORMAT
    UnknownPixelFormat     // no record matches the pixel format
};

// One mip level as it lies in the file.
struct DDSLevel
{
    uint32_t width;
    uint32_t height;
    size_t offset; // from the start of the file
    size_t size;   // bytes
};

// What a file holds, ready to upload.
struct DDSImage
{
    DDSStatus status = DDSStatus::InvalidHeader;
    uint32_t width = 0;
    uint32_t height = 0;
    DDSFormat format = DDSFormatCount;
    bool opaque = true;
    // The header asked for a mip-map count of 0: minification must not sample
    // missing levels. The top level is uploaded all the same.
    bool zeroMipCount = false;
    // Levels complete in the file, largest first; never empty when status is Ok.
    std::vector<DDSLevel> levels;
    // Index8 only: offset of the 1024-byte palette (256 entries of B, G, R, A).
    size_t paletteOffset = 0;
};

// Reads the header and level layout of a DDS file held in memory. Touches only
// the given bytes; every size is checked against them. maxTextureSize bounds
// the width and height.
DDSImage ParseDDS(const uint8_t* data, size_t size, uint32_t maxTextureSize);

// Expands one level of an Index8 image into 32-bit B, G, R, A texels (four
// bytes per texel in out). The image must come from ParseDDS over the same bytes.
void ExpandDDSPaletteLevel(const uint8_t* data, const DDSImage& image, size_t levelIndex, std::vector<uint8_t>& out);

#endif
