// The image reader over bytes, without GL: every format and its channel
// counts, headers that claim sizes above the limit, and broken files.
#include "renderers/common/ImageReader.hpp"
#include "renderers/common/ImageFixture.hpp"
#include "support/CaptureStdout.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

using namespace imagefixture;

namespace
{
// The default largest side for the tests. The size test takes 16385 as the first refused value and
// checks that 16384 itself still passes.
constexpr int kLimit = 16384;

// Passes the string's own length along with the pointer, so zero bytes inside a file count as
// data. The cast is there because std::string holds char and the reader takes uint8_t.
ImageData Read(const std::string& bytes, int limit = kLimit)
{
    return ReadImage(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), limit);
}

// One expected texel. The index counts row by row from the first stored row, so texel 4 of a 3 by
// 2 image is column 1 of row 1. The vector must hold four values, because the check loop reads
// entries 0 to 3 even for grey images.
struct Probe
{
    int texel;
    std::vector<int> rgba;
};

TEST(ImageReader, DecodesEveryFormat)
{
    PngSpec rgb;
    // The height stays at the spec's default, which the table below expects to be 2.
    rgb.width = 3;
    rgb.pixel = { 10, 200, 30 };
    PngSpec rgba = rgb;
    rgba.colourType = PNG_COLOR_TYPE_RGBA;
    rgba.pixel = { 10, 200, 30, 40 };
    PngSpec grey = rgb;
    grey.colourType = PNG_COLOR_TYPE_GRAY;
    grey.pixel = { 77 };
    PngSpec greyAlpha = grey;
    greyAlpha.colourType = PNG_COLOR_TYPE_GRAY_ALPHA;
    greyAlpha.pixel = { 77, 128 };
    PngSpec grey16 = grey;
    grey16.bitDepth = 16;
    // Only the high byte of a 16-bit sample survives: 0xABCD is expected back as 0xAB, with no
    // tolerance.
    grey16.pixel = { 0xABCD };
    PngSpec greyKey = grey; // 2-bit grey whose one value is the transparent key
    greyKey.bitDepth = 2;
    // The largest 2-bit value widens to 255, and matching the transparent key gives alpha 0. The
    // key also adds a channel, so this grey file reports 2 instead of 1.
    greyKey.pixel = { 3 };
    greyKey.transparent = { 3 };
    PngSpec palette = rgb;
    palette.colourType = PNG_COLOR_TYPE_PALETTE;
    palette.bitDepth = 4;
    // Two entries of three bytes: entry 0 is black and entry 1 is (1, 2, 3), the one each pixel
    // selects.
    palette.palette = { 0, 0, 0, 1, 2, 3 };
    palette.pixel = { 1 };
    PngSpec paletteAlpha = palette;
    // One alpha per palette entry, so the pixels, which use entry 1, get 99. That turns the 3
    // channels of the plain palette case into 4.
    paletteAlpha.transparent = { 255, 99 };
    PngSpec interlaced16 = rgb;
    interlaced16.width = 5;
    interlaced16.height = 5;
    interlaced16.bitDepth = 16;
    interlaced16.interlaced = true;
    interlaced16.pixel = { 0x1234, 0x5678, 0x9ABC };

    GifSpec keyed; // 2 by 2, index 1 transparent
    keyed.transparent = 1;
    keyed.indices = { 0, 1, 1, 0 };
    GifSpec rows; // interlaced, each row its own colour
    // Nine rows reach all four GIF interlace passes. The file order is 0, 8, 4, 2, 6, 1, 3, 5, 7,
    // so a reader that kept that order would show row 8's colour in row 1, where the probe wants
    // 1.
    rows.screenWidth = rows.width = 1;
    rows.screenHeight = rows.height = 9;
    rows.interlaced = true;
    // Sixteen greys, entry n being (n, n, n), because GIF colour tables come in powers of two and
    // nine colours do not fit in eight entries.
    rows.palette = { 0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5, 5, 5, 6, 6, 6, 7, 7, 7,
                     8, 8, 8, 9, 9, 9, 10, 10, 10, 11, 11, 11, 12, 12, 12, 13, 13, 13, 14, 14, 14, 15, 15, 15 };
    rows.indices = { 0, 1, 2, 3, 4, 5, 6, 7, 8 };
    GifSpec framed; // a 1 by 1 image at (1, 1) of a 3 by 2 screen whose background is entry 1
    framed.screenWidth = 3;
    framed.background = 1;
    framed.left = framed.top = 1;
    framed.width = framed.height = 1;
    GifSpec localTable = framed; // the same without a background: uncovered texels stay clear
    localTable.background = 0;

    struct Case
    {
        const char* name;
        std::string bytes;
        ImageFormat format;
        int width;
        int height;
        int channels;
        std::vector<Probe> probes;
        // Allowed difference per channel. It is 0 for the lossless formats and a few steps for
        // JPEG, whose compression does not give back exact values.
        int tolerance;
    };
    // The channel count describes the file, while the probes read four values per texel whatever
    // it is; opaque images must come back with alpha 255. In the CMYK case each stored ink is
    // scaled by the stored black: 128 * 192 / 255 is about 96.
    const Case cases[] = {
        { "png rgb", Png(rgb), ImageFormat::PNG, 3, 2, 3, { { 0, { 10, 200, 30, 255 } }, { 5, { 10, 200, 30, 255 } } }, 0 },
        { "png rgba", Png(rgba), ImageFormat::PNG, 3, 2, 4, { { 5, { 10, 200, 30, 40 } } }, 0 },
        { "png grey", Png(grey), ImageFormat::PNG, 3, 2, 1, { { 0, { 77, 77, 77, 255 } } }, 0 },
        { "png grey alpha", Png(greyAlpha), ImageFormat::PNG, 3, 2, 2, { { 1, { 77, 77, 77, 128 } } }, 0 },
        { "png grey 16", Png(grey16), ImageFormat::PNG, 3, 2, 1, { { 0, { 0xAB, 0xAB, 0xAB, 255 } } }, 0 },
        { "png grey key", Png(greyKey), ImageFormat::PNG, 3, 2, 2, { { 0, { 255, 255, 255, 0 } } }, 0 },
        { "png palette", Png(palette), ImageFormat::PNG, 3, 2, 3, { { 4, { 1, 2, 3, 255 } } }, 0 },
        { "png palette alpha", Png(paletteAlpha), ImageFormat::PNG, 3, 2, 4, { { 4, { 1, 2, 3, 99 } } }, 0 },
        { "png interlaced 16", Png(interlaced16), ImageFormat::PNG, 5, 5, 3,
          { { 0, { 0x12, 0x56, 0x9A, 255 } }, { 24, { 0x12, 0x56, 0x9A, 255 } } }, 0 },
        { "jpeg rgb", Jpeg(8, 8, 3, { 200, 40, 90 }), ImageFormat::JPEG, 8, 8, 3,
          { { 0, { 200, 40, 90, 255 } }, { 63, { 200, 40, 90, 255 } } }, 4 },
        { "jpeg progressive", Jpeg(17, 9, 3, { 20, 140, 220 }, true), ImageFormat::JPEG, 17, 9, 3,
          { { 152, { 20, 140, 220, 255 } } }, 4 },
        { "jpeg grey", Jpeg(4, 4, 1, { 99 }), ImageFormat::JPEG, 4, 4, 1, { { 0, { 99, 99, 99, 255 } } }, 2 },
        // Inverted CMYK: no cyan, half magenta, no yellow, a quarter black.
        { "jpeg cmyk", Jpeg(8, 8, 4, { 255, 128, 255, 192 }), ImageFormat::JPEG, 8, 8, 3,
          { { 0, { 192, 96, 192, 255 } } }, 4 },
        { "gif transparent index", Gif(keyed), ImageFormat::GIF, 2, 2, 4,
          { { 0, { 255, 0, 0, 255 } }, { 1, { 0, 0, 0, 0 } }, { 2, { 0, 0, 0, 0 } }, { 3, { 255, 0, 0, 255 } } }, 0 },
        { "gif interlaced", Gif(rows), ImageFormat::GIF, 1, 9, 4,
          { { 0, { 0, 0, 0, 255 } }, { 1, { 1, 1, 1, 255 } }, { 4, { 4, 4, 4, 255 } }, { 8, { 8, 8, 8, 255 } } }, 0 },
        { "gif background", Gif(framed), ImageFormat::GIF, 3, 2, 4,
          { { 0, { 0, 0, 255, 255 } }, { 4, { 255, 0, 0, 255 } }, { 5, { 0, 0, 255, 255 } } }, 0 },
        { "gif no background", Gif(localTable), ImageFormat::GIF, 3, 2, 4,
          { { 0, { 0, 0, 0, 0 } }, { 4, { 255, 0, 0, 255 } } }, 0 },
        { "bmp rgb", Bmp(3, 2, 3, { 5, 6, 7 }), ImageFormat::BMP, 3, 2, 3, { { 5, { 5, 6, 7, 255 } } }, 0 },
        { "bmp rgba", Bmp(3, 2, 4, { 5, 6, 7, 8 }), ImageFormat::BMP, 3, 2, 4, { { 0, { 5, 6, 7, 8 } } }, 0 },
        { "tga rgb", Tga(3, 2, 3, { 5, 6, 7 }), ImageFormat::TGA, 3, 2, 3, { { 5, { 5, 6, 7, 255 } } }, 0 },
        { "tga rgba", Tga(3, 2, 4, { 5, 6, 7, 8 }), ImageFormat::TGA, 3, 2, 4, { { 0, { 5, 6, 7, 8 } } }, 0 },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const ImageData image = Read(c.bytes);
        // An assertion rather than an expectation, since the checks below read the pixels. It
        // leaves the whole test, so cases after a failed one do not run.
        ASSERT_EQ(image.status, ImageStatus::Ok) << image.reason;
        EXPECT_EQ(image.format, c.format);
        EXPECT_EQ(image.width, c.width);
        EXPECT_EQ(image.height, c.height);
        EXPECT_EQ(image.channels, c.channels);
        ASSERT_NE(image.pixels, nullptr);
        for (const Probe& p : c.probes)
        {
            for (int i = 0; i < 4; ++i)
            {
                // Pixels are packed four bytes to a texel: texel 5, channel 3 is byte 23, the last
                // of a 3 by 2 image. With tolerance 0 this is an equality check.
                EXPECT_NEAR(image.pixels[static_cast<size_t>(4 * p.texel + i)], p.rgba[static_cast<size_t>(i)],
                            c.tolerance)
                    << "texel " << p.texel << " channel " << i;
            }
        }
    }
}

