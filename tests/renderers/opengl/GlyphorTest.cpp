// Bitmap fonts with their image: loading both description forms, the text
// quads of a known string, and copies.
#include "renderers/opengl/Glyphor.hpp"

#include "renderers/opengl/BMFontFixture.hpp"
#include "renderers/opengl/DrawingTestSupport.hpp"
#include "renderers/opengl/RendererImpl.hpp"
#include "renderers/opengl/TextureImpl.hpp"

#include <stb/stb_image_write.h>

#include <filesystem>

using namespace drawing;

namespace
{
const ::testing::Environment* const environment = ::testing::AddGlobalTestEnvironment(new GLEnvironment(16, 16));

class GlyphorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_NE(Context(), nullptr);
        ASSERT_TRUE(Context()->Ok());
        image = WriteImage("font.png", 64, 32);
        dir.Write("font.fnt", TextFontFixture());
        text = dir.File("font.fnt");
    }
    void TearDown() override { EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)); }

    std::string WriteImage(const std::string& name, int w, int h)
    {
        const std::vector<unsigned char> pixels(static_cast<size_t>(w * h * 4), 255);
        const std::string path = dir.File(name);
        EXPECT_NE(stbi_write_png(path.c_str(), w, h, 4, pixels.data(), w * 4), 0);
        return path;
    }

    static void ExpectVertex(const RenderQueue::Vec3uv& v, float x, float y, float u, float vv)
    {
        EXPECT_FLOAT_EQ(v.x, x);
        EXPECT_FLOAT_EQ(v.y, y);
        EXPECT_FLOAT_EQ(v.z, 0);
        EXPECT_FLOAT_EQ(v.u, u);
        EXPECT_FLOAT_EQ(v.v, vv);
    }

    // The six vertices of one glyph quad: left, top, right, bottom in pixels
    // and its rectangle in texture coordinates.
    static void ExpectQuad(const RenderQueue::Vec3uv* v, float l, float t, float r, float b, float u0, float v0,
                           float u1, float v1)
    {
        ExpectVertex(v[0], l, t, u0, v0);
        ExpectVertex(v[1], r, t, u1, v0);
        ExpectVertex(v[2], l, b, u0, v1);
        ExpectVertex(v[3], r, t, u1, v0);
        ExpectVertex(v[4], r, b, u1, v1);
        ExpectVertex(v[5], l, b, u0, v1);
    }

    TempDir dir;
    std::string image;
    std::string text;
};
}

TEST_F(GlyphorTest, TextQuadsOfAKnownString)
{
    Glyphor font;
    EXPECT_TRUE(font.GetTextQuads("Hi", 0, 0, 1).empty()) << "a font never loaded has no quads";
    CaptureOutput cap;
    ASSERT_EQ(font.Load(image.c_str(), text.c_str()), 0);
    EXPECT_EQ(cap.Take(), "");
    ASSERT_NE(font.GetTexture(), nullptr);
    EXPECT_EQ(font.GetTexture()->GetWidth(), 64);

    // H: x 2, y 4, 10 by 12, offset (1, 3), advance 11. i: x 16, y 0, 4 by
    // 14, offset (-1, 2). At (10, 20), scale 2, in a 64 by 32 image.
    const std::vector<RenderQueue::Vec3uv> quads = font.GetTextQuads("Hi", 10, 20, 2);
    ASSERT_EQ(quads.size(), 12u);
    ExpectQuad(&quads[0], 12, 26, 32, 50, 2 / 64.f, 4 / 32.f, 12 / 64.f, 16 / 32.f);
    ExpectQuad(&quads[6], 10 + 2 * 11 - 2, 24, 30 + 8, 24 + 28, 16 / 64.f, 0, 20 / 64.f, 14 / 32.f);

    // A byte above 127 is six zero vertices and does not move the pen.
    const std::vector<RenderQueue::Vec3uv> skipped = font.GetTextQuads("H\xC8i", 10, 20, 2);
    ASSERT_EQ(skipped.size(), 18u);
    for (int i = 6; i < 12; ++i)
    {
        ExpectVertex(skipped[static_cast<size_t>(i)], 0, 0, 0, 0);
    }
    ExpectVertex(skipped[12], quads[6].x, quads[6].y, quads[6].u, quads[6].v);

    EXPECT_EQ(font.GetTextWidth("abc"), 22) << "3 x 7.5, truncated";
}

