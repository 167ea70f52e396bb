// Image textures, the texture cache, cube maps, binding, reload, atlas
// sub-images, render textures and noise, against a real context.
#include "renderers/opengl/TextureImpl.hpp"
#include "renderers/common/DDSFixture.hpp"
#include "renderers/common/ImageFixture.hpp"
#include "renderers/opengl/GLDiagnostics.hpp"
#include "renderers/opengl/RendererImpl.hpp"
#include "renderers/opengl/Statistics.hpp"
#include "renderers/opengl/TextureTestSupport.hpp"
#include "scene/FileWatcher.hpp"

#include <sys/stat.h>
#include <sys/time.h>

#include <algorithm>
#include <functional>

#include <cmath>

using namespace texturetest;

namespace
{
// Registered during static initialisation, so the context and renderer are opened before the first
// test and shared by the whole run. The argument 1 is the sample count, which is why render
// textures here are plain 2D textures.
const auto* const environment =
    ::testing::AddGlobalTestEnvironment(new RendererEnvironment(1));

// GoogleTest builds a new fixture for each test, so every test has its own temporary directory.
// The GL context, the renderer, the texture cache and the file watcher outlive the fixture, so a
// test that changes one of them has to put it back or use paths of its own.
class Textures : public ::testing::Test
{
protected:
    // A fatal failure here keeps the test body from running, which matters because the bodies use
    // the context without checking it. Unit 0 is selected because a previous test may have stopped
    // early with another unit active.
    void SetUp() override
    {
        ASSERT_NE(RendererEnvironment::context, nullptr);
        ASSERT_EQ(RendererEnvironment::openResult, 0);
        glActiveTexture(GL_TEXTURE0);
    }
    // Catches GL errors that a test did not read itself, including those raised inside the texture
    // code. A test that provokes an error on purpose would have to clear it first.
    void TearDown() override { EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)); }

    static std::string Checker() { return GetRendererImpl()->GetAssetPath() + "textures/checker.png"; }

    // Compares the path character for character, so callers must pass the same spelling that they
    // gave to the texture.
    static bool Watched(const std::string& path)
    {
        for (const FileWatcherEntry& entry : GetFileWatcher().GetTextures())
        {
            if (entry.texture.path == path)
                return true;
        }
        return false;
    }

    TempDir dir;
};

// ---------------------------------------------------------------------------
// Image files
// ---------------------------------------------------------------------------

TEST_F(Textures, ImageFormatsFiltersAndWrap)
{
    // The first six fields are the inputs, and the rest is what the GL object and the getters must
    // report for them.
    struct Case
    {
        const char* name;
        int channels;
        bool mipmaps;
        bool sRGB;
        int wrap;
        int filter;
        GLint internal;
        bool opaque;
        GLint minFilter;
        GLint magFilter;
        GLint wrapMode;
        float anisotropy;
    };
    // Mip-maps and filter are independent. "nearest-mip.png" gets its smaller levels but still
    // samples with GL_NEAREST, and "aniso16.PNG" asks for the strongest filter without mip-maps
    // and so stays at GL_LINEAR. Two or four channels make a texture non-opaque, three make it
    // opaque, and the sRGB flag chooses between GL_SRGB8_ALPHA8 and GL_RGBA.
    const Case cases[] = {
        { "rgb.png", 3, false, true, 0, 1, GL_SRGB8_ALPHA8, true, GL_LINEAR, GL_LINEAR, GL_REPEAT, 1 },
        { "rgba.png", 4, true, false, 1, 1, GL_RGBA, false, GL_LINEAR_MIPMAP_LINEAR, GL_LINEAR, GL_CLAMP_TO_EDGE, 1 },
        { "grey-alpha.png", 2, false, true, 0, 0, GL_SRGB8_ALPHA8, false, GL_NEAREST, GL_NEAREST, GL_REPEAT, 1 },
        { "nearest-mip.png", 3, true, true, 0, 0, GL_SRGB8_ALPHA8, true, GL_NEAREST, GL_NEAREST, GL_REPEAT, 1 },
        { "aniso8.png", 3, true, true, 0, 2, GL_SRGB8_ALPHA8, true, GL_LINEAR_MIPMAP_LINEAR, GL_LINEAR, GL_REPEAT, 8 },
        { "aniso16.PNG", 4, false, true, 1, 3, GL_SRGB8_ALPHA8, false, GL_LINEAR, GL_LINEAR, GL_CLAMP_TO_EDGE, 16 },
        // ".png" before another ending still reads through the image decoder.
        { "old.png.bak", 3, false, true, 0, 1, GL_SRGB8_ALPHA8, true, GL_LINEAR, GL_LINEAR, GL_REPEAT, 1 },
    };
    const bool anisotropic = IsExtensionSupported("GL_EXT_texture_filter_anisotropic");
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string path = WritePng(dir, c.name, 8, 4, c.channels, { 255, 0, 255, 0 });
        TextureImpl tex(path.c_str(), c.mipmaps, c.sRGB, c.wrap, c.filter);
        ASSERT_NE(tex.GetID(), 0u);
        EXPECT_EQ(tex.GetWidth(), 8);
        EXPECT_EQ(tex.GetHeight(), 4);
        EXPECT_EQ(tex.IsOpaque(), c.opaque);
        EXPECT_EQ(tex.HasMipmaps(), c.mipmaps);
        EXPECT_EQ(tex.IsSRGB(), c.sRGB);
        EXPECT_TRUE(Watched(path));
        glBindTexture(GL_TEXTURE_2D, tex.GetID());
        EXPECT_EQ(LevelParam(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT), c.internal);
        // Level 1 of an 8 texel wide image is 4 wide. A level that was not created reports width
        // 0, so this also proves that no mip-maps were made when none were asked for.
        EXPECT_EQ(LevelParam(GL_TEXTURE_2D, 1, GL_TEXTURE_WIDTH), c.mipmaps ? 4 : 0);
        EXPECT_EQ(TexParam(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER), c.minFilter);
        EXPECT_EQ(TexParam(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER), c.magFilter);
        EXPECT_EQ(TexParam(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S), c.wrapMode);
        EXPECT_EQ(TexParam(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T), c.wrapMode);
        // Without the extension this query could raise a GL error, which TearDown would then
        // report as a failure.
        if (anisotropic)
        {
            GLfloat level = 0;
            glGetTexParameterfv(GL_TEXTURE_2D, 0x84FE, &level);
            EXPECT_EQ(level, c.anisotropy);
        }
        glBindTexture(GL_TEXTURE_2D, 0);
    }
}

// The extension test looks for exact lower- or upper-case endings anywhere in
// the path; the decoder then reads the content whatever its name says.
TEST_F(Textures, ExtensionsMatchInOneCaseOnly)
{
    // Every file holds PNG data whatever its ending, so a successful load shows that the ending
    // only decides whether the decoder is tried.
    const char* accepted[] = { "a.png", "a.PNG", "a.jpg", "a.JPG", "a.tga", "a.TGA", "a.bmp", "a.BMP", "a.gif", "a.GIF" };
    // Mixed case matches neither spelling, and ".jpeg" does not contain ".jpg". The last name has
    // no ending at all.
    const char* refused[] = { "a.Png", "a.jPG", "a.Gif", "a.jpeg", "a" };
    for (const char* name : accepted)
    {
        SCOPED_TRACE(name);
        const std::string path = WritePng(dir, name, 2, 2, 3, { 7, 7, 7 });
        TextureImpl tex(path.c_str(), false, true, 0, 1);
        EXPECT_NE(tex.GetID(), 0u);
        EXPECT_EQ(tex.GetWidth(), 2);
    }
    for (const char* name : refused)
    {
        SCOPED_TRACE(name);
        const std::string path = WritePng(dir, name, 2, 2, 3, { 7, 7, 7 });
        CaptureOutput out;
        TextureImpl tex(path.c_str(), false, true, 0, 1);
        // Compares the whole output, so an extra message, such as one from a fallback to the
        // checker, would fail too. An unsupported ending gives an empty texture, unlike an image
        // that fails to decode.
        EXPECT_EQ(out.Take(), "MakeTexture: Unsupported extension in file: " + path + "\n");
        EXPECT_EQ(tex.GetID(), 0u);
        EXPECT_EQ(tex.GetWidth(), 0);
        // The empty texture is what later requests for the path get.
        ASSERT_NE(FindCachedTexture(path), nullptr);
        EXPECT_EQ(FindCachedTexture(path)->GetID(), 0u);
    }
}

