/*
 * Loads 2D, cube-map and atlas textures, makes render targets and a noise texture, and binds them
 * to texture units. The loading constructors look a key up in one process-wide cache and on a miss
 * load the files into themselves and store a copy; copies carry the same GL names, so pixels that
 * ReloadTexture writes through the cached entry show up in the copies too. Code here that binds or
 * deletes textures directly tells GLStateCache to forget its record, because Bind skips the GL
 * calls when that record says the texture is already in place. A multisampled target is drawn into
 * one texture and sampled through another, so Resolve has to run after drawing and before
 * sampling. The exported functions at the end hand new objects to the caller and turn standard
 * exceptions into a logged line and a null result.
 */
#include "renderers/opengl/TextureImpl.hpp"

#include "core/Log.hpp"
#include "core/ReadFileBytes.hpp"
#include "renderers/common/DDSLoader.hpp"
#include "renderers/opengl/DDSUpload.hpp"
#include "core/Tokenize.hpp"
#include "renderers/opengl/GLDiagnostics.hpp"
#include "renderers/opengl/GLStateCache.hpp"
#include "renderers/opengl/GfxDevice.hpp"
#include "renderers/opengl/PixelUnpackScope.hpp"
#include "renderers/opengl/WindowState.hpp"
#include "renderers/opengl/Statistics.hpp"
#include "scene/FileWatcher.hpp"

#include <epoxy/gl.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <sstream>
#include <map>
#include <memory>

namespace
{
// Bind accepts units 0 to kUnitCount - 1, the range that the state record covers.
constexpr int kUnitCount = GLStateCache::textureUnitCount;
constexpr GLenum kMaxAnisotropy = 0x84FE; // GL_TEXTURE_MAX_ANISOTROPY_EXT

// Built on first use so that textures made during static initialisation of
// other files find it ready; entries are never erased.
std::map<std::string, TextureImpl>& Cache()
{
    // A std::map never moves its entries, so a pointer from FindCachedTexture or a reference held
    // by ReloadTexture stays valid while other textures are added.
    static std::map<std::string, TextureImpl> cache;
    return cache;
}

// Set after the first message, so that a scene with hundreds of anisotropic textures on a driver
// without the extension logs one line instead of hundreds.
bool anisotropyWarned = false;

// Wrap and filter of the 2D texture bound to the active unit, for a render
// target and for the single-sampled copy that samplers read of it.
void SetTargetSampling(int wrap, int filter)
{
    // Values other than TextureWrapRepeat clamp, and filters other than TextureFilterNearest
    // become plain linear. The min filter must not be a mip-map one here: these textures get level
    // 0 only, and GL treats a texture with missing levels as incomplete.
    const GLint wrapMode = wrap == TextureWrapRepeat ? GL_REPEAT : GL_CLAMP_TO_EDGE;
    const GLint filterMode = filter == TextureFilterNearest ? GL_NEAREST : GL_LINEAR;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrapMode);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrapMode);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filterMode);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filterMode);
}

// Given by the renderer: its asset directory, which holds the image that
// replaces failed ones, and the sample count of new render targets.
std::string assetDirectory = "./";
// Read when a target is created, by the CreateRenderTexture2D overload without a sample count; a
// later change leaves existing targets as they are.
int renderTargetSamples = 1;

// The file watcher's reload of a registered image.
void ReloadWatchedTexture(const FileWatcherEntry& entry)
{
    // The watched path is also the cache key, since WatchTexture was given the key itself.
    ReloadTexture(entry.texture.path);
}

// Matched as case-sensitive substrings, so "a.png" and "a.PNG" pass while "a.Png" and "a.jpeg" do
// not.
const char* const imageExtensions[] = { ".png", ".PNG", ".jpg", ".JPG", ".tga",
                                        ".TGA", ".bmp", ".BMP", ".gif", ".GIF" };

bool Contains(const std::string& text, const char* part)
{
    return text.find(part) != std::string::npos;
}

// Finds the text anywhere in the path, not just at its end. The loaders ask this before
// HasImageExtension, so "a.dds.png" goes to the DDS loader.
bool IsDDSPath(const std::string& path)
{
    return Contains(path, ".dds") || Contains(path, ".DDS");
}

bool HasImageExtension(const std::string& path)
{
    for (const char* extension : imageExtensions)
    {
        if (Contains(path, extension))
        {
            return true;
        }
    }
    return false;
}

// The anisotropic filters count as linear here; their level is a separate texture parameter that
// SetAnisotropy sets.
GLint MagFilter(int filter)
{
    return filter == TextureFilterNearest ? GL_NEAREST : GL_LINEAR;
}

// Nearest wins over mip-maps: such a texture samples level 0 even when a mip chain was generated.
// Otherwise the mip-map filter must be chosen only when the caller also provides the chain, or the
// texture is incomplete.
GLint MinFilter(int filter, bool mipmaps)
{
    if (filter == TextureFilterNearest)
    {
        return GL_NEAREST;
    }
    return mipmaps ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR;
}

GLint GetInteger(GLenum pname)
{
    // Starts at 0 because glGetIntegerv writes nothing when it fails; a failed query then yields a
    // limit of 0 instead of an indeterminate number.
    GLint value = 0;
    glGetIntegerv(pname, &value);
    return value;
}

// The name must have been bound at least once before this call, because glGenTextures only
// reserves a name and glObjectLabel needs an existing object. The length is passed along, so the
// label is not measured by its terminator.
void LabelTexture(GLuint id, const std::string& label)
{
    if (IsExtensionSupported("GL_KHR_debug"))
    {
        glObjectLabel(GL_TEXTURE, id, static_cast<GLsizei>(label.size()), label.c_str());
    }
}

// GL calls without a current context end the process inside the loader.
bool RequireContext(const char* operation)
{
    if (!HasCurrentGLContext())
    {
        Print("%s: no OpenGL context is current.", operation);
        return false;
    }
    return true;
}

// A decimal integer with optional leading white space and sign; false when
// the text starts with no number or the number does not fit an int.
bool ParseInt(const std::string& text, int& out)
{
    const char* begin = text.c_str();
    char* end = nullptr;
    // strtol sets errno on overflow but does not clear it on success, so a stale ERANGE from
    // earlier code would reject a good number.
    errno = 0;
    const long value = std::strtol(begin, &end, 10);
    // Where long is 64 bits, "3000000000" converts without ERANGE and only the INT_MAX comparison
    // refuses it; where long is 32 bits, ERANGE does. Text after the digits is accepted: "12px"
    // gives 12.
    if (end == begin || errno == ERANGE || value < INT_MIN || value > INT_MAX)
    {
        return false;
    }
    out = static_cast<int>(value);
    return true;
}

