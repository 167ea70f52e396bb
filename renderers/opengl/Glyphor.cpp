/*
 * Loads a font image with its BMFont description and turns strings into textured triangles. Load
 * creates the texture, then passes the description's bytes to ReadDescription, which hands them to
 * the text or the binary reader; both fill the same table of 256 glyphs indexed by character id.
 * AppendTextQuads and GetTextWidth read that table, and the texture's size converts glyph pixels
 * into texture coordinates. The readers overwrite just the fields they find, so a second Load
 * keeps older values where the new description has none.
 */
#include "renderers/opengl/Glyphor.hpp"

#include "core/Log.hpp"
#include "core/ReadFileBytes.hpp"
#include "renderers/opengl/TextureImpl.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>

// Owns the current texture and the retired ones. Copying is disabled because two owners would
// delete the same objects; Glyphor's assignment makes a new TextureImpl instead.
struct Glyphor::Impl
{
    Impl() = default;
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;
    virtual ~Impl()
    {
        delete texture;
        for (TextureImpl* old : retiredTextures)
        {
            delete old;
        }
    }

    TextureImpl* texture = nullptr;
    // Textures of earlier loads: text queued before a reload may still refer
    // to them until the frame is drawn, so they live as long as the font.
    std::vector<TextureImpl*> retiredTextures;
    Description description;
};

namespace
{
bool IsSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Splits `text` at line feeds; a trailing carriage return is dropped.
class LineReader
{
public:
    LineReader(const char* data, size_t size) : rest(data, size) {}

    // Returns false only when no text is left. An empty line in the middle counts as a line and
    // comes back as an empty view, which matters to a caller that finds lines by their position. A
    // line feed at the very end adds no further line.
    bool Next(std::string_view& line)
    {
        if (rest.empty())
        {
            return false;
        }
        const size_t end = rest.find('\n');
        line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        if (!line.empty() && line.back() == '\r')
        {
            line.remove_suffix(1);
        }
        return true;
    }

private:
    std::string_view rest;
};

// The views point into the caller's text and are valid only as long as it is. Runs of white space
// produce no empty tokens.
std::vector<std::string_view> Tokens(std::string_view line)
{
    std::vector<std::string_view> tokens;
    size_t i = 0;
    while (i < line.size())
    {
        while (i < line.size() && IsSpace(line[i]))
        {
            ++i;
        }
        const size_t start = i;
        while (i < line.size() && !IsSpace(line[i]))
        {
            ++i;
        }
        if (i > start)
        {
            tokens.push_back(line.substr(start, i - start));
        }
    }
    return tokens;
}

// The description stores small numbers as single characters at fixed places
// of a token ("padding=1,2,3,4"). Each place that holds a digit adds it to
// the number; when none does, the field keeps its value.
void ReadDigitsAt(std::string_view token, std::initializer_list<size_t> positions, int& field)
{
    bool any = false;
    int value = 0;
    for (size_t position : positions)
    {
        if (position < token.size() && IsDigit(token[position]))
        {
            // Digits join in decimal order: positions 11 and 12 of "lineHeight=32" give 3, then 3
            // * 10 + 2 = 32. With "lineHeight=7" position 12 is past the end and the result is 7.
            value = value * 10 + (token[position] - '0');
            any = true;
        }
    }
    if (any)
    {
        field = value;
    }
}

// The number right after the first occurrence of `key`; false when the key is
// missing or no finite number follows.
bool FloatAfter(std::string_view line, std::string_view key, float& out)
{
    const size_t at = line.find(key);
    if (at == std::string_view::npos)
    {
        return false;
    }
    const char* first = line.data() + at + key.size();
    const char* last = line.data() + line.size();
    float value = 0;
    // from_chars ignores the locale and skips no white space, so the number must touch the key.
    // The result goes through a local variable, which leaves out untouched on failure.
    const std::from_chars_result result = std::from_chars(first, last, value);
    if (result.ec != std::errc() || !std::isfinite(value))
    {
        return false;
    }
    out = value;
    return true;
}

// Fills one glyph from a line such as "char id=65 x=10 y=4 width=12". A line without "id=", such
// as a kerning pair, is ignored, and a key that is missing leaves its field as it was.
void ReadCharLine(std::string_view line, Glyphor::Description& out)
{
    const size_t at = line.find("id=");
    if (at == std::string_view::npos)
    {
        return;
    }
    const char* first = line.data() + at + 3;
    const char* last = line.data() + line.size();
    long long id = 0;
    const std::from_chars_result result = std::from_chars(first, last, id);
    // from_chars leaves id at 0 when the number does not fit, which would look like glyph 0. A
    // huge positive id is raised to the maximum so that it takes the too-high path below; a huge
    // negative one is dropped by the next branch.
    if (result.ec == std::errc::result_out_of_range && first != last && *first != '-')
    {
        id = std::numeric_limits<long long>::max();
    }
    else if (result.ec != std::errc())
    {
        return;
    }
    if (id >= 256)
    {
        Assert(false, "Too high glyph id.");
        return;
    }
    if (id < 0)
    {
        return;
    }
    Glyphor::Glyph& glyph = out.glyphs[id];
    FloatAfter(line, "x=", glyph.x);
    FloatAfter(line, "y=", glyph.y);
    FloatAfter(line, "width=", glyph.width);
    FloatAfter(line, "height=", glyph.height);
    FloatAfter(line, "xoffset=", glyph.xoffset);
    FloatAfter(line, "yoffset=", glyph.yoffset);
    FloatAfter(line, "xadvance=", glyph.xadvance);
}

unsigned ReadU16(const uint8_t* p)
{
    return static_cast<unsigned>(p[0]) | (static_cast<unsigned>(p[1]) << 8);
}

// The step through int16_t restores the sign: the bytes FE FF read as 65534 and become -2. Glyph
// offsets can be negative.
int ReadS16(const uint8_t* p)
{
    return static_cast<int16_t>(static_cast<uint16_t>(ReadU16(p)));
}

uint32_t ReadU32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}
}