// Each format through its decoder: the channel count gives opaque, the
// texels arrive as four 8-bit channels, rows top first.
TEST_F(Textures, EveryImageFormatMakesATexture)
{
    using namespace imagefixture;
    // Each pixel uses palette entry 1, which is 60, 70, 80, with the second transparency value,
    // 100. The expected texel is therefore 60, 70, 80, 100, and a reader that dropped the
    // transparency would give 255 for alpha.
    PngSpec palette;
    palette.width = 3;
    palette.colourType = PNG_COLOR_TYPE_PALETTE;
    palette.palette = { 9, 8, 7, 60, 70, 80 };
    palette.transparent = { 255, 100 };
    palette.pixel = { 1 };
    // The two rows differ so that orientation shows: if the image arrived bottom row first, the
    // first texel would be transparent and not solid red.
    GifSpec gif; // top row red, bottom row transparent
    gif.width = gif.screenWidth = 3;
    gif.transparent = 1;
    gif.indices = { 0, 0, 0, 1, 1, 1 };
    struct Case
    {
        const char* name;
        std::string bytes;
        bool opaque;
        std::vector<int> first; // RGBA of the first texel
        int tolerance;
    };
    // JPEG is lossy, so its channels may be off by up to 4. The other formats store exact values
    // and get no tolerance. The GIF is non-opaque although its first texel has alpha 255, since
    // opacity follows the channel count and not the pixels.
    const Case cases[] = {
        { "photo.jpg", Jpeg(3, 2, 3, { 250, 20, 120 }), true, { 250, 20, 120, 255 }, 4 },
        { "palette.png", Png(palette), false, { 60, 70, 80, 100 }, 0 },
        { "frame.gif", Gif(gif), false, { 255, 0, 0, 255 }, 0 },
        { "plain.bmp", Bmp(3, 2, 3, { 1, 2, 3 }), true, { 1, 2, 3, 255 }, 0 },
        { "alpha.tga", Tga(3, 2, 4, { 4, 5, 6, 7 }), false, { 4, 5, 6, 7 }, 0 },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        dir.Write(c.name, c.bytes);
        const std::string path = dir.File(c.name);
        CaptureOutput out;
        TextureImpl tex(path.c_str(), false, false, 0, 1);
        EXPECT_EQ(out.Take(), "");
        ASSERT_NE(tex.GetID(), 0u);
        EXPECT_EQ(tex.GetWidth(), 3);
        EXPECT_EQ(tex.GetHeight(), 2);
        EXPECT_EQ(tex.IsOpaque(), c.opaque);
        glBindTexture(GL_TEXTURE_2D, tex.GetID());
        const std::vector<unsigned char> texel = FirstTexel(GL_TEXTURE_2D, 3, 2);
        for (size_t i = 0; i < 4; ++i)
        {
            EXPECT_NEAR(texel[i], c.first[i], c.tolerance) << i;
        }
        glBindTexture(GL_TEXTURE_2D, 0);
    }
}

// The cache is looked up by path alone, so the flags of the first request win. The second request
// differs in every flag, and the file has changed in size and channels, so any field taken from
// the new request or the new file would show.
TEST_F(Textures, CacheSharesTheFirstRequest)
{
    const std::string path = WritePng(dir, "shared.png", 4, 4, 3, { 0, 255, 0 });
    TextureImpl first(path.c_str(), true, false, 1, 0);
    ASSERT_NE(first.GetID(), 0u);
    // Change the file: a second request must not decode it again.
    WritePng(dir, "shared.png", 2, 2, 4, { 0, 0, 255, 0 });
    TextureImpl second(path.c_str(), false, true, 0, 3);
    EXPECT_EQ(second.GetID(), first.GetID());
    EXPECT_EQ(second.GetWidth(), 4);
    EXPECT_TRUE(second.IsOpaque());
    EXPECT_TRUE(second.HasMipmaps());
    EXPECT_FALSE(second.IsSRGB());
    EXPECT_EQ(second.GetWrap(), 1);
    EXPECT_EQ(second.GetFilter(), 0);

    // The exported function hands back a new object that the caller must delete, while the GL name
    // inside it is the shared one.
    std::unique_ptr<Texture> exported(CreateTexture(path, false, true, 0, 1));
    EXPECT_EQ(static_cast<TextureImpl*>(exported.get())->GetID(), first.GetID());
    const auto& watched = GetFileWatcher().GetTextures();
    // Three requests for one path must leave one watcher entry, or a single change to the file
    // would be handled several times.
    EXPECT_EQ(std::count_if(watched.begin(), watched.end(),
                            [&](const FileWatcherEntry& e) { return e.texture.path == path; }),
              1);
}

TEST_F(Textures, FailedImagesTakeTheChecker)
{
    // A positive channel count writes a PNG one pixel high. With zero channels the raw bytes are
    // written, and if those are empty too, the file stays missing.
    struct Case
    {
        const char* name;
        int channels; // 0: no file written, or bytes
        int width;
        std::string message;
        std::string bytes;
    };
    // The test itself puts the path in place of "%s". Messages without that marker get the path
    // appended.
    const std::string tooLarge = "MakeTexture: Texture %s is too large.";
    // Three kinds of failure are told apart. A missing or malformed file fails in the decoder and
    // logs its reason, the grey image decodes and is then refused for its channel count, and the
    // oversized ones are refused for their size without a decoder reason. The larger GIF claims
    // 65535 x 65535 = 4294836225 pixels, which no longer fits a signed 32-bit integer.
    const Case cases[] = {
        { "missing.png", 0, 4, "MakeTexture: Could not load ", "" },
        { "grey.png", 1, 4, "MakeTexture: Texture %s is not 32 or 24 bits.", "" },
        { "wide.png", 3, 16385, tooLarge, "" },
        // Headers that claim gigabytes of pixels are refused before decoding.
        { "huge.jpg", 0, 0, tooLarge, imagefixture::JpegHeader(8192, 23302) },
        { "huge.gif", 0, 0, tooLarge, imagefixture::GifHeader(65535, 65535) },
        { "broken.gif", 0, 0, "MakeTexture: Could not load ", imagefixture::GifHeader(0, 5) },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::string path = dir.File(c.name);
        if (c.channels > 0)
        {
            path = WritePng(dir, c.name, c.width, 1, c.channels, { 128, 128, 128 });
        }
        else if (!c.bytes.empty())
        {
            dir.Write(c.name, c.bytes);
        }
        CaptureOutput out;
        TextureImpl tex(path.c_str(), false, false, 1, 1);
        // The output is taken once and kept, because several checks below search the same text.
        const std::string log = out.Take();
        std::string expected = c.message;
        const size_t at = expected.find("%s");
        if (at != std::string::npos)
            expected.replace(at, 2, path);
        else
            expected += path;
        EXPECT_NE(log.find(expected + "\n"), std::string::npos) << log;
        // The decoder's reason comes with every file that fails to decode.
        EXPECT_EQ(log.find(path + " failed to load. stb_image's reason: ") != std::string::npos,
                  c.message != tooLarge && c.channels == 0)
            << log;
        // The checker, always mip-mapped; the texture's own flags unchanged.
        ASSERT_NE(tex.GetID(), 0u);
        // The size is that of the 64x64 checker, not of the requested file, and level 1 is
        // accordingly 32 wide.
        EXPECT_EQ(tex.GetWidth(), 64);
        EXPECT_EQ(tex.GetHeight(), 64);
        EXPECT_FALSE(tex.HasMipmaps());
        EXPECT_FALSE(tex.IsSRGB());
        glBindTexture(GL_TEXTURE_2D, tex.GetID());
        EXPECT_EQ(LevelParam(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT), GL_SRGB8_ALPHA8);
        EXPECT_EQ(LevelParam(GL_TEXTURE_2D, 1, GL_TEXTURE_WIDTH), 32);
        // The clamp comes from the wrap argument 1, so the request's wrap setting still applies to
        // the replacement image.
        EXPECT_EQ(TexParam(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S), GL_CLAMP_TO_EDGE);
        glBindTexture(GL_TEXTURE_2D, 0);
        // A path that failed is not watched, so writing a good file later does not trigger a
        // reload either.
        EXPECT_FALSE(Watched(path));

        // Cached as it is: fixing the file later changes nothing.
        WritePng(dir, c.name, 2, 2, 3, { 0, 0, 0 });
        TextureImpl again(path.c_str(), false, false, 1, 1);
        EXPECT_EQ(again.GetID(), tex.GetID());
        EXPECT_EQ(again.GetWidth(), 64);
    }
}

