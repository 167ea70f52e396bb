// The DDS header and level parse, without GL.
#include "renderers/common/DDSLoader.hpp"
#include "renderers/common/DDSFixture.hpp"

#include <gtest/gtest.h>
#include <epoxy/gl.h>

using namespace ddsfixture;

namespace
{
// Feeds DDS files built in memory to ParseDDS and checks the status, format, opacity and list of
// levels that come back. Parse hands a string's bytes on with a size limit, and the tests that
// walk a table of cases name the current row with SCOPED_TRACE, so a failure shows which one
// broke. Levels are described by offset and size within the input, so ExpandDDSPaletteLevel is
// given the same bytes again to produce pixels. The last test calls ParseDDS directly, on copies
// of an exact length.
constexpr uint32_t kMax = 16384;

// A temporary string will do as the argument while a test reads only statuses, sizes and offsets
// afterwards. A test that goes on to read pixels has to keep the bytes, as PaletteExpansion does.
DDSImage Parse(const std::string& bytes, uint32_t maxSize = kMax)
{
    return ParseDDS(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), maxSize);
}

// One header with everything that must follow from it. The opaque flag is compared twice, with the
// parsed image and with IsDDSFormatOpaque, so the two answers cannot drift apart.
struct FormatCase
{
    const char* name;
    Header header;
    DDSFormat format;
    bool opaque;
    DDSLoadInfo info;
};

TEST(DDSParse, EachPixelFormatPicksItsRecord)
{
    // In the compressed records divSize is 4 and blockBytes is the size of a 4 by 4 block: 8 for
    // DXT1, 16 for DXT3 and DXT5. In the others divSize is 1 and blockBytes is the size of one
    // texel, such as 3 for BGR8.
    const FormatCase cases[] = {
        { "DXT1", Compressed('1', 4, 4), DDSFormatDXT1, true,
          { true, false, false, 4, 8, 0x83F1, GL_RGBA, GL_UNSIGNED_BYTE } },
        { "DXT3", Compressed('3', 4, 4), DDSFormatDXT3, false,
          { true, false, false, 4, 16, 0x83F2, GL_RGBA, GL_UNSIGNED_BYTE } },
        { "DXT5", Compressed('5', 4, 4), DDSFormatDXT5, false,
          { true, false, false, 4, 16, 0x83F3, GL_RGBA, GL_UNSIGNED_BYTE } },
        { "BGRA8", BGRA8(4, 4), DDSFormatBGRA8, false,
          { false, false, false, 1, 4, 0x8058, 0x80E1, GL_UNSIGNED_BYTE } },
        { "BGR8", BGR8(4, 4), DDSFormatBGR8, true, { false, false, false, 1, 3, 0x8051, 0x80E0, GL_UNSIGNED_BYTE } },
        { "BGR5A1", BGR5A1(4, 4), DDSFormatBGR5A1, false,
          { false, false, false, 1, 2, 0x8057, 0x80E1, 0x8366 } },
        { "BGR565", BGR565(4, 4), DDSFormatBGR565, true, { false, false, false, 1, 2, 0x8050, 0x1907, 0x8363 } },
        { "Index8", Index8(4, 4), DDSFormatIndex8, true, { false, false, true, 1, 1, 0x8051, 0x80E1, GL_UNSIGNED_BYTE } },
    };
    for (const FormatCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        // 2048 data bytes cover the largest case, Index8, which needs 1024 for the palette and 16
        // for the indices. The surplus also shows that extra bytes at the end do not make the
        // parse fail.
        const DDSImage image = Parse(File(c.header, 2048));
        ASSERT_EQ(image.status, DDSStatus::Ok);
        EXPECT_EQ(image.format, c.format);
        EXPECT_EQ(image.opaque, c.opaque);
        EXPECT_EQ(IsDDSFormatOpaque(c.format), c.opaque);
        const DDSLoadInfo& info = GetDDSLoadInfo(c.format);
        EXPECT_EQ(info.compressed, c.info.compressed);
        EXPECT_EQ(info.swap, c.info.swap);
        EXPECT_EQ(info.palette, c.info.palette);
        EXPECT_EQ(info.divSize, c.info.divSize);
        EXPECT_EQ(info.blockBytes, c.info.blockBytes);
        EXPECT_EQ(info.internalFormat, c.info.internalFormat);
        EXPECT_EQ(info.externalFormat, c.info.externalFormat);
        EXPECT_EQ(info.type, c.info.type);
        EXPECT_EQ(image.width, 4u);
        EXPECT_EQ(image.height, 4u);
        // Has to stop the test on a wrong count, because the next line indexes level 0.
        ASSERT_EQ(image.levels.size(), 1u);
        // Pixels start after the 128 header bytes; with a palette, 256 entries of 4 bytes come
        // first, giving 128 + 1024 = 1152.
        EXPECT_EQ(image.levels[0].offset, c.info.palette ? 1152u : 128u);
    }
}