// part / whole in single precision; 0 for an empty whole.
float Fraction(float part, float whole)
{
    return whole != 0.0f ? part / whole : 0.0f;
}

// 1 / (whole / part): the scale of a sub-image side.
float Scale(float part, float whole)
{
    // Both divisions need a non-zero divisor: a zero part would make whole / part infinite, and a
    // zero whole would make the outer one divide by zero. For a part of 64 in a whole of 256 the
    // result is 1 / 4 = 0.25.
    if (part == 0.0f || whole == 0.0f)
    {
        return 0.0f;
    }
    return 1.0f / (whole / part);
}

// A render target's side must fit the driver's texture and renderbuffer
// limits; one that does not is refused with a line.
bool RenderTargetSizeFits(int size, int limit)
{
    // Checks the upper bound only. The exported creation functions, or the method they call,
    // replace sizes of 0 and below with 256 before this test.
    if (size > limit)
    {
        Print("MakeRenderTexture: Invalid size %d, above the limit %d.", size, limit);
        return false;
    }
    return true;
}

}

TextureImpl::TextureImpl() = default;

// Deletes no GL object, since the cache entry and other copies may hold the same names. Render
// targets are released explicitly through DeleteRenderTexture.
TextureImpl::~TextureImpl() = default;

// The interface base has no data (and only a user-declared assignment), so it
// is built fresh rather than copied.
TextureImpl::TextureImpl(const TextureImpl& other)
    : Texture(),
      width(other.width),
      height(other.height),
      id(other.id),
      fbo(other.fbo),
      depthRenderbuffer(other.depthRenderbuffer),
      scaleOffset(other.scaleOffset),
      opaque(other.opaque),
      sRGB(other.sRGB),
      mipmaps(other.mipmaps),
      cube(other.cube),
      filter(other.filter),
      wrap(other.wrap),
      samples(other.samples),
      dataType(other.dataType),
      resolvedId(other.resolvedId),
      resolvedFbo(other.resolvedFbo)
{
}

// The key is the path alone, so the first request for a file decides its mip-maps, colour space,
// wrap and filter. If "a.png" is loaded with repeat and then asked for with clamp, the second
// object takes the cached entry's repeat. A null path is treated as an empty one.
TextureImpl::TextureImpl(const char* path, bool aMipmaps, bool aSRGB, int aWrap, int aFilter)
    : sRGB(aSRGB), mipmaps(aMipmaps), filter(aFilter), wrap(aWrap)
{
    const std::string key = path ? path : "";
    const auto cached = Cache().find(key);
    if (cached != Cache().end())
    {
        *this = cached->second;
        return;
    }
    if (!RequireContext("TextureImpl"))
    {
        return; // not cached: a later request with a context loads the file
    }
    // MakeTexture is false when the file itself did not load, even if the checker image took its
    // place, so only files that loaded are watched for changes.
    if (MakeTexture(key, mipmaps, sRGB))
    {
        GetFileWatcher().WatchTexture(key.c_str(), ReloadWatchedTexture);
    }
    // Stored after a failed load as well; later requests for that path then get the same result
    // without reading the file and logging again.
    Cache().emplace(key, *this);
}

// Note the parameter order: negative before positive for X and Y, but positive before negative for
// Z. MakeTextureCube takes the same order and rearranges the faces for GL.
TextureImpl::TextureImpl(const std::string& negativeX, const std::string& positiveX, const std::string& negativeY,
                         const std::string& positiveY, const std::string& positiveZ, const std::string& negativeZ)
    : cube(true), wrap(TextureWrapClamp)
{
    // The six paths joined in parameter order form the key, so the same files given in another
    // order make a separate cube. FindCachedTexture needs this same joined string to find it.
    const std::string key = negativeX + positiveX + negativeY + positiveY + positiveZ + negativeZ;
    const auto cached = Cache().find(key);
    if (cached != Cache().end())
    {
        *this = cached->second;
        return;
    }
    if (!RequireContext("TextureImpl"))
    {
        return;
    }
    MakeTextureCube(negativeX, positiveX, negativeY, positiveY, positiveZ, negativeZ, true, true);
    Cache().emplace(key, *this);
}

// Loads or adopts the whole image first, then narrows this object to one sub-image. Sub-images of
// one file share a single GL texture and differ only in size and scaleOffset.
TextureImpl::TextureImpl(const std::string& imagePath, const std::string& atlasPath, const std::string& name,
                         bool aSRGB)
    : sRGB(aSRGB), wrap(TextureWrapClamp)
{
    const auto cached = Cache().find(imagePath);
    if (cached != Cache().end())
    {
        *this = cached->second;
    }
    else
    {
        if (!RequireContext("TextureImpl"))
        {
            return;
        }
        if (MakeTexture(imagePath, false, sRGB))
        {
            GetFileWatcher().WatchTexture(imagePath.c_str(), ReloadWatchedTexture);
        }
        // Must come before the narrowing below: the entry describes the whole image, and the next
        // sub-image computes its fractions from that full width and height.
        Cache().emplace(imagePath, *this);
    }

    // Without an XML description the object stands for the whole image, and the name is not looked
    // at.
    if (!Contains(atlasPath, ".xml") && !Contains(atlasPath, ".XML"))
    {
        return;
    }
    std::string text;
    const bool opened = ReadRegularFile(atlasPath, text) == FileReadStatus::Ok;
    std::istringstream description(text);
    // Start from the full image size, which FindAtlasSubImage uses as the divisor for positions
    // and sizes.
    int subWidth = width;
    int subHeight = height;
    Vec4 subScaleOffset = scaleOffset;
    if (opened && FindAtlasSubImage(description, name, subWidth, subHeight, subScaleOffset))
    {
        width = subWidth;
        height = subHeight;
        scaleOffset = subScaleOffset;
        return;
    }
    Print("Didn't find texture %s in atlas %s.", name.c_str(), imagePath.c_str());
    // Changes this object only; the cached entry keeps the GL name, so other sub-images of the
    // file still draw. The object gets a nominal 64x64 size and an identity scale-offset, and Bind
    // asserts on its id of 0.
    id = 0;
    width = 64;
    height = 64;
    opaque = true;
    scaleOffset = Vec4(1, 1, 0, 0);
}

