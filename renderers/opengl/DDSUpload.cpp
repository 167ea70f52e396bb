/*
 * Reads a DDS file into memory, has it parsed into a list of levels, and hands each level to
 * OpenGL as one mip level of the bound texture. Parsing yields offsets into the file's bytes, so
 * that buffer has to live until the last upload. Every refusal is settled before the first upload
 * call. After that the format picks one of three paths: compressed blocks, palette indices
 * expanded to colours, or plain pixels.
 */
#include "renderers/opengl/DDSUpload.hpp"

#include "core/ReadFileBytes.hpp"
#include "renderers/common/DDSLoader.hpp"
#include "renderers/opengl/PixelUnpackScope.hpp"

#include <epoxy/gl.h>

#include <iostream>
#include <vector>

bool LoadDDS(const char* path, int cubeMapFace, int* width, int* height, bool* opaque)
{
    std::vector<uint8_t> bytes;
    if (!ReadFileBytes(path, bytes))
    {
        *width = 512;
        *height = 512;
        // The opaque output keeps the caller's value on this path.
        return false;
    }

    // Cube-map faces have their own size limit in OpenGL, so the query depends on the kind of
    // target.
    GLint maxSize = 0;
    glGetIntegerv(cubeMapFace == 0 ? GL_MAX_TEXTURE_SIZE : GL_MAX_CUBE_MAP_TEXTURE_SIZE, &maxSize);
    DDSImage image = ParseDDS(bytes.data(), bytes.size(), maxSize > 0 ? static_cast<uint32_t>(maxSize) : 0);
    // A face number outside 0 to 6 is turned into a header error, so it leaves through the same
    // refusal path as a bad file.
    if (cubeMapFace < 0 || cubeMapFace > 6)
    {
        image.status = DDSStatus::InvalidHeader;
    }
    if (image.status != DDSStatus::Ok)
    {
        switch (image.status)
        {
        case DDSStatus::NoPixelFormatOrCaps:
            std::cerr << "Error! Texture " << path << " doesn't have pixelformat or caps." << std::endl;
            break;
        case DDSStatus::UnknownPixelFormat:
            std::cerr << "Error! Texture " << path << " has unknown pixel format." << std::endl;
            break;
        default:
            std::cerr << "Error! Texture " << path << " has an invalid header." << std::endl;
            break;
        }
        *width = 32;
        *height = 32;
        *opaque = true;
        return false;
    }

    *width = static_cast<int>(image.width);
    *height = static_cast<int>(image.height);
    *opaque = image.opaque;

    // Parameters belong to the whole cube map, while images go to a single face. Face 1 gives
    // POSITIVE_X + 0 and face 6 gives POSITIVE_X + 5, which is -Z.
    const GLenum paramTarget = cubeMapFace == 0 ? GL_TEXTURE_2D : GL_TEXTURE_CUBE_MAP;
    const GLenum uploadTarget =
        cubeMapFace == 0 ? GL_TEXTURE_2D : static_cast<GLenum>(GL_TEXTURE_CUBE_MAP_POSITIVE_X + cubeMapFace - 1);
    if (image.zeroMipCount)
    {
        // GL_LINEAR samples the base level alone, so the texture does not depend on a mip chain.
        glTexParameteri(paramTarget, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    }

    // Levels are tightly packed, whatever unpack state the host left; rows
    // of narrow 16- and 24-bit levels are not 4-byte multiples.
    const PixelUnpackScope unpack(1);
    const DDSLoadInfo& info = GetDDSLoadInfo(image.format);
    const uint8_t* base = bytes.data();
    if (info.compressed)
    {
        for (size_t i = 0; i < image.levels.size(); ++i)
        {
            const DDSLevel& level = image.levels[i];
            glCompressedTexImage2D(uploadTarget, static_cast<GLint>(i), info.internalFormat,
                                   static_cast<GLsizei>(level.width), static_cast<GLsizei>(level.height), 0,
                                   static_cast<GLsizei>(level.size), base + level.offset);
        }
    }
    else if (info.palette)
    {
        // One scratch buffer serves all levels; glTexImage2D copies the pixels before the next
        // level overwrites it.
        std::vector<uint8_t> colors;
        for (size_t i = 0; i < image.levels.size(); ++i)
        {
            const DDSLevel& level = image.levels[i];
            ExpandDDSPaletteLevel(base, image, i, colors);
            // The expanded texels are four bytes in BGRA order; storing them as GL_RGB8 drops the
            // fourth.
            glTexImage2D(uploadTarget, static_cast<GLint>(i), GL_RGB8, static_cast<GLsizei>(level.width),
                         static_cast<GLsizei>(level.height), 0, GL_BGRA, GL_UNSIGNED_BYTE, colors.data());
        }
    }
    else
    {
        for (size_t i = 0; i < image.levels.size(); ++i)
        {
            const DDSLevel& level = image.levels[i];
            glTexImage2D(uploadTarget, static_cast<GLint>(i), static_cast<GLint>(info.internalFormat),
                         static_cast<GLsizei>(level.width), static_cast<GLsizei>(level.height), 0,
                         info.externalFormat, info.type, base + level.offset);
        }
    }

    // Levels count from 0, so 10 levels give a maximum of 9. Without this the default maximum of
    // 1000 would make a shortened chain incomplete under a mipmapping filter.
    glTexParameteri(paramTarget, GL_TEXTURE_MAX_LEVEL, static_cast<GLint>(image.levels.size()) - 1);
    return true;
}