Glyphor::Glyphor() : impl(new Impl()) {}

// Starts from an empty Impl, so the assignment finds no texture to retire.
Glyphor::Glyphor(const Glyphor& other) : impl(new Impl())
{
    *this = other;
}

// The old texture is retired, not deleted, for the same reason as in Load. The other font's
// retired textures are not taken over; they stay with their owner.
Glyphor& Glyphor::operator=(const Glyphor& other)
{
    if (this == &other)
    {
        return *this;
    }
    impl->description = other.impl->description;
    TextureImpl* copy = other.impl->texture ? new TextureImpl(*other.impl->texture) : nullptr;
    if (impl->texture)
    {
        impl->retiredTextures.push_back(impl->texture);
    }
    impl->texture = copy;
    return *this;
}

// Defined here, where Impl is a complete type, as unique_ptr needs for deleting it.
Glyphor::~Glyphor() = default;

int Glyphor::Load(const char* texturePath, const char* metaPath)
{
    // Null paths become empty strings, so the file functions and the %s in the log lines get a
    // valid pointer.
    texturePath = texturePath ? texturePath : "";
    metaPath = metaPath ? metaPath : "";
    if (!IsRegularFile(texturePath))
    {
        Print("Glyphor: Could not find %s", texturePath);
    }

    // The texture is replaced before the description is read. When the description cannot be
    // opened, the font therefore has the new image with the previous glyph table, and the caller
    // learns of it from the return value.
    TextureImpl* texture = new TextureImpl(texturePath, false, true, 1, 0);
    if (impl->texture)
    {
        impl->retiredTextures.push_back(impl->texture);
    }
    impl->texture = texture;

    std::vector<uint8_t> bytes;
    if (!ReadFileBytes(metaPath, bytes))
    {
        Print("Glyphor: Could not find %s", metaPath);
        return VK_FILE_NOT_FOUND;
    }
    ReadDescription(bytes.data(), bytes.size(), metaPath, impl->description);
    return VK_NO_ERROR;
}

void Glyphor::ReadDescription(const uint8_t* data, size_t size, const char* path, Description& out)
{
    const char* text = reinterpret_cast<const char*>(data);
    size_t i = 0;
    if (size >= 3 && data[0] == 0xEF && data[1] == 0xBB && data[2] == 0xBF)
    {
        i = 3;
    }
    while (i < size && IsSpace(text[i]))
    {
        ++i;
    }
    size_t end = i;
    while (end < size && !IsSpace(text[end]))
    {
        ++end;
    }
    // The whole word must match. Empty input gives an empty word and goes to the binary reader,
    // which logs the missing header and changes nothing.
    if (std::string_view(text + i, end - i) == "info")
    {
        ReadTextDescription(text + end, size - end, out);
    }
    else
    {
        // Gets the data from its first byte, not from i, because the binary header has to stand at
        // the very start.
        ReadBinaryDescription(data, size, path, out);
    }
}

