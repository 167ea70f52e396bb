/*
 * Turns the bytes of an image file held in memory into RGBA texels of four bytes each. ReadImage
 * picks a decoder from the leading bytes; the decoder records the size in the result before any
 * texels are allocated, so an image above maxSize is reported with its dimensions and costs no
 * pixel memory. In the PNG and JPEG paths the Decode function may be left by a longjmp, so its
 * Read function, which owns the job record, does the freeing. Texels stay a raw pointer until the
 * decoding ends, then pass to the result together with the deleter that matches their allocator.
 */
#include "renderers/common/ImageReader.hpp"

// jpeglib.h needs FILE and size_t declared before it.
#include <cstdio>

#include <gif_lib.h>
#include <jpeglib.h>
#include <png.h>

#include "stb_image.h"

#include <algorithm>
#include <climits>
#include <csetjmp>
#include <cstdlib>
#include <cstring>

// The decoders' error handlers leave their calls with longjmp. Each function
// that calls setjmp keeps only plain data in locals and works through a job
// record that outlives it, so nothing with a destructor is skipped and nothing
// a longjmp could clobber is read afterwards.

namespace
{
bool StartsWith(const uint8_t* data, size_t size, const char* prefix, size_t length)
{
    // The size test comes first, so memcmp never reads past the end of a short file.
    return size >= length && std::memcmp(data, prefix, length) == 0;
}

uint16_t Read16LE(const uint8_t* p)
{
    // The caller makes sure that two bytes are there. The bytes 0x40 0x01 give 0x0140, which is
    // 320.
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

// The header test of an uncompressed or run-length TGA file, which has no
// signature: colour-mapped images of type 1 or 9, true-colour or grey ones of
// type 2, 3, 10 or 11, a size of at least 1 by 1 and a usual pixel depth.
bool LooksLikeTGA(const uint8_t* data, size_t size)
{
    // A TGA header is 18 bytes long; every index read below lies inside it.
    if (size < 18)
    {
        return false;
    }
    const uint8_t colourMapType = data[1];
    const uint8_t imageType = data[2];
    if (colourMapType > 1)
    {
        return false;
    }
    const auto usualDepth = [](uint8_t bits) {
        return bits == 8 || bits == 15 || bits == 16 || bits == 24 || bits == 32;
    };
    // With a colour map, byte 7 is the depth of a palette entry and byte 16, tested further down,
    // the width of an index into the palette. Without one, byte 16 is the depth of the texel
    // itself.
    if (colourMapType == 1)
    {
        if ((imageType != 1 && imageType != 9) || !usualDepth(data[7]))
        {
            return false;
        }
    }
    else if (imageType != 2 && imageType != 3 && imageType != 10 && imageType != 11)
    {
        return false;
    }
    if (Read16LE(data + 12) < 1 || Read16LE(data + 14) < 1)
    {
        return false;
    }
    const uint8_t depth = data[16];
    if (colourMapType == 1 && depth != 8 && depth != 16)
    {
        return false;
    }
    return usualDepth(depth);
}

// A side equal to maxSize still passes. With a maxSize of 0 or less, every image that has texels
// counts as too large.
bool Exceeds(long width, long height, int maxSize)
{
    return width > maxSize || height > maxSize;
}

// width * height RGBA texels, uninitialised; null when the size does not fit.
uint8_t* AllocateTexels(size_t width, size_t height)
{
    // Dividing the limit instead of multiplying the sides keeps the test itself from overflowing,
    // and the zero tests before it rule out a division by zero.
    if (width == 0 || height == 0 || width > SIZE_MAX / 4 / height)
    {
        return nullptr;
    }
    return static_cast<uint8_t*>(std::malloc(width * height * 4));
}

// Width, height and channels keep what the decoder had already stored, so a failed result can
// still carry a size.
void Fail(ImageData& out, const char* reason)
{
    out.status = ImageStatus::Failed;
    out.pixels.reset();
    out.reason = reason;
}

// The pixels must come from malloc, as AllocateTexels provides them, because the result releases
// them with free.
void TakePixels(ImageData& out, uint8_t* pixels)
{
    out.status = ImageStatus::Ok;
    out.pixels = ImagePixels(pixels, std::free);
}

// ---------------------------------------------------------------------------
// PNG
// ---------------------------------------------------------------------------

struct PngJob
{
    const uint8_t* data = nullptr;
    size_t size = 0;
    // Next byte to hand out. It never passes size, so the subtraction in PngRead cannot wrap
    // around.
    size_t offset = 0;
    int maxSize = 0;
    png_structp png = nullptr;
    png_infop info = nullptr;
    ImageData* out = nullptr;
    uint8_t* pixels = nullptr;
    // One pointer per row into pixels. ReadPng frees this array whether or not the decoding
    // succeeded.
    png_bytep* rows = nullptr;
    // The error text is copied here because it has to survive the longjmp out of libpng.
    char message[256] = {};
};

// libpng does not allow its error handler to return, so this one jumps back to the setjmp in
// DecodePng.
void PngError(png_structp png, png_const_charp message)
{
    PngJob* job = static_cast<PngJob*>(png_get_error_ptr(png));
    std::snprintf(job->message, sizeof(job->message), "%s", message ? message : "PNG error");
    png_longjmp(png, 1);
}

void PngWarning(png_structp, png_const_charp) {}

void PngRead(png_structp png, png_bytep buffer, size_t length)
{
    PngJob* job = static_cast<PngJob*>(png_get_io_ptr(png));
    // libpng expects exactly the requested number of bytes, so a shorter rest is an error.
    // png_error does not return, and the copy below runs only when enough bytes are left.
    if (length > job->size - job->offset)
    {
        png_error(png, "unexpected end of file");
    }
    std::memcpy(buffer, job->data + job->offset, length);
    job->offset += length;
}

// False when libpng reported an error (job->message holds it).
bool DecodePng(PngJob* job)
{
    // The first pass returns 0 and goes on; a later PngError comes back here with 1. Buffers
    // allocated by then are reachable through the job, where ReadPng finds them.
    if (setjmp(png_jmpbuf(job->png)))
    {
        return false;
    }
    png_structp png = job->png;
    png_infop info = job->info;
    // The job is registered a second time, as the read pointer; the error pointer was set when the
    // read struct was created.
    png_set_read_fn(png, job, PngRead);
    // The size limit is ours, so that every image above it is reported as
    // too large; CRCs and the zlib checksum are not checked.
    png_set_user_limits(png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
    png_set_crc_action(png, PNG_CRC_QUIET_USE, PNG_CRC_QUIET_USE);
#ifdef PNG_IGNORE_ADLER32
    png_set_option(png, PNG_IGNORE_ADLER32, PNG_OPTION_ON);
#endif
    // Reads up to the first data chunk, so the palette and transparency entries are known when the
    // channels are counted below.
    png_read_info(png, info);

    png_uint_32 width = 0;
    png_uint_32 height = 0;
    int bitDepth = 0;
    int colourType = 0;
    png_get_IHDR(png, info, &width, &height, &bitDepth, &colourType, nullptr, nullptr, nullptr);
    ImageData& out = *job->out;
    out.width = static_cast<int>(width);
    out.height = static_cast<int>(height);
    if (Exceeds(width, height, job->maxSize))
    {
        // A too large image is a result and not a decoding error, hence true; ReadPng takes no
        // pixels unless the status is Ok.
        out.status = ImageStatus::TooLarge;
        return true;
    }

    // The channel count describes the file, not the buffer, which has four bytes per texel in
    // every case. A grey image with a transparency entry counts as 2, a palette image with one as
    // 4.
    const bool transparency = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    switch (colourType)
    {
    case PNG_COLOR_TYPE_GRAY: out.channels = transparency ? 2 : 1; break;
    case PNG_COLOR_TYPE_GRAY_ALPHA: out.channels = 2; break;
    case PNG_COLOR_TYPE_PALETTE:
    case PNG_COLOR_TYPE_RGB: out.channels = transparency ? 4 : 3; break;
    default: out.channels = 4; break;
    }

    png_set_expand(png); // palettes, grey below 8 bits, transparency entries
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    // Images of 2 or 4 channels already bring an alpha byte after the expansion. The others get an
    // opaque one here, so every row ends up as RGBA.
    if (out.channels == 1 || out.channels == 3)
    {
        png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    }
    // Lets png_read_image run all passes of an interlaced file. Like the conversions above, it has
    // to be set before png_read_update_info works out the final row size.
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    // The row pointers below are spaced width * 4 bytes apart, so a longer row would run into its
    // neighbour and past the buffer at the end. A width of 100 must give 400 bytes.
    if (png_get_rowbytes(png, info) != static_cast<size_t>(width) * 4)
    {
        png_error(png, "unexpected row size");
    }

    job->pixels = AllocateTexels(width, height);
    job->rows = static_cast<png_bytep*>(std::malloc(sizeof(png_bytep) * height));
    if (!job->pixels || !job->rows)
    {
        // Jumps to the setjmp above like an error of libpng's own; whichever of the two buffers
        // was allocated is freed by ReadPng.
        png_error(png, "out of memory");
    }
    for (png_uint_32 y = 0; y < height; ++y)
    {
        // Widening y first makes the whole product a size_t, so it does not wrap at 32 bits for
        // large images.
        job->rows[y] = job->pixels + static_cast<size_t>(y) * width * 4;
    }
    // Nothing after the image data is asked for, so the chunks that follow it play no part in the
    // result.
    png_read_image(png, job->rows);
    out.status = ImageStatus::Ok;
    return true;
}

uint32_t Read32BE(const uint8_t* p)
{
    // Each byte is widened before the shift, since a byte of 0x80 or more shifted by 24 would not
    // fit a signed int. The bytes 00 00 02 80 give 640.
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | p[3];
}

void ReadPng(const uint8_t* data, size_t size, int maxSize, ImageData& out)
{
    // The header chunk comes first, right after the signature; libpng reads
    // on to the first data chunk before it reports the size.
    if (size >= 24 && std::memcmp(data + 12, "IHDR", 4) == 0)
    {
        // The signature takes 8 bytes, the chunk's length and type 4 each, so the width starts at
        // 16 and the height at 20; the 24 bytes tested above cover both.
        const uint32_t width = Read32BE(data + 16);
        const uint32_t height = Read32BE(data + 20);
        // A negative maxSize would turn into a huge unsigned limit, so it counts as 0.
        const uint32_t limit = maxSize > 0 ? static_cast<uint32_t>(maxSize) : 0;
        if (width > limit || height > limit)
        {
            // The header can hold values above INT_MAX; they are capped so that the reported size
            // does not turn negative.
            out.width = static_cast<int>(std::min<uint32_t>(width, INT_MAX));
            out.height = static_cast<int>(std::min<uint32_t>(height, INT_MAX));
            out.status = ImageStatus::TooLarge;
            return;
        }
    }
    PngJob job;
    job.data = data;
    job.size = size;
    job.maxSize = maxSize;
    job.out = &out;
    job.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &job, PngError, PngWarning);
    // info stays null when either creation fails, so the one test below covers both.
    job.info = job.png ? png_create_info_struct(job.png) : nullptr;
    if (!job.info)
    {
        png_destroy_read_struct(&job.png, nullptr, nullptr);
        Fail(out, "out of memory");
        return;
    }
    const bool decoded = DecodePng(&job);
    png_destroy_read_struct(&job.png, &job.info, nullptr);
    std::free(job.rows);
    if (!decoded)
    {
        // Still null when the error came before the allocation, which free accepts. A too large
        // image takes neither branch and keeps its status.
        std::free(job.pixels);
        Fail(out, job.message);
    }
    else if (out.status == ImageStatus::Ok)
    {
        TakePixels(out, job.pixels);
    }
}

// ---------------------------------------------------------------------------
// JPEG
// ---------------------------------------------------------------------------

struct JpegErrorManager
{
    jpeg_error_mgr manager; // first, so that the library's pointer is ours
    jmp_buf jump;
    // format_message writes up to JMSG_LENGTH_MAX characters, so the buffer must not be smaller.
    char message[JMSG_LENGTH_MAX];
};

// The default handler of libjpeg ends the process; this one stores the text and jumps to the
// setjmp in DecodeJpeg. It must not return, because the library does not expect to continue.
void JpegErrorExit(j_common_ptr info)
{
    JpegErrorManager* errors = reinterpret_cast<JpegErrorManager*>(info->err);
    (*info->err->format_message)(info, errors->message);
    longjmp(errors->jump, 1);
}

// Warnings (corrupt data the decoder works around) are not shown.
void JpegOutputMessage(j_common_ptr) {}

struct JpegJob
{
    const uint8_t* data = nullptr;
    size_t size = 0;
    int maxSize = 0;
    // info.err points into this member, so a job must stay where it is while its decoder exists.
    JpegErrorManager errors{};
    jpeg_decompress_struct info{};
    // Set once jpeg_create_decompress has returned, so ReadJpeg destroys only a decoder that was
    // really created.
    bool created = false;
    ImageData* out = nullptr;
    uint8_t* pixels = nullptr;
    // Tells ReadJpeg that the four bytes of each texel are still inks and need converting.
    bool cmyk = false;
};

bool DecodeJpeg(JpegJob* job)
{
    // Stands before jpeg_create_decompress because that call can already report an error.
    if (setjmp(job->errors.jump))
    {
        return false;
    }
    jpeg_decompress_struct* info = &job->info;
    jpeg_create_decompress(info);
    job->created = true;
    // The decoder reads the caller's bytes in place, so they must stay valid until it is
    // destroyed.
    jpeg_mem_src(info, job->data, static_cast<unsigned long>(job->size));
    // TRUE makes a file that holds only tables and no image an error.
    jpeg_read_header(info, TRUE);

    ImageData& out = *job->out;
    out.width = static_cast<int>(info->image_width);
    out.height = static_cast<int>(info->image_height);
    if (Exceeds(info->image_width, info->image_height, job->maxSize))
    {
        out.status = ImageStatus::TooLarge;
        return true;
    }
    out.channels = info->num_components == 1 ? 1 : 3;
    job->cmyk = info->jpeg_color_space == JCS_CMYK || info->jpeg_color_space == JCS_YCCK;
    // The library turns YCCK into CMYK but neither into RGB, so ReadJpeg does that last step. Both
    // output spaces take four bytes per texel, which lets the code below use one stride.
    info->out_color_space = job->cmyk ? JCS_CMYK : JCS_EXT_RGBA;
    jpeg_start_decompress(info);
    if (info->output_width != info->image_width || info->output_height != info->image_height ||
        info->output_components != 4)
    {
        std::snprintf(job->errors.message, sizeof(job->errors.message), "unexpected output layout");
        return false;
    }

    const size_t stride = static_cast<size_t>(info->output_width) * 4;
    job->pixels = AllocateTexels(info->output_width, info->output_height);
    if (!job->pixels)
    {
        std::snprintf(job->errors.message, sizeof(job->errors.message), "out of memory");
        return false;
    }
    while (info->output_scanline < info->output_height)
    {
        JSAMPROW row = job->pixels + static_cast<size_t>(info->output_scanline) * stride;
        // output_scanline advances only when a row is delivered; without this exit a call that
        // delivers none would repeat forever.
        if (jpeg_read_scanlines(info, &row, 1) != 1)
        {
            std::snprintf(job->errors.message, sizeof(job->errors.message), "no scanline read");
            return false;
        }
    }
    out.status = ImageStatus::Ok;
    return true;
}

void ReadJpeg(const uint8_t* data, size_t size, int maxSize, ImageData& out)
{
    JpegJob job;
    job.data = data;
    job.size = size;
    job.maxSize = maxSize;
    job.out = &out;
    // jpeg_std_error fills in every handler, so the two replacements must be assigned after it.
    job.info.err = jpeg_std_error(&job.errors.manager);
    job.errors.manager.error_exit = JpegErrorExit;
    job.errors.manager.output_message = JpegOutputMessage;
    const bool decoded = DecodeJpeg(&job);
    if (job.created)
    {
        // Releases the decoder after success, failure and refusal alike; no jpeg_finish_decompress
        // is needed before it.
        jpeg_destroy_decompress(&job.info);
    }
    if (!decoded)
    {
        std::free(job.pixels);
        Fail(out, job.errors.message);
        return;
    }
    if (out.status != ImageStatus::Ok)
    {
        return;
    }
    if (job.cmyk)
    {
        // Stored inverted, as Adobe writes it: 255 is no ink.
        const size_t count = static_cast<size_t>(out.width) * static_cast<size_t>(out.height);
        for (size_t i = 0; i < count; ++i)
        {
            uint8_t* p = job.pixels + 4 * i;
            // With inverted inks, each colour is scaled by the black value: 200 with a black value
            // of 128 gives 25600 / 255 = 100, and a black value of 0 gives black. It is saved
            // first because its byte becomes the alpha.
            const unsigned k = p[3];
            p[0] = static_cast<uint8_t>(p[0] * k / 255);
            p[1] = static_cast<uint8_t>(p[1] * k / 255);
            p[2] = static_cast<uint8_t>(p[2] * k / 255);
            p[3] = 255;
        }
    }
    TakePixels(out, job.pixels);
}

// ---------------------------------------------------------------------------
// GIF: the first image, drawn on the logical screen
// ---------------------------------------------------------------------------

struct GifSource
{
    const uint8_t* data;
    size_t size;
    // Stays at or below size, since GifRead advances it by no more than what is left.
    size_t offset;
};

// Unlike PngRead, this returns a short count at the end of the data and leaves it to giflib to
// report the error.
int GifRead(GifFileType* gif, GifByteType* buffer, int length)
{
    GifSource* source = static_cast<GifSource*>(gif->UserData);
    const size_t wanted = length > 0 ? static_cast<size_t>(length) : 0;
    const size_t count = std::min(wanted, source->size - source->offset);
    std::memcpy(buffer, source->data + source->offset, count);
    source->offset += count;
    return static_cast<int>(count);
}

const char* GifReason(int error)
{
    const char* text = GifErrorString(error);
    // GifErrorString returns null for a code it does not know.
    return text ? text : "GIF error";
}

// Decodes into out; false with reason set on failure. The caller closes gif.
bool DecodeGif(GifFileType* gif, int maxSize, ImageData& out, const char*& reason, uint8_t*& canvas)
{
    // The result has the size of the logical screen, which can be larger than the first image
    // drawn on it.
    out.width = gif->SWidth;
    out.height = gif->SHeight;
    out.channels = 4;
    if (Exceeds(gif->SWidth, gif->SHeight, maxSize))
    {
        out.status = ImageStatus::TooLarge;
        return true;
    }
    if (gif->SWidth <= 0 || gif->SHeight <= 0)
    {
        reason = "empty logical screen";
        return false;
    }

    // Extensions up to the first image; its graphics control block gives the
    // transparent index.
    int transparent = NO_TRANSPARENT_COLOR;
    for (;;)
    {
        GifRecordType type = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType(gif, &type) == GIF_ERROR)
        {
            reason = GifReason(gif->Error);
            return false;
        }
        if (type == IMAGE_DESC_RECORD_TYPE)
        {
            break;
        }
        // Reached, for example, when the file ends with its terminator before any image.
        if (type != EXTENSION_RECORD_TYPE)
        {
            reason = "no image";
            return false;
        }
        int code = 0;
        GifByteType* block = nullptr;
        if (DGifGetExtension(gif, &code, &block) == GIF_ERROR)
        {
            reason = GifReason(gif->Error);
            return false;
        }
        GraphicsControlBlock control;
        // giflib puts the length of a block in its first byte, so the data starts at block + 1,
        // and a graphics control block has 4 bytes of it.
        if (code == GRAPHICS_EXT_FUNC_CODE && block && block[0] == 4 &&
            DGifExtensionToGCB(4, block + 1, &control) == GIF_OK)
        {
            // Without the transparency flag this is NO_TRANSPARENT_COLOR, so the last control
            // block before the image decides.
            transparent = control.TransparentColor;
        }
        // The remaining sub-blocks must be read until giflib returns null, otherwise the next
        // record type would be taken from the middle of the extension.
        while (block)
        {
            if (DGifGetExtensionNext(gif, &block) == GIF_ERROR)
            {
                reason = GifReason(gif->Error);
                return false;
            }
        }
    }
    if (DGifGetImageDesc(gif) == GIF_ERROR)
    {
        reason = GifReason(gif->Error);
        return false;
    }
    const GifImageDesc& image = gif->Image;
    // Keeps all later writes inside the canvas. On a screen 100 wide, an image with Left 60 may be
    // at most 40 wide.
    if (image.Left < 0 || image.Top < 0 || image.Width < 0 || image.Height < 0 ||
        image.Width > gif->SWidth - image.Left || image.Height > gif->SHeight - image.Top)
    {
        reason = "image outside the logical screen";
        return false;
    }
    // The image's own colour table takes precedence over the one of the screen.
    const ColorMapObject* colours = image.ColorMap ? image.ColorMap : gif->SColorMap;
    if (!colours || !colours->Colors)
    {
        reason = "no colour table";
        return false;
    }

    const size_t screenWidth = static_cast<size_t>(gif->SWidth);
    // canvas belongs to the caller through the reference, so ReadGif frees it after a failure;
    // line is local and is freed on each way out.
    canvas = AllocateTexels(screenWidth, static_cast<size_t>(gif->SHeight));
    // The extra byte keeps the request above zero for an image of width 0, so a null result can
    // only mean a lack of memory.
    GifByteType* line = static_cast<GifByteType*>(std::malloc(static_cast<size_t>(image.Width) + 1));
    if (!canvas || !line)
    {
        std::free(line);
        reason = "out of memory";
        return false;
    }
    // What the image does not cover shows the screen's background colour,
    // when it names one; the image's own transparent pixels stay clear.
    uint8_t background[4] = { 0, 0, 0, 0 };
    const ColorMapObject* screenColours = gif->SColorMap;
    // Index 0 counts as no background named, and an index outside the table is ignored; the canvas
    // then starts out fully transparent.
    if (gif->SBackGroundColor > 0 && screenColours && screenColours->Colors &&
        gif->SBackGroundColor < screenColours->ColorCount)
    {
        const GifColorType& c = screenColours->Colors[gif->SBackGroundColor];
        background[0] = c.Red;
        background[1] = c.Green;
        background[2] = c.Blue;
        background[3] = 255;
    }
    const size_t texelCount = screenWidth * static_cast<size_t>(gif->SHeight);
    for (size_t i = 0; i < texelCount; ++i)
    {
        std::memcpy(canvas + 4 * i, background, 4);
    }
    for (int y = 0; y < image.Height; ++y)
    {
        // Clears the rectangle of the image, because the drawing loop skips transparent pixels and
        // the background would otherwise show through them.
        std::memset(canvas + 4 * ((static_cast<size_t>(image.Top + y)) * screenWidth + image.Left), 0,
                    4 * static_cast<size_t>(image.Width));
    }

    // Interlaced images come in four passes of rows.
    static const int passStart[4] = { 0, 4, 2, 1 };
    // With 10 rows, the passes deliver rows 0 and 8, then 4, then 2 and 6, then 1, 3, 5, 7 and 9.
    // The file stores the rows in this order, so they must be read in it.
    static const int passStep[4] = { 8, 8, 4, 2 };
    const int passes = image.Interlace ? 4 : 1;
    for (int pass = 0; pass < passes; ++pass)
    {
        const int start = image.Interlace ? passStart[pass] : 0;
        const int step = image.Interlace ? passStep[pass] : 1;
        for (int y = start; y < image.Height && image.Width > 0; y += step)
        {
            if (DGifGetLine(gif, line, image.Width) == GIF_ERROR)
            {
                std::free(line);
                reason = GifReason(gif->Error);
                return false;
            }
            uint8_t* row = canvas + 4 * ((static_cast<size_t>(image.Top + y)) * screenWidth + image.Left);
            for (int x = 0; x < image.Width; ++x)
            {
                const int index = line[x];
                // A skipped texel stays clear. That also covers an index beyond the colour table,
                // which would read outside it.
                if (index == transparent || index >= colours->ColorCount)
                {
                    continue;
                }
                const GifColorType& c = colours->Colors[index];
                row[4 * x + 0] = c.Red;
                row[4 * x + 1] = c.Green;
                row[4 * x + 2] = c.Blue;
                row[4 * x + 3] = 255;
            }
        }
    }
    std::free(line);
    out.status = ImageStatus::Ok;
    return true;
}

void ReadGif(const uint8_t* data, size_t size, int maxSize, ImageData& out)
{
    // giflib keeps a pointer to this record, so it has to live until DGifCloseFile.
    GifSource source{ data, size, 0 };
    int error = 0;
    GifFileType* gif = DGifOpen(&source, GifRead, &error);
    if (!gif)
    {
        Fail(out, GifReason(error));
        return;
    }
    const char* reason = "GIF error";
    uint8_t* canvas = nullptr;
    const bool decoded = DecodeGif(gif, maxSize, out, reason, canvas);
    // Closing does not touch the canvas, which is not giflib's memory, and the error texts are
    // static, so both remain usable below.
    DGifCloseFile(gif, &error);
    if (!decoded)
    {
        std::free(canvas);
        Fail(out, reason);
    }
    else if (out.status == ImageStatus::Ok)
    {
        TakePixels(out, canvas);
    }
}

// ---------------------------------------------------------------------------
// BMP and TGA
// ---------------------------------------------------------------------------

const char* StbReason()
{
    const char* reason = stbi_failure_reason();
    return reason ? reason : "unknown error";
}

void ReadWithStb(const uint8_t* data, size_t size, int maxSize, ImageData& out)
{
    // stb_image takes the length as an int, so a larger file could not be described to it.
    if (size > static_cast<size_t>(INT_MAX))
    {
        Fail(out, "file too large");
        return;
    }
    const int length = static_cast<int>(size);
    int width = 0;
    int height = 0;
    int channels = 0;
    // Reads only the header, so the size is judged before any pixels are decoded.
    if (!stbi_info_from_memory(data, length, &width, &height, &channels))
    {
        Fail(out, StbReason());
        return;
    }
    out.width = width;
    out.height = height;
    out.channels = channels;
    if (Exceeds(width, height, maxSize))
    {
        out.status = ImageStatus::TooLarge;
        return;
    }
    // The BMP decoder takes a header of zero width or height for an image of
    // no pixels; a texture needs at least one.
    if (width < 1 || height < 1)
    {
        Fail(out, "image has no pixels");
        return;
    }
    // The final 4 asks for RGBA output; channels still receives the count stored in the file.
    uint8_t* pixels = stbi_load_from_memory(data, length, &width, &height, &channels, 4);
    if (!pixels)
    {
        Fail(out, StbReason());
        return;
    }
    // Owned from here on with stb_image's own release function, so the Fail below frees the pixels
    // by resetting them.
    out.pixels = ImagePixels(pixels, stbi_image_free);
    if (width != out.width || height != out.height)
    {
        Fail(out, "size differs from the header");
        return;
    }
    out.channels = channels;
    out.status = ImageStatus::Ok;
}
}

