// A bitmap font: a glyph texture and a table saying where each glyph lies in
// it and how it sits on a line. Reads BMFont descriptions in their text form
// and their binary form (version 3).
#ifndef VK_RENDERERS_OPENGL_GLYPHOR_HPP
#define VK_RENDERERS_OPENGL_GLYPHOR_HPP

#include "renderers/opengl/RenderQueue.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class TextureImpl;

class Glyphor
{
public:
    // In pixels of the font image. An undefined glyph stays all zero.
    struct Glyph
    {
        float x = 0;
        float y = 0;
        float width = 0;
        float height = 0;
        float xoffset = 0;
        float yoffset = 0;
        float xadvance = 0;
    };

    // What a description file yields; drawing uses only the glyphs.
    struct Description
    {
        int spacing[2] = { 0, 0 };         // horizontal, vertical
        int padding[4] = { 0, 0, 0, 0 };   // up, right, down, left
        int lineHeight = 0;
        int base = 0;
        Glyph glyphs[256];
    };

    Glyphor();
    // A copy holds its own TextureImpl naming the same GL texture.
    Glyphor(const Glyphor& other);
    Glyphor& operator=(const Glyphor& other);
    ~Glyphor();

    // 0, or 11 when the description cannot be opened. A missing image is
    // logged and replaced by the checker image. Loading again reads the new
    // description over the old table.
    int Load(const char* texturePath, const char* metaPath);

    // Six vertices (two triangles) per byte of text, in pixels with y down.
    // A font that was never loaded gives no vertices.
    std::vector<RenderQueue::Vec3uv> GetTextQuads(const char* text, float x, float y, float scale) const;
    // The same quads appended to `out`, which keeps its storage between
    // calls; the per-frame text path uses it.
    void AppendTextQuads(const char* text, float x, float y, float scale, std::vector<RenderQueue::Vec3uv>& out) const;
    // Bytes of text times the width of glyph 'a', truncated.
    int GetTextWidth(const char* text) const;
    TextureImpl* GetTexture() const;
    const Description& GetDescription() const;

    // Pure readers over the bytes of a description file; they update the
    // fields that the file gives and leave the rest of `out` as it was.
    // ReadDescription picks the form: text when the first word (after an
    // optional UTF-8 byte-order mark) is "info", binary otherwise.
    static void ReadDescription(const uint8_t* data, size_t size, const char* path, Description& out);
    // `data` starts right after the word "info".
    static void ReadTextDescription(const char* data, size_t size, Description& out);
    static void ReadBinaryDescription(const uint8_t* data, size_t size, const char* path, Description& out);

private:
    struct Impl;
    std::unique_ptr<Impl> impl;
};

#endif
