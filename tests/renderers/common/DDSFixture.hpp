// Builds DDS files byte by byte for the loader tests.
#ifndef VK_TESTS_DDS_FIXTURE_HPP
#define VK_TESTS_DDS_FIXTURE_HPP

#include <cstdint>
#include <string>

namespace ddsfixture
{
// Bits for Header::flags. The first and third are on by default; a builder adds one of the others
// when it fills the field that bit announces.
constexpr uint32_t CAPS = 0x1;
constexpr uint32_t PITCH = 0x8;
constexpr uint32_t PIXELFORMAT = 0x1000;
constexpr uint32_t MIPMAPCOUNT = 0x20000;
constexpr uint32_t LINEARSIZE = 0x80000;

constexpr uint32_t PF_ALPHAPIXELS = 0x1;
constexpr uint32_t PF_FOURCC = 0x4;
constexpr uint32_t PF_PALETTEINDEXED8 = 0x20;
constexpr uint32_t PF_RGB = 0x40;

constexpr uint32_t FourCC(char a, char b, char c, char d)
{
    // The inner uint8_t cast keeps a negative char from sign-extending over the higher bytes. The
    // first character lands in the low byte, so 'D','D','S',' ' gives 0x20534444 and PutU32 writes
    // it back in reading order.
    return static_cast<uint32_t>(static_cast<uint8_t>(a)) | (static_cast<uint32_t>(static_cast<uint8_t>(b)) << 8) |
           (static_cast<uint32_t>(static_cast<uint8_t>(c)) << 16) |
           (static_cast<uint32_t>(static_cast<uint8_t>(d)) << 24);
}

// Holds values only, not the file image: HeaderBytes decides the offsets, so fields may be set to
// wrong values without shifting the rest.
struct Header
{
    uint32_t magic = FourCC('D', 'D', 'S', ' ');
    uint32_t size = 124;
    uint32_t flags = CAPS | PIXELFORMAT;
    uint32_t height = 0;
    uint32_t width = 0;
    uint32_t pitchOrLinearSize = 0;
    uint32_t mipCount = 0;
    uint32_t pfFlags = 0;
    uint32_t fourCC = 0;
    uint32_t bitCount = 0;
    uint32_t rMask = 0, gMask = 0, bMask = 0, aMask = 0;
};

// Writes the low byte first on any host. The string must already hold at + 4 bytes, because
// indexing does not grow it.
inline void PutU32(std::string& s, size_t at, uint32_t v)
{
    s[at + 0] = static_cast<char>(v & 0xFF);
    s[at + 1] = static_cast<char>((v >> 8) & 0xFF);
    s[at + 2] = static_cast<char>((v >> 16) & 0xFF);
    s[at + 3] = static_cast<char>((v >> 24) & 0xFF);
}

inline std::string HeaderBytes(const Header& h)
{
    // 4 magic bytes plus the 124-byte header; whatever is not written below stays zero.
    std::string s(128, '\0');
    PutU32(s, 0, h.magic);
    PutU32(s, 4, h.size);
    PutU32(s, 8, h.flags);
    PutU32(s, 12, h.height);
    PutU32(s, 16, h.width);
    PutU32(s, 20, h.pitchOrLinearSize);
    PutU32(s, 28, h.mipCount);
    // Size of the pixel format block, fixed here and so not adjustable through Header.
    PutU32(s, 76, 32);
    PutU32(s, 80, h.pfFlags);
    PutU32(s, 84, h.fourCC);
    PutU32(s, 88, h.bitCount);
    PutU32(s, 92, h.rMask);
    PutU32(s, 96, h.gMask);
    PutU32(s, 100, h.bMask);
    PutU32(s, 104, h.aMask);
    PutU32(s, 108, 0x1000); // DDSCAPS_TEXTURE
    return s;
}

// Pixel-format parts of the header for each supported layout.
inline Header Compressed(char digit, uint32_t w, uint32_t h)
{
    Header hd;
    hd.width = w;
    hd.height = h;
    hd.flags |= LINEARSIZE;
    hd.pfFlags = PF_FOURCC;
    hd.fourCC = FourCC('D', 'X', 'T', digit);
    // Counts 4x4 blocks, with a side below 4 taking a full block: 8x2 gives 2 * 1 = 2 blocks, so
    // 16 bytes for digit '1' and 32 for others.
    const uint32_t blocks = ((w > 4 ? w : 4) / 4) * ((h > 4 ? h : 4) / 4);
    hd.pitchOrLinearSize = blocks * (digit == '1' ? 8 : 16);
    return hd;
}

// Leaves pitchOrLinearSize at 0 and its flag unset.
inline Header Rgb(uint32_t bits, bool alpha, uint32_t r, uint32_t g, uint32_t b, uint32_t a, uint32_t w, uint32_t h)
{
    Header hd;
    hd.width = w;
    hd.height = h;
    hd.pfFlags = PF_RGB | (alpha ? PF_ALPHAPIXELS : 0);
    hd.bitCount = bits;
    hd.rMask = r;
    hd.gMask = g;
    hd.bMask = b;
    hd.aMask = a;
    return hd;
}

inline Header BGRA8(uint32_t w, uint32_t h) { return Rgb(32, true, 0xFF0000, 0xFF00, 0xFF, 0xFF000000, w, h); }
inline Header BGR8(uint32_t w, uint32_t h) { return Rgb(24, false, 0xFF0000, 0xFF00, 0xFF, 0, w, h); }
inline Header BGR5A1(uint32_t w, uint32_t h) { return Rgb(16, true, 0x7C00, 0x3E0, 0x1F, 0x8000, w, h); }
inline Header BGR565(uint32_t w, uint32_t h) { return Rgb(16, false, 0xF800, 0x7E0, 0x1F, 0, w, h); }

inline Header Index8(uint32_t w, uint32_t h)
{
    Header hd;
    hd.width = w;
    hd.height = h;
    hd.flags |= PITCH;
    hd.pitchOrLinearSize = w;
    hd.pfFlags = PF_PALETTEINDEXED8;
    hd.bitCount = 8;
    return hd;
}

// Works on a copy, so the caller's header is unchanged. A count of 0 still sets the flag.
inline Header WithMips(Header h, uint32_t count)
{
    h.flags |= MIPMAPCOUNT;
    h.mipCount = count;
    return h;
}

// Header followed by `dataBytes` bytes counting up from `seed`.
inline std::string File(const Header& h, size_t dataBytes, uint8_t seed = 0)
{
    std::string s = HeaderBytes(h);
    for (size_t i = 0; i < dataBytes; ++i)
    {
        // The value wraps after 255: seed 250 yields 0 at i = 6. The length is not checked against
        // the header, so short files can be built too.
        s.push_back(static_cast<char>(static_cast<uint8_t>(seed + i)));
    }
    return s;
}
}

#endif
