// Writes the built-in bitmap font of the asset directory: textures/font.png
// (white glyphs, coverage in alpha) and textures/font.fnt (its BMFont text
// description), glyphs 32 to 126 rasterised from DejaVu Sans at 20 pixels.
// Usage: make_builtin_font <asset dir> [font.ttf]
// The default font is Debian's fonts-dejavu-core copy. DejaVu fonts are free
// software: Bitstream Vera licence, DejaVu's changes in the public domain;
// assets/README.md carries the notice. The output depends only on the font
// file, so running the tool again re-makes the committed files byte for byte.
#include "stb_image_write.h"
#include "stb_truetype.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace
{
const char* const defaultFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const float pixelHeight = 20.0f;
const int firstGlyph = 32;
const int lastGlyph = 126;
const int atlasWidth = 256;
// Empty pixels between glyphs and around the atlas, so that no glyph's
// rectangle touches another's.
const int spacing = 1;
// The renderer's statistics overlay puts its lines 25 pixels apart.
const int maxLineHeight = 25;

struct PlacedGlyph
{
    int id = 0;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    int xoffset = 0;
    int yoffset = 0;
    int xadvance = 0;
};

bool ReadFile(const std::string& path, std::vector<unsigned char>& bytes)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
    {
        return false;
    }
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !bytes.empty();
}

int NextPowerOfTwo(int value)
{
    int p = 1;
    while (p < value)
    {
        p *= 2;
    }
    return p;
}
}

int main(int argc, char** argv)
{
    if (argc != 2 && argc != 3)
    {
        std::fprintf(stderr, "usage: %s <asset dir> [font.ttf]\n", argv[0]);
        return 2;
    }
    const std::string textures = std::string(argv[1]) + "/textures/";
    const std::string fontPath = argc == 3 ? argv[2] : defaultFont;

    std::vector<unsigned char> ttf;
    if (!ReadFile(fontPath, ttf))
    {
        std::fprintf(stderr, "could not read %s (Debian package fonts-dejavu-core)\n", fontPath.c_str());
        return 1;
    }
    stbtt_fontinfo font;
    const int offset = stbtt_GetFontOffsetForIndex(ttf.data(), 0);
    if (offset < 0 || !stbtt_InitFont(&font, ttf.data(), offset))
    {
        std::fprintf(stderr, "%s is not a TrueType font\n", fontPath.c_str());
        return 1;
    }

    const float scale = stbtt_ScaleForPixelHeight(&font, pixelHeight);
    int ascent = 0;
    int descent = 0;
    int lineGap = 0;
    stbtt_GetFontVMetrics(&font, &ascent, &descent, &lineGap);
    const int base = static_cast<int>(std::lround(ascent * scale));
    const int lineHeight = static_cast<int>(std::lround((ascent - descent + lineGap) * scale));
    if (lineHeight > maxLineHeight || lineHeight < 10)
    {
        // The description reader takes the line height from two digits.
        std::fprintf(stderr, "line height %d is outside 10 to %d\n", lineHeight, maxLineHeight);
        return 1;
    }

    // Shelf packing in glyph order: left to right, a new row when one is full.
    std::vector<PlacedGlyph> glyphs;
    int penX = spacing;
    int penY = spacing;
    int rowHeight = 0;
    for (int id = firstGlyph; id <= lastGlyph; ++id)
    {
        PlacedGlyph g;
        g.id = id;
        int advance = 0;
        int bearing = 0;
        stbtt_GetCodepointHMetrics(&font, id, &advance, &bearing);
        g.xadvance = static_cast<int>(std::lround(advance * scale));
        int x0 = 0;
        int y0 = 0;
        int x1 = 0;
        int y1 = 0;
        stbtt_GetCodepointBitmapBox(&font, id, scale, scale, &x0, &y0, &x1, &y1);
        g.width = x1 - x0;
        g.height = y1 - y0;
        g.xoffset = x0;
        g.yoffset = base + y0;
        if (penX + g.width + spacing > atlasWidth)
        {
            penX = spacing;
            penY += rowHeight + spacing;
            rowHeight = 0;
        }
        g.x = penX;
        g.y = penY;
        penX += g.width + spacing;
        rowHeight = rowHeight > g.height ? rowHeight : g.height;
        glyphs.push_back(g);
    }
    const int atlasHeight = NextPowerOfTwo(penY + rowHeight + spacing);

    std::vector<unsigned char> coverage(static_cast<size_t>(atlasWidth * atlasHeight), 0);
    for (const PlacedGlyph& g : glyphs)
    {
        if (g.width > 0 && g.height > 0)
        {
            stbtt_MakeCodepointBitmap(&font, &coverage[static_cast<size_t>(g.y * atlasWidth + g.x)], g.width,
                                      g.height, atlasWidth, scale, scale, g.id);
        }
    }
    std::vector<unsigned char> rgba(coverage.size() * 4);
    for (size_t i = 0; i < coverage.size(); ++i)
    {
        rgba[i * 4 + 0] = 255;
        rgba[i * 4 + 1] = 255;
        rgba[i * 4 + 2] = 255;
        rgba[i * 4 + 3] = coverage[i];
    }
    const std::string imagePath = textures + "font.png";
    if (!stbi_write_png(imagePath.c_str(), atlasWidth, atlasHeight, 4, rgba.data(), atlasWidth * 4))
    {
        std::fprintf(stderr, "could not write %s\n", imagePath.c_str());
        return 1;
    }

    std::ostringstream fnt;
    fnt << "info face=\"veyrakon_font\" size=" << static_cast<int>(pixelHeight)
        << " bold=0 italic=0 charset=\"\" unicode=0 stretchH=100 smooth=1 aa=1 padding=0,0,0,0 spacing=" << spacing
        << "," << spacing << "\n";
    fnt << "common lineHeight=" << lineHeight << " base=" << base << " scaleW=" << atlasWidth
        << " scaleH=" << atlasHeight << " pages=1 packed=0\n";
    fnt << "page id=0 file=\"font.png\"\n";
    fnt << "chars count=" << glyphs.size() << "\n";
    for (const PlacedGlyph& g : glyphs)
    {
        fnt << "char id=" << g.id << " x=" << g.x << " y=" << g.y << " width=" << g.width << " height=" << g.height
            << " xoffset=" << g.xoffset << " yoffset=" << g.yoffset << " xadvance=" << g.xadvance
            << " page=0 chnl=15\n";
    }
    const std::string metaPath = textures + "font.fnt";
    std::ofstream out(metaPath, std::ios::binary);
    out << fnt.str();
    out.close();
    if (!out)
    {
        std::fprintf(stderr, "could not write %s\n", metaPath.c_str());
        return 1;
    }
    std::printf("wrote %s (%d by %d) and %s (line height %d)\n", imagePath.c_str(), atlasWidth, atlasHeight,
                metaPath.c_str(), lineHeight);
    return 0;
}