// Loads one file into this object's 2D texture, creating the GL name if there is none. True means
// that this very file was loaded; when MakeFallback supplied the checker image the result is still
// false, although id then names a usable texture. Filter and wrap come from the fields, mip-maps
// and colour space from the arguments.
bool TextureImpl::MakeTexture(const std::string& path, bool withMipmaps, bool asSRGB)
{
    if (!RequireContext("MakeTexture"))
    {
        return false;
    }
    CheckGLError("TextureImpl Load begin");
    // Bind picks resolvedId when samples is above 1, and a loaded file has no resolved copy.
    samples = 1;
    const GLint magFilter = MagFilter(filter);
    const GLint minFilter = MinFilter(filter, withMipmaps);

    if (IsDDSPath(path))
    {
        const bool created = id == 0;
        // An existing name is kept on reload, because copies of this object hold the same number
        // and would otherwise go on showing the old texture.
        if (created)
        {
            glGenTextures(1, &id);
        }
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, id);
        // The direct bind above changed unit 0 behind the record's back. Without this, a later
        // Bind of the texture that was there before would be skipped and the wrong one sampled.
        GLStateCache::ForgetTextures();
        if (created)
        {
            LabelTexture(id, path); // a name is an object only once it has been bound
        }
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, magFilter);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, minFilter);
        // The second argument picks the upload target: 0 for the 2D texture here, 1 to 6 for the
        // cube faces in MakeTextureCube.
        const bool loaded = LoadDDS(path.c_str(), 0, &width, &height, &opaque);
        if (!loaded)
        {
            Print("MakeTexture: Could not load %s", path.c_str());
        }
        CheckGLError("TextureImpl Load end");
        return loaded;
    }

    // Refused before a GL name is made, so a new object keeps id 0 and an already loaded one keeps
    // its pixels.
    if (!HasImageExtension(path))
    {
        Print("MakeTexture: Unsupported extension in file: %s", path.c_str());
        CheckGLError("TextureImpl Load end");
        return false;
    }

    // The size is checked on the file's header, before anything is decoded.
    ImageData image = LoadImagePixels(path, GetInteger(GL_MAX_TEXTURE_SIZE));
    // Handled apart from other failures because LoadImagePixels logs only the Failed status. The
    // fallback then fills this object's texture.
    if (image.status == ImageStatus::TooLarge)
    {
        Print("MakeTexture: Texture %s is too large.", path.c_str());
        return MakeFallback(path);
    }
    unsigned char* pixels = image.pixels.get();
    const int components = image.channels;
    // Single-channel images are refused even though they decoded. The channel count is the only
    // difference between the two messages: pixels present means a wrong format, pixels absent an
    // unreadable file.
    if (!pixels || components == 1)
    {
        if (pixels)
        {
            Print("MakeTexture: Texture %s is not 32 or 24 bits.", path.c_str());
        }
        else
        {
            Print("MakeTexture: Could not load %s", path.c_str());
        }
        // Frees the refused pixels before MakeFallback decodes a second image.
        image.pixels.reset();
        return MakeFallback(path);
    }

    // Size and opacity change only once the decode has succeeded, so they describe the pixels
    // uploaded below. A file with three channels has no alpha and counts as opaque.
    width = image.width;
    height = image.height;
    opaque = components == 3;
    const GLint internalFormat = asSRGB ? GL_SRGB8_ALPHA8 : GL_RGBA;

    // Reusing a non-zero name makes the upload replace the pixels that the copies also sample.
    if (id == 0)
    {
        glGenTextures(1, &id);
    }
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, id);
    GLStateCache::ForgetTextures();
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, magFilter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, minFilter);
    const GLint wrapMode = wrap == TextureWrapRepeat ? GL_REPEAT : GL_CLAMP_TO_EDGE;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrapMode);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrapMode);
    // Acts on the 2D texture bound to the active unit, so it has to follow the bind above.
    SetAnisotropy(filter);
    {
        // With a pixel-unpack buffer bound by the host, GL would read the pointer as an offset
        // into that buffer. The upload takes four bytes per pixel whatever the file's channel
        // count was, so image.pixels must already be expanded to RGBA.
        const PixelUnpackScope unpack;
        glTexImage2D(GL_TEXTURE_2D, 0, internalFormat, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    }
    // Runs after the upload because the smaller levels are computed from level 0, and the min
    // filter chosen above needs the full chain.
    if (withMipmaps)
    {
        glGenerateMipmap(GL_TEXTURE_2D);
    }
    image.pixels.reset();
    CheckGLError("TextureImpl Load end");
    return true;
}

// Loads the checker image into this same object, with mip-maps and as sRGB whatever the failed
// file asked for. It returns false on each path so that MakeTexture can pass on that the requested
// file failed.
bool TextureImpl::MakeFallback(const std::string& failedPath)
{
    const std::string fallbackPath = assetDirectory + "textures/checker.png";
    // Ends the recursion: MakeTexture calls this function for a bad image, and this function calls
    // MakeTexture for the checker image. If that one fails too, the second call arrives with the
    // fallback's own path and stops here.
    if (failedPath == fallbackPath)
    {
        Assert(false, "Trying to load default texture unsuccessfully.");
        return false;
    }
    if (!MakeTexture(fallbackPath, true, true))
    {
        Assert(false, "Could not load default texture.");
    }
    return false;
}