// A compressed level takes whole 4 by 4 blocks, with sides rounded up. DXT1 at 256 by 128 is 64 *
// 32 blocks of 8 bytes = 16384; at 8 by 4 it is 2 blocks = 16; from 4 by 2 down one block of 8
// remains, however few texels it covers.
TEST(DDSParse, CompressedMipChainSizes)
{
    struct Case
    {
        char digit;
        uint32_t bytes[9];
    };
    const Case cases[] = {
        { '1', { 16384, 4096, 1024, 256, 64, 16, 8, 8, 8 } },
        { '5', { 32768, 8192, 2048, 512, 128, 32, 16, 16, 16 } },
    };
    // Both sides halve per level and stop at 1. The height gets there at level 7, one level before
    // the width, and must then stay 1 instead of becoming 0.
    const uint32_t widths[9] = { 256, 128, 64, 32, 16, 8, 4, 2, 1 };
    const uint32_t heights[9] = { 128, 64, 32, 16, 8, 4, 2, 1, 1 };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.digit);
        // The data is exactly the sum of the level sizes, so a parser that asked for even one byte
        // too many would lose the last level and miss the count of 9.
        size_t total = 0;
        for (uint32_t b : c.bytes)
            total += b;
        const DDSImage image = Parse(File(WithMips(Compressed(c.digit, 256, 128), 9), total));
        ASSERT_EQ(image.status, DDSStatus::Ok);
        ASSERT_EQ(image.levels.size(), 9u);
        // Levels lie back to back behind the header, so level 1 of the DXT1 chain is expected at
        // 128 + 16384 = 16512.
        size_t offset = 128;
        for (size_t i = 0; i < 9; ++i)
        {
            EXPECT_EQ(image.levels[i].width, widths[i]) << i;
            EXPECT_EQ(image.levels[i].height, heights[i]) << i;
            EXPECT_EQ(image.levels[i].size, c.bytes[i]) << i;
            EXPECT_EQ(image.levels[i].offset, offset) << i;
            offset += c.bytes[i];
        }
    }
}

// The chain ends at whichever comes first: the header's count, the 1 by 1 level, or the end of the
// data. An 8 by 2 image that claims 30 levels has 8x2, 4x1, 2x1 and 1x1, so 4.
TEST(DDSParse, LevelCount)
{
    struct Case
    {
        const char* name;
        Header header;
        size_t dataBytes;
        size_t levels;
        // Tells apart two files that both load one level: a count of zero sets it, while a count
        // that is ignored for want of the flag leaves it false.
        bool zeroMipCount;
    };
    Header noFlag = BGRA8(8, 8);
    noFlag.mipCount = 4; // ignored without DDSD_MIPMAPCOUNT
    // The short chain has 84 texels of 4 bytes plus 3 = 339 bytes, one less than the 1 by 1 level
    // needs. The 4 by 1 BGR8 chain needs 12 + 6 + 3 = 21 bytes and gets exactly that.
    const Case cases[] = {
        { "count word without flag", noFlag, 4096, 1, false },
        { "count clamped to the size", WithMips(BGRA8(8, 2), 30), 4096, 4, false },
        { "count zero loads the top level", WithMips(BGRA8(8, 8), 0), 4096, 1, true },
        // 8x8 + 4x4 + 2x2 bytes present, the 1x1 level cut off.
        { "short lower level ends the chain", WithMips(BGRA8(8, 8), 4), (64 + 16 + 4) * 4 + 3, 3, false },
        { "non-square down to 1x1", WithMips(BGR8(4, 1), 3), 21, 3, false },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const DDSImage image = Parse(File(c.header, c.dataBytes));
        ASSERT_EQ(image.status, DDSStatus::Ok);
        EXPECT_EQ(image.levels.size(), c.levels);
        EXPECT_EQ(image.zeroMipCount, c.zeroMipCount);
    }
}

