// Pixel-unpack state for uploads from client memory. The host may leave any
// unpack state behind (a row length, skipped rows, a bound pixel-unpack
// buffer that turns the data pointer into an offset): for its lifetime a
// scope sets what tightly packed client data needs, and it puts the host's
// state back when it ends.
#ifndef VK_RENDERERS_OPENGL_PIXEL_UNPACK_SCOPE_HPP
#define VK_RENDERERS_OPENGL_PIXEL_UNPACK_SCOPE_HPP

class PixelUnpackScope
{
public:
    // No pixel-unpack buffer, row length, image height and skips 0, no byte
    // swapping, most significant bit first, and the given row alignment.
    explicit PixelUnpackScope(int alignment = 1);
    ~PixelUnpackScope();
    PixelUnpackScope(const PixelUnpackScope&) = delete;
    PixelUnpackScope& operator=(const PixelUnpackScope&) = delete;

private:
    int buffer = 0;
    int rowLength = 0;
    int skipRows = 0;
    int skipPixels = 0;
    int imageHeight = 0;
    int skipImages = 0;
    int alignment = 4;
    int swapBytes = 0;
    int lsbFirst = 0;
};

#endif
