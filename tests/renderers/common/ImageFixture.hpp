// Builds small image files in memory for the image reader and texture tests:
// PNG through libpng, JPEG through libjpeg, GIF through giflib, BMP and TGA
// through stb_image_write, and bare headers that claim huge sizes.
#ifndef VK_TESTS_IMAGE_FIXTURE_HPP
#define VK_TESTS_IMAGE_FIXTURE_HPP

#include <cstdio>

#include <gif_lib.h>
#include <jpeglib.h>
#include <png.h>

#include "stb_image_write.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace imagefixture
{
// Produces complete or deliberately hollow image files as byte strings. Png, Gif, Bmp and Tga have
// their library write through a callback whose user pointer is the output string, and those
// callbacks end in Append; Jpeg lets libjpeg fill a memory buffer and copies it out. JpegHeader,
// GifHeader and PngHeader assemble the bytes by hand, with Put16BE, Put32BE and Crc32 for
// big-endian fields and checksums, so they can claim sizes without holding the pixels. PatchLE
// changes a size field in a finished file.
inline void Append(std::string& out, const void* data, size_t size)
{
    out.append(static_cast<const char*>(data), size);
}

// Keeps the low 16 bits and drops the rest. 23302 is 0x5B06 and is written as 5B 06.
inline void Put16BE(std::string& out, unsigned v)
{
    out += static_cast<char>((v >> 8) & 0xFF);
    out += static_cast<char>(v & 0xFF);
}

// High half first, so 16385 is written as 00 00 40 01.
inline void Put32BE(std::string& out, uint32_t v)
{
    Put16BE(out, v >> 16);
    Put16BE(out, v & 0xFFFF);
}

// ImageReaderTest also fills this by position, so the order of the fields matters. The number of
// values in pixel has to match the channels of colourType, because Png sizes its row from pixel
// while libpng reads as many samples as the colour type calls for.
struct PngSpec
{
    int width = 2;
    int height = 2;
    int colourType = PNG_COLOR_TYPE_RGB;
    int bitDepth = 8;
    bool interlaced = false;
    std::vector<unsigned> pixel;      // one value per channel, repeated over the image
    std::vector<uint8_t> palette;     // R, G, B per entry (palette images)
    std::vector<uint8_t> transparent; // tRNS: alpha per palette entry, or one grey / R, G, B key
};

inline std::string Png(const PngSpec& spec)
{
    std::string out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(
        png, &out, [](png_structp p, png_bytep data, size_t size) {
            Append(*static_cast<std::string*>(png_get_io_ptr(p)), data, size);
        },
        nullptr);
    png_set_IHDR(png, info, static_cast<png_uint_32>(spec.width), static_cast<png_uint_32>(spec.height),
                 spec.bitDepth, spec.colourType, spec.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    std::vector<png_color> colours;
    // Takes whole triples and ignores one or two left-over values. Six values give two entries, at
    // i = 0 and i = 3.
    for (size_t i = 0; i + 2 < spec.palette.size(); i += 3)
    {
        colours.push_back({ spec.palette[i], spec.palette[i + 1], spec.palette[i + 2] });
    }
    if (!colours.empty())
    {
        png_set_PLTE(png, info, colours.data(), static_cast<int>(colours.size()));
    }
    png_color_16 key = {};
    if (!spec.transparent.empty())
    {
        // Transparency has two forms. A palette image gets one alpha per entry, so { 255, 99 }
        // makes entry 1 partly transparent; grey and RGB images get a single key colour, of which
        // libpng uses the grey or the three colour fields. The key comes from bytes, so its
        // samples go up to 255 even at 16 bits.
        if (spec.colourType == PNG_COLOR_TYPE_PALETTE)
        {
            png_set_tRNS(png, info, spec.transparent.data(), static_cast<int>(spec.transparent.size()), nullptr);
        }
        else
        {
            key.gray = spec.transparent[0];
            key.red = spec.transparent[0];
            key.green = spec.transparent.size() > 1 ? spec.transparent[1] : 0;
            key.blue = spec.transparent.size() > 2 ? spec.transparent[2] : 0;
            png_set_tRNS(png, info, nullptr, 0, &key);
        }
    }
    // Writes the chunks that precede the pixels, so the header, palette and transparency must be
    // set by now.
    png_write_info(png, info);

    // Packs the pixel's samples at the bit depth, most significant bits first.
    std::vector<uint8_t> row((static_cast<size_t>(spec.width) * spec.pixel.size() * spec.bitDepth + 7) / 8, 0);
    // Runs on across samples and bytes for the whole row, which lets one loop serve depths from 1
    // to 16.
    size_t bit = 0;
    for (int x = 0; x < spec.width; ++x)
    {
        for (unsigned value : spec.pixel)
        {
            // Index 1 at 4 bits over three texels packs to 0x11 0x10, with the last half byte left
            // zero. A 16-bit 0xABCD comes out as AB CD, the byte order PNG stores, so no swap is
            // needed.
            for (int b = spec.bitDepth - 1; b >= 0; --b, ++bit)
            {
                if ((value >> b) & 1)
                {
                    row[bit / 8] = static_cast<uint8_t>(row[bit / 8] | (0x80 >> (bit % 8)));
                }
            }
        }
    }
    // The image is solid, so the row pointers can all name the same buffer. png_write_image makes
    // the Adam7 passes itself when the image is interlaced.
    std::vector<png_bytep> rows(static_cast<size_t>(spec.height), row.data());
    png_write_image(png, rows.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

// Width by height pixels, each the first channels values of pixel. Filled
// by index: growing the vector pixel by pixel trips a false overflow warning
// of g++ 12 at -O3.
inline std::vector<uint8_t> Solid(int width, int height, int channels, const std::vector<uint8_t>& pixel)
{
    std::vector<uint8_t> data(static_cast<size_t>(width) * static_cast<size_t>(height) * static_cast<size_t>(channels));
    for (size_t i = 0; i < data.size(); ++i)
    {
        data[i] = pixel[i % static_cast<size_t>(channels)];
    }
    return data;
}

// A solid JPEG: components 1 (grey), 3 (RGB) or 4 (CMYK as Adobe stores it,
// 255 meaning no ink).
inline std::string Jpeg(int width, int height, int components, std::vector<uint8_t> pixel, bool progressive = false)
{
    jpeg_compress_struct info;
    jpeg_error_mgr errors;
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = static_cast<JDIMENSION>(width);
    info.image_height = static_cast<JDIMENSION>(height);
    info.input_components = components;
    info.in_color_space = components == 1 ? JCS_GRAYSCALE : components == 3 ? JCS_RGB : JCS_CMYK;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 95, TRUE);
    if (progressive)
    {
        jpeg_simple_progression(&info);
    }
    jpeg_start_compress(&info, TRUE);
    std::vector<uint8_t> row = Solid(width, 1, components, pixel);
    while (info.next_scanline < info.image_height)
    {
        JSAMPROW line = row.data();
        jpeg_write_scanlines(&info, &line, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::string out(reinterpret_cast<const char*>(buffer), size);
    std::free(buffer);
    return out;
}

// The defaults give a valid 2 by 2 image filled with entry 0. The image rectangle is separate from
// the screen, so a test can place it partly or wholly elsewhere.
struct GifSpec
{
    int screenWidth = 2;
    int screenHeight = 2;
    int background = 0;
    std::vector<uint8_t> palette; // R, G, B per entry, a power of two of them; empty: red, blue
    int transparent = -1;         // index, from a graphics control block
    int left = 0;
    int top = 0;
    int width = 2;
    int height = 2;
    bool interlaced = false;
    std::vector<uint8_t> indices; // width * height, rows top first; empty: all 0
};

inline std::string Gif(const GifSpec& spec)
{
    std::string out;
    int error = 0;
    // giflib takes a return value equal to the requested size as success; the string takes all the
    // bytes, so size is returned.
    GifFileType* gif = EGifOpen(&out,
                                [](GifFileType* g, const GifByteType* data, int size) {
                                    Append(*static_cast<std::string*>(g->UserData), data, static_cast<size_t>(size));
                                    return size;
                                },
                                &error);
    std::vector<GifColorType> colours;
    for (size_t i = 0; i + 2 < spec.palette.size(); i += 3)
    {
        colours.push_back({ spec.palette[i], spec.palette[i + 1], spec.palette[i + 2] });
    }
    if (colours.empty())
    {
        colours = { { 255, 0, 0 }, { 0, 0, 255 } };
    }
    ColorMapObject* map = GifMakeMapObject(static_cast<int>(colours.size()), colours.data());
    // Must come before the screen descriptor, as the version is written in front of it. Graphics
    // control blocks belong to GIF89a.
    EGifSetGifVersion(gif, true);
    EGifPutScreenDesc(gif, spec.screenWidth, spec.screenHeight, 8, spec.background, map);
    // A graphics control block applies to the image after it, so it is written before the image
    // descriptor.
    if (spec.transparent >= 0)
    {
        GraphicsControlBlock control = {};
        control.TransparentColor = spec.transparent;
        GifByteType extension[4];
        EGifGCBToExtension(&control, extension);
        EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, extension);
    }
    EGifPutImageDesc(gif, spec.left, spec.top, spec.width, spec.height, spec.interlaced, nullptr);
    std::vector<uint8_t> indices = spec.indices;
    // Brings the data to exactly width * height: missing indices become 0 and extra ones are cut
    // off. The local copy also gives EGifPutLine the non-const pointer it wants.
    indices.resize(static_cast<size_t>(spec.width * spec.height), 0);
    const int starts[4] = { 0, 4, 2, 1 };
    const int steps[4] = { 8, 8, 4, 2 };
    // EGifPutLine writes lines in the order it gets them, so the interlace order is made here.
    // Nine rows go out as 0, 8, then 4, then 2, 6, then 1, 3, 5, 7.
    for (int pass = 0; pass < (spec.interlaced ? 4 : 1); ++pass)
    {
        for (int y = spec.interlaced ? starts[pass] : 0; y < spec.height; y += spec.interlaced ? steps[pass] : 1)
        {
            EGifPutLine(gif, &indices[static_cast<size_t>(y * spec.width)], spec.width);
        }
    }
    // Writes the trailer and frees gif, so the string is complete only from here on. The colour
    // map made above is released separately.
    EGifCloseFile(gif, &error);
    GifFreeMapObject(map);
    return out;
}

// Has the signature stb_image_write expects of a callback; context is the output string.
inline void AppendBytes(void* context, void* data, int size)
{
    Append(*static_cast<std::string*>(context), data, static_cast<size_t>(size));
}


inline std::string Bmp(int width, int height, int channels, const std::vector<uint8_t>& pixel)
{
    std::string out;
    // The vector from Solid is a temporary that lives to the end of this statement, long enough
    // for the writer to read it.
    stbi_write_bmp_to_func(AppendBytes, &out, width, height, channels, Solid(width, height, channels, pixel).data());
    return out;
}

inline std::string Tga(int width, int height, int channels, const std::vector<uint8_t>& pixel)
{
    std::string out;
    stbi_write_tga_to_func(AppendBytes, &out, width, height, channels, Solid(width, height, channels, pixel).data());
    return out;
}

// The start of a baseline JPEG with one grey component that claims the given
// size: frame and scan headers only, no tables and no data.
inline std::string JpegHeader(unsigned width, unsigned height)
{
    std::string out = "\xFF\xD8";
    out += "\xFF\xC0";
    // The length counts its own two bytes: 2 + 1 + 2 + 2 + 4 = 11. Height goes before width.
    Put16BE(out, 11);
    out += '\x08';
    Put16BE(out, height);
    Put16BE(out, width);
    out += std::string("\x01\x01\x11\x00", 4);
    out += "\xFF\xDA";
    // Again counts itself: 2 + 6 = 8.
    Put16BE(out, 8);
    out += std::string("\x01\x01\x00\x00\x3F\x00", 6);
    out += "\xFF\xD9";
    return out;
}

// A GIF logical screen of the given size with one 1 by 1 image.
inline std::string GifHeader(unsigned width, unsigned height)
{
    std::string out = "GIF89a";
    // GIF stores the low byte first, unlike Put16BE: 16385 becomes 01 40. Sizes up to 65535 fit.
    out += static_cast<char>(width & 0xFF);
    out += static_cast<char>(width >> 8);
    out += static_cast<char>(height & 0xFF);
    out += static_cast<char>(height >> 8);
    // The lengths are spelled out here and below because the bytes include zeros, which would end
    // a plain literal.
    out += std::string("\x80\x00\x00", 3);              // a global table of two entries
    out += std::string("\x00\x00\x00\xFF\xFF\xFF", 6);  // black, white
    out += std::string("\x2C\x00\x00\x00\x00\x01\x00\x01\x00\x00", 10);
    out += std::string("\x02\x02\x44\x01\x00\x3B", 6);  // LZW data of one pixel, trailer
    return out;
}

inline uint32_t Crc32(const std::string& bytes)
{
    uint32_t crc = 0xFFFFFFFFu;
    // The unsigned type matters: a negative char would extend its sign and change the upper bits
    // of the sum.
    for (unsigned char c : bytes)
    {
        crc ^= c;
        for (int k = 0; k < 8; ++k)
        {
            // Subtracting the low bit from zero gives a mask of all ones or all zeros, so the
            // polynomial is applied only when a 1 is shifted out.
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        }
    }
    return ~crc;
}

// A PNG signature and header chunk claiming the given size, then the end chunk.
inline std::string PngHeader(uint32_t width, uint32_t height)
{
    std::string out = "\x89PNG\r\n\x1a\n";
    std::string chunk = "IHDR";
    Put32BE(chunk, width);
    Put32BE(chunk, height);
    chunk += std::string("\x08\x02\x00\x00\x00", 5);
    // The length covers the data alone, 4 + 4 + 5 = 13, while the checksum also covers the type.
    // That is why chunk starts with its name and the length is written outside it.
    Put32BE(out, 13);
    out += chunk;
    Put32BE(out, Crc32(chunk));
    Put32BE(out, 0);
    out += "IEND";
    Put32BE(out, Crc32("IEND"));
    return out;
}

// Overwrites a little-endian 16- or 32-bit field.
inline std::string PatchLE(std::string bytes, size_t offset, uint32_t value, int size)
{
    // Writes in place without growing the string, so offset + size must lie inside it. 16385 in
    // four bytes becomes 01 40 00 00.
    for (int i = 0; i < size; ++i)
    {
        bytes[offset + static_cast<size_t>(i)] = static_cast<char>((value >> (8 * i)) & 0xFF);
    }
    return bytes;
}
}

#endif