// Points the renderer at an empty asset directory so that both the requested image and its
// fallback are missing. The assertions are logged and execution continues, which is why both lines
// can be checked in one run.
TEST_F(Textures, MissingCheckerAsserts)
{
    TempDir emptyAssets;
    CreateRenderer(emptyAssets.Path());
    CaptureOutput out;
    TextureImpl tex(dir.File("gone.png").c_str(), false, true, 0, 1);
    const std::string log = out.Take();
    // The proper asset directory is restored before the checks, since later tests share the
    // renderer and some of them need the checker.
    CreateRenderer(RendererEnvironment::AssetDir());
    EXPECT_NE(log.find("Assertion failed: Trying to load default texture unsuccessfully.\n"), std::string::npos)
        << log;
    EXPECT_NE(log.find("Assertion failed: Could not load default texture.\n"), std::string::npos) << log;
}

TEST_F(Textures, DDSFilesThroughTheLoader)
{
    using namespace ddsfixture;
    struct Case
    {
        const char* name;
        std::string bytes;
        bool loads;
        int width;
    };
    // The data sizes follow from the levels: 4x2, 2x1 and 1x1 at 4 bytes per texel are 32 + 8 + 4,
    // and 2x2 at 3 bytes is 12. The upper-case file is also taken as DDS, since its failure reads
    // "Could not load" and not "Unsupported extension". It keeps a GL name and reports width 32,
    // yet has no storage.
    const Case cases[] = {
        { "a.dds", File(WithMips(BGRA8(4, 2), 3), 32 + 8 + 4), true, 4 },
        // Read as DDS because that test comes first.
        { "b.dds.png", File(BGR8(2, 2), 12), true, 2 },
        { "c.DDS", File(BGRA8(3, 3), 36), false, 32 },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        dir.Write(c.name, c.bytes);
        const std::string path = dir.File(c.name);
        CaptureOutput out;
        // A second capture takes the other output stream during the load. Its text is discarded,
        // so only the first stream is checked.
        CaptureOutput err(2);
        TextureImpl tex(path.c_str(), true, true, 1, 1);
        const std::string log = out.Take();
        err.Take();
        ASSERT_NE(tex.GetID(), 0u);
        EXPECT_EQ(tex.GetWidth(), c.width);
        // Loaded DDS files are watched like images, and refused ones are not.
        EXPECT_EQ(Watched(path), c.loads);
        EXPECT_EQ(log.find("MakeTexture: Could not load " + path) != std::string::npos, !c.loads) << log;
        glBindTexture(GL_TEXTURE_2D, tex.GetID());
        // Object labels exist only with this extension, so the check is skipped on drivers that
        // lack it.
        if (IsExtensionSupported("GL_KHR_debug"))
        {
            EXPECT_EQ(Label(tex.GetID()), path);
        }
        if (c.loads)
        {
            // The file's own levels, no wrap setting of ours, no generated mip-maps.
            EXPECT_EQ(TexParam(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER), GL_LINEAR_MIPMAP_LINEAR);
            EXPECT_EQ(TexParam(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S), GL_REPEAT);
            // The highest level is the level count minus one: three levels in "a.dds" give 2, and
            // the single level in "b.dds.png" gives 0.
            EXPECT_EQ(TexParam(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL), c.name[0] == 'a' ? 2 : 0);
        }
        else
        {
            EXPECT_EQ(LevelParam(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH), 0) << "no fallback for DDS";
        }
        glBindTexture(GL_TEXTURE_2D, 0);
    }
}

// ---------------------------------------------------------------------------
// Cube maps
// ---------------------------------------------------------------------------

TEST_F(Textures, CubeFacesFollowTheirArguments)
{
    // Arguments in the order -X, +X, -Y, +Y, +Z, -Z, each its own colour.
    const std::vector<unsigned char> colours[6] = { { 255, 0, 0, 255 },   { 0, 255, 0, 255 },
                                                    { 0, 0, 255, 255 },   { 255, 255, 0, 255 },
                                                    { 0, 255, 255, 255 }, { 255, 0, 255, 255 } };
    std::string paths[6];
    for (int i = 0; i < 6; ++i)
    {
        paths[i] = WritePng(dir, "face" + std::to_string(i) + ".png", 4, 4, 3, colours[i]);
    }
    // The six paths are given with the negative side first for X and Y but the positive side first
    // for Z, so the constructor has to reorder them for GL.
    TextureImpl cube(paths[0], paths[1], paths[2], paths[3], paths[4], paths[5]);
    ASSERT_NE(cube.GetID(), 0u);
    EXPECT_TRUE(cube.IsCube());
    EXPECT_FALSE(cube.HasMipmaps());
    EXPECT_EQ(cube.GetWidth(), 4);
    EXPECT_TRUE(cube.IsOpaque());
    // Cube faces are not registered with the watcher, so editing one of them does not reload the
    // cube.
    EXPECT_FALSE(Watched(paths[0]));

    glBindTexture(GL_TEXTURE_CUBE_MAP, cube.GetID());
    // GL face k: +X, -X, +Y, -Y, +Z, -Z, so arguments 1, 0, 3, 2, 4, 5.
    const int argumentOfFace[6] = { 1, 0, 3, 2, 4, 5 };
    // Face 0 is +X and must show argument 1, which is green, while face 1 is -X and shows argument
    // 0, which is red. Channels are 0 or 255, values that sRGB conversion leaves unchanged, so the
    // texels can be compared exactly.
    for (int k = 0; k < 6; ++k)
    {
        SCOPED_TRACE(k);
        const GLenum face = static_cast<GLenum>(GL_TEXTURE_CUBE_MAP_POSITIVE_X + k);
        EXPECT_EQ(FirstTexel(face, 4, 4), colours[argumentOfFace[k]]);
        EXPECT_EQ(LevelParam(face, 0, GL_TEXTURE_INTERNAL_FORMAT), GL_SRGB8_ALPHA8);
        // The smaller levels exist although HasMipmaps reports false: for a cube that flag does
        // not describe what was generated.
        EXPECT_EQ(LevelParam(face, 1, GL_TEXTURE_WIDTH), 2) << "mip-mapped";
    }
    EXPECT_EQ(TexParam(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MIN_FILTER), GL_LINEAR_MIPMAP_LINEAR);
    EXPECT_EQ(TexParam(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_WRAP_R), GL_CLAMP_TO_EDGE);
    glBindTexture(GL_TEXTURE_CUBE_MAP, 0);

    // The same six paths in the same order must find the cached cube and reuse its GL name.
    std::unique_ptr<Texture> again(CreateTextureCube(paths[0], paths[1], paths[2], paths[3], paths[4], paths[5]));
    EXPECT_EQ(static_cast<TextureImpl*>(again.get())->GetID(), cube.GetID());
}