TEST_F(GlyphorTest, BinaryDescriptionAndReloadOverTheTable)
{
    Glyphor font;
    ASSERT_EQ(font.Load(image.c_str(), text.c_str()), 0);

    BMFontBinary binary;
    binary.Block(2, BMFontBinary::Common(40, 30)).Block(4, BMFontBinary::Char(72, 8, 8, 4, 4, 0, 0, 5));
    dir.Write("font.bin", binary.bytes);
    const std::string other = WriteImage("other.png", 32, 32);
    ASSERT_EQ(font.Load(other.c_str(), dir.File("font.bin").c_str()), 0);
    EXPECT_EQ(font.GetDescription().lineHeight, 40);
    EXPECT_EQ(font.GetDescription().glyphs[72].x, 8);
    // Glyphs the new description leaves out keep their old values.
    EXPECT_EQ(font.GetDescription().glyphs[105].x, 16);
    EXPECT_EQ(font.GetTexture()->GetWidth(), 32);
}

TEST_F(GlyphorTest, MissingFiles)
{
    Glyphor font;
    {
        CaptureOutput cap;
        EXPECT_EQ(font.Load(image.c_str(), dir.File("none.fnt").c_str()), 11);
        EXPECT_EQ(cap.Take(), "Glyphor: Could not find " + dir.File("none.fnt") + "\n");
    }

    // A missing image is logged and replaced by the checker image of the
    // asset directory; the font still loads.
    std::filesystem::create_directories(dir.File("assets/textures"));
    WriteImage("assets/textures/checker.png", 8, 8);
    CreateRenderer(dir.File("assets"));
    CaptureOutput cap;
    EXPECT_EQ(font.Load(dir.File("none.png").c_str(), text.c_str()), 0);
    const std::string out = cap.Take();
    EXPECT_EQ(out.rfind("Glyphor: Could not find " + dir.File("none.png") + "\n", 0), 0u) << out;
    ASSERT_NE(font.GetTexture(), nullptr);
    EXPECT_EQ(font.GetTexture()->GetWidth(), 8);
    EXPECT_EQ(font.GetTextQuads("H", 0, 0, 1).size(), 6u);
}

// Each copy owns its texture object (no double delete) naming the same GL
// texture, and draws the same quads.
TEST_F(GlyphorTest, CopiesOwnTheirTexture)
{
    Glyphor font;
    ASSERT_EQ(font.Load(image.c_str(), text.c_str()), 0);
    Glyphor copy(font);
    ASSERT_NE(copy.GetTexture(), nullptr);
    EXPECT_NE(copy.GetTexture(), font.GetTexture());
    EXPECT_EQ(copy.GetTexture()->GetID(), font.GetTexture()->GetID());
    const std::vector<RenderQueue::Vec3uv> a = font.GetTextQuads("Hi", 1, 2, 1);
    const std::vector<RenderQueue::Vec3uv> b = copy.GetTextQuads("Hi", 1, 2, 1);
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i)
    {
        EXPECT_EQ(a[i].x, b[i].x);
        EXPECT_EQ(a[i].u, b[i].u);
    }
    Glyphor assigned;
    assigned = font;
    EXPECT_NE(assigned.GetTexture(), font.GetTexture());
    Glyphor never;
    assigned = never;
    EXPECT_EQ(assigned.GetTexture(), nullptr);
    EXPECT_TRUE(assigned.GetTextQuads("H", 0, 0, 1).empty());
}
