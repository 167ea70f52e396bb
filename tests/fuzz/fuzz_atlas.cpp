// Fuzzes the atlas description reader over arbitrary text, for a sub-image
// name it can find and against atlas sizes that include zero.
#include "renderers/opengl/TextureImpl.hpp"

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    const int sizes[][2] = { { 512, 256 }, { 0, 0 }, { 1, 7 } };
    for (const char* name : { "ship", "" })
    {
        for (const auto& atlas : sizes)
        {
            std::istringstream description(text);
            int width = atlas[0];
            int height = atlas[1];
            Vec4 scaleOffset(1, 1, 0, 0);
            if (!FindAtlasSubImage(description, name, width, height, scaleOffset))
            {
                // Nothing found: nothing changed.
                if (width != atlas[0] || height != atlas[1] || scaleOffset.x != 1 || scaleOffset.y != 1 ||
                    scaleOffset.z != 0 || scaleOffset.w != 0)
                {
                    __builtin_trap();
                }
            }
        }
    }
    return 0;
}