// Works in two passes: the first decodes the faces and judges their size, the second uploads them
// or puts replacements in their place. The first pass is needed because the replacement's size and
// format come from a good face, which may be the last of the six. Failed faces show in the log,
// not in the result, which is true on each path.
bool TextureImpl::MakeTextureCube(const std::string& negativeX, const std::string& positiveX,
                                  const std::string& negativeY, const std::string& positiveY,
                                  const std::string& positiveZ, const std::string& negativeZ, bool withMipmaps,
                                  bool asSRGB)
{
    if (!RequireContext("MakeTextureCube"))
    {
        return true;
    }
    CheckGLError("TextureImpl Load begin");
    if (id == 0)
    {
        glGenTextures(1, &id);
    }
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_CUBE_MAP, id);
    GLStateCache::ForgetTextures();
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MIN_FILTER, withMipmaps ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR);
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_WRAP_R, GL_CLAMP_TO_EDGE);

    // Upload order +X, -X, +Y, -Y, +Z, -Z.
    const std::string* const paths[6] = { &positiveX, &negativeX, &positiveY, &negativeY, &positiveZ, &negativeZ };
    const GLint maxSize = GetInteger(GL_MAX_CUBE_MAP_TEXTURE_SIZE);

    // First decode every face, so that a face that fails before the first
    // good one still gets a replacement of the right size and format.
    const GLint imageFormat = asSRGB ? GL_SRGB8_ALPHA8 : GL_RGBA;
    // What the first pass learned about one face. The second pass reads the flags in order: good,
    // then tooLarge, then decoded (so not square), then dds. A refused DDS file leaves tooLarge
    // and decoded false, whatever the reason.
    struct Face
    {
        bool dds = false;
        bool decoded = false; // image pixels, or a DDS header that parsed
        bool good = false;    // decoded, square and not too large
        bool tooLarge = false;
        ImageData image;
        unsigned char* pixels = nullptr; // image's pixels
        int width = 0;
        int height = 0;
        int components = 0;
        GLint internalFormat = 0;
        bool compressed = false;
        uint32_t blockBytes = 0; // compressed formats: bytes per 4x4 block
    };
    Face faces[6];
    for (int k = 0; k < 6; ++k)
    {
        Face& face = faces[k];
        const std::string& path = *paths[k];
        if (IsDDSPath(path))
        {
            face.dds = true;
            std::vector<uint8_t> bytes;
            ReadFileBytes(path, bytes); // no bytes parse as a bad header
            const DDSImage image =
                ParseDDS(bytes.data(), bytes.size(), maxSize > 0 ? static_cast<uint32_t>(maxSize) : 0);
            if (image.status == DDSStatus::Ok)
            {
                // Only numbers are kept from the file. The bytes are dropped at the end of this
                // block, and LoadDDS reads the file again in the second pass.
                const DDSLoadInfo& info = GetDDSLoadInfo(image.format);
                face.decoded = true;
                face.width = static_cast<int>(image.width);
                face.height = static_cast<int>(image.height);
                face.internalFormat = static_cast<GLint>(info.internalFormat);
                face.compressed = info.compressed;
                face.blockBytes = info.blockBytes;
                face.good = face.width == face.height;
            }
            continue;
        }
        if (!HasImageExtension(path))
        {
            Print("MakeTexture: Unsupported extension in file: %s", path.c_str());
            continue;
        }
        face.image = LoadImagePixels(path, maxSize);
        face.width = face.image.width;
        face.height = face.image.height;
        face.components = face.image.channels;
        if (face.image.status == ImageStatus::TooLarge)
        {
            face.tooLarge = true;
            continue;
        }
        face.pixels = face.image.pixels.get();
        if (!face.pixels || face.components == 1)
        {
            if (face.pixels)
            {
                Print("MakeTexture: Texture %s is not 32 or 24 bits.", path.c_str());
            }
            else
            {
                Print("MakeTextureCube: Could not load %s", path.c_str());
            }
            // Leaves the face neither decoded nor good, so the second pass replaces it without a
            // further message.
            face.image.pixels.reset();
            face.pixels = nullptr;
            continue;
        }
        face.decoded = true;
        face.internalFormat = imageFormat;
        // GL requires cube faces to be square, so a 512x256 image is decoded but not good.
        face.good = face.width == face.height;
    }

    // Replacements take the first good face's size and format, so that they
    // never make the cube incomplete on their own.
    const Face* first = nullptr;
    // Searches in upload order, starting with +X. If +X is 512x256 and -X is 256x256, then -X sets
    // the size and +X becomes a 256x256 replacement.
    for (const Face& face : faces)
    {
        if (face.good)
        {
            first = &face;
            break;
        }
    }
    // With no good face at all the cube is built from six 64x64 replacements, so it is still a
    // complete texture.
    const int size = first ? first->width : 64;
    const GLint replacementFormat = first ? first->internalFormat : imageFormat;
    // True only when first is set, which is why blockBytes can be read through first below without
    // another test.
    const bool replacementCompressed = first && first->compressed;
    std::vector<unsigned char> replacement; // made when a face first needs it

    const PixelUnpackScope unpack;
    for (int k = 0; k < 6; ++k)
    {
        Face& face = faces[k];
        const std::string& path = *paths[k];
        // The six face targets are consecutive GL constants in the order of the paths array, so
        // adding k selects the face.
        const GLenum target = static_cast<GLenum>(GL_TEXTURE_CUBE_MAP_POSITIVE_X + k);
        bool uploaded = false;
        // The first good face passes by definition. A later good face of another size is replaced,
        // because the six faces must be equally large.
        if (face.good && face.width == size)
        {
            if (face.dds)
            {
                int ddsWidth = 0;
                int ddsHeight = 0;
                bool ddsOpaque = true;
                // The file is read a second time and may have changed or gone since the first
                // pass; a failure here falls through to the replacement below.
                uploaded = LoadDDS(path.c_str(), k + 1, &ddsWidth, &ddsHeight, &ddsOpaque);
                if (uploaded)
                {
                    width = ddsWidth;
                    height = ddsHeight;
                    opaque = ddsOpaque;
                }
                else
                {
                    Print("MakeTexture: Could not load %s", path.c_str());
                }
            }
            else
            {
                glTexImage2D(target, 0, imageFormat, face.width, face.height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                             face.pixels);
                width = face.width;
                height = face.height;
                opaque = face.components == 3;
                uploaded = true;
            }
        }
        else if (face.good)
        {
            Print("MakeTextureCube: Face %s is %dx%d, the first face %dx%d; replaced.", path.c_str(), face.width,
                  face.height, size, size);
        }
        else if (face.tooLarge)
        {
            Print("MakeTexture: Texture %s is too large.", path.c_str());
        }
        else if (face.decoded)
        {
            Print("MakeTextureCube: Face %s is %dx%d, not square; replaced.", path.c_str(), face.width, face.height);
        }
        else if (face.dds)
        {
            // LoadDDS reports why the file was refused (and uploads nothing).
            int ddsWidth = 0;
            int ddsHeight = 0;
            bool ddsOpaque = true;
            LoadDDS(path.c_str(), k + 1, &ddsWidth, &ddsHeight, &ddsOpaque);
            Print("MakeTexture: Could not load %s", path.c_str());
        }
        // Frees each face's pixels as soon as it is done, so that memory falls during the loop
        // rather than after it.
        face.image.pixels.reset();
        face.pixels = nullptr;

        if (!uploaded)
        {
            // One buffer serves all replacements, since they share size and format.
            if (replacement.empty())
            {
                // Compressed data comes in 4x4 blocks and partial blocks count as whole ones. Size
                // 64 gives (64 + 3) / 4 = 16 blocks a side, so 16 * 16 * 8 = 2048 bytes at 8 bytes
                // a block; size 2 gives one block. Uncompressed, size 64 takes 64 * 64 * 4 = 16384
                // bytes. Each byte is set to 1.
                const size_t blocks = static_cast<size_t>((size + 3) / 4);
                replacement.assign(replacementCompressed ? blocks * blocks * first->blockBytes
                                                         : static_cast<size_t>(size) * static_cast<size_t>(size) * 4,
                                   1);
            }
            if (replacementCompressed)
            {
                glCompressedTexImage2D(target, 0, static_cast<GLenum>(replacementFormat), size, size, 0,
                                       static_cast<GLsizei>(replacement.size()), replacement.data());
            }
            else
            {
                glTexImage2D(target, 0, replacementFormat, size, size, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                             replacement.data());
            }
            width = size;
            height = size;
            opaque = true;
        }
    }

    // Faces of one size but different formats (DDS next to images) leave the
    // cube incomplete; generating mip-maps would then fail.
    bool complete = true;
    GLint firstFormat = 0;
    for (int k = 0; k < 6; ++k)
    {
        const GLenum target = static_cast<GLenum>(GL_TEXTURE_CUBE_MAP_POSITIVE_X + k);
        GLint faceWidth = 0;
        GLint faceHeight = 0;
        GLint faceFormat = 0;
        // Asks GL what each face really holds instead of relying on the flags, so it covers
        // uploads by LoadDDS as well as those made here.
        glGetTexLevelParameteriv(target, 0, GL_TEXTURE_WIDTH, &faceWidth);
        glGetTexLevelParameteriv(target, 0, GL_TEXTURE_HEIGHT, &faceHeight);
        glGetTexLevelParameteriv(target, 0, GL_TEXTURE_INTERNAL_FORMAT, &faceFormat);
        if (k == 0)
        {
            firstFormat = faceFormat;
        }
        complete = complete && faceWidth == size && faceHeight == size && faceFormat == firstFormat;
    }
    if (withMipmaps)
    {
        if (complete)
        {
            glGenerateMipmap(GL_TEXTURE_CUBE_MAP);
        }
        else
        {
            Print("MakeTextureCube: Faces differ in format; no mip-maps generated.");
        }
    }
    CheckGLError("TextureImpl Load end");
    return true;
}