// Lines are told apart by position: the rest of the info line, the common line, the page line, the
// chars line, then one line per glyph.
void Glyphor::ReadTextDescription(const char* data, size_t size, Description& out)
{
    LineReader lines(data, size);
    std::string_view line;

    if (lines.Next(line))
    {
        for (std::string_view token : Tokens(line))
        {
            if (token.find("padding") != std::string_view::npos)
            {
                // In "padding=1,2,3,4" the equals sign is at position 7, so the four digits are at
                // 8, 10, 12 and 14.
                ReadDigitsAt(token, { 8 }, out.padding[0]);
                ReadDigitsAt(token, { 10 }, out.padding[1]);
                ReadDigitsAt(token, { 12 }, out.padding[2]);
                ReadDigitsAt(token, { 14 }, out.padding[3]);
            }
            else if (token.find("spacing") != std::string_view::npos)
            {
                ReadDigitsAt(token, { 8 }, out.spacing[0]);
                ReadDigitsAt(token, { 10 }, out.spacing[1]);
            }
        }
    }
    if (lines.Next(line))
    {
        for (std::string_view token : Tokens(line))
        {
            if (token.find("lineHeight") != std::string_view::npos)
            {
                ReadDigitsAt(token, { 11, 12 }, out.lineHeight);
            }
            else if (token.find("base") != std::string_view::npos)
            {
                ReadDigitsAt(token, { 5, 6 }, out.base);
            }
        }
    }
    // The page line and the chars line (glyph count) carry nothing we use.
    lines.Next(line);
    // Both lines have to be consumed before the loop: a page line contains "id=0" and would
    // otherwise be taken for glyph 0.
    lines.Next(line);
    while (lines.Next(line))
    {
        ReadCharLine(line, out);
    }
}

void Glyphor::ReadBinaryDescription(const uint8_t* data, size_t size, const char* path, Description& out)
{
    const char* name = path ? path : "";
    static const uint8_t header[4] = { 'B', 'M', 'F', 3 };
    if (size < 4 || std::memcmp(data, header, 4) != 0)
    {
        Print("%s does not contain a valid BMFont header!", name);
        return;
    }

    size_t pos = 4;
    // Each block has a one-byte type and a four-byte size before its content. pos never passes
    // size, because the block size is checked before it is added, so the unsigned subtraction
    // cannot wrap.
    while (size - pos >= 5)
    {
        const uint8_t blockId = data[pos];
        const int32_t blockSize = static_cast<int32_t>(ReadU32(data + pos + 1));
        pos += 5;
        // Sizes of 2^31 and above turn negative in the conversion and are rejected here. Blocks
        // read before the bad one keep their effect on out.
        if (blockSize < 0 || static_cast<size_t>(blockSize) > size - pos)
        {
            Print("Glyphor: Corrupted binary meta data file %s", name);
            return;
        }
        const std::vector<uint8_t> block(data + pos, data + pos + blockSize);
        pos += static_cast<size_t>(blockSize);
        const size_t length = block.size();

        switch (blockId)
        {
        case 1: // info: padding up, right, down, left, then spacing
            for (int i = 0; i < 4; ++i)
            {
                // Each byte is checked separately, so a short block still supplies the fields it
                // contains.
                if (length > static_cast<size_t>(7 + i))
                {
                    out.padding[i] = block[7 + i];
                }
            }
            for (int i = 0; i < 2; ++i)
            {
                if (length > static_cast<size_t>(11 + i))
                {
                    out.spacing[i] = block[11 + i];
                }
            }
            break;
        case 2: // common
            if (length >= 2)
            {
                out.lineHeight = static_cast<int>(ReadU16(block.data()));
            }
            if (length >= 4)
            {
                out.base = static_cast<int>(ReadU16(block.data() + 2));
            }
            break;
        case 3: // page file names
        case 5: // kerning pairs
            break;
        case 4: // chars: 20-byte records; nothing after them is read
        {
            // Integer division drops an incomplete record at the end: 50 bytes give two records.
            const size_t count = length / 20;
            if (count > 256)
            {
                Assert(false, "Too many glyphs.");
            }
            for (size_t r = 0; r < count; ++r)
            {
                const uint8_t* record = block.data() + r * 20;
                const uint32_t id = ReadU32(record);
                if (id > 255)
                {
                    continue;
                }
                Glyph& glyph = out.glyphs[id];
                glyph.x = static_cast<float>(ReadU16(record + 4));
                glyph.y = static_cast<float>(ReadU16(record + 6));
                glyph.width = static_cast<float>(ReadU16(record + 8));
                glyph.height = static_cast<float>(ReadU16(record + 10));
                glyph.xoffset = static_cast<float>(ReadS16(record + 12));
                glyph.yoffset = static_cast<float>(ReadS16(record + 14));
                glyph.xadvance = static_cast<float>(ReadS16(record + 16));
            }
            return;
        }
        default:
            // Skipped by its (checked) size.
            Assert(false, "Glyphor: Corrupted binary meta data file or a bug in reader!");
            break;
        }
    }
}