ImageFormat DetectImageFormat(const uint8_t* data, size_t size)
{
    // A null pointer counts as unknown whatever the size, so ReadImage passes it to no decoder.
    if (!data)
    {
        return ImageFormat::Unknown;
    }
    if (StartsWith(data, size, "\x89PNG\r\n\x1a\n", 8))
    {
        return ImageFormat::PNG;
    }
    if (StartsWith(data, size, "\xFF\xD8", 2))
    {
        return ImageFormat::JPEG;
    }
    if (StartsWith(data, size, "GIF87a", 6) || StartsWith(data, size, "GIF89a", 6))
    {
        return ImageFormat::GIF;
    }
    if (StartsWith(data, size, "BM", 2))
    {
        return ImageFormat::BMP;
    }
    // Tried last: the test only checks that header fields are plausible, so a real signature must
    // win over it.
    if (LooksLikeTGA(data, size))
    {
        return ImageFormat::TGA;
    }
    return ImageFormat::Unknown;
}

ImageData ReadImage(const uint8_t* data, size_t size, int maxSize)
{
    ImageData out;
    out.format = DetectImageFormat(data, size);
    switch (out.format)
    {
    case ImageFormat::PNG: ReadPng(data, size, maxSize, out); break;
    case ImageFormat::JPEG: ReadJpeg(data, size, maxSize, out); break;
    case ImageFormat::GIF: ReadGif(data, size, maxSize, out); break;
    case ImageFormat::BMP:
    case ImageFormat::TGA: ReadWithStb(data, size, maxSize, out); break;
    case ImageFormat::Unknown: Fail(out, "unknown image type"); break;
    }
    // Callers can rely on pixels being present only with status Ok, whichever decoder ran.
    if (out.status != ImageStatus::Ok)
    {
        out.pixels.reset();
    }
    return out;
}
