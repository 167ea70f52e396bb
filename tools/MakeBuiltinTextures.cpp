// Writes the built-in fallback images of the asset directory:
// textures/checker.png (what a texture that fails to load shows) and
// textures/white.png (drawn under lines). Usage: make_builtin_textures <asset dir>
#include "stb_image_write.h"

#include <cstdio>
#include <string>
#include <vector>

namespace
{
bool WriteRGB(const std::string& path, int width, int height, const std::vector<unsigned char>& rgb)
{
    if (!stbi_write_png(path.c_str(), width, height, 3, rgb.data(), width * 3))
    {
        std::fprintf(stderr, "could not write %s\n", path.c_str());
        return false;
    }
    std::printf("wrote %s\n", path.c_str());
    return true;
}
}

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: %s <asset dir>\n", argv[0]);
        return 2;
    }
    const std::string textures = std::string(argv[1]) + "/textures/";

    // 64 by 64, squares of 8 pixels in magenta and dark grey: loud enough to
    // spot a missing image at a glance.
    const int size = 64;
    const int square = 8;
    std::vector<unsigned char> checker(static_cast<size_t>(size * size * 3));
    for (int y = 0; y < size; ++y)
    {
        for (int x = 0; x < size; ++x)
        {
            const bool light = ((x / square) + (y / square)) % 2 == 0;
            unsigned char* p = &checker[static_cast<size_t>((y * size + x) * 3)];
            p[0] = light ? 255 : 48;
            p[1] = light ? 0 : 48;
            p[2] = light ? 255 : 48;
        }
    }

    // One pixel: with a single mip level the sampler needs no level of
    // detail, so the default material, which draws through this texture,
    // costs a software rasteriser no more than an untextured fill.
    const int whiteSize = 1;
    const std::vector<unsigned char> white(static_cast<size_t>(whiteSize * whiteSize * 3), 255);

    const bool ok = WriteRGB(textures + "checker.png", size, size, checker) &&
                    WriteRGB(textures + "white.png", whiteSize, whiteSize, white);
    return ok ? 0 : 1;
}