// GL needs all six faces to agree in size and format before it can build mip-maps, so a bad face
// is swapped for a filled one of matching size. Each case breaks the set in one way and then
// checks the faces, the log and the replacement colour.
TEST_F(Textures, CubeFacesThatFailAreReplaced)
{
    struct Case
    {
        const char* name;
        int sizes[6]; // per argument; 0: missing file, -1: 1-channel, -2: not square, -3: no known extension
        int size;     // of every face afterwards
        int replaced; // argument whose face holds the replacement
        const char* message;
    };
    // In "size mismatch" the common size is 8 and argument 0 gives way, even though it is the
    // first path passed. Argument 1, which fills GL's first face, is 8. In "none loads" there is
    // no size to copy, so every face becomes 64x64.
    const Case cases[] = {
        { "fourth missing", { 4, 4, 4, 0, 4, 4 }, 4, 3, "MakeTextureCube: Could not load " },
        { "size mismatch", { 4, 8, 8, 8, 8, 8 }, 8, 0, "MakeTextureCube: Face " },
        { "grey face", { 2, 2, 2, 2, 2, -1 }, 2, 5, "is not 32 or 24 bits." },
        { "not square", { -2, 4, 4, 4, 4, 4 }, 4, 0, "not square; replaced." },
        { "none loads", { 0, 0, 0, 0, 0, 0 }, 64, 1, "MakeTextureCube: Could not load " },
        { "unknown extension", { 4, 4, -3, 4, 4, 4 }, 4, 2, "MakeTexture: Unsupported extension in file: " },
    };
    // Maps an argument to its GL face. The order only swaps neighbours within X and within Y, so
    // the mapping is its own inverse and has the same numbers as the face-to-argument table.
    const int faceOfArgument[6] = { 1, 0, 3, 2, 4, 5 };
    // Counts the cases to give each its own file names. Reused names would form the same cache key
    // and return the cube of an earlier case.
    int n = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::string paths[6];
        for (int i = 0; i < 6; ++i)
        {
            // Each bad face differs from its neighbours in one respect. The grey one is 2x2 like
            // the rest of its case, the non-square one keeps the width 4, and the ".jpeg" one
            // holds a good 4x4 image.
            const std::string name =
                "cube" + std::to_string(n) + "_" + std::to_string(i) + (c.sizes[i] == -3 ? ".jpeg" : ".png");
            paths[i] = dir.File(name);
            if (c.sizes[i] > 0)
                WritePng(dir, name, c.sizes[i], c.sizes[i], 3, { 200, 0, 0 });
            else if (c.sizes[i] == -1)
                WritePng(dir, name, 2, 2, 1, { 200 });
            else if (c.sizes[i] == -2)
                WritePng(dir, name, 4, 2, 3, { 200, 0, 0 });
            else if (c.sizes[i] == -3)
                WritePng(dir, name, 4, 4, 3, { 200, 0, 0 });
        }
        ++n;
        CaptureOutput out;
        TextureImpl cube(paths[0], paths[1], paths[2], paths[3], paths[4], paths[5]);
        const std::string log = out.Take();
        // For the unknown ending, the path and line end are added so that the message must name
        // the right face. The other cases look for a fragment of the message.
        EXPECT_NE(log.find(c.message + (c.sizes[c.replaced] == -3 ? paths[c.replaced] + "\n" : "")),
                  std::string::npos)
            << log;
        // A replacement has to match the other faces, so the complaint about differing formats
        // must not appear.
        EXPECT_EQ(log.find("no mip-maps"), std::string::npos) << log;
        EXPECT_EQ(cube.GetWidth(), c.size);
        glBindTexture(GL_TEXTURE_CUBE_MAP, cube.GetID());
        for (int k = 0; k < 6; ++k)
        {
            const GLenum face = static_cast<GLenum>(GL_TEXTURE_CUBE_MAP_POSITIVE_X + k);
            EXPECT_EQ(LevelParam(face, 0, GL_TEXTURE_WIDTH), c.size) << k;
            EXPECT_EQ(LevelParam(face, 0, GL_TEXTURE_HEIGHT), c.size) << k;
            if (c.size > 1)
            {
                EXPECT_EQ(LevelParam(face, 1, GL_TEXTURE_WIDTH), c.size / 2) << "complete, so mip-mapped";
            }
        }
        const GLenum replacedFace = static_cast<GLenum>(GL_TEXTURE_CUBE_MAP_POSITIVE_X + faceOfArgument[c.replaced]);
        // The replacement is filled with 1 in every channel, which cannot be mistaken for the 200,
        // 0, 0 of the good faces.
        EXPECT_EQ(FirstTexel(replacedFace, c.size, c.size), std::vector<unsigned char>({ 1, 1, 1, 1 }));
        glBindTexture(GL_TEXTURE_CUBE_MAP, 0);
        // The cache key is the six paths joined in argument order. A cube with replaced faces is
        // stored under it as well.
        EXPECT_NE(FindCachedTexture(paths[0] + paths[1] + paths[2] + paths[3] + paths[4] + paths[5]), nullptr);
    }
}

// DDS faces go through the loader face by face; a face that cannot be used
// is replaced in the format of the first good face, so the cube stays
// complete and gets its mip-maps.
TEST_F(Textures, CubeFacesFromDDSFiles)
{
    using namespace ddsfixture;
    enum Kind
    {
        Good,      // 4x4 BGRA8 with three levels
        NonSquare, // 4x2 BGRA8
        Missing,
        Broken,    // wrong magic
        Dxt1,      // 4x4 DXT1 with three levels
        Png        // 4x4 RGB image
    };
    // A format of 0 means that the faces are allowed to differ, so their format is not compared.
    struct Case
    {
        const char* name;
        Kind kinds[6]; // per argument
        int replaced;  // argument whose face holds the replacement, -1 none
        GLint format;  // of every face
        bool mipmapped;
        std::vector<std::string> messages;
    };
    // In the compressed case the replacement has to take the compressed format too, or mip-mapping
    // would not be possible. In the last case nothing is replaced: each face is usable and 4x4,
    // but the image faces and the DDS face differ in format, so the cube is kept without generated
    // mip-maps.
    const Case cases[] = {
        { "all good", { Good, Good, Good, Good, Good, Good }, -1, GL_RGBA8, true, {} },
        { "non-square face", { Good, Good, Good, NonSquare, Good, Good }, 3, GL_RGBA8, true,
          { "is 4x2, not square; replaced." } },
        { "missing face", { Missing, Good, Good, Good, Good, Good }, 0, GL_RGBA8, true,
          { "MakeTexture: Could not load " } },
        { "refused face", { Good, Broken, Good, Good, Good, Good }, 1, GL_RGBA8, true,
          { "MakeTexture: Could not load " } },
        { "compressed with a missing face", { Dxt1, Dxt1, Missing, Dxt1, Dxt1, Dxt1 }, 2, 0x83F1, true,
          { "MakeTexture: Could not load " } },
        { "images next to DDS faces", { Png, Good, Png, Png, Png, Png }, -1, 0, false,
          { "MakeTextureCube: Faces differ in format; no mip-maps generated." } },
    };
    const int faceOfArgument[6] = { 1, 0, 3, 2, 4, 5 };
    int n = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::string paths[6];
        for (int i = 0; i < 6; ++i)
        {
            const std::string name = "ddscube" + std::to_string(n) + "_" + std::to_string(i) + ".dds";
            // The path is set before the file is written, so a missing face still has a valid name
            // that leads nowhere. PNG faces overwrite it below.
            paths[i] = dir.File(name);
            // A complete header with only its magic number cleared, so that nothing else can be
            // the reason for the refusal.
            Header broken = BGRA8(4, 4);
            broken.magic = 0;
            switch (c.kinds[i])
            {
            // Three levels at 4 bytes per texel: 4x4 is 64 bytes, 2x2 is 16 and 1x1 is 4.
            case Good: dir.Write(name, File(WithMips(BGRA8(4, 4), 3), 64 + 16 + 4)); break;
            case NonSquare: dir.Write(name, File(BGRA8(4, 2), 32)); break;
            case Missing: break;
            case Broken: dir.Write(name, File(broken, 64)); break;
            // DXT1 stores 8 bytes per 4x4 block, and the 2x2 and 1x1 levels still take a whole
            // block each, which gives 8 + 8 + 8.
            case Dxt1: dir.Write(name, File(WithMips(Compressed('1', 4, 4), 3), 8 + 8 + 8)); break;
            case Png:
                paths[i] = WritePng(dir, "image" + std::to_string(n) + "_" + std::to_string(i) + ".png", 4, 4, 3,
                                    { 1, 2, 3 });
                break;
            }
        }
        ++n;
        CaptureOutput out;
        CaptureOutput err(2);
        TextureImpl cube(paths[0], paths[1], paths[2], paths[3], paths[4], paths[5]);
        const std::string log = out.Take();
        err.Take();
        for (const std::string& message : c.messages)
        {
            EXPECT_NE(log.find(message), std::string::npos) << log;
        }
        // Generating mip-maps for a cube with unequal faces is a GL error, so this shows that the
        // mixed case was recognised beforehand.
        EXPECT_EQ(log.find("OpenGL error"), std::string::npos) << log;
        EXPECT_EQ(log.find("no mip-maps") == std::string::npos, c.mipmapped) << log;
        EXPECT_EQ(cube.GetWidth(), 4);
        glBindTexture(GL_TEXTURE_CUBE_MAP, cube.GetID());
        for (int k = 0; k < 6; ++k)
        {
            SCOPED_TRACE(k);
            const GLenum face = static_cast<GLenum>(GL_TEXTURE_CUBE_MAP_POSITIVE_X + k);
            EXPECT_EQ(LevelParam(face, 0, GL_TEXTURE_WIDTH), 4);
            EXPECT_EQ(LevelParam(face, 0, GL_TEXTURE_HEIGHT), 4);
            if (c.format != 0)
            {
                EXPECT_EQ(LevelParam(face, 0, GL_TEXTURE_INTERNAL_FORMAT), c.format);
            }
            if (c.mipmapped)
            {
                EXPECT_EQ(LevelParam(face, 1, GL_TEXTURE_WIDTH), 2);
            }
        }
        // The colour is compared for the uncompressed format only. DXT1 keeps its colours in 5 or
        // 6 bits per channel, so a value of 1 out of 255 would not come back exactly.
        if (c.replaced >= 0 && c.format == GL_RGBA8)
        {
            const GLenum face = static_cast<GLenum>(GL_TEXTURE_CUBE_MAP_POSITIVE_X + faceOfArgument[c.replaced]);
            EXPECT_EQ(FirstTexel(face, 4, 4), std::vector<unsigned char>({ 1, 1, 1, 1 }));
        }
        glBindTexture(GL_TEXTURE_CUBE_MAP, 0);
    }
}