// Sizes come from the headers: above the limit nothing is decoded, so files
// that claim gigabytes cost nothing.
TEST(ImageReader, RefusesSizesAboveTheLimitFromTheHeader)
{
    const std::string bmp = Bmp(2, 2, 3, { 1, 2, 3 });
    const std::string tga = Tga(2, 2, 3, { 1, 2, 3 });
    struct Case
    {
        const char* name;
        std::string bytes;
        int width;
        int height;
    };
    // Each claimed size breaks the limit in at least one direction. The BMP and TGA cases are
    // complete 2 by 2 files in which one little-endian field is overwritten: four bytes of width
    // at offset 18, two bytes of height at offset 14. The PNG that is 2000000 wide must also end
    // as TooLarge, not as a general decoding failure.
    const Case cases[] = {
        { "jpeg 8192x23302", JpegHeader(8192, 23302), 8192, 23302 },
        { "jpeg wide", JpegHeader(16385, 1), 16385, 1 },
        { "gif screen 65535x65535", GifHeader(65535, 65535), 65535, 65535 },
        { "gif tall", GifHeader(1, 16385), 1, 16385 },
        { "png wide", PngHeader(16385, 1), 16385, 1 },
        { "png past libpng's own limit", PngHeader(2000000, 3), 2000000, 3 },
        { "bmp wide", PatchLE(bmp, 18, 16385, 4), 16385, 2 },
        { "tga tall", PatchLE(tga, 14, 16385, 2), 2, 16385 },
    };
    // Descriptor 2 is standard error. The capture starts before the first read, so a message
    // printed by a decoding library would show up in the check after the loop.
    CaptureOutput err(2);
    const auto start = std::chrono::steady_clock::now();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const ImageData image = Read(c.bytes);
        EXPECT_EQ(image.status, ImageStatus::TooLarge) << image.reason;
        // A refused image still reports the size its header claimed.
        EXPECT_EQ(image.width, c.width);
        EXPECT_EQ(image.height, c.height);
        EXPECT_EQ(image.pixels, nullptr);
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // One second covers all the cases together. Decoding the 65535 by 65535 screen alone would
    // mean filling about 17 GB of RGBA.
    EXPECT_LT(seconds, 1.0);
    EXPECT_EQ(err.Take(), "");

    // The limit itself is allowed, and the caller's limit is the one used.
    EXPECT_EQ(Read(GifHeader(16384, 1)).status, ImageStatus::Ok);
    // A 3 by 2 screen is far below kLimit, so the refusal can come only from the limit of 2 passed
    // here.
    EXPECT_EQ(Read(GifHeader(3, 2), 2).status, ImageStatus::TooLarge);
    EXPECT_EQ(Read(Png(PngSpec{ 4, 1, PNG_COLOR_TYPE_RGB, 8, false, { 1, 2, 3 }, {}, {} }), 3).status,
              ImageStatus::TooLarge);
}