// Puts the texture on a unit for sampling and remembers it, so that a repeated bind costs no GL
// call. It does not resolve: a multisampled target shows whatever the last Resolve copied.
void TextureImpl::Bind(int unit)
{
    if (!RequireContext("Bind"))
    {
        return;
    }
    CheckGLError("TextureImpl Bind begin");
    if (unit < 0 || unit >= kUnitCount)
    {
        Assert(false, "Texture unit too high!");
        CheckGLError("TextureImpl Bind end");
        // Returns even if Assert lets the program go on, so that an out-of-range unit reaches
        // neither the record nor GL_TEXTURE0 + unit.
        return;
    }
    Assert(id != 0, "Texture not created yet.");

    // A sampler2D never reads a multisample texture: a multisampled target
    // is read through its resolved copy.
    const unsigned sampled = samples > 1 ? resolvedId : id;
    const GLenum target = cube ? GL_TEXTURE_CUBE_MAP : GL_TEXTURE_2D;
    if (!GLStateCache::IsTextureBound(unit, target, sampled))
    {
        GLStateCache::SetTexture(unit, target, sampled);
        glActiveTexture(static_cast<GLenum>(GL_TEXTURE0 + unit));
        // A unit has separate 2D and cube slots. Emptying the other slot leaves this texture as
        // the only one of the two kinds on the unit.
        glBindTexture(cube ? GL_TEXTURE_2D : GL_TEXTURE_CUBE_MAP, 0);
        glBindTexture(target, sampled);
        Statistics::IncTextureSwitches();
    }
    CheckGLError("TextureImpl Bind end");
}

// Copies the colour of a multisampled target into its single-sampled twin. Single-sampled targets
// and loaded files return at once, as their own texture is what Bind samples.
void TextureImpl::Resolve()
{
    if (samples <= 1 || fbo == 0 || resolvedFbo == 0 || !RequireContext("Resolve"))
    {
        return;
    }
    CheckGLError("Resolve begin");
    glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, resolvedFbo);
    // A blit from a multisampled framebuffer needs source and destination rectangles of the same
    // size. Depth is left out because the resolved framebuffer has only a colour attachment.
    glBlitFramebuffer(0, 0, width, height, 0, 0, width, height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    // Back to the target the device holds, for both reading and drawing.
    TextureImpl* current = GetGfxDevice().GetRenderTarget();
    const unsigned framebuffer = current ? current->GetFBO() : defaultFramebuffer;
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    // The two binds above went around the record, so it is told what is bound now.
    GLStateCache::SetFramebuffer(framebuffer);
    CheckGLError("Resolve end");
}

bool TextureImpl::CreateRenderTexture2D(int aWidth, int aHeight, int aDataType, int aFilter, int aWrap,
                                        const std::string& debugName)
{
    return CreateRenderTexture2D(aWidth, aHeight, aDataType, aFilter, aWrap, debugName, renderTargetSamples);
}