// ---------------------------------------------------------------------------
// Binding
// ---------------------------------------------------------------------------

TEST_F(Textures, BindSkipsWhatTheUnitHolds)
{
    const std::string a = WritePng(dir, "a.png", 2, 2, 3, { 1, 1, 1 });
    const std::string b = WritePng(dir, "b.png", 2, 2, 3, { 2, 2, 2 });
    TextureImpl texA(a.c_str(), false, true, 0, 1);
    TextureImpl texB(b.c_str(), false, true, 0, 1);
    // Ending the frame here closes the count that the loads may have added to, so the next figure
    // covers only the binds that follow.
    Statistics::EndFrame();

    texA.Bind(3);
    texA.Bind(3);
    Statistics::EndFrame();
    // Two binds of one texture to one unit make a single switch.
    EXPECT_EQ(Statistics::GetTextureSwitches(), 1);
    glActiveTexture(GL_TEXTURE3);
    EXPECT_EQ(Integer(GL_TEXTURE_BINDING_2D), static_cast<GLint>(texA.GetID()));

    // Three real switches: B replaces A on unit 3, A goes to unit 4, and A returns to unit 3. The
    // last one must not be skipped just because A is also on unit 4, so the record has to be kept
    // per unit.
    texB.Bind(3);
    texA.Bind(4);
    texA.Bind(3);
    Statistics::EndFrame();
    EXPECT_EQ(Statistics::GetTextureSwitches(), 3);
    glActiveTexture(GL_TEXTURE0);
}

TEST_F(Textures, BindRefusesBadUnitsAndEmptyTextures)
{
    const std::string a = WritePng(dir, "unit.png", 2, 2, 3, { 1, 1, 1 });
    TextureImpl tex(a.c_str(), false, true, 0, 1);
    Statistics::EndFrame();
    // Valid units run from 0 to 15. The negative unit gets the same "too high" message, so both
    // ends of the range share one check.
    for (int unit : { 16, 666, -1 })
    {
        CaptureOutput out;
        tex.Bind(unit);
        EXPECT_EQ(out.Take(), "Assertion failed: Texture unit too high!\n") << unit;
    }
    Statistics::EndFrame();
    // A refused bind must return before it counts a switch.
    EXPECT_EQ(Statistics::GetTextureSwitches(), 0);

    TextureImpl empty;
    CaptureOutput out;
    // Unit 15 is the last valid one, so this call passes the range check and stops at the check
    // for a missing GL name.
    empty.Bind(15);
    EXPECT_EQ(out.Take(), "Assertion failed: Texture not created yet.\n");
    glActiveTexture(GL_TEXTURE15);
    EXPECT_EQ(Integer(GL_TEXTURE_BINDING_2D), 0);
    glActiveTexture(GL_TEXTURE0);
}

// A unit has separate 2D and cube bindings, and binding one leaves the other in place. Bind
// therefore has to clear the other target itself, and this test goes in both directions.
TEST_F(Textures, BindingACubeUnbinds2DOnThatUnit)
{
    const std::string flat = WritePng(dir, "flat.png", 2, 2, 3, { 9, 9, 9 });
    TextureImpl tex(flat.c_str(), false, true, 0, 1);
    std::string faces[6];
    for (int i = 0; i < 6; ++i)
        faces[i] = WritePng(dir, "sky" + std::to_string(i) + ".png", 2, 2, 3, { 9, 9, 9 });
    TextureImpl cube(faces[0], faces[1], faces[2], faces[3], faces[4], faces[5]);

    tex.Bind(5);
    cube.Bind(5);
    glActiveTexture(GL_TEXTURE5);
    EXPECT_EQ(Integer(GL_TEXTURE_BINDING_2D), 0);
    EXPECT_EQ(Integer(GL_TEXTURE_BINDING_CUBE_MAP), static_cast<GLint>(cube.GetID()));
    // Unit 5 is still active, so the queries that follow read the right unit. The 2D texture must
    // really be bound again, because the cube's bind cleared it.
    tex.Bind(5);
    EXPECT_EQ(Integer(GL_TEXTURE_BINDING_CUBE_MAP), 0);
    EXPECT_EQ(Integer(GL_TEXTURE_BINDING_2D), static_cast<GLint>(tex.GetID()));
    glActiveTexture(GL_TEXTURE0);
}

