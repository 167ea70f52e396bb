// The renderer's 2D drawing through Renderer::FinishFrame, on the host's
// framebuffer: where rectangles, text and lines land, which queue each call
// fills, the order the batches are drawn in, atlas coordinates, batching in
// draw calls, fonts by name and the refusals.
#include "renderers/opengl/Glyphor.hpp"
#include "renderers/opengl/GfxDevice.hpp"
#include "renderers/opengl/RendererImpl.hpp"
#include "renderers/opengl/Statistics.hpp"
#include "renderers/opengl/TextureImpl.hpp"
#include "support/AssetDir.hpp"
#include "support/CaptureStdout.hpp"
#include "support/RendererFixture.hpp"

#include "stb_image_write.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

// Queues rectangles, text and lines on a shared renderer and checks them at two stages. Before
// FinishFrame the tests look at the RenderQueue entries a call left behind: vertices, texture,
// tint and order. FinishFrame then draws both queues and empties them, so entries have to be
// inspected first, and a last index of -1 means an empty queue. After it, ReadScreen copies the
// framebuffer into the fixture, where At and Rgb look up single pixels. The fixture starts each
// case from a black screen and identity matrices, and flushes leftovers at the end.
VK_RENDERER_TEST_MAIN(96, 64)

namespace
{
using Vertices = std::vector<RenderQueue::Vec3uv>;

const Vec4 red(1, 0, 0, 1);
const Vec4 green(0, 1, 0, 1);
const Vec4 blue(0, 0, 1, 1);
const Vec4 white(1, 1, 1, 1);

// w by h image of `channels` channels; pixel(x, y) gives RGBA.
template <typename Pixel>
std::string WriteImage(const TempDir& dir, const std::string& name, int w, int h, int channels, Pixel pixel)
{
    std::vector<unsigned char> data;
    for (int y = 0; y < h; ++y)
    {
        for (int x = 0; x < w; ++x)
        {
            // The callback always supplies four values and the first `channels` are kept. With
            // three channels the alpha is dropped and the PNG has none.
            const std::vector<unsigned char> rgba = pixel(x, y);
            data.insert(data.end(), rgba.begin(), rgba.begin() + channels);
        }
    }
    const std::string path = dir.File(name);
    // Rows are tightly packed, so the stride is w * channels. A failed write is recorded, but the
    // path is still returned, and the test goes on to load it.
    EXPECT_NE(stbi_write_png(path.c_str(), w, h, channels, data.data(), w * channels), 0) << path;
    return path;
}

// All channels are 255, alpha included. The queue test still expects the four-channel version not
// to be opaque, so having an alpha channel is what counts there, not the values in it.
std::string WriteSolid(const TempDir& dir, const std::string& name, int w, int h, int channels)
{
    return WriteImage(dir, name, w, h, channels, [](int, int) { return std::vector<unsigned char>{ 255, 255, 255, 255 }; });
}

// Compares with exact float equality. That works because the expected numbers are small integers
// and simple fractions, or come from the same font code. The order of the vertices matters too.
bool SameVertices(const Vertices& a, const Vertices& b)
{
    if (a.size() != b.size())
    {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i)
    {
        if (a[i].x != b[i].x || a[i].y != b[i].y || a[i].z != b[i].z || a[i].u != b[i].u || a[i].v != b[i].v)
        {
            return false;
        }
    }
    return true;
}

// A texture of some other implementation.
class ForeignTexture : public Texture
{
public:
    int GetHeight() const override { return 4; }
    int GetWidth() const override { return 4; }
};

// Fixture over the renderer that rendertest::Get() holds for the whole program. Queues, matrices
// and loaded fonts can outlive a test, which is why SetUp and TearDown put the drawing state back.
class Drawing2D : public rendertest::RendererTest
{
protected:
    void SetUp() override
    {
        RendererTest::SetUp();
        // A fatal failure in the base class only returns from the base SetUp, so without this
        // check the code below would go on to use a device that may not be there.
        if (HasFatalFailure())
        {
            return;
        }
        GfxDevice& device = GetGfxDevice();
        // No texture as target means drawing goes to the host's framebuffer, the one ReadScreen
        // reads.
        device.SetRenderTarget(nullptr, 0);
        device.SetClearColor(0, 0, 0);
        device.ClearColorAndDepth();
        FrameRecord& frame = Renderer().GetFrame();
        // With identity matrices, the coordinates given to DrawLines are already normalised device
        // coordinates, from -1 to 1 across the screen.
        frame.view = Matrix44();
        frame.projection = Matrix44();
        frame.viewProjection = Matrix44();
        // Closes the statistics frame, so that draw calls from an earlier case are not counted
        // with this one.
        Statistics::EndFrame();
    }