TEST(DDSParse, RefusedHeaders)
{
    struct Case
    {
        const char* name;
        std::string bytes;
        DDSStatus status;
    };
    // Takes the header by value, so an edit for one row does not leak into the shared good header
    // or the rows after it.
    auto with = [](Header h, auto edit) {
        edit(h);
        return h;
    };
    const Header good = BGRA8(4, 4);
    const std::string goodFile = File(good, 64);
    // The oversized width and height are powers of two, so it is the limit that refuses them and
    // not the power-of-two rule. A 4 by 4 DXT1 image has a linear size of 8, which makes 16 wrong.
    // The wrapping pitch gives 0x40000004 * 4 = 0x100000010, whose low 32 bits are 16, the true
    // index size.
    std::vector<Case> cases = {
        { "empty file", std::string(), DDSStatus::InvalidHeader },
        { "shorter than the header", goodFile.substr(0, 127), DDSStatus::InvalidHeader },
        { "wrong magic", File(with(good, [](Header& h) { h.magic = FourCC('D', 'D', 'S', 'X'); }), 64),
          DDSStatus::InvalidHeader },
        { "header size 123", File(with(good, [](Header& h) { h.size = 123; }), 64), DDSStatus::InvalidHeader },
        { "no caps", File(with(good, [](Header& h) { h.flags = PIXELFORMAT; }), 64), DDSStatus::NoPixelFormatOrCaps },
        { "no pixel format", File(with(good, [](Header& h) { h.flags = CAPS; }), 64), DDSStatus::NoPixelFormatOrCaps },
        { "width 0", File(with(good, [](Header& h) { h.width = 0; }), 64), DDSStatus::InvalidHeader },
        { "height 0", File(with(good, [](Header& h) { h.height = 0; }), 64), DDSStatus::InvalidHeader },
        { "width above the limit", File(BGRA8(2 * kMax, 1), 64), DDSStatus::InvalidHeader },
        { "height 2^31", File(BGRA8(1, 0x80000000u), 64), DDSStatus::InvalidHeader },
        { "width not a power of two", File(BGRA8(3, 4), 64), DDSStatus::InvalidHeader },
        { "DXT2", File(with(Compressed('1', 4, 4), [](Header& h) { h.fourCC = FourCC('D', 'X', 'T', '2'); }), 64),
          DDSStatus::UnknownPixelFormat },
        { "DXT4", File(with(Compressed('1', 4, 4), [](Header& h) { h.fourCC = FourCC('D', 'X', 'T', '4'); }), 64),
          DDSStatus::UnknownPixelFormat },
        { "DXT1 code without the FourCC flag",
          File(with(Compressed('1', 4, 4), [](Header& h) { h.pfFlags = 0; }), 64), DDSStatus::UnknownPixelFormat },
        { "32 bits with alpha mask 0", File(Rgb(32, true, 0xFF0000, 0xFF00, 0xFF, 0, 4, 4), 64),
          DDSStatus::UnknownPixelFormat },
        { "24 bits with the alpha flag", File(Rgb(24, true, 0xFF0000, 0xFF00, 0xFF, 0, 4, 4), 64),
          DDSStatus::UnknownPixelFormat },
        { "compressed without linear-size flag",
          File(with(Compressed('1', 4, 4), [](Header& h) { h.flags &= ~LINEARSIZE; }), 64),
          DDSStatus::InvalidHeader },
        { "compressed linear size wrong",
          File(with(Compressed('1', 4, 4), [](Header& h) { h.pitchOrLinearSize = 16; }), 64),
          DDSStatus::InvalidHeader },
        { "palette without pitch flag", File(with(Index8(4, 4), [](Header& h) { h.flags &= ~PITCH; }), 1024 + 16),
          DDSStatus::InvalidHeader },
        { "palette pitch does not match", File(with(Index8(4, 4), [](Header& h) { h.pitchOrLinearSize = 8; }), 1024 + 16),
          DDSStatus::InvalidHeader },
        // pitch * height wraps to the right size in 32 bits.
        { "palette pitch wraps in 32 bits",
          File(with(Index8(4, 4), [](Header& h) { h.pitchOrLinearSize = 0x40000004u; }), 1024 + 16),
          DDSStatus::InvalidHeader },
        { "palette cut short", File(Index8(4, 4), 1000), DDSStatus::InvalidHeader },
        { "palette indices cut short", File(Index8(4, 4), 1024 + 15), DDSStatus::InvalidHeader },
        { "top level cut short", File(good, 63), DDSStatus::InvalidHeader },
        { "compressed top level cut short", File(Compressed('5', 8, 8), 63), DDSStatus::InvalidHeader },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const DDSImage image = Parse(c.bytes);
        EXPECT_EQ(image.status, c.status);
        // Levels must be empty even when the header itself is fine and the data is one byte short.
        EXPECT_TRUE(image.levels.empty());
    }
}

