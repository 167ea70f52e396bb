// The renderer's texture: image files and DDS files in 2D, cube maps from six
// faces, sub-images of an atlas, render textures (2D and cube) and the noise
// texture. Textures are values: every copy of a loaded texture names the same
// OpenGL texture, and no destructor deletes an OpenGL object.
#ifndef VK_RENDERERS_OPENGL_TEXTURE_IMPL_HPP
#define VK_RENDERERS_OPENGL_TEXTURE_IMPL_HPP

#include "Veyrakon"
#include "renderers/common/ImageReader.hpp"

#include <istream>
#include <string>
#include <vector>

// Filter argument of the texture constructors and the render-texture builder:
// 0 nearest; 1 linear (trilinear when mip-mapped); 2 and 3 as 1 with
// anisotropic filtering of 8 and 16.
enum TextureFilter
{
    TextureFilterNearest = 0,
    TextureFilterLinear = 1,
    TextureFilterAnisotropic8 = 2,
    TextureFilterAnisotropic16 = 3
};

enum TextureWrap
{
    TextureWrapRepeat = 0,
    TextureWrapClamp = 1
};

// Colour format of a render texture.
enum RenderTextureDataType
{
    RenderTextureRGBA8 = 0,
    RenderTextureRGBA16F = 1,
    RenderTextureRG16F = 2,
    RenderTextureRGBA32F = 3
};

class TextureImpl : public Texture
{
public:
    // An empty texture (no OpenGL texture until a builder makes one).
    TextureImpl();
    // An image or DDS file, through the texture cache: a path already loaded
    // is shared, with the first request's flags.
    TextureImpl(const char* path, bool mipmaps, bool sRGB, int wrap, int filter);
    // A cube map from six face files, in the order -X, +X, -Y, +Y, +Z, -Z.
    TextureImpl(const std::string& negativeX, const std::string& positiveX, const std::string& negativeY,
                const std::string& positiveY, const std::string& positiveZ, const std::string& negativeZ);
    // The sub-image `name` of an atlas image described by an XML atlas file.
    TextureImpl(const std::string& imagePath, const std::string& atlasPath, const std::string& name, bool sRGB);
    // Copies every field; the copy names the same OpenGL objects.
    TextureImpl(const TextureImpl& other);
    TextureImpl& operator=(const TextureImpl&) = default;
    ~TextureImpl() override;

    int GetHeight() const override { return height; }
    int GetWidth() const override { return width; }

    // Loads an image file into this texture's OpenGL name (made when there is
    // none). A non-DDS image that fails gets the checker image and false.
    bool MakeTexture(const std::string& path, bool mipmaps, bool sRGB);
    // Loads six faces, arguments in the order of the cube constructor. Faces
    // that fail or whose size differs from the first good face get a
    // replacement of that size and format. Always true.
    bool MakeTextureCube(const std::string& negativeX, const std::string& positiveX, const std::string& negativeY,
                         const std::string& positiveY, const std::string& positiveZ, const std::string& negativeZ,
                         bool mipmaps, bool sRGB);

    // Binds to a texture unit (0 to 15), skipping the OpenGL calls when the
    // unit already holds this texture. A multisampled render target binds
    // its single-sampled copy, which is what samplers can read.
    void Bind(int unit);
    // Copies a multisampled render target's picture into its single-sampled
    // copy; the passes call it after drawing into the target. Nothing for
    // any other texture.
    void Resolve();