    void TearDown() override
    {
        // Nothing queued by one case reaches the next.
        if (rendertest::Get().renderer && rendertest::Get().openResult == 0)
        {
            Renderer().FinishFrame();
        }
        RendererTest::TearDown();
    }

    // The whole framebuffer, RGBA8, row 0 at the top.
    void ReadScreen()
    {
        glBindFramebuffer(GL_READ_FRAMEBUFFER, rendertest::Get().context->Framebuffer());
        // GL returns the bottom row first, while the 2D calls count y from the top. The loop below
        // swaps the rows: at a height of 64, screen row 0 comes from row 63 of the read and row 63
        // from row 0.
        const std::vector<uint8_t> bottomUp = rendertest::Get().context->ReadPixels(0, 0, Width(), Height());
        screen.assign(bottomUp.size(), 0);
        const size_t row = static_cast<size_t>(Width()) * 4;
        for (int y = 0; y < Height(); ++y)
        {
            std::copy(bottomUp.begin() + static_cast<long>(row * static_cast<size_t>(Height() - 1 - y)),
                      bottomUp.begin() + static_cast<long>(row * static_cast<size_t>(Height() - y)),
                      screen.begin() + static_cast<long>(row * static_cast<size_t>(y)));
        }
    }
    // Valid only after ReadScreen, and until the next call of it, since the pointer goes into
    // `screen`. Coordinates are not range-checked.
    const uint8_t* At(int x, int y) const
    {
        return &screen[(static_cast<size_t>(y) * static_cast<size_t>(Width()) + static_cast<size_t>(x)) * 4];
    }
    // Returns text, so that a failed comparison prints both colours. Alpha is left out.
    std::string Rgb(int x, int y) const
    {
        const uint8_t* p = At(x, y);
        return std::to_string(p[0]) + "," + std::to_string(p[1]) + "," + std::to_string(p[2]);
    }

    // The index is not checked, so callers first assert that GetLastIndex() reaches it.
    static const RenderQueue::RenderQueueEntry& Batch(const RenderQueue& queue, int i)
    {
        return queue.GetEntries()[static_cast<size_t>(i)];
    }

    // The built-in font as a host would read it from the asset directory.
    static Glyphor& ReferenceFont()
    {
        // Loaded on first use and never deleted, so no destructor runs for it at program exit. It
        // is a separate object from the renderer's own font, which makes its quads an independent
        // reference for what Draw queued.
        static Glyphor* font = nullptr;
        if (!font)
        {
            font = new Glyphor();
            const std::string dir = TestAssetDir() + "textures/";
            EXPECT_EQ(font->Load((dir + "font.png").c_str(), (dir + "font.fnt").c_str()), 0);
        }
        return *font;
    }

