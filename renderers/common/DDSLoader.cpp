/*
 * Turns the bytes of a DDS file into a list of its mip levels without copying any texels. ParseDDS
 * checks the header, lets MatchFormat choose a format, then uses that format's record in loadInfos
 * to work out each level's size and walk an offset through the file. The format value indexes both
 * loadInfos and formatOpaque, so the two tables must keep the order of DDSFormat. An Index8 image
 * takes one more step: ExpandDDSPaletteLevel reads the same bytes again through the offsets that
 * ParseDDS stored.
 */
#include "renderers/common/DDSLoader.hpp"

namespace
{
constexpr uint32_t DDS_MAGIC = 0x20534444; // "DDS "
// Four bytes of magic plus the 124-byte header; the palette or the first level starts here.
constexpr size_t DDS_HEADER_BYTES = 128;
constexpr size_t DDS_PALETTE_BYTES = 1024;

constexpr uint32_t DDSD_CAPS = 0x1;
constexpr uint32_t DDSD_PITCH = 0x8;
constexpr uint32_t DDSD_PIXELFORMAT = 0x1000;
constexpr uint32_t DDSD_MIPMAPCOUNT = 0x20000;
constexpr uint32_t DDSD_LINEARSIZE = 0x80000;

constexpr uint32_t DDPF_ALPHAPIXELS = 0x1;
constexpr uint32_t DDPF_FOURCC = 0x4;
constexpr uint32_t DDPF_PALETTEINDEXED8 = 0x20;
constexpr uint32_t DDPF_RGB = 0x40;

// The OpenGL enumerants of the upload, by value: the reader needs no GL.
constexpr uint32_t GL_COMPRESSED_RGBA_S3TC_DXT1_EXT = 0x83F1;
constexpr uint32_t GL_COMPRESSED_RGBA_S3TC_DXT3_EXT = 0x83F2;
constexpr uint32_t GL_COMPRESSED_RGBA_S3TC_DXT5_EXT = 0x83F3;
constexpr uint32_t GL_RGBA8 = 0x8058;
constexpr uint32_t GL_RGB8 = 0x8051;
constexpr uint32_t GL_RGB5_A1 = 0x8057;
constexpr uint32_t GL_RGB5 = 0x8050;
constexpr uint32_t GL_RGBA = 0x1908;
constexpr uint32_t GL_RGB = 0x1907;
constexpr uint32_t GL_BGRA = 0x80E1;
constexpr uint32_t GL_BGR = 0x80E0;
constexpr uint32_t GL_UNSIGNED_BYTE = 0x1401;
constexpr uint32_t GL_UNSIGNED_SHORT_1_5_5_5_REV = 0x8366;
constexpr uint32_t GL_UNSIGNED_SHORT_5_6_5 = 0x8363;

// Four ASCII characters read as a little-endian word: the bytes 0x44 'D', 0x58 'X', 0x54 'T', 0x31
// '1' give 0x31545844.
constexpr uint32_t FOURCC_DXT1 = 0x31545844;
constexpr uint32_t FOURCC_DXT3 = 0x33545844;
constexpr uint32_t FOURCC_DXT5 = 0x35545844;

// DDS stores its 16-bit words little-endian, the byte order of the machines
// this library builds for, so no format needs its bytes swapped.
const DDSLoadInfo loadInfos[DDSFormatCount] = {
    { true, false, false, 4, 8, GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, GL_RGBA, GL_UNSIGNED_BYTE },
    { true, false, false, 4, 16, GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, GL_RGBA, GL_UNSIGNED_BYTE },
    { true, false, false, 4, 16, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, GL_RGBA, GL_UNSIGNED_BYTE },
    { false, false, false, 1, 4, GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE },
    { false, false, false, 1, 3, GL_RGB8, GL_BGR, GL_UNSIGNED_BYTE },
    { false, false, false, 1, 2, GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV },
    { false, false, false, 1, 2, GL_RGB5, GL_RGB, GL_UNSIGNED_SHORT_5_6_5 },
    { false, false, true, 1, 1, GL_RGB8, GL_BGRA, GL_UNSIGNED_BYTE },
};

// Indexed by DDSFormat. DXT1 and Index8 count as opaque here, although the one uploads as RGBA and
// the other has a fourth byte in its palette entries.
const bool formatOpaque[DDSFormatCount] = { true, false, false, false, true, false, true, true };

uint32_t ReadU32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

bool IsPowerOfTwo(uint32_t v)
{
    // Clearing the lowest set bit leaves 0 only for a power of two: 64 & 63 is 0, but 96 & 95 is
    // 64. Zero needs its own test because it would pass.
    return v != 0 && (v & (v - 1)) == 0;
}

// Compares flags, bit count and channel masks exactly, so a layout with the right depth but other
// masks matches nothing. For example, 16 bits without alpha and with a red mask of 0xF800 can be
// BGR565, while 0x7C00 needs the alpha flag as well to become BGR5A1. DDSFormatCount means no
// match.
DDSFormat MatchFormat(uint32_t pfFlags, uint32_t fourCC, uint32_t bits, uint32_t r, uint32_t g, uint32_t b, uint32_t a)
{
    const bool hasFourCC = (pfFlags & DDPF_FOURCC) != 0;
    const bool rgb = (pfFlags & DDPF_RGB) != 0;
    const bool alpha = (pfFlags & DDPF_ALPHAPIXELS) != 0;

    if (hasFourCC && fourCC == FOURCC_DXT1)
        return DDSFormatDXT1;
    if (hasFourCC && fourCC == FOURCC_DXT3)
        return DDSFormatDXT3;
    if (hasFourCC && fourCC == FOURCC_DXT5)
        return DDSFormatDXT5;
    if (rgb && alpha && bits == 32 && r == 0xFF0000 && g == 0xFF00 && b == 0xFF && a == 0xFF000000)
        return DDSFormatBGRA8;
    if (rgb && !alpha && bits == 24 && r == 0xFF0000 && g == 0xFF00 && b == 0xFF)
        return DDSFormatBGR8;
    if (rgb && alpha && bits == 16 && r == 0x7C00 && g == 0x3E0 && b == 0x1F && a == 0x8000)
        return DDSFormatBGR5A1;
    if (rgb && !alpha && bits == 16 && r == 0xF800 && g == 0x7E0 && b == 0x1F)
        return DDSFormatBGR565;
    if ((pfFlags & DDPF_PALETTEINDEXED8) != 0 && bits == 8)
        return DDSFormatIndex8;
    return DDSFormatCount;
}

// Sides below the block size count as one whole block: with DXT1 a 256 by 256 level takes 64 * 64
// * 8 = 32768 bytes, and a 2 by 2 level still takes 8. The division needs no rounding up because
// ParseDDS admits only powers of two. For uncompressed formats blockBytes is the size of one
// texel.
uint64_t LevelBytes(const DDSLoadInfo& info, uint64_t x, uint64_t y)
{
    if (info.compressed)
    {
        const uint64_t d = info.divSize;
        return ((x > d ? x : d) / d) * ((y > d ? y : d) / d) * info.blockBytes;
    }
    return x * y * info.blockBytes;
}

// Integer halving that rounds up: a side of 1 stays 1.
uint32_t Half(uint32_t v)
{
    return (v + 1) / 2;
}

// Counts the halvings of the longer side down to 1, plus the top level: 256 by 64 gives 9.
uint32_t MaxLevelsFor(uint32_t w, uint32_t h)
{
    uint32_t side = w > h ? w : h;
    uint32_t levels = 1;
    while (side > 1)
    {
        side >>= 1;
        ++levels;
    }
    return levels;
}
}