// Loads and builders bind textures themselves; a Bind afterwards must bind
// for real, also when a deleted name comes back for a new texture.
TEST_F(Textures, BindAfterDirectBindsReallyBinds)
{
    const std::string a = WritePng(dir, "first.png", 2, 2, 3, { 1, 1, 1 });
    TextureImpl texA(a.c_str(), false, true, 0, 1);
    texA.Bind(0);
    const std::string b = WritePng(dir, "second.png", 2, 2, 3, { 2, 2, 2 });
    TextureImpl texB(b.c_str(), false, true, 0, 1); // binds on unit 0 for its upload
    // Unit 0 last saw A through Bind, but B's upload has since bound over it directly. If the
    // record still named A, this call would be skipped and the unit would hold something else.
    texA.Bind(0);
    EXPECT_EQ(Integer(GL_TEXTURE_BINDING_2D), static_cast<GLint>(texA.GetID()));

    TextureImpl target;
    target.CreateRenderTexture2D(8, 8, RenderTextureRGBA8, 1, 0, "rebuilt");
    target.Bind(2);
    // Rebuilding deletes the old texture, which also removes it from unit 2, and the driver may
    // give the new one the same number. A record comparing numbers would then take the unit as
    // already bound, although it holds nothing.
    target.CreateRenderTexture2D(16, 16, RenderTextureRGBA8, 1, 0, "rebuilt");
    target.Bind(2);
    glActiveTexture(GL_TEXTURE2);
    EXPECT_EQ(Integer(GL_TEXTURE_BINDING_2D), static_cast<GLint>(target.GetID()));

    TextureImpl noise;
    // Puts A on unit 2 so that the noise upload, which uses the active unit, displaces it. The
    // second Bind of A must then reach GL.
    texA.Bind(2);
    noise.CreateNoise(4); // binds on the active unit, 2
    texA.Bind(2);
    EXPECT_EQ(Integer(GL_TEXTURE_BINDING_2D), static_cast<GLint>(texA.GetID()));
    glActiveTexture(GL_TEXTURE0);
}

// ---------------------------------------------------------------------------
// Reload
// ---------------------------------------------------------------------------

TEST_F(Textures, ReloadRefillsTheSharedName)
{
    const std::string path = WritePng(dir, "live.png", 2, 2, 3, { 255, 0, 0 });
    TextureImpl original(path.c_str(), false, false, 0, 0);
    // A copy shares the GL name but has its own width, height and flags. That is what separates
    // the two kinds of state checked below.
    const TextureImpl copy = original;
    WritePng(dir, "live.png", 4, 4, 4, { 0, 255, 0, 255 });

    // Reloading fills the existing GL name with the new image, so objects created earlier show the
    // new texels. Only the cache entry also gets the new size and opacity.
    ASSERT_TRUE(ReloadTexture(path));
    const TextureImpl* entry = FindCachedTexture(path);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->GetID(), original.GetID());
    EXPECT_EQ(entry->GetWidth(), 4);
    EXPECT_FALSE(entry->IsOpaque());
    EXPECT_EQ(copy.GetWidth(), 2) << "copies keep their own fields";
    glBindTexture(GL_TEXTURE_2D, copy.GetID());
    // Read as 4x4 although the copy still reports 2, because the storage behind the shared name
    // has grown.
    EXPECT_EQ(FirstTexel(GL_TEXTURE_2D, 4, 4), std::vector<unsigned char>({ 0, 255, 0, 255 }));
    glBindTexture(GL_TEXTURE_2D, 0);
}

TEST_F(Textures, ReloadThroughTheFileWatcher)
{
    const std::string path = WritePng(dir, "watched.png", 2, 2, 3, { 255, 0, 0 });
    TextureImpl tex(path.c_str(), false, false, 0, 0);
    WritePng(dir, "watched.png", 2, 2, 3, { 0, 0, 255 });
    // Move the modification time by an hour and a second so the watcher's
    // time-of-day comparison sees a change.
    struct timeval times[2];
    gettimeofday(&times[0], nullptr);
    times[0].tv_sec -= 3601;
    // utimes takes the access time first and the modification time second, so both are set to the
    // shifted value.
    times[1] = times[0];
    ASSERT_EQ(utimes(path.c_str(), times), 0);
    // The reload happens inside this call, so the new texels can be read directly afterwards. The
    // image has no alpha, and the expected fourth channel is 255.
    GetFileWatcher().Poll();
    glBindTexture(GL_TEXTURE_2D, tex.GetID());
    EXPECT_EQ(FirstTexel(GL_TEXTURE_2D, 2, 2), std::vector<unsigned char>({ 0, 0, 255, 255 }));
    glBindTexture(GL_TEXTURE_2D, 0);
}

// A failed reload must not leave a cache entry behind, or a later request for the path would get
// that entry and not read the file.
TEST_F(Textures, ReloadOfAnUnknownPathAsserts)
{
    const std::string path = dir.File("never.png");
    CaptureOutput out;
    EXPECT_FALSE(ReloadTexture(path));
    EXPECT_EQ(out.Take(), "Assertion failed: Tried to reload a texture that wasn't loaded.\n");
    EXPECT_EQ(FindCachedTexture(path), nullptr);
}

// ---------------------------------------------------------------------------
// Atlas sub-images
// ---------------------------------------------------------------------------

TEST_F(Textures, AtlasSubImages)
{
    // The image is 512x256, so the horizontal and vertical divisors differ and a swapped axis
    // would give wrong scale values.
    const std::string image = WritePng(dir, "atlas.png", 512, 256, 4, { 10, 20, 30, 40 });
    const std::string xml = dir.File("atlas.xml");
    dir.Write("atlas.xml",
              "<TextureAtlas imagePath=\"atlas.png\">\n"
              "    <Image Name=\"ship\" XPos=\"128\" YPos=\"64\" Width=\"64\" Height=\"32\" />\n"
              "    <Image Name=\"rock\" XPos=\"0\" YPos=\"128\" Width=\"256\" Height=\"128\" />\n"
              "</TextureAtlas>\n");

    std::unique_ptr<Texture> ship(CreateTextureFromAtlas(image, xml, "ship"));
    // Refers to the object owned by the smart pointer above, so it is valid only as long as that
    // pointer is.
    const TextureImpl& s = *static_cast<TextureImpl*>(ship.get());
    EXPECT_EQ(s.GetWidth(), 64);
    EXPECT_EQ(s.GetHeight(), 32);
    EXPECT_FLOAT_EQ(s.GetScaleOffset().x, 0.125f);
    EXPECT_FLOAT_EQ(s.GetScaleOffset().y, 0.125f);
    EXPECT_FLOAT_EQ(s.GetScaleOffset().z, 0.25f);
    EXPECT_FLOAT_EQ(s.GetScaleOffset().w, 0.25f);
    EXPECT_TRUE(s.IsSRGB());
    EXPECT_FALSE(s.IsOpaque());
    EXPECT_EQ(s.GetWrap(), 1);
    EXPECT_TRUE(Watched(image));

    // The atlas image comes from the cache, so this sub-image shares the GL name and its sRGB
    // argument of false has no effect. The numbers are 256/512 = 0.5 for the scale and 128/256 =
    // 0.5 for the vertical offset.
    TextureImpl rock(image, xml, "rock", false);
    EXPECT_EQ(rock.GetID(), s.GetID());
    EXPECT_EQ(rock.GetWidth(), 256);
    EXPECT_FLOAT_EQ(rock.GetScaleOffset().x, 0.5f);
    EXPECT_FLOAT_EQ(rock.GetScaleOffset().w, 0.5f);
    EXPECT_TRUE(rock.IsSRGB()) << "the cached image's flags";

    // Sub-images adjust their own copy. The cached entry must keep the full size and the identity
    // scale and offset, or the next sub-image would be computed from the wrong base.
    const TextureImpl* whole = FindCachedTexture(image);
    ASSERT_NE(whole, nullptr);
    EXPECT_EQ(whole->GetWidth(), 512);
    EXPECT_FLOAT_EQ(whole->GetScaleOffset().x, 1.0f);
    EXPECT_FLOAT_EQ(whole->GetScaleOffset().z, 0.0f);

    struct Miss
    {
        const char* name;
        std::string atlas;
    };
    // Names compare exactly; a missing description, and one that is a
    // directory (reads fail at once), find nothing.
    ASSERT_EQ(mkdir(dir.File("folder.xml").c_str(), 0755), 0);
    // The first entry differs from the stored name in case only, and the other two have a correct
    // name but no readable description.
    const Miss misses[] = { { "Ship", xml }, { "ship", dir.File("absent.xml") }, { "ship", dir.File("folder.xml") } };
    for (const Miss& m : misses)
    {
        SCOPED_TRACE(m.atlas + " " + m.name);
        CaptureOutput out;
        TextureImpl missing(image, m.atlas, m.name, true);
        EXPECT_EQ(out.Take(), std::string("Didn't find texture ") + m.name + " in atlas " + image + ".\n");
        // A miss gives up the GL name even though the atlas image itself is loaded, and falls back
        // to a 64x64 opaque texture with scale 1.
        EXPECT_EQ(missing.GetID(), 0u);
        EXPECT_EQ(missing.GetWidth(), 64);
        EXPECT_EQ(missing.GetHeight(), 64);
        EXPECT_TRUE(missing.IsOpaque());
        EXPECT_FLOAT_EQ(missing.GetScaleOffset().x, 1.0f);
    }

    CaptureOutput out;
    // The description path does not end in ".xml", and no such file was written. The result is the
    // whole image, without a message, although a sub-image name was given.
    TextureImpl plain(image, dir.File("atlas.txt"), "ship", true);
    EXPECT_EQ(out.Take(), "");
    EXPECT_EQ(plain.GetWidth(), 512);
    EXPECT_EQ(plain.GetID(), s.GetID());
}