    std::vector<uint8_t> screen;
    TempDir dir;
};

TEST_F(Drawing2D, RectangleTextAndLineLandWhereTheirCoordinatesPutThem)
{
    TextureImpl& whiteTexture = Renderer().GetBuiltins().GetWhite();
    Renderer().Draw(&whiteTexture, 10, 4, 20, 8, red);

    // The text's quads are the font's own, at the pixel position given.
    const char* const text = "#M";
    // The text starts at column 36, right of the area scanned for the rectangle, and at row 30,
    // below the line on row 15. None of the three shapes overlaps another's check.
    const int textX = 36;
    const int textY = 30;
    Renderer().Draw(text, "veyrakon_font", 2, textX, textY, blue);
    const Vertices expected = ReferenceFont().GetTextQuads(text, textX, textY, 2);
    ASSERT_EQ(Renderer().GetBlendedQueue().GetLastIndex(), 0);
    EXPECT_TRUE(SameVertices(Batch(Renderer().GetBlendedQueue(), 0).vertices, expected));
    // Seeded far outside the screen, so the first vertex replaces all four bounds.
    float left = 1e9f, top = 1e9f, right = -1e9f, bottom = -1e9f;
    for (const RenderQueue::Vec3uv& v : expected)
    {
        left = std::min(left, v.x);
        right = std::max(right, v.x);
        top = std::min(top, v.y);
        bottom = std::max(bottom, v.y);
    }

    // A world-space line through the pass's view-projection: the view moves
    // it up by a quarter of the height, onto the centre of row 15.
    FrameRecord& frame = Renderer().GetFrame();
    frame.view.m[13] = 0.25f;
    // The product is stored separately and does not follow a change to the view, so it has to be
    // recomputed by hand.
    Matrix44::Multiply(frame.view, frame.projection, frame.viewProjection);
    // Turns a pixel row into normalised device coordinates, y up. At a height of 64 the centre of
    // row 15 is 1 - 31/64 = 0.515625; the line is given at 0.265625 and the view adds the missing
    // 0.25.
    const float rowCentreNdc = 1.0f - 2.0f * 15.5f / static_cast<float>(Height());
    // Both ends lie outside the visible range of -1 to 1, so clipping leaves a line over the full
    // width and no end pixel depends on the rasterisation rules for line ends.
    const Vec3 line[2] = { Vec3(-2, rowCentreNdc - 0.25f, 0), Vec3(2, rowCentreNdc - 0.25f, 0) };
    Renderer().DrawLines(line, 2, green);

    Renderer().FinishFrame();
    ReadScreen();

    // Rectangle: (10, 4) to (29, 11) inclusive, y counted from the top.
    for (int y = 0; y < Height(); ++y)
    {
        for (int x = 0; x < 36; ++x)
        {
            const bool inside = x >= 10 && x < 30 && y >= 4 && y < 12;
            // Row 15 belongs to the line and is checked on its own below.
            if (y == 15)
            {
                continue;
            }
            EXPECT_EQ(Rgb(x, y), inside ? "255,0,0" : "0,0,0") << x << ", " << y;
        }
    }
    // Line: the whole of row 15 and nothing of its neighbours.
    for (int x = 0; x < Width(); ++x)
    {
        EXPECT_EQ(Rgb(x, 15), "0,255,0") << x;
        EXPECT_EQ(At(x, 14)[1], 0) << x;
        EXPECT_EQ(At(x, 16)[1], 0) << x;
    }
    // Text: blue only inside the quads' bounds, and some of it there.
    int textPixels = 0;
    for (int y = 17; y < Height(); ++y)
    {
        for (int x = 36; x < Width(); ++x)
        {
            const uint8_t* p = At(x, y);
            // A pixel is covered according to its centre, hence the added half.
            const bool inBounds = x + 0.5f > left && x + 0.5f < right && y + 0.5f > top && y + 0.5f < bottom;
            if (!inBounds)
            {
                EXPECT_EQ(Rgb(x, y), "0,0,0") << x << ", " << y;
            }
            else if (p[2] > 200)
            {
                // Only strongly blue pixels count. Weaker ones inside the bounds may be smoothed
                // glyph edges or gaps and are not judged.
                ++textPixels;
            }
            EXPECT_EQ(p[0], 0);
            EXPECT_EQ(p[1], 0);
        }
    }
    // A low limit that shows the strokes were drawn without fixing the exact glyph shapes.
    EXPECT_GT(textPixels, 20);
}

TEST_F(Drawing2D, EachCallFillsItsQueueWithItsKey)
{
    TextureImpl opaque(WriteSolid(dir, "rgb.png", 32, 16, 3).c_str(), false, true, 1, 0);
    TextureImpl withAlpha(WriteSolid(dir, "rgba.png", 8, 8, 4).c_str(), false, true, 1, 0);
    ASSERT_TRUE(opaque.IsOpaque());
    ASSERT_FALSE(withAlpha.IsOpaque());

    // A rectangle goes to the opaque queue only if the image is opaque and the tint's alpha is 1.
    // The 0.999 case shows that nearly opaque is not rounded up.
    const struct
    {
        const char* name;
        TextureImpl* texture;
        Vec4 tint;
        bool toOpaqueQueue;
    } cases[] = {
        { "opaque image, opaque white tint", &opaque, white, true },
        { "opaque image, coloured opaque tint", &opaque, Vec4(0.5f, 0.25f, 0, 1), true },
        { "opaque image, alpha 0.999", &opaque, Vec4(1, 1, 1, 0.999f), false },
        { "image with alpha, opaque tint", &withAlpha, white, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Renderer().Draw(c.texture, 3, 4, 5, 6, c.tint);
        const RenderQueue& filled = c.toOpaqueQueue ? Renderer().GetOpaqueQueue() : Renderer().GetBlendedQueue();
        const RenderQueue& other = c.toOpaqueQueue ? Renderer().GetBlendedQueue() : Renderer().GetOpaqueQueue();
        ASSERT_EQ(filled.GetLastIndex(), 0);
        EXPECT_EQ(other.GetLastIndex(), -1);
        const RenderQueue::RenderQueueEntry& entry = Batch(filled, 0);
        EXPECT_EQ(entry.isLines, 0);
        EXPECT_EQ(entry.order, 0);
        EXPECT_EQ(entry.texture, c.texture);
        EXPECT_EQ(entry.tint[3], c.tint.w);
        // The rectangle at (3, 4) with size 5 by 6 ends at (8, 10). Its two triangles are top
        // left, top right, bottom right and top left, bottom left, bottom right, with uv running
        // from 0 to 1 across the image.
        const Vertices expected = { { 3, 4, 0, 0, 0 }, { 8, 4, 0, 1, 0 }, { 8, 10, 0, 1, 1 },
                                    { 3, 4, 0, 0, 0 }, { 3, 10, 0, 0, 1 }, { 8, 10, 0, 1, 1 } };
        EXPECT_TRUE(SameVertices(entry.vertices, expected));
        // Empties the queues, so the next case again finds its batch at index 0.
        Renderer().FinishFrame();
    }

    // The size-less rectangle takes the texture's own size.
    Renderer().Draw(&opaque, 7, 9, 32, 16, white);
    Renderer().Draw(&opaque, 7, 9, white);
    ASSERT_EQ(Renderer().GetOpaqueQueue().GetLastIndex(), 0);
    const Vertices& both = Batch(Renderer().GetOpaqueQueue(), 0).vertices;
    // The opaque image is 32 by 16, so both calls describe the same rectangle. Sharing a texture
    // and a tint, they join into one batch of 2 * 6 vertices. The assertion also guards the
    // iterators below.
    ASSERT_EQ(both.size(), 12u);
    EXPECT_TRUE(SameVertices(Vertices(both.begin(), both.begin() + 6), Vertices(both.begin() + 6, both.end())));
    // The entry points at a texture local to this test, which is destroyed before TearDown flushes
    // the queues, so it has to be drawn here.
    Renderer().FinishFrame();

    // Text: blended, order 1, the font's image and the colour.
    Renderer().Draw("abc", "veyrakon_font", 1, 0, 0, red);
    ASSERT_EQ(Renderer().GetBlendedQueue().GetLastIndex(), 0);
    EXPECT_EQ(Renderer().GetOpaqueQueue().GetLastIndex(), -1);
    const RenderQueue::RenderQueueEntry& text = Batch(Renderer().GetBlendedQueue(), 0);
    EXPECT_EQ(text.order, 1);
    EXPECT_EQ(text.isLines, 0);
    EXPECT_EQ(text.texture, Renderer().GetBuiltinFontTexture());
    // Three characters at six vertices each.
    EXPECT_EQ(text.vertices.size(), 18u);
    EXPECT_EQ(text.tint[0], 1.0f);
    EXPECT_EQ(text.tint[1], 0.0f);

    // Lines: opaque, order 5, the white image, points copied with zero uv.
    const Vec3 points[3] = { Vec3(1, 2, 3), Vec3(4, 5, 6), Vec3(7, 8, 9) };
    // Left in the queue for TearDown to flush. That is fine here, because lines and text refer
    // only to textures the renderer owns.
    Renderer().DrawLines(points, 3, green);
    ASSERT_EQ(Renderer().GetOpaqueQueue().GetLastIndex(), 0);
    const RenderQueue::RenderQueueEntry& lines = Batch(Renderer().GetOpaqueQueue(), 0);
    EXPECT_EQ(lines.isLines, 1);
    EXPECT_EQ(lines.order, 5);
    EXPECT_EQ(lines.texture, &Renderer().GetBuiltins().GetWhite());
    EXPECT_TRUE(SameVertices(lines.vertices, { { 1, 2, 3, 0, 0 }, { 4, 5, 6, 0, 0 }, { 7, 8, 9, 0, 0 } }));
}

// Runs both forms of Draw on both kinds of unusable texture. The form without a size has to refuse
// null before it can ask the texture for its width and height.
TEST_F(Drawing2D, RectanglesThatCannotBeDrawnQueueNothing)
{
    ForeignTexture foreign;
    const struct
    {
        const char* name;
        Texture* texture;
        bool sized;
        const char* log;
    } cases[] = {
        { "null, sized", nullptr, true, "Draw: Texture is null, not drawing.\n" },
        { "null, own size", nullptr, false, "Draw: Texture is null, not drawing.\n" },
        { "another implementation, sized", &foreign, true,
          "Draw: Texture is not a texture of this renderer, not drawing.\n" },
        { "another implementation, own size", &foreign, false,
          "Draw: Texture is not a texture of this renderer, not drawing.\n" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        CaptureOutput capture;
        if (c.sized)
        {
            Renderer().Draw(c.texture, 0, 0, 4, 4, white);
        }
        else
        {
            Renderer().Draw(c.texture, 0, 0, white);
        }
        // The comparison is exact, so a second message, or the wrong one of the two, fails as
        // well.
        EXPECT_EQ(capture.Take(), c.log);
        EXPECT_EQ(Renderer().GetOpaqueQueue().GetLastIndex(), -1);
        EXPECT_EQ(Renderer().GetBlendedQueue().GetLastIndex(), -1);
    }
}

// Queued against the order of drawing: the opaque queue (rectangles, then
// lines) comes before the blended queue (rectangles, then text).
TEST_F(Drawing2D, OpaqueQueueFirstThenBlendedBatchesByOrder)
{
    TextureImpl& whiteTexture = Renderer().GetBuiltins().GetWhite();
    const int half = Height() / 2;
    Renderer().Draw("##", nullptr, 2, 10, 0, blue);
    // The first glyph's quad.
    const Vertices& glyphs = Batch(Renderer().GetBlendedQueue(), 0).vertices;
    ASSERT_EQ(glyphs.size(), 12u);
    // In a glyph's quad, vertex 0 is read as the top left corner and vertex 4 as the bottom right,
    // unlike Draw's rectangles, where the bottom right is at 2 and 5. The values are copied before
    // the next rectangle is queued into the same queue.
    const float left = glyphs[0].x;
    const float top = glyphs[0].y;
    const float right = glyphs[4].x;
    const float bottom = glyphs[4].y;
    // An alpha of 0.999 puts the rectangle into the blended queue although it hides nearly
    // everything under it. What remains of a red line below is about 0.3 of 255.
    Renderer().Draw(&whiteTexture, 0, 0, Width(), half, Vec4(0, 1, 0, 0.999f));
    const auto rowLine = [&](int row) {
        // Centre of a pixel row in normalised device coordinates: row 16 of 64 gives 1 - 33/64 =
        // 0.484375.
        const float y = 1.0f - 2.0f * (static_cast<float>(row) + 0.5f) / static_cast<float>(Height());
        const Vec3 points[2] = { Vec3(-2, y, 0), Vec3(2, y, 0) };
        Renderer().DrawLines(points, 2, red);
    };
    // One line in the middle of each half, rows 16 and 48 at a height of 64. The upper one ends up
    // under the translucent rectangle and the lower one stays visible.
    rowLine(half / 2);
    rowLine(half + half / 2);
    // Queued last and covering the whole screen. Drawn in call order, it would hide everything
    // else.
    Renderer().Draw(&whiteTexture, 0, 0, Width(), Height(), white);

    Renderer().FinishFrame();
    ReadScreen();

    // Bottom half: the opaque rectangle, the line over it.
    EXPECT_EQ(Rgb(Width() - 2, Height() - 2), "255,255,255");
    EXPECT_EQ(Rgb(Width() - 2, half + half / 2), "255,0,0");
    // Top half: the translucent rectangle over the line and the opaque
    // rectangle; the text over all of it.
    const uint8_t* overLine = At(Width() - 2, half / 2);
    // Were the opaque queue drawn second, this pixel would be red or white, with a red channel of
    // 255 either way.
    EXPECT_LT(overLine[0], 20);
    EXPECT_GT(overLine[1], 250);
    const uint8_t* overRect = At(Width() - 2, 2);
    EXPECT_LT(overRect[0], 20);
    EXPECT_GT(overRect[1], 250);
    // The text blends: between its strokes, inside the glyph's quad, the
    // green shows through.
    int textOnTop = 0;
    int greenBetween = 0;
    for (int y = 0; y < half; ++y)
    {
        for (int x = 0; x < Width(); ++x)
        {
            const uint8_t* p = At(x, y);
            // Counts pixels that are almost pure blue, which the green rectangle would have
            // covered if it were drawn after the text.
            textOnTop += p[2] > 240 && p[1] < 40 ? 1 : 0;
            const bool inGlyph = x + 0.5f > left && x + 0.5f < right && y + 0.5f > top && y + 0.5f < bottom;
            greenBetween += inGlyph && p[1] > 250 && p[2] < 20 ? 1 : 0;
            // Mixing blue text over green keeps the sum of the two channels near 255: an even mix
            // has about 127 of each. Bare background or an uncovered red line would give 0.
            EXPECT_GT(p[1] + p[2], 200) << x << ", " << y;
        }
    }
    EXPECT_GT(textOnTop, 10);
    EXPECT_GT(greenBetween, 10);
}

TEST_F(Drawing2D, AtlasSubImagesDrawTheirOwnRectangle)
{
    // Quadrants: red top left, green top right, blue bottom left, white.
    const std::string image = WriteImage(dir, "atlas.png", 16, 16, 3, [](int x, int y) {
        // Four values are returned although the image has three channels; WriteImage cuts off the
        // alpha.
        if (y < 8)
        {
            return x < 8 ? std::vector<unsigned char>{ 255, 0, 0, 255 } : std::vector<unsigned char>{ 0, 255, 0, 255 };
        }
        return x < 8 ? std::vector<unsigned char>{ 0, 0, 255, 255 } : std::vector<unsigned char>{ 255, 255, 255, 255 };
    });
    dir.Write("atlas.xml", "<Atlas>\n"
                           "  <Image Name=\"strip\" XPos=\"8\" YPos=\"0\" Width=\"8\" Height=\"4\"/>\n"
                           "  <Image Name=\"corner\" XPos=\"0\" YPos=\"8\" Width=\"8\" Height=\"8\"/>\n"
                           "</Atlas>\n");
    // The expected uv are the XML rectangle divided by the image size of 16. The strip starts at x
    // = 8 and is 8 wide, so u runs from 8/16 = 0.5 to 1; it is 4 high from the top, so v runs from
    // 0 to 4/16 = 0.25.
    const struct
    {
        const char* name;
        float uMin, uMax, vMin, vMax;
        int width, height;
        const char* colour;
    } cases[] = {
        { "strip", 0.5f, 1.0f, 0.0f, 0.25f, 8, 4, "0,255,0" },
        { "corner", 0.0f, 0.5f, 0.5f, 1.0f, 8, 8, "0,0,255" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::unique_ptr<Texture> sub(CreateTextureFromAtlas(image, dir.File("atlas.xml"), c.name));
        ASSERT_NE(sub, nullptr);
        ASSERT_EQ(sub->GetWidth(), c.width);
        ASSERT_EQ(sub->GetHeight(), c.height);
        // Both cases draw at the same place, so what the first one left on screen has to go before
        // the second is checked.
        GetGfxDevice().ClearColorAndDepth();

        // Drawn without a size, so the sub-image's own width and height are used, not those of the
        // 16x16 image.
        Renderer().Draw(sub.get(), 4, 6, white);
        ASSERT_EQ(Renderer().GetOpaqueQueue().GetLastIndex(), 0);
        const float l = 4;
        const float t = 6;
        const float r = 4.0f + static_cast<float>(c.width);
        const float b = 6.0f + static_cast<float>(c.height);
        const Vertices expected = { { l, t, 0, c.uMin, c.vMin }, { r, t, 0, c.uMax, c.vMin },
                                    { r, b, 0, c.uMax, c.vMax }, { l, t, 0, c.uMin, c.vMin },
                                    { l, b, 0, c.uMin, c.vMax }, { r, b, 0, c.uMax, c.vMax } };
        EXPECT_TRUE(SameVertices(Batch(Renderer().GetOpaqueQueue(), 0).vertices, expected));

        Renderer().FinishFrame();
        ReadScreen();
        // Scans a margin of two pixels around the rectangle. At one pixel per texel the samples
        // fall on texel centres, so even the edge pixels must show the pure colour of their
        // quadrant.
        for (int y = 4; y < 6 + c.height + 2; ++y)
        {
            for (int x = 2; x < 4 + c.width + 2; ++x)
            {
                const bool inside = x >= 4 && x < 4 + c.width && y >= 6 && y < 6 + c.height;
                EXPECT_EQ(Rgb(x, y), inside ? c.colour : "0,0,0") << x << ", " << y;
            }
        }
    }
}

// Copies the built-in font's image, so that a font has a texture of its own.
std::string CopyFontImage(const TempDir& dir, const std::string& name)
{
    // Textures are looked up by path, as FindCachedTexture does below, so the same picture under
    // another path gets its own texture ID. The output stream is flushed and closed when the
    // function returns, before a caller loads the file.
    const std::string copy = dir.File(name);
    std::ifstream in(TestAssetDir() + "textures/font.png", std::ios::binary);
    std::ofstream out(copy, std::ios::binary);
    out << in.rdbuf();
    return copy;
}

TEST_F(Drawing2D, FontsByName)
{
    const std::string image = CopyFontImage(dir, "mine.png");
    const std::string meta = TestAssetDir() + "textures/font.fnt";
    const std::string missing = dir.File("missing.fnt");
    // The rows depend on their order. The first registers "mine", so the next two find the name
    // taken and warn, even when the description is missing and the load returns 11. "lost" was
    // never registered, so its failure comes without this warning.
    const struct
    {
        const char* name;
        const char* fontName;
        std::string metaPath;
        int result;
        bool warns;
    } loads[] = {
        { "a new name", "mine", meta, 0, false },
        { "the same name again", "mine", meta, 0, true },
        { "the same name, description missing", "mine", missing, 11, true },
        { "a new name, description missing", "lost", missing, 11, false },
    };
    for (const auto& l : loads)
    {
        SCOPED_TRACE(l.name);
        CaptureOutput capture;
        EXPECT_EQ(Renderer().LoadFont(l.fontName, image.c_str(), l.metaPath.c_str()), l.result);
        const std::string log = capture.Take();
        const std::string warning =
            std::string("Warning: RendererImpl::LoadFont(): ") + l.fontName + " already exists, overwriting.\n";
        // Searches the log instead of comparing all of it, because a failed load may print more
        // than this warning.
        EXPECT_EQ(log.find(warning) != std::string::npos, l.warns) << log;
    }
    const TextureImpl* mine = FindCachedTexture(image);
    ASSERT_NE(mine, nullptr);
    // The draws below tell the fonts apart by texture ID alone, so the copy must not share the
    // built-in font's ID.
    ASSERT_NE(mine->GetID(), Renderer().GetBuiltinFontTexture()->GetID());

    // "mine" is still expected to draw with its texture here, after the failed reload above. An
    // unknown name logs a message and uses the built-in font, while a null name does the same
    // silently. Null text is reported; empty text is not.
    const struct
    {
        const char* name;
        const char* text;
        const char* fontName;
        const char* log;
        unsigned texture; // 0: nothing queued
    } draws[] = {
        { "a loaded name", "abc", "mine", "", mine->GetID() },
        { "an unknown name falls back", "abc", "nope", "Draw: Didn't find font nope.\n",
          Renderer().GetBuiltinFontTexture()->GetID() },
        { "no name takes the built-in font", "abc", nullptr, "", Renderer().GetBuiltinFontTexture()->GetID() },
        { "null text", nullptr, "veyrakon_font", "Draw: text is null, not drawing.\n", 0 },
        { "empty text", "", "veyrakon_font", "", 0 },
    };
    for (const auto& d : draws)
    {
        SCOPED_TRACE(d.name);
        CaptureOutput capture;
        Renderer().Draw(d.text, d.fontName, 1, 0, 0, white);
        EXPECT_EQ(capture.Take(), d.log);
        // Text that cannot be drawn must leave no batch behind, not even an empty one.
        ASSERT_EQ(Renderer().GetBlendedQueue().GetLastIndex(), d.texture ? 0 : -1);
        if (d.texture)
        {
            const RenderQueue::RenderQueueEntry& batch = Batch(Renderer().GetBlendedQueue(), 0);
            EXPECT_EQ(static_cast<TextureImpl*>(batch.texture)->GetID(), d.texture);
            EXPECT_EQ(batch.vertices.size(), 18u);
        }
        Renderer().FinishFrame();
    }
}

TEST_F(Drawing2D, TextOfOneFontAndColourIsOneDrawCall)
{
    const std::string image = CopyFontImage(dir, "second.png");
    ASSERT_EQ(Renderer().LoadFont("second", image.c_str(), (TestAssetDir() + "textures/font.fnt").c_str()), 0);

    const std::string line(100, 'x');
    // Where a case has two texts they alternate on each row, so the 40 Draw calls never queue the
    // same font and colour twice in a row. Ending with two draw calls shows that batches are
    // gathered by texture and colour, not by neighbouring calls.
    const struct
    {
        const char* name;
        std::vector<std::pair<const char*, Vec4>> texts;
        int drawCalls;
    } cases[] = {
        { "one font, one colour", { { "veyrakon_font", white } }, 1 },
        { "two fonts", { { "veyrakon_font", white }, { "second", white } }, 2 },
        { "two colours", { { "veyrakon_font", white }, { "veyrakon_font", red } }, 2 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Starts a new count: GetDrawCalls reports what was drawn between the last two EndFrame
        // calls, so the second one has to follow FinishFrame.
        Statistics::EndFrame();
        for (int row = 0; row < 20; ++row)
        {
            for (const auto& text : c.texts)
            {
                Renderer().Draw(line.c_str(), text.first, 1, 0, row * 3, text.second);
            }
        }
        size_t glyphs = 0;
        for (int i = 0; i <= Renderer().GetBlendedQueue().GetLastIndex(); ++i)
        {
            // Summed over the batches, because a second font or colour splits the glyphs. Each
            // text contributes 20 * 100 = 2000, including those past the right edge of the screen.
            glyphs += Batch(Renderer().GetBlendedQueue(), i).vertices.size() / 6;
        }
        EXPECT_EQ(glyphs, 20 * 100 * c.texts.size());
        Renderer().FinishFrame();
        Statistics::EndFrame();
        EXPECT_EQ(Statistics::GetDrawCalls(), c.drawCalls);
    }
}

TEST_F(Drawing2D, DrawLinesRefusesNothingToDraw)
{
    const Vec3 points[2] = { Vec3(0, 0, 0), Vec3(1, 1, 0) };
    // Each row breaks just one condition: the first two pass valid points, the last a valid count.
    const struct
    {
        const char* name;
        const Vec3* points;
        int count;
    } cases[] = {
        { "count 0", points, 0 },
        { "negative count", points, -2 },
        { "null points", nullptr, 2 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        CaptureOutput capture;
        Renderer().DrawLines(c.points, c.count, red);
        EXPECT_EQ(capture.Take(), "DrawLines: Line count must be > 0 and lines must not be null.\n");
        EXPECT_EQ(Renderer().GetOpaqueQueue().GetLastIndex(), -1);
    }
}

// The unlit program is shared with materials, which may point its sampler
// at another unit; a batch still samples its own texture on unit 0.
TEST_F(Drawing2D, RectanglesSampleUnitZeroWhateverAMaterialLeftInTheSampler)
{
    Shader& unlit = Renderer().GetBuiltins().GetShader(BuiltinShader::Unlit);
    unlit.Use();
    unlit.SetInt("textureMap", 3);
    // The image is solid white, so any sample taken from it is far from black. A texture unit with
    // nothing bound samples as black, which the check at the end would catch.
    const std::unique_ptr<Texture> texture(
        CreateTexture(WriteSolid(dir, "solid.png", 4, 4, 3), false, false, 1, 0));
    Renderer().Draw(texture.get(), 0, 0, Width(), Height(), white);
    Renderer().FinishFrame();
    ReadScreen();
    EXPECT_NE(Rgb(Width() / 2, Height() / 2), "0,0,0");
}

TEST_F(Drawing2D, FinishFrameIsQuietAndLeavesBlendingOff)
{
    // One blended and one opaque batch, so the first FinishFrame has work in both queues.
    Renderer().Draw("abc", nullptr, 1, 0, 0, white);
    Renderer().Draw(&Renderer().GetBuiltins().GetWhite(), 0, 0, 4, 4, white);
    // Blending is switched on beforehand, so finding it off afterwards has to be FinishFrame's
    // doing.
    glEnable(GL_BLEND);
    CaptureOutput capture;
    Renderer().FinishFrame();
    // The second call finds both queues empty and must be just as quiet as the first.
    Renderer().FinishFrame();
    EXPECT_EQ(capture.Take(), "");
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
    EXPECT_EQ(Renderer().GetOpaqueQueue().GetLastIndex(), -1);
    EXPECT_EQ(Renderer().GetBlendedQueue().GetLastIndex(), -1);
}
}