// Builds the colour texture, depth buffer and framebuffer, plus the resolved copy when
// multisampled. It can run again on the same object, for instance after a resize: old objects are
// deleted first, and GL ignores deletion of the name 0.
bool TextureImpl::CreateRenderTexture2D(int aWidth, int aHeight, int aDataType, int aFilter, int aWrap,
                                        const std::string& debugName, int sampleCount)
{
    if (!RequireContext("CreateRenderTexture2D"))
    {
        return false;
    }
    CheckGLError("CreateRenderTexture2D begin");
    const int limit = std::min(GetInteger(GL_MAX_TEXTURE_SIZE), GetInteger(GL_MAX_RENDERBUFFER_SIZE));
    // Checked before a field or GL object changes, so a refused size leaves an existing target
    // whole.
    if (!RenderTargetSizeFits(aWidth, limit) || !RenderTargetSizeFits(aHeight, limit))
    {
        CheckGLError("CreateRenderTexture2D end");
        return false;
    }
    width = aWidth;
    height = aHeight;
    filter = aFilter;
    wrap = aWrap;

    glDeleteTextures(1, &id);
    glGenTextures(1, &id);
    GLStateCache::ForgetTextures(); // the deleted name may come back as a new one

    // Counts of 0, 1 and below all mean a plain 2D texture, which keeps samples at 1 or more for
    // the tests in Bind and Resolve.
    samples = sampleCount > 1 ? sampleCount : 1;
    dataType = aDataType;
    const GLenum target = samples == 1 ? GL_TEXTURE_2D : GL_TEXTURE_2D_MULTISAMPLE;
    glBindTexture(target, id);
    LabelTexture(id, debugName); // a name is an object only once it has been bound
    // Multisample textures have no wrap or filter state; setting it on one is a GL error.
    if (samples == 1)
    {
        SetTargetSampling(wrap, filter);
    }

    unsigned pixelType = 0;
    unsigned internalFormat = 0;
    unsigned format = 0;
    GetGLFormats(dataType, pixelType, internalFormat, format);
    if (samples == 1)
    {
        // Null data allocates storage only, unless a pixel-unpack buffer is
        // bound: then it would be read from offset 0 of that buffer.
        const PixelUnpackScope unpack;
        glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(internalFormat), width, height, 0, format, pixelType,
                     nullptr);
    }
    else
    {
        // GL_TRUE asks for fixed sample positions, which GL demands of a multisampled texture that
        // shares a framebuffer with a renderbuffer, as this one does with the depth buffer.
        glTexImage2DMultisample(GL_TEXTURE_2D_MULTISAMPLE, samples, internalFormat, width, height, GL_TRUE);
    }
    glBindTexture(target, 0);

    // What samplers read of a multisampled target: a single-sampled copy of
    // the same format, filter and wrap, filled by Resolve.
    glDeleteFramebuffers(1, &resolvedFbo);
    glDeleteTextures(1, &resolvedId);
    GLStateCache::ForgetTextures();
    // The delete calls leave the variables as they were. When a target goes from 4 samples to 1,
    // names left here would make Resolve and DeleteRenderTexture act on objects that are gone.
    resolvedFbo = 0;
    resolvedId = 0;
    if (samples > 1)
    {
        glGenTextures(1, &resolvedId);
        glBindTexture(GL_TEXTURE_2D, resolvedId);
        LabelTexture(resolvedId, debugName + " resolved");
        SetTargetSampling(wrap, filter);
        {
            const PixelUnpackScope unpack;
            glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(internalFormat), width, height, 0, format, pixelType,
                         nullptr);
        }
        glBindTexture(GL_TEXTURE_2D, 0);
        glGenFramebuffers(1, &resolvedFbo);
        glBindFramebuffer(GL_FRAMEBUFFER, resolvedFbo);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, resolvedId, 0);
        // The copy starts as the target does: cleared with the colour in force.
        GetGfxDevice().ClearColorAndDepth();
        CheckFBOStatus();
    }

    glDeleteRenderbuffers(1, &depthRenderbuffer);
    glGenRenderbuffers(1, &depthRenderbuffer);
    glBindRenderbuffer(GL_RENDERBUFFER, depthRenderbuffer);
    if (samples == 1)
    {
        glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, width, height);
    }
    else
    {
        // Takes the same sample count as the colour texture; a framebuffer whose attachments
        // differ in sample count is incomplete.
        glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, GL_DEPTH_COMPONENT24, width, height);
    }
    glBindRenderbuffer(GL_RENDERBUFFER, 0);

    glDeleteFramebuffers(1, &fbo);
    glGenFramebuffers(1, &fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    CheckGLError("CreateRenderTexture2D middle");
    // The attachment call has to name the target that the texture was created with, 2D or
    // multisample.
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, target, id, 0);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depthRenderbuffer);

    // What Renderer::Clear does, without its check that the window is open:
    // the renderer builds its own targets while it is still opening.
    GetGfxDevice().ClearColorAndDepth();
    CheckFBOStatus();
    CheckGLError("CreateRenderTexture2D end");
    glBindFramebuffer(GL_FRAMEBUFFER, defaultFramebuffer);
    return true;
}

// Builds one framebuffer whose colour slot moves from face to face. Call it on a fresh object, as
// CreateRenderTextureCube does: unlike the 2D version, it starts new GL objects without deleting
// names already held.
bool TextureImpl::CreateRenderTextureCube(int size)
{
    if (!RequireContext("CreateRenderTextureCube"))
    {
        return false;
    }
    CheckGLError("CreateRenderTextureCube begin");
    // A size of 0 or below becomes 256 here rather than in the exported function, so direct
    // callers get the same default.
    if (size <= 0)
    {
        Print("MakeRenderTexture: Invalid size %d, defaulting to 256.", size);
        size = 256;
    }
    const int limit = std::min(GetInteger(GL_MAX_CUBE_MAP_TEXTURE_SIZE), GetInteger(GL_MAX_RENDERBUFFER_SIZE));
    if (!RenderTargetSizeFits(size, limit))
    {
        CheckGLError("CreateRenderTextureCube end.");
        return false;
    }
    width = size;
    height = size;
    cube = true;
    samples = 1;

    glGenTextures(1, &id);
    glBindTexture(GL_TEXTURE_CUBE_MAP, id);
    GLStateCache::ForgetTextures();
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_WRAP_R, GL_CLAMP_TO_EDGE);

    GLuint depth = 0;
    glGenRenderbuffers(1, &depth);
    glBindRenderbuffer(GL_RENDERBUFFER, depth);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT16, size, size);
    glBindRenderbuffer(GL_RENDERBUFFER, 0);

    glGenFramebuffers(1, &fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    const PixelUnpackScope unpack; // storage only, not a host buffer's bytes
    // All six faces need storage of one size and format before the cube counts as complete.
    for (int face = 0; face < 6; ++face)
    {
        glTexImage2D(static_cast<GLenum>(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face), 0, GL_RGBA8, size, size, 0, GL_RGBA,
                     GL_UNSIGNED_BYTE, nullptr);
    }
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depth);
    glBindTexture(GL_TEXTURE_CUBE_MAP, 0);

    // Without a colour image the framebuffer is incomplete by the 3.2 rules;
    // check it with face 0 in place, then leave the colour slot to
    // GfxDevice::SetRenderTarget, which attaches the face being drawn.
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_CUBE_MAP_POSITIVE_X, id, 0);
    CheckFBOStatus();
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_CUBE_MAP_POSITIVE_X, 0, 0);
    CheckGLError("CreateRenderTextureCube end.");
    glBindFramebuffer(GL_FRAMEBUFFER, defaultFramebuffer);
    return true;
}