// ---------------------------------------------------------------------------
// Render textures and noise
// ---------------------------------------------------------------------------

TEST_F(Textures, ExportedRenderTextureDefaults)
{
    CaptureOutput out;
    // Zero and negative sizes are each replaced by 256, with one message per dimension and the
    // width reported first.
    std::unique_ptr<Texture> made(CreateRenderTexture(0, -5));
    EXPECT_EQ(out.Take(), "MakeRenderTexture: Invalid width 0, defaulting to 256.\n"
                          "MakeRenderTexture: Invalid height -5, defaulting to 256.\n");
    const TextureImpl& rt = *static_cast<TextureImpl*>(made.get());
    EXPECT_EQ(rt.GetWidth(), 256);
    EXPECT_EQ(rt.GetHeight(), 256);
    ASSERT_NE(rt.GetFBO(), 0u);
    // Creating the target must leave the context's own framebuffer bound, or later drawing would
    // go into the new texture.
    EXPECT_EQ(Integer(GL_FRAMEBUFFER_BINDING), static_cast<GLint>(RendererEnvironment::context->Framebuffer()));

    glBindTexture(GL_TEXTURE_2D, rt.GetID());
    EXPECT_EQ(LevelParam(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT), GL_RGBA8);
    EXPECT_EQ(TexParam(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER), GL_LINEAR);
    EXPECT_EQ(TexParam(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S), GL_REPEAT);
    glBindTexture(GL_TEXTURE_2D, 0);
    if (IsExtensionSupported("GL_KHR_debug"))
    {
        EXPECT_EQ(Label(rt.GetID()), "app-created rt");
    }

    glBindRenderbuffer(GL_RENDERBUFFER, rt.GetDepthRenderbuffer());
    // The sample count starts at -1, so a query that writes nothing cannot pass for the expected
    // 0.
    GLint depthBits = 0, samples = -1;
    glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_DEPTH_SIZE, &depthBits);
    glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_SAMPLES, &samples);
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
    EXPECT_EQ(depthBits, 24);
    // GL reports 0 samples for storage that is not multisampled, even though the renderer's
    // setting is 1.
    EXPECT_EQ(samples, 0);

    glBindFramebuffer(GL_FRAMEBUFFER, rt.GetFBO());
    GLint colour = 0, depth = 0;
    glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0,
                                          GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME, &colour);
    glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT,
                                          GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME, &depth);
    // The attachments must be the very objects the getters return, because callers reach colour
    // and depth through those getters.
    EXPECT_EQ(colour, static_cast<GLint>(rt.GetID()));
    EXPECT_EQ(depth, static_cast<GLint>(rt.GetDepthRenderbuffer()));
    EXPECT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
    // The test context draws into a framebuffer of its own, so that one is restored and not
    // framebuffer 0.
    glBindFramebuffer(GL_FRAMEBUFFER, RendererEnvironment::context->Framebuffer());
}

TEST_F(Textures, RenderTextureFormatsAndSamplers)
{
    struct Case
    {
        int dataType;
        int filter;
        int wrap;
        GLint internal;
        GLint filterMode;
        GLint wrapMode;
        const char* log;
    };
    // Filters 2 and 3 give plain GL_LINEAR, without mip-maps or anisotropy, while GetFilter still
    // returns the requested number. An unknown data type logs an assertion and falls back to
    // GL_RGBA8, so the target is usable.
    const Case cases[] = {
        { 0, 0, 1, GL_RGBA8, GL_NEAREST, GL_CLAMP_TO_EDGE, "" },
        { 1, 1, 0, GL_RGBA16F, GL_LINEAR, GL_REPEAT, "" },
        { 2, 2, 0, GL_RG16F, GL_LINEAR, GL_REPEAT, "" },
        { 3, 3, 1, GL_RGBA32F, GL_LINEAR, GL_CLAMP_TO_EDGE, "" },
        { 7, 1, 0, GL_RGBA8, GL_LINEAR, GL_REPEAT, "Assertion failed: Unhandled texture format.\n" },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.dataType);
        TextureImpl rt;
        CaptureOutput out;
        rt.CreateRenderTexture2D(16, 8, c.dataType, c.filter, c.wrap, "rt");
        EXPECT_EQ(out.Take(), c.log);
        EXPECT_EQ(rt.GetFilter(), c.filter);
        glBindTexture(GL_TEXTURE_2D, rt.GetID());
        EXPECT_EQ(LevelParam(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT), c.internal);
        EXPECT_EQ(LevelParam(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH), 16);
        EXPECT_EQ(TexParam(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER), c.filterMode);
        EXPECT_EQ(TexParam(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER), c.filterMode);
        EXPECT_EQ(TexParam(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T), c.wrapMode);
        GLfloat anisotropy = 0;
        glGetTexParameterfv(GL_TEXTURE_2D, 0x84FE, &anisotropy);
        EXPECT_EQ(anisotropy, 1.0f);
        glBindTexture(GL_TEXTURE_2D, 0);
    }
}

TEST_F(Textures, RenderTextureIsClearedAndRebuilt)
{
    Renderer* renderer = GetRendererImpl();
    // The colour has to be set before the target is created, since creation clears with the
    // renderer's current clear colour. Green 0, 1, 0 must read back as 0, 255, 0, 255.
    renderer->SetClearColor(0, 1, 0);
    TextureImpl rt;
    rt.CreateRenderTexture2D(4, 4, RenderTextureRGBA8, 1, 0, "cleared");
    // Keeps the old GL names and the old size so that they can be compared after the rebuild. From
    // the rebuild on, its names may refer to deleted objects.
    const TextureImpl before = rt;
    glBindFramebuffer(GL_READ_FRAMEBUFFER, rt.GetFBO());
    const std::vector<uint8_t> pixels = RendererEnvironment::context->ReadPixels(0, 0, 1, 1);
    EXPECT_EQ(pixels, std::vector<uint8_t>({ 0, 255, 0, 255 }));
    glBindFramebuffer(GL_FRAMEBUFFER, RendererEnvironment::context->Framebuffer());
    // The renderer is shared with the other tests, so the green is replaced by white before going
    // on.
    renderer->SetClearColor(1, 1, 1);

    // Building again on the same object replaces the texture, framebuffer and depth buffer. The
    // copy above keeps its width of 4.
    rt.CreateRenderTexture2D(8, 2, RenderTextureRGBA8, 1, 0, "cleared");
    EXPECT_EQ(rt.GetWidth(), 8);
    EXPECT_EQ(before.GetWidth(), 4);
    EXPECT_TRUE(glIsTexture(rt.GetID()));
    EXPECT_TRUE(glIsFramebuffer(rt.GetFBO()));
    EXPECT_TRUE(glIsRenderbuffer(rt.GetDepthRenderbuffer()));
    // The old names are gone (unless the driver handed the same number out again).
    if (before.GetID() != rt.GetID())
    {
        EXPECT_FALSE(glIsTexture(before.GetID()));
    }
    if (before.GetFBO() != rt.GetFBO())
    {
        EXPECT_FALSE(glIsFramebuffer(before.GetFBO()));
    }
    if (before.GetDepthRenderbuffer() != rt.GetDepthRenderbuffer())
    {
        EXPECT_FALSE(glIsRenderbuffer(before.GetDepthRenderbuffer()));
    }
    glBindTexture(GL_TEXTURE_2D, rt.GetID());
    EXPECT_EQ(LevelParam(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH), 8);
    glBindTexture(GL_TEXTURE_2D, 0);
}