TEST(DDSParse, PaletteExpansion)
{
    std::string file = HeaderBytes(Index8(2, 2));
    // The first three channels follow different patterns, so a swapped order shows up. Entry 16 is
    // 16, 239, 8, 0x80, and the expansion must keep that byte order.
    for (int i = 0; i < 256; ++i)
    {
        // entry i = B, G, R, A
        file.push_back(static_cast<char>(i));
        file.push_back(static_cast<char>(255 - i));
        file.push_back(static_cast<char>(i / 2));
        file.push_back(static_cast<char>(0x80));
    }
    // The length is passed because the first index is a zero byte, at which a plain literal would
    // end.
    file += std::string("\x00\xFF\x01\x10", 4);
    const DDSImage image = Parse(file);
    ASSERT_EQ(image.status, DDSStatus::Ok);
    std::vector<uint8_t> out;
    ExpandDDSPaletteLevel(reinterpret_cast<const uint8_t*>(file.data()), image, 0, out);
    const std::vector<uint8_t> expected = { 0, 255, 0, 0x80, 255, 0, 127, 0x80, 1, 254, 0, 0x80, 16, 239, 8, 0x80 };
    EXPECT_EQ(out, expected);

    // The buffer still holds the 16 bytes of the call above, so this checks that a level index
    // past the end empties it and leaves no old pixels behind.
    ExpandDDSPaletteLevel(reinterpret_cast<const uint8_t*>(file.data()), image, 1, out);
    EXPECT_TRUE(out.empty()) << "level past the chain";
}

// Every prefix of valid files parses without reading outside the bytes (the
// sanitizer build checks the reads); what it yields stays inside the prefix.
TEST(DDSParse, EveryTruncationStaysInBounds)
{
    // The data lengths are those of the full chains, such as 64 + 16 + 8 + 8 + 8 for 16 by 8 DXT1.
    // Cuts therefore fall in the header, in the palette, in the top level and in the lower ones.
    const std::string files[] = {
        File(WithMips(Compressed('1', 16, 8), 5), 64 + 16 + 8 + 8 + 8),
        File(WithMips(BGR8(4, 2), 3), 24 + 6 + 3),
        File(WithMips(Index8(4, 4), 3), 1024 + 16 + 4 + 1),
        File(WithMips(BGR565(2, 2), 2), 8 + 2),
    };
    for (const std::string& full : files)
    {
        for (size_t len = 0; len <= full.size(); ++len)
        {
            // A copy of exactly len bytes, so any overread leaves the allocation.
            std::vector<uint8_t> prefix(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(len));
            const DDSImage image = ParseDDS(prefix.data(), prefix.size(), kMax);
            if (image.status != DDSStatus::Ok)
            {
                // The uncut headers are valid, so being too short is the one acceptable reason to
                // refuse. Another status would mean that bytes beyond the cut had been
                // interpreted.
                EXPECT_EQ(image.status, DDSStatus::InvalidHeader) << len;
                continue;
            }
            // A cut inside a lower level still parses as Ok with a shorter chain, but the top
            // level must be there.
            ASSERT_FALSE(image.levels.empty());
            for (size_t i = 0; i < image.levels.size(); ++i)
            {
                EXPECT_LE(image.levels[i].offset + image.levels[i].size, len);
                std::vector<uint8_t> out;
                // The output is not compared; the call is made for its reads, on palette files and
                // the others alike.
                ExpandDDSPaletteLevel(prefix.data(), image, i, out);
            }
        }
    }
}
}