// Fills a size by size texture with random directions in the xy plane that repeats at its edges.
// An invalid size leaves the object without a new texture.
void TextureImpl::CreateNoise(int size)
{
    if (!RequireContext("CreateNoise"))
    {
        return;
    }
    CheckGLError("CreateNoise begin");
    samples = 1;
    if (size <= 0 || size > GetInteger(GL_MAX_TEXTURE_SIZE))
    {
        Print("CreateNoise: Invalid size %d, no texture made.", size);
        CheckGLError("CreateNoise end");
        return;
    }
    width = size;
    height = size;
    wrap = TextureWrapRepeat;

    glGenTextures(1, &id);
    glBindTexture(GL_TEXTURE_2D, id);
    GLStateCache::ForgetTextures();
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    // The default min filter expects mip-maps, and this texture has none, so leaving it out would
    // make the texture incomplete. Nearest also keeps neighbouring directions from being blended.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);

    // Widened before multiplying: in int, 65536 * 65536 would overflow.
    std::vector<Vec3> noise(static_cast<size_t>(size) * static_cast<size_t>(size));
    for (Vec3& texel : noise)
    {
        // Two statements fix the order of the random draws, which would be unspecified if both
        // calls were arguments of Vec3. The second draw becomes x.
        const float a = RandomFloat(-1, 1);
        const float b = RandomFloat(-1, 1);
        texel = Vec3(b, a, 0).Normalized();
    }
    const PixelUnpackScope unpack;
    // Reads three tightly packed floats per texel straight from the vector, so Vec3 must consist
    // of exactly three floats. The float format keeps the negative components, and the alpha that
    // the data lacks becomes 1.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32F, size, size, 0, GL_RGB, GL_FLOAT, noise.data());
    CheckGLError("CreateNoise end");
}

// Deletes the GL objects of this target. Copies of the object still hold the old names, so this is
// for the last user of a target.
void TextureImpl::DeleteRenderTexture()
{
    if ((id != 0 || fbo != 0 || depthRenderbuffer != 0 || resolvedId != 0 || resolvedFbo != 0) && CanDeleteGLObjects())
    {
        // A bound framebuffer that is deleted falls back to 0, which the
        // record does not know; a texture name may come back as a new one.
        if ((fbo != 0 && GLStateCache::IsFramebufferBound(fbo)) ||
            (resolvedFbo != 0 && GLStateCache::IsFramebufferBound(resolvedFbo)))
        {
            GLStateCache::Reset();
        }
        glDeleteFramebuffers(1, &fbo);
        glDeleteFramebuffers(1, &resolvedFbo);
        glDeleteRenderbuffers(1, &depthRenderbuffer);
        glDeleteTextures(1, &id);
        glDeleteTextures(1, &resolvedId);
        GLStateCache::ForgetTextures();
    }
    // Cleared even when GL could not be called, so that a second call finds nothing to delete.
    fbo = 0;
    resolvedFbo = 0;
    depthRenderbuffer = 0;
    id = 0;
    resolvedId = 0;
}

// Returns the shared entry itself, not a copy, or null when the key was not loaded. For an atlas
// the key is the image path and the entry describes the whole image.
const TextureImpl* FindCachedTexture(const std::string& key)
{
    const auto found = Cache().find(key);
    return found != Cache().end() ? &found->second : nullptr;
}

bool ReloadTexture(const std::string& path)
{
    const auto found = Cache().find(path);
    if (found == Cache().end())
    {
        Assert(false, "Tried to reload a texture that wasn't loaded.");
        return false;
    }
    // A reference, so that the new size and opacity land in the cache, where later requests read
    // them. The load reuses the entry's GL name and its original mip-map and colour-space
    // settings. If an image file has become unreadable, MakeTexture puts the checker image into
    // that same GL texture and returns false.
    TextureImpl& entry = found->second;
    return entry.MakeTexture(path, entry.HasMipmaps(), entry.IsSRGB());
}

// Reads and decodes a file, logging only the Failed status; the callers report TooLarge in their
// own words. Callers must test pixels for null before using the result.
ImageData LoadImagePixels(const std::string& path, int maxSize)
{
    ImageData image;
    std::vector<uint8_t> bytes;
    if (!ReadFileBytes(path, bytes))
    {
        image.reason = "can't fopen";
    }
    else
    {
        image = ReadImage(bytes.data(), bytes.size(), maxSize);
    }
    if (image.status == ImageStatus::Failed)
    {
        Print("%s failed to load. stb_image's reason: %s", path.c_str(), image.reason.c_str());
    }
    return image;
}

// Sets the level on the 2D texture bound to the active unit. Other filters ask for level 1, which
// is GL's default, so nothing is sent for them.
void SetAnisotropy(int filter)
{
    float level = 1.0f;
    if (filter == TextureFilterAnisotropic8)
    {
        level = 8.0f;
    }
    else if (filter == TextureFilterAnisotropic16)
    {
        level = 16.0f;
    }
    const bool supported = IsExtensionSupported("GL_EXT_texture_filter_anisotropic");
    if (supported && level > 1.0f)
    {
        CheckGLError("TextureImpl Set anisotropy begin");
        glTexParameterf(GL_TEXTURE_2D, kMaxAnisotropy, level);
        CheckGLError("TextureImpl Set anisotropy end");
    }
    else if (!supported && level > 1.0f && !anisotropyWarned)
    {
        Print("Asked for anisotropic texture filtering, but the driver doesn't support it.");
        anisotropyWarned = true;
    }
}

void GetGLFormats(int dataType, unsigned& pixelType, unsigned& internalFormat, unsigned& format)
{
    // Also used for the two-channel type: the render targets pass no pixel data, so the pair of
    // format and type only has to be one that GL accepts for the internal format.
    format = GL_RGBA;
    switch (dataType)
    {
    case RenderTextureRGBA8:
        pixelType = GL_UNSIGNED_BYTE;
        internalFormat = GL_RGBA8;
        break;
    case RenderTextureRGBA16F:
        pixelType = GL_FLOAT;
        internalFormat = GL_RGBA16F;
        break;
    case RenderTextureRG16F:
        pixelType = GL_FLOAT;
        internalFormat = GL_RG16F;
        break;
    case RenderTextureRGBA32F:
        pixelType = GL_FLOAT;
        internalFormat = GL_RGBA32F;
        break;
    default:
        // The outputs are still assigned after the assertion, so the caller never passes unset
        // values to GL.
        Assert(false, "Unhandled texture format.");
        pixelType = GL_UNSIGNED_BYTE;
        internalFormat = GL_RGBA8;
        break;
    }
}