TEST_F(Textures, CubeRenderTexture)
{
    struct Case
    {
        int size;
        int expected;
        std::string log;
    };
    const Case cases[] = { { 32, 32, "" }, { 0, 256, "MakeRenderTexture: Invalid size 0, defaulting to 256.\n" } };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.size);
        CaptureOutput out;
        std::unique_ptr<Texture> made(CreateRenderTextureCube(c.size));
        EXPECT_EQ(out.Take(), c.log);
        const TextureImpl& rt = *static_cast<TextureImpl*>(made.get());
        EXPECT_TRUE(rt.IsCube());
        EXPECT_EQ(rt.GetWidth(), c.expected);
        EXPECT_EQ(rt.GetHeight(), c.expected);
        // The getter reports no depth buffer for a cube, yet the framebuffer has one. It can be
        // reached only through the attachment query below.
        EXPECT_EQ(rt.GetDepthRenderbuffer(), 0u);
        EXPECT_EQ(Integer(GL_FRAMEBUFFER_BINDING), static_cast<GLint>(RendererEnvironment::context->Framebuffer()));

        glBindTexture(GL_TEXTURE_CUBE_MAP, rt.GetID());
        for (int k = 0; k < 6; ++k)
        {
            const GLenum face = static_cast<GLenum>(GL_TEXTURE_CUBE_MAP_POSITIVE_X + k);
            EXPECT_EQ(LevelParam(face, 0, GL_TEXTURE_WIDTH), c.expected);
            EXPECT_EQ(LevelParam(face, 0, GL_TEXTURE_INTERNAL_FORMAT), GL_RGBA8);
        }
        glBindTexture(GL_TEXTURE_CUBE_MAP, 0);

        glBindFramebuffer(GL_FRAMEBUFFER, rt.GetFBO());
        // GL_NONE is 0, so starting at -1 makes sure that the expected value really came from the
        // query.
        GLint colourType = -1, depthName = 0;
        glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0,
                                              GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE, &colourType);
        glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT,
                                              GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME, &depthName);
        EXPECT_EQ(colourType, GL_NONE) << "the face is attached when drawn";
        // Stops here if nothing is attached, because name 0 is no renderbuffer and the size query
        // below would raise a GL error.
        ASSERT_NE(depthName, 0);
        glBindRenderbuffer(GL_RENDERBUFFER, static_cast<GLuint>(depthName));
        GLint depthBits = 0;
        glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_DEPTH_SIZE, &depthBits);
        glBindRenderbuffer(GL_RENDERBUFFER, 0);
        EXPECT_EQ(depthBits, 16);
        glBindFramebuffer(GL_FRAMEBUFFER, RendererEnvironment::context->Framebuffer());
    }
}

// Sizes the driver cannot store are refused, not made into targets that
// report the size and have no storage.
TEST_F(Textures, RenderTexturesAboveTheLimitAreRefused)
{
    // A 2D target needs a texture and a depth renderbuffer of the same size, so the smaller of the
    // two limits applies. The cube uses its own texture limit in the same way.
    const GLint limit2D = std::min(Integer(GL_MAX_TEXTURE_SIZE), Integer(GL_MAX_RENDERBUFFER_SIZE));
    const GLint limitCube = std::min(Integer(GL_MAX_CUBE_MAP_TEXTURE_SIZE), Integer(GL_MAX_RENDERBUFFER_SIZE));
    const auto line = [](GLint size, GLint limit) {
        return "MakeRenderTexture: Invalid size " + std::to_string(size) + ", above the limit " +
               std::to_string(limit) + ".\n";
    };
    struct Case
    {
        const char* name;
        // The creation is wrapped in a function so that it runs inside the loop, after the output
        // capture has started.
        std::function<Texture*()> make;
        std::string log;
    };
    // One dimension a single texel over the limit is enough for a refusal, and the message names
    // that dimension's size.
    const Case cases[] = {
        { "wide", [&] { return CreateRenderTexture(limit2D + 1, 16); }, line(limit2D + 1, limit2D) },
        { "tall", [&] { return CreateRenderTexture(16, limit2D + 1); }, line(limit2D + 1, limit2D) },
        { "cube", [&] { return CreateRenderTextureCube(limitCube + 1); }, line(limitCube + 1, limitCube) },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        CaptureOutput out;
        std::unique_ptr<Texture> made(c.make());
        EXPECT_EQ(out.Take(), c.log);
        // A refusal gives a null pointer and not an empty texture, so callers have to check the
        // result.
        EXPECT_EQ(made, nullptr);
        EXPECT_EQ(Integer(GL_FRAMEBUFFER_BINDING), static_cast<GLint>(RendererEnvironment::context->Framebuffer()));
    }

    // A refused rebuild leaves the target as it was.
    TextureImpl rt;
    ASSERT_TRUE(rt.CreateRenderTexture2D(8, 4, RenderTextureRGBA8, 1, 0, "kept"));
    const TextureImpl before = rt;
    CaptureOutput out;
    // The size has to be checked before the old objects are deleted. Otherwise the target would be
    // lost and the unchanged name and framebuffer below could not hold.
    EXPECT_FALSE(rt.CreateRenderTexture2D(limit2D + 1, 4, RenderTextureRGBA8, 1, 0, "kept"));
    EXPECT_EQ(out.Take(), line(limit2D + 1, limit2D));
    EXPECT_EQ(rt.GetWidth(), 8);
    EXPECT_EQ(rt.GetID(), before.GetID());
    EXPECT_TRUE(glIsFramebuffer(rt.GetFBO()));
}

TEST_F(Textures, NoiseIsUnitVectorsInThePlane)
{
    TextureImpl noise;
    noise.CreateNoise(4);
    ASSERT_NE(noise.GetID(), 0u);
    EXPECT_EQ(noise.GetWidth(), 4);
    EXPECT_EQ(noise.GetWrap(), 0);
    glBindTexture(GL_TEXTURE_2D, noise.GetID());
    EXPECT_EQ(LevelParam(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT), GL_RGBA32F);
    EXPECT_EQ(TexParam(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER), GL_NEAREST);
    EXPECT_EQ(TexParam(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER), GL_NEAREST);
    EXPECT_EQ(TexParam(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S), GL_REPEAT);
    // Sixteen texels with four floats each, which is 64 values.
    std::vector<float> texels(4 * 4 * 4);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_FLOAT, texels.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    bool varied = false;
    for (size_t i = 0; i < 16; ++i)
    {
        const float* t = &texels[4 * i];
        // Every texel is a direction of length 1 in x and y, with z at 0 and w at 1. The float
        // format keeps negative components and enough precision for the tolerance of 0.00001.
        EXPECT_NEAR(std::sqrt(t[0] * t[0] + t[1] * t[1]), 1.0f, 1e-5f) << i;
        EXPECT_EQ(t[2], 0.0f) << i;
        EXPECT_EQ(t[3], 1.0f) << i;
        // One texel whose x differs from the first is enough to show that the texture is not a
        // constant fill.
        varied = varied || t[0] != texels[0];
    }
    EXPECT_TRUE(varied);

    TextureImpl none;
    CaptureOutput out;
    // Unlike render textures, which replace a zero size with 256, noise of size 0 creates nothing
    // and leaves the GL name at 0.
    none.CreateNoise(0);
    EXPECT_EQ(out.Take(), "CreateNoise: Invalid size 0, no texture made.\n");
    EXPECT_EQ(none.GetID(), 0u);
}
}