    // Builds (or re-builds, deleting the old names) a 2D render texture with
    // a 24-bit depth buffer; multisampled when the renderer is. Leaves the
    // back buffer bound. A side above the driver's texture or renderbuffer
    // limit is refused with a line: false, and the texture is unchanged.
    bool CreateRenderTexture2D(int width, int height, int dataType, int filter, int wrap, const std::string& debugName);
    // The same with a sample count of its own (1: single-sampled whatever
    // the renderer's count).
    bool CreateRenderTexture2D(int width, int height, int dataType, int filter, int wrap, const std::string& debugName,
                               int sampleCount);
    // Builds a cube render texture of RGBA8 faces with a 16-bit depth buffer;
    // a size of 0 or less becomes 256. Leaves the back buffer bound. A size
    // above the driver's cube-map or renderbuffer limit is refused with a
    // line: false, and the texture is unchanged.
    bool CreateRenderTextureCube(int size);
    // Builds a size-by-size RGBA32F texture of random unit vectors in the xy
    // plane; a size of 0 or less makes nothing.
    void CreateNoise(int size);
    // Deletes the texture, depth renderbuffer and framebuffer names this
    // object holds (copies keep the deleted names) and forgets them. For an
    // owner whose render texture is never shared.
    void DeleteRenderTexture();

    unsigned GetID() const { return id; }
    unsigned GetFBO() const { return fbo; }
    unsigned GetDepthRenderbuffer() const { return depthRenderbuffer; }
    bool IsCube() const { return cube; }
    bool IsOpaque() const { return opaque; }
    // x, y: scale in u and v; z, w: offset in u and v.
    Vec4 GetScaleOffset() const { return scaleOffset; }
    bool HasMipmaps() const { return mipmaps; }
    bool IsSRGB() const { return sRGB; }
    int GetFilter() const { return filter; }
    int GetWrap() const { return wrap; }
    // Samples per texel of a 2D render target; 1 for everything else.
    int GetSamples() const { return samples; }
    // The texture name of a multisampled render target's single-sampled
    // copy; 0 for everything else.
    unsigned GetResolvedID() const { return resolvedId; }
    // The RenderTextureDataType of a 2D render target.
    int GetDataType() const { return dataType; }

private:
    // Uploads the checker image in place of a failed one; always false.
    bool MakeFallback(const std::string& failedPath);

    int width = 0;
    int height = 0;
    unsigned id = 0;
    unsigned fbo = 0;
    unsigned depthRenderbuffer = 0;
    Vec4 scaleOffset{ 1, 1, 0, 0 };
    bool opaque = true;
    bool sRGB = true;
    bool mipmaps = false;
    bool cube = false;
    int filter = 1;
    int wrap = 0;
    int samples = 1;
    int dataType = RenderTextureRGBA8;
    unsigned resolvedId = 0;
    unsigned resolvedFbo = 0;
};

// Settings the renderer hands down: its asset directory (whose
// "textures/checker.png" replaces images that fail to load; it ends in a
// separator) and the sample count of the 2D render targets made from now on.
void SetTextureAssetPath(const std::string& assetPath);
void SetRenderTargetSampleCount(int samples);

// The texture cache entry of a key (a file path, an atlas image path, or six
// face paths concatenated), or null. A look-up never adds an entry.
const TextureImpl* FindCachedTexture(const std::string& key);

// The file watcher's reload of a changed texture file: re-fills the cached
// texture's OpenGL name, so every copy shows the new image.
bool ReloadTexture(const std::string& path);

// Decodes an image file, whatever its name says: pixels of four 8-bit
// channels, rows top first, and the file's own channel count. An image wider
// or taller than maxSize is refused as too large before it is decoded; a file
// that cannot be read or decoded is logged with the reason.
ImageData LoadImagePixels(const std::string& path, int maxSize);

// Anisotropic filtering for the 2D texture bound on the active unit.
void SetAnisotropy(int filter);

// Pixel type, internal format and format of a RenderTextureDataType.
void GetGLFormats(int dataType, unsigned& pixelType, unsigned& internalFormat, unsigned& format);

// Reads an atlas description for the sub-image `name`. On entry width and
// height are the atlas image's size; when found they become the sub-image's
// and scaleOffset holds its rectangle in texture coordinates of the image.
// Returns false (nothing changed) when no "<Image Name" line names it.
bool FindAtlasSubImage(std::istream& description, const std::string& name, int& width, int& height,
                       Vec4& scaleOffset);

#endif