const DDSLoadInfo& GetDDSLoadInfo(DDSFormat format)
{
    // DDSFormatCount falls back to the DXT1 record, so the reference stays within the table.
    return loadInfos[format < DDSFormatCount ? format : DDSFormatDXT1];
}

bool IsDDSFormatOpaque(DDSFormat format)
{
    return format < DDSFormatCount ? formatOpaque[format] : true;
}

DDSImage ParseDDS(const uint8_t* data, size_t size, uint32_t maxTextureSize)
{
    DDSImage image;
    // A new image starts as InvalidHeader, so each plain return below reports that status. The
    // length test must come before the fixed-offset reads that follow.
    if (data == nullptr || size < DDS_HEADER_BYTES)
    {
        return image;
    }
    const uint32_t magic = ReadU32(data + 0);
    const uint32_t headerSize = ReadU32(data + 4);
    const uint32_t flags = ReadU32(data + 8);
    const uint32_t height = ReadU32(data + 12);
    const uint32_t width = ReadU32(data + 16);
    const uint32_t pitchOrLinearSize = ReadU32(data + 20);
    const uint32_t mipCount = ReadU32(data + 28);
    const uint32_t pfFlags = ReadU32(data + 80);
    const uint32_t fourCC = ReadU32(data + 84);
    const uint32_t bitCount = ReadU32(data + 88);

    if (magic != DDS_MAGIC || headerSize != 124)
    {
        return image;
    }
    if ((flags & DDSD_CAPS) == 0 || (flags & DDSD_PIXELFORMAT) == 0)
    {
        image.status = DDSStatus::NoPixelFormatOrCaps;
        return image;
    }
    if (!IsPowerOfTwo(width) || !IsPowerOfTwo(height) || width > maxTextureSize || height > maxTextureSize)
    {
        return image;
    }
    const DDSFormat format =
        MatchFormat(pfFlags, fourCC, bitCount, ReadU32(data + 92), ReadU32(data + 96), ReadU32(data + 100), ReadU32(data + 104));
    if (format == DDSFormatCount)
    {
        image.status = DDSStatus::UnknownPixelFormat;
        return image;
    }
    const DDSLoadInfo& info = loadInfos[format];

    // Without the flag the count field is ignored and the file is taken to hold one level.
    uint32_t levelCount = (flags & DDSD_MIPMAPCOUNT) != 0 ? mipCount : 1;
    if (levelCount == 0)
    {
        image.zeroMipCount = true;
        levelCount = 1;
    }
    // A count beyond the 1 by 1 level would otherwise add repeated 1 by 1 levels, since Half never
    // goes below 1.
    const uint32_t maxLevels = MaxLevelsFor(width, height);
    if (levelCount > maxLevels)
    {
        levelCount = maxLevels;
    }

    size_t offset = DDS_HEADER_BYTES;
    if (info.compressed)
    {
        // The header's linear size must equal the computed size of the top level alone, not of the
        // whole chain.
        if ((flags & DDSD_LINEARSIZE) == 0 || LevelBytes(info, width, height) != pitchOrLinearSize)
        {
            return image;
        }
    }
    else if (info.palette)
    {
        // Multiplied in 64 bits so the product cannot wrap. Equality with width * height means the
        // pitch must be the width, that is, rows without padding.
        const uint64_t indexBytes = static_cast<uint64_t>(pitchOrLinearSize) * height;
        if ((flags & DDSD_PITCH) == 0 || bitCount != 8 || indexBytes != LevelBytes(info, width, height))
        {
            return image;
        }
        if (size - offset < DDS_PALETTE_BYTES)
        {
            return image;
        }
        image.paletteOffset = offset;
        offset += DDS_PALETTE_BYTES;
    }

    uint32_t x = width;
    uint32_t y = height;
    for (uint32_t level = 0; level < levelCount; ++level)
    {
        const uint64_t bytes = LevelBytes(info, x, y);
        // offset never passes size, so the subtraction cannot wrap; comparing this way also avoids
        // adding an unchecked size to offset.
        if (bytes > size - offset)
        {
            if (level == 0)
            {
                return image;
            }
            break; // a short lower level ends the chain at the last complete one
        }
        image.levels.push_back({ x, y, offset, static_cast<size_t>(bytes) });
        offset += static_cast<size_t>(bytes);
        x = Half(x);
        y = Half(y);
    }

    // The status and description are filled in last, so a rejected file keeps the default size and
    // format.
    image.status = DDSStatus::Ok;
    image.width = width;
    image.height = height;
    image.format = format;
    image.opaque = formatOpaque[format];
    return image;
}

void ExpandDDSPaletteLevel(const uint8_t* data, const DDSImage& image, size_t levelIndex, std::vector<uint8_t>& out)
{
    out.clear();
    if (image.status != DDSStatus::Ok || image.format != DDSFormatIndex8 || levelIndex >= image.levels.size())
    {
        return;
    }
    const DDSLevel& level = image.levels[levelIndex];
    const uint8_t* palette = data + image.paletteOffset;
    const uint8_t* indices = data + level.offset;
    // Index8 has one byte per texel, so level.size is also the texel count: a 16 by 16 level grows
    // from 256 to 1024 bytes.
    out.resize(level.size * 4);
    for (size_t n = 0; n < level.size; ++n)
    {
        // An index of 10 selects palette bytes 40 to 43. The highest, 255, ends at byte 1023, the
        // last one of the palette that ParseDDS checked for.
        const uint8_t* entry = palette + 4 * static_cast<size_t>(indices[n]);
        out[4 * n + 0] = entry[0];
        out[4 * n + 1] = entry[1];
        out[4 * n + 2] = entry[2];
        out[4 * n + 3] = entry[3];
    }
}