// Damaged input must end as Failed with a reason and null pixels. The format is still reported
// when the leading bytes identify it, which separates a broken PNG from unknown data.
TEST(ImageReader, BrokenFilesFailWithAReasonAndNoOutput)
{
    PngSpec rgb;
    rgb.pixel = { 1, 2, 3 };
    const std::string png = Png(rgb);
    const std::string gif = Gif(GifSpec());
    GifSpec outside; // the image runs past the screen's right edge
    // The image is as wide as the 2-texel screen, so starting at column 1 makes it end at column
    // 3.
    outside.left = 1;
    // The explicit length keeps the zero bytes of the literal. Six signature bytes and seven
    // screen bytes make 13; the flag 0x80 announces a table of two colours, which are the six
    // zeros, and the semicolon ends the file with no image in between.
    const std::string gifNoImage = std::string("GIF89a\x02\x00\x02\x00\x80\x00\x00", 13) + std::string(6, '\0') + ";";
    const std::string bmp = Bmp(4, 4, 3, { 1, 2, 3 });
    // The header's width (offset 18) or height (offset 22) set to zero: the
    // BMP decoder accepts an image with no rows.
    std::string bmpNoRows = bmp;
    // Four bytes replace four bytes, so everything after the field keeps its offset.
    bmpNoRows.replace(22, 4, std::string(4, '\0'));
    std::string bmpNoColumns = bmp;
    bmpNoColumns.replace(18, 4, std::string(4, '\0'));
    struct Case
    {
        const char* name;
        std::string bytes;
        ImageFormat format;
    };
    // The cuts land in different places. Removing 20 bytes from the PNG takes its 12-byte end
    // chunk and 8 bytes before that, while 13 bytes of the GIF are just the signature and screen
    // description, and 40 bytes of the BMP stop inside its headers.
    const Case cases[] = {
        { "empty", "", ImageFormat::Unknown },
        { "text", "not an image at all", ImageFormat::Unknown },
        { "png signature only", png.substr(0, 8), ImageFormat::PNG },
        { "png cut in its data", png.substr(0, png.size() - 20), ImageFormat::PNG },
        { "png header without data", PngHeader(2, 2), ImageFormat::PNG },
        { "jpeg without tables", JpegHeader(4, 4), ImageFormat::JPEG },
        { "jpeg of zero width", JpegHeader(0, 4), ImageFormat::JPEG },
        { "jpeg soi only", "\xFF\xD8", ImageFormat::JPEG },
        { "gif cut in its data", gif.substr(0, gif.size() - 4), ImageFormat::GIF },
        { "gif screen only", gif.substr(0, 13), ImageFormat::GIF },
        { "gif without an image", gifNoImage, ImageFormat::GIF },
        { "gif image outside the screen", Gif(outside), ImageFormat::GIF },
        { "gif empty screen", GifHeader(0, 5), ImageFormat::GIF },
        { "bmp cut", bmp.substr(0, 40), ImageFormat::BMP },
        { "bmp of zero height", bmpNoRows, ImageFormat::BMP },
        { "bmp of zero width", bmpNoColumns, ImageFormat::BMP },
    };
    // Both captures open before the first read, so anything printed about a broken file fails the
    // two checks after the loop.
    CaptureOutput out;
    CaptureOutput err(2);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const ImageData image = Read(c.bytes);
        EXPECT_EQ(image.format, c.format);
        EXPECT_EQ(image.status, ImageStatus::Failed);
        EXPECT_FALSE(image.reason.empty());
        EXPECT_EQ(image.pixels, nullptr);
    }
    EXPECT_EQ(err.Take(), "");
    EXPECT_EQ(out.Take(), "");
    // The "empty" case passes a non-null pointer with length 0, so the null pointer needs a call
    // of its own.
    EXPECT_EQ(ReadImage(nullptr, 0, kLimit).status, ImageStatus::Failed);
}
}