std::vector<RenderQueue::Vec3uv> Glyphor::GetTextQuads(const char* text, float x, float y, float scale) const
{
    std::vector<RenderQueue::Vec3uv> vertices;
    AppendTextQuads(text, x, y, scale, vertices);
    return vertices;
}

void Glyphor::AppendTextQuads(const char* text, float x, float y, float scale,
                              std::vector<RenderQueue::Vec3uv>& out) const
{
    // Returns before out grows, so nothing is appended without a texture or text.
    if (!impl->texture || !text)
    {
        return;
    }
    const size_t length = std::strlen(text);
    const size_t first = out.size();
    // Zero vertices to start with: a byte without a glyph keeps them.
    out.resize(first + length * 6);

    const float width = static_cast<float>(impl->texture->GetWidth());
    const float height = static_cast<float>(impl->texture->GetHeight());
    // A texture of size 0 gives texture coordinates of 0 instead of a division by zero.
    const float invWidth = width > 0 ? 1.0f / width : 0.0f;
    const float invHeight = height > 0 ? 1.0f / height : 0.0f;

    float advance = 0;
    RenderQueue::Vec3uv* v = out.data() + first;
    for (size_t i = 0; i < length; ++i, v += 6)
    {
        const signed char c = static_cast<signed char>(text[i]);
        if (c < 0)
        {
            // Bytes from 128 up are negative as signed char. They keep their six zero vertices,
            // which cover no area, and do not move the pen; the loop header still steps v past
            // them.
            continue;
        }
        const Glyph& g = impl->description.glyphs[static_cast<int>(c)];
        // advance is kept in unscaled font pixels and scaled here. With x = 100, scale = 2, an
        // advance of 10 so far and an xoffset of 1, left is 100 + 2 + 20 = 122.
        const float left = x + g.xoffset * scale + advance * scale;
        const float top = y + g.yoffset * scale;
        const float right = left + g.width * scale;
        const float bottom = top + g.height * scale;
        const float uLeft = g.x * invWidth;
        // A glyph at x = 64 with width 16 in a 256-pixel image spans u from 0.25 to 0.3125.
        const float uRight = (g.x + g.width) * invWidth;
        const float vTop = g.y * invHeight;
        const float vBottom = (g.y + g.height) * invHeight;
        advance += g.xadvance;

        // The two triangles share the diagonal from top right to bottom left and have the same
        // winding, so both face the same way.
        v[0] = RenderQueue::Vec3uv(left, top, 0, uLeft, vTop);
        v[1] = RenderQueue::Vec3uv(right, top, 0, uRight, vTop);
        v[2] = RenderQueue::Vec3uv(left, bottom, 0, uLeft, vBottom);
        v[3] = RenderQueue::Vec3uv(right, top, 0, uRight, vTop);
        v[4] = RenderQueue::Vec3uv(right, bottom, 0, uRight, vBottom);
        v[5] = RenderQueue::Vec3uv(left, bottom, 0, uLeft, vBottom);
    }
}

int Glyphor::GetTextWidth(const char* text) const
{
    if (!text)
    {
        return 0;
    }
    const int letterA = 97;
    // An estimate that treats the text as evenly spaced, without scale or xadvance: 5 bytes with
    // an 'a' 12.5 pixels wide give 62.5, returned as 62. It is 0 when the font has no glyph 'a'.
    const double width = static_cast<double>(std::strlen(text)) * impl->description.glyphs[letterA].width;
    // Widths from a text description are any finite float; keep the
    // truncation inside int's range.
    const double low = static_cast<double>(std::numeric_limits<int>::min());
    const double high = static_cast<double>(std::numeric_limits<int>::max());
    return static_cast<int>(std::min(std::max(width, low), high));
}

// The font keeps ownership. The pointer stays valid after a reload, though by then it names a
// retired texture, and ends with the font.
TextureImpl* Glyphor::GetTexture() const
{
    return impl->texture;
}

const Glyphor::Description& Glyphor::GetDescription() const
{
    return impl->description;
}