// Finds the named image in an atlas description that keeps each image on one line. In a 256x128
// atlas, Name="tile" XPos="32" YPos="64" Width="64" Height="64" gives offsets 32/256 = 0.125 and
// 64/128 = 0.5, scales 0.25 and 0.5, and a size of 64x64. The outputs change only on a match, and
// the first matching line wins.
bool FindAtlasSubImage(std::istream& description, const std::string& name, int& width, int& height,
                       Vec4& scaleOffset)
{
    std::string line;
    while (std::getline(description, line))
    {
        if (!Contains(line, "<Image Name"))
        {
            continue;
        }
        // Tokens alternate between the text before a value (holding the
        // attribute's name) and the value itself.
        std::vector<std::string> tokens;
        Tokenize(line, tokens, "\"");
        bool match = false;
        // Working copies that begin as the full atlas size for each line, so that a line that does
        // not match cannot affect the next.
        int w = width;
        int h = height;
        Vec4 so = scaleOffset;
        for (size_t i = 0; i < tokens.size(); ++i)
        {
            const std::string& token = tokens[i];
            const bool hasNext = i + 1 < tokens.size();
            if (Contains(token, "Name") && hasNext && tokens[i + 1] == name)
            {
                match = true;
            }
            // Values count only after the name has matched, so Name must come before the other
            // attributes on its line. The last token has no value after it and is skipped.
            if (!match || !hasNext)
            {
                continue;
            }
            int v = 0;
            const bool number = ParseInt(tokens[i + 1], v);
            const float fv = static_cast<float>(v);
            if (Contains(token, "XPos"))
            {
                // Divides by the full atlas width, so XPos must precede Width, which overwrites w
                // below. In the example above, a w already reduced to 64 would give 0.5 instead of
                // 0.125. YPos and Height are tied in the same way. A value that is no number
                // leaves its field as it was.
                if (number)
                    so.z = Fraction(fv, static_cast<float>(w));
            }
            else if (Contains(token, "YPos"))
            {
                if (number)
                    so.w = Fraction(fv, static_cast<float>(h));
            }
            else if (Contains(token, "Width"))
            {
                if (number)
                {
                    // The scale needs the full width, so it is computed before w takes the width
                    // of the sub-image.
                    so.x = Scale(fv, static_cast<float>(w));
                    w = v;
                }
            }
            else if (Contains(token, "Height"))
            {
                if (number)
                {
                    so.y = Scale(fv, static_cast<float>(h));
                    h = v;
                }
            }
        }
        if (match)
        {
            width = w;
            height = h;
            scaleOffset = so;
            return true;
        }
    }
    return false;
}

// The caller owns the returned object, which is a new one for each call even when the GL texture
// comes from the cache. A file that fails to load still yields an object; null means that an
// exception was caught here, as it must not escape through a C interface.
extern "C" VK_EXPORT Texture* CreateTexture(const std::string& path, bool mipmaps, bool sRGB, int wrap, int filter)
{
    GLStateCache::BeginOperation();
    try
    {
        return new TextureImpl(path.c_str(), mipmaps, sRGB, wrap, filter);
    }
    catch (const std::exception& e)
    {
        Print("CreateTexture: %s", e.what());
        return nullptr;
    }
}

extern "C" VK_EXPORT Texture* CreateTextureCube(const std::string& negX, const std::string& posX,
                                                const std::string& negY, const std::string& posY,
                                                const std::string& posZ, const std::string& negZ)
{
    GLStateCache::BeginOperation();
    try
    {
        return new TextureImpl(negX, posX, negY, posY, posZ, negZ);
    }
    catch (const std::exception& e)
    {
        Print("CreateTextureCube: %s", e.what());
        return nullptr;
    }
}

extern "C" VK_EXPORT Texture* CreateTextureFromAtlas(const std::string& imagePath, const std::string& atlasPath,
                                                     const std::string& name)
{
    GLStateCache::BeginOperation();
    try
    {
        // Atlas images are requested as sRGB and without mip-maps, but an image already cached
        // keeps the settings of its first load.
        return new TextureImpl(imagePath, atlasPath, name, true);
    }
    catch (const std::exception& e)
    {
        Print("CreateTextureFromAtlas: %s", e.what());
        return nullptr;
    }
}

extern "C" VK_EXPORT Texture* CreateRenderTexture(int width, int height)
{
    GLStateCache::BeginOperation();
    // Each side is corrected separately: -5 by 100 becomes 256 by 100.
    if (width <= 0)
    {
        Print("MakeRenderTexture: Invalid width %d, defaulting to 256.", width);
        width = 256;
    }
    if (height <= 0)
    {
        Print("MakeRenderTexture: Invalid height %d, defaulting to 256.", height);
        height = 256;
    }
    try
    {
        // The smart pointer frees the object when creation is refused or throws; release passes
        // ownership to the caller only on success.
        std::unique_ptr<TextureImpl> texture(new TextureImpl());
        if (!texture->CreateRenderTexture2D(width, height, RenderTextureRGBA8, TextureFilterLinear, TextureWrapRepeat,
                                            "app-created rt"))
        {
            return nullptr;
        }
        return texture.release();
    }
    catch (const std::exception& e)
    {
        Print("CreateRenderTexture: %s", e.what());
        return nullptr;
    }
}

extern "C" VK_EXPORT Texture* CreateRenderTextureCube(int size)
{
    GLStateCache::BeginOperation();
    try
    {
        std::unique_ptr<TextureImpl> texture(new TextureImpl());
        if (!texture->CreateRenderTextureCube(size))
        {
            return nullptr;
        }
        return texture.release();
    }
    catch (const std::exception& e)
    {
        Print("CreateRenderTextureCube: %s", e.what());
        return nullptr;
    }
}

// File names are appended directly, so the path must end in a separator: "./" gives
// "./textures/checker.png".
void SetTextureAssetPath(const std::string& assetPath)
{
    assetDirectory = assetPath;
}

// Values below 2 give single-sampled targets, because CreateRenderTexture2D raises them to 1.
void SetRenderTargetSampleCount(int samples)
{
    renderTargetSamples = samples;
}
