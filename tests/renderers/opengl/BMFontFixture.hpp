// Builds BMFont descriptions byte by byte for the font tests and fuzz seeds.
#ifndef VK_TESTS_BMFONT_FIXTURE_HPP
#define VK_TESTS_BMFONT_FIXTURE_HPP

#include <cstdint>
#include <string>

// Appends little-endian bytes to one growing string, so a test composes a binary font description
// as a chain of Block, Header and Raw calls and then reads it from bytes. The static helpers
// return separate payload strings, which join the output when passed to Block or Raw. Nothing
// checks sizes or block order, so malformed input is as easy to build as valid input.
class BMFontBinary
{
public:
    // The explicit length keeps the final byte 3 and leaves out the literal's terminator.
    BMFontBinary() : bytes("BMF\3", 4) {}

    // A block header with the given size field, then the data.
    BMFontBinary& Block(uint8_t type, const std::string& data)
    {
        return Header(type, static_cast<int32_t>(data.size())).Raw(data);
    }
    // The size is written as given, whatever data follows, so a test can declare a length that is
    // negative or does not match: -1 becomes FF FF FF FF.
    BMFontBinary& Header(uint8_t type, int32_t size)
    {
        bytes += static_cast<char>(type);
        return U32(static_cast<uint32_t>(size));
    }
    BMFontBinary& Raw(const std::string& data)
    {
        bytes += data;
        return *this;
    }

    // The 14 leading bytes of an info block (no font name).
    static std::string Info(int up, int right, int down, int left, int spacingX, int spacingY)
    {
        std::string b(14, '\0');
        b[7] = static_cast<char>(up);
        b[8] = static_cast<char>(right);
        b[9] = static_cast<char>(down);
        b[10] = static_cast<char>(left);
        b[11] = static_cast<char>(spacingX);
        b[12] = static_cast<char>(spacingY);
        return b;
    }
    // The 15-byte common block.
    static std::string Common(int lineHeight, int base)
    {
        std::string b(15, '\0');
        Put16(b, 0, lineHeight);
        Put16(b, 2, base);
        // These match the 64 by 32 image and the single page of TextFontFixture.
        Put16(b, 4, 64);
        Put16(b, 6, 32);
        Put16(b, 8, 1);
        return b;
    }
    // One 20-byte chars record.
    static std::string Char(uint32_t id, int x, int y, int width, int height, int xoffset, int yoffset, int xadvance)
    {
        std::string b(20, '\0');
        for (int i = 0; i < 4; ++i)
        {
            // Low byte first: id 72 gives 48 00 00 00 in hex.
            b[static_cast<size_t>(i)] = static_cast<char>((id >> (8 * i)) & 0xFF);
        }
        Put16(b, 4, x);
        Put16(b, 6, y);
        Put16(b, 8, width);
        Put16(b, 10, height);
        Put16(b, 12, xoffset);
        Put16(b, 14, yoffset);
        Put16(b, 16, xadvance);
        return b;
    }

    std::string bytes;

private:
    BMFontBinary& U32(uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
        {
            bytes += static_cast<char>((v >> (8 * i)) & 0xFF);
        }
        return *this;
    }
    static void Put16(std::string& b, size_t at, int v)
    {
        // The conversion wraps modulo 65536, so an offset of -1 is stored as FF FF, its two's
        // complement form.
        const uint16_t u = static_cast<uint16_t>(v);
        b[at] = static_cast<char>(u & 0xFF);
        b[at + 1] = static_cast<char>(u >> 8);
    }
};

// A small text description: glyphs H (72), i (105) and a (97) in a 64 by 32
// image.
inline std::string TextFontFixture()
{
    // Glyph 105 has a negative xoffset and glyph 97 a fractional width, so a reader has to cope
    // with both.
    return "info face=\"Test Face\" size=16 bold=0 italic=0 padding=1,2,3,4 spacing=1,1 outline=0\n"
           "common lineHeight=32 base=26 scaleW=64 scaleH=32 pages=1 packed=0\n"
           "page id=0 file=\"font.png\"\n"
           "chars count=3\n"
           "char id=72   x=2     y=4     width=10    height=12    xoffset=1     yoffset=3     xadvance=11    page=0  chnl=15\n"
           "char id=105  x=16    y=0     width=4     height=14    xoffset=-1    yoffset=2     xadvance=5     page=0  chnl=15\n"
           "char id=97   x=24    y=8     width=7.5   height=9     xoffset=0     yoffset=6     xadvance=8     page=0  chnl=15\n";
}

#endif
