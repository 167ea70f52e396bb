// The render queue against a real context: batching counted in draw calls,
// draw order seen in pixels, slot growth and the GL state it leaves.
#include "renderers/opengl/RenderQueue.hpp"

#include "renderers/opengl/DrawingTestSupport.hpp"
#include "renderers/opengl/Statistics.hpp"
#include "renderers/opengl/TextureImpl.hpp"

#include <stb/stb_image_write.h>

#include <memory>

using namespace drawing;

namespace
{
// Width and height of the context and of the area Render passes to the queue, so one queue unit is
// one pixel and the numbers given to Quad can be compared directly with those given to
// PixelFromTop.
const int size = 16;
// Registered during static initialisation, before RUN_ALL_TESTS starts. GoogleTest takes ownership
// of the environment, so nothing here deletes it.
const ::testing::Environment* const environment = ::testing::AddGlobalTestEnvironment(new GLEnvironment(size, size));

// Texture times tint, like the built-in unlit program.
const char* const unlitVertex = "#version 150\n"
                                "#extension GL_ARB_explicit_attrib_location : require\n"
                                "layout(location = 0) in vec3 position;\n"
                                "layout(location = 1) in vec2 uv;\n"
                                "uniform mat4 _ViewProjectionMatrix;\n"
                                "uniform mat4 modelMatrix;\n"
                                "uniform vec4 textureMap_ST;\n"
                                "out vec2 vUV;\n"
                                "void main()\n"
                                "{\n"
                                "    vUV = uv * textureMap_ST.xy + textureMap_ST.zw;\n"
                                "    gl_Position = _ViewProjectionMatrix * modelMatrix * vec4(position, 1.0);\n"
                                "}\n";
// With an all-white texture the output equals the tint, so a pixel's colour tells which batch was
// drawn there last.
const char* const unlitFragment = "#version 150\n"
                                  "uniform sampler2D textureMap;\n"
                                  "uniform vec4 tint;\n"
                                  "in vec2 vUV;\n"
                                  "out vec4 fragColor;\n"
                                  "void main() { fragColor = texture(textureMap, vUV) * tint; }\n";

// Channels are full or empty, so the pixels read back are exactly 0 or 255 and can be compared as
// text without a tolerance.
const Vec4 red(1, 0, 0, 1);
const Vec4 green(0, 1, 0, 1);
const Vec4 blue(0, 0, 1, 1);

// Gives each test its own shader and two white textures in the shared context. GL state such as
// culling and depth testing is not reset between tests, so a test that changes it has to put it
// back.
class RenderQueueTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure here skips the test body, but TearDown still runs; the textures start as
        // nullptr so that deleting them then does no harm.
        ASSERT_NE(Context(), nullptr);
        ASSERT_TRUE(Context()->Ok());
        BuildShader(dir, "unlit", unlitVertex, unlitFragment, shader);
        white1 = MakeWhite("white1.png");
        white2 = MakeWhite("white2.png");
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        // Ends the statistics frame, so that draw calls of an earlier test are not counted in this
        // one.
        Statistics::EndFrame();
    }
    void TearDown() override
    {
        delete white1;
        delete white2;
        // Comes after the deletes, so it catches errors from the test body as well as from
        // destroying the textures.
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }

    // Both images have the same content; only the identity of the texture can keep their batches
    // apart. The caller owns the result.
    TextureImpl* MakeWhite(const std::string& name)
    {
        const unsigned char pixels[2 * 2 * 3] = { 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255 };
        const std::string path = dir.File(name);
        EXPECT_NE(stbi_write_png(path.c_str(), 2, 2, 3, pixels, 6), 0);
        return new TextureImpl(path.c_str(), false, false, 0, 0);
    }

    // Two triangles over the pixel rectangle.
    static std::vector<RenderQueue::Vec3uv> Quad(float x, float y, float w, float h)
    {
        // The two triangles share the diagonal from (x, y) to (x + w, y + h) but wind in opposite
        // directions, so with face culling on, one half of the quad would be missing.
        return { { x, y, 0, 0, 0 },         { x + w, y, 0, 1, 0 }, { x + w, y + h, 0, 1, 1 },
                 { x, y, 0, 0, 0 },         { x, y + h, 0, 0, 1 }, { x + w, y + h, 0, 1, 1 } };
    }

    // The matrix applies to line batches. With the default identity, line vertices are clip
    // coordinates from -1 to 1, while quads are given in pixels.
    void Render(RenderQueue& queue, const Matrix44& lines = identityMatrix)
    {
        queue.Render(static_cast<float>(size), static_cast<float>(size), lines);
    }

    // Returns the draw calls since the previous EndFrame and starts a new count. A call whose
    // result is ignored therefore serves as a reset before the part to be measured.
    static int DrawCalls()
    {
        Statistics::EndFrame();
        return Statistics::GetDrawCalls();
    }

    static std::string Rgb(const std::vector<uint8_t>& p)
    {
        return std::to_string(p[0]) + "," + std::to_string(p[1]) + "," + std::to_string(p[2]);
    }

    TempDir dir;
    // Queues keep a pointer to this shader. They are locals of the test bodies, so they are gone
    // before the fixture destroys it.
    Shader shader;
    TextureImpl* white1 = nullptr;
    TextureImpl* white2 = nullptr;
};
}

// Two adds share a batch only if kind, texture, order and tint all agree; each case varies one of
// them.
TEST_F(RenderQueueTest, BatchesMergeByKindOrderTextureAndTint)
{
    struct Add
    {
        int isLines;
        int texture;   // 0 none, 1 or 2
        int order;
        Vec4 tint;
    };
    struct Case
    {
        const char* name;
        std::vector<Add> adds;
        int batches;
    };
    // The alpha differs by less than one 8-bit step: 0.999 * 255 = 254.7 rounds to 255. A
    // comparison of rounded colours would wrongly merge the two.
    const Vec4 almostRed(1, 0, 0, 0.999f);
    // NaN is unequal even to itself, so the same tint added twice still opens two batches.
    const Vec4 notANumber(1, 0, 0, std::numeric_limits<float>::quiet_NaN());
    const Case cases[] = {
        { "same texture and tint", { { 0, 1, 1, red }, { 0, 1, 1, red } }, 1 },
        { "other tint", { { 0, 1, 1, red }, { 0, 1, 1, almostRed } }, 2 },
        { "other texture", { { 0, 1, 1, red }, { 0, 2, 1, red } }, 2 },
        { "other order", { { 0, 1, 0, red }, { 0, 1, 1, red } }, 2 },
        { "lines and quads stay apart", { { 0, 1, 5, red }, { 1, 1, 5, red } }, 2 },
        { "no texture matches no texture", { { 0, 0, 1, red }, { 0, 0, 1, red }, { 0, 1, 1, red } }, 2 },
        { "NaN never matches", { { 0, 1, 1, notANumber }, { 0, 1, 1, notANumber } }, 2 },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        RenderQueue queue(&shader);
        for (const Add& add : c.adds)
        {
            TextureImpl* texture = add.texture == 1 ? white1 : add.texture == 2 ? white2 : nullptr;
            queue.AddVertices(add.isLines, Quad(0, 0, 4, 4), texture, add.order, add.tint);
        }
        // An assertion that stops the test, because the loop below indexes the entries up to this
        // count. The index is that of the last batch, so one batch gives 0.
        ASSERT_EQ(queue.GetLastIndex(), c.batches - 1);
        size_t vertices = 0;
        for (int i = 0; i < c.batches; ++i)
        {
            vertices += queue.GetEntries()[static_cast<size_t>(i)].vertices.size();
        }
        // Merging has to append: two quads give 12 vertices whether they end up in one batch or in
        // two.
        EXPECT_EQ(vertices, 6 * c.adds.size());
        DrawCalls();
        Render(queue);
        EXPECT_EQ(DrawCalls(), c.batches);
        // Rendering empties the queue; -1 means no batch is waiting.
        EXPECT_EQ(queue.GetLastIndex(), -1);
        queue.ReleaseBuffers();
    }
}

// A (T1), B (T2), C (T1): C joins A's batch and is drawn before B.
TEST_F(RenderQueueTest, LaterQuadJoinsAnEarlierBatch)
{
    RenderQueue queue(&shader);
    queue.AddVertices(0, Quad(0, 0, 8, 16), white1, 0, red);
    queue.AddVertices(0, Quad(0, 0, 16, 16), white2, 0, green);
    queue.AddVertices(0, Quad(8, 0, 8, 16), white1, 0, red);
    EXPECT_EQ(queue.GetLastIndex(), 1);
    Render(queue);
    // x 12 lies in C's half, where red would mean that C was drawn after B. x 3 lies in A's half,
    // which B covers in either case.
    EXPECT_EQ(Rgb(PixelFromTop(12, 8)), "0,255,0");
    EXPECT_EQ(Rgb(PixelFromTop(3, 8)), "0,255,0");
    queue.ReleaseBuffers();
}

TEST_F(RenderQueueTest, OrderValuesAndPlacement)
{
    RenderQueue queue(&shader);
    // Added 5, 0, 1; drawn 0, 1, 5. Each covers the right part of the row
    // from its own start, so what shows at x is the last drawn there.
    queue.AddVertices(0, Quad(10, 0, 6, 4), white1, 5, blue);
    queue.AddVertices(0, Quad(0, 0, 16, 4), white1, 0, red);
    queue.AddVertices(0, Quad(5, 0, 11, 4), white1, 1, green);
    // With the origin at the top-left and y growing downward, a 2 by 2 quad
    // at y 14 lands in the bottom-left corner.
    queue.AddVertices(0, Quad(0, 14, 2, 2), white2, 0, blue);
    // A line across the middle placed by the view-projection matrix alone
    // (pixel coordinates would put it off screen).
    const float y = 1.0f / size;
    // A pixel is 2/16 high in clip space, so -1/16 is half a pixel below the middle, the centre of
    // row 8 from the top. At y 0 the line would run on the border between rows 7 and 8. It shares
    // order 5 with the blue quad but is a batch of its own.
    queue.AddVertices(1, { { -1, -y, 0, 0, 0 }, { 1, -y, 0, 0, 0 } }, white1, 5, green);
    Render(queue);

    // x 2 is covered by order 0 alone, x 7 also by order 1, which starts at 5, and x 13 by all
    // three.
    EXPECT_EQ(Rgb(PixelFromTop(2, 1)), "255,0,0");
    EXPECT_EQ(Rgb(PixelFromTop(7, 1)), "0,255,0");
    EXPECT_EQ(Rgb(PixelFromTop(13, 1)), "0,0,255");
    EXPECT_EQ(Rgb(PixelFromTop(0, 15)), "0,0,255");
    // One pixel outside the 2 by 2 quad both across and down, so a quad placed too high or too
    // wide shows here.
    EXPECT_EQ(Rgb(PixelFromTop(2, 13)), "0,0,0");
    EXPECT_EQ(Rgb(PixelFromTop(8, 8)), "0,255,0");
    EXPECT_EQ(Rgb(PixelFromTop(8, 10)), "0,0,0");
    queue.ReleaseBuffers();
}

// Each batch samples its own texture through the queued texture coordinates
// with the identity scale-offset: two 2 by 1 images, one per half of the
// target, each showing its left and right texel.
TEST_F(RenderQueueTest, BatchesSampleTheirOwnTexture)
{
    // Taking the array by reference fixes its size at six bytes, one row of two RGB pixels, which
    // is also the stride given to the writer.
    auto twoTexels = [&](const std::string& name, const unsigned char (&rgb)[6]) {
        const std::string path = dir.File(name);
        EXPECT_NE(stbi_write_png(path.c_str(), 2, 1, 3, rgb, 6), 0);
        return std::unique_ptr<TextureImpl>(new TextureImpl(path.c_str(), false, false, 0, 0));
    };
    const unsigned char redBlue[6] = { 255, 0, 0, 0, 0, 255 };
    const unsigned char greenWhite[6] = { 0, 255, 0, 255, 255, 255 };
    const std::unique_ptr<TextureImpl> top = twoTexels("top.png", redBlue);
    const std::unique_ptr<TextureImpl> bottom = twoTexels("bottom.png", greenWhite);
    const Vec4 white(1, 1, 1, 1);

    RenderQueue queue(&shader);
    queue.AddVertices(0, Quad(0, 0, 16, 8), top.get(), 0, white);
    queue.AddVertices(0, Quad(0, 8, 16, 8), bottom.get(), 0, white);
    Render(queue);
    // Pixel centres map to u = 3.5/16 = 0.22 in the left texel and 12.5/16 = 0.78 in the right
    // one.
    EXPECT_EQ(Rgb(PixelFromTop(3, 3)), "255,0,0");
    EXPECT_EQ(Rgb(PixelFromTop(12, 3)), "0,0,255");
    EXPECT_EQ(Rgb(PixelFromTop(3, 12)), "0,255,0");
    EXPECT_EQ(Rgb(PixelFromTop(12, 12)), "255,255,255");
    queue.ReleaseBuffers();
}

// A host's own class behind the Texture interface has no GL texture: its
// quads are refused with a line, and the library's own still draw.
TEST_F(RenderQueueTest, ForeignTexturesAreSkipped)
{
    class HostTexture : public Texture
    {
    public:
        int GetHeight() const override { return 4; }
        int GetWidth() const override { return 4; }
    };
    HostTexture foreign;
    HostTexture another;

    RenderQueue queue(&shader);
    CaptureOutput cap;
    // Refusal happens while adding: the output is taken before Render and holds one line for each
    // of the two foreign quads.
    queue.AddVertices(0, Quad(0, 0, 8, 8), &foreign, 0, red);
    queue.AddVertices(0, Quad(0, 0, 8, 8), &another, 0, red);
    queue.AddVertices(0, Quad(8, 0, 8, 8), white1, 0, green);
    const std::string line = "RenderQueue: Texture is not one of the renderer's textures; batch skipped.\n";
    EXPECT_EQ(cap.Take(), line + line);
    // A refused quad takes no slot, so the white one gets index 0.
    EXPECT_EQ(queue.GetLastIndex(), 0);
    DrawCalls();
    Render(queue);
    EXPECT_EQ(DrawCalls(), 1);
    EXPECT_EQ(Rgb(PixelFromTop(3, 3)), "0,0,0");
    EXPECT_EQ(Rgb(PixelFromTop(12, 3)), "0,255,0");
    queue.ReleaseBuffers();
}

TEST_F(RenderQueueTest, SlotsGrowByDoublingAndKeepTheirBatches)
{
    RenderQueue queue(&shader);
    auto addDistinct = [&](int count) {
        for (int i = 0; i < count; ++i)
        {
            // A different order for each quad keeps them from merging, so count adds need count
            // slots.
            queue.AddVertices(0, Quad(0, 0, 1, 1), white1, i, red);
        }
    };
    addDistinct(1);
    // The first add already allocates 20 slots, each with a buffer and a vertex array.
    EXPECT_EQ(queue.GetEntries().size(), 20u);
    EXPECT_EQ(queue.GetBufferNames().size(), 20u);
    EXPECT_EQ(queue.GetVertexArrayNames().size(), 20u);
    Render(queue);

    // The next frame reuses the slots and names.
    const std::vector<unsigned> oldBuffers = queue.GetBufferNames();
    const std::vector<unsigned> oldArrays = queue.GetVertexArrayNames();
    // Exactly 20 batches fill the slots without growing them, so the names must stay the same.
    addDistinct(20);
    EXPECT_EQ(queue.GetBufferNames(), oldBuffers);
    Render(queue);

    DrawCalls();
    // The 21st add finds the slots full and doubles them while 20 batches are waiting; the loop
    // below checks that those keep their order and vertices.
    addDistinct(21);
    ASSERT_EQ(queue.GetEntries().size(), 40u);
    EXPECT_EQ(queue.GetBufferNames().size(), 40u);
    EXPECT_EQ(queue.GetVertexArrayNames().size(), 40u);
    for (int i = 0; i <= 20; ++i)
    {
        EXPECT_EQ(queue.GetEntries()[static_cast<size_t>(i)].order, i);
        EXPECT_EQ(queue.GetEntries()[static_cast<size_t>(i)].vertices.size(), 6u);
    }
    // The old names were used, so they were real objects; now they are
    // deleted (or handed out again but not yet bound).
    for (size_t i = 0; i < oldBuffers.size(); ++i)
    {
        EXPECT_FALSE(glIsBuffer(oldBuffers[i]));
        EXPECT_FALSE(glIsVertexArray(oldArrays[i]));
    }
    Render(queue);
    EXPECT_EQ(DrawCalls(), 21);

    // A copy, because ReleaseBuffers empties the queue's own list.
    const std::vector<unsigned> used = queue.GetBufferNames();
    queue.ReleaseBuffers();
    // Only the 21 slots just drawn are checked: glIsBuffer is also false for a name that was never
    // bound, so an unused one would prove nothing.
    for (size_t i = 0; i < 21; ++i)
    {
        EXPECT_FALSE(glIsBuffer(used[i]));
    }
    EXPECT_TRUE(queue.GetBufferNames().empty());
    // A released queue starts again with fresh names.
    addDistinct(1);
    EXPECT_EQ(queue.GetBufferNames().size(), 20u);
    Render(queue);
    EXPECT_EQ(DrawCalls(), 1);
    queue.ReleaseBuffers();
}

TEST_F(RenderQueueTest, StateLeftBehind)
{
    RenderQueue queue(&shader);
    // The opposite of what a non-empty Render leaves, so any change made by the empty one would
    // show.
    glDisable(GL_CULL_FACE);
    glDisable(GL_DEPTH_TEST);
    {
        // An empty queue changes nothing.
        CaptureOutput cap;
        Render(queue);
        EXPECT_EQ(cap.Take(), "");
        EXPECT_FALSE(glIsEnabled(GL_CULL_FACE));
        EXPECT_FALSE(glIsEnabled(GL_DEPTH_TEST));
        EXPECT_EQ(DrawCalls(), 0);
    }

    // Depth function and mask start at values other than those expected afterwards. Render does
    // not restore the caller's settings; it leaves its own fixed ones, GL_LESS and writes on.
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_ALWAYS);
    glDepthMask(GL_FALSE);
    queue.AddVertices(0, Quad(0, 0, 16, 16), white1, 0, red);
    Render(queue);
    EXPECT_EQ(Rgb(PixelFromTop(8, 8)), "255,0,0") << "drawn with the depth test off";
    EXPECT_TRUE(glIsEnabled(GL_CULL_FACE));
    EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
    EXPECT_EQ(GetInt(GL_DEPTH_FUNC), GL_LESS);
    EXPECT_EQ(GetInt(GL_DEPTH_WRITEMASK), GL_TRUE);
    EXPECT_EQ(GetInt(GL_VERTEX_ARRAY_BINDING), 0);
    EXPECT_EQ(GetInt(GL_ARRAY_BUFFER_BINDING), 0);
    // Unlike the vertex array and the array buffer, which go back to 0, the program stays current.
    EXPECT_EQ(GetInt(GL_CURRENT_PROGRAM), static_cast<GLint>(shader.GetProgram()));
    EXPECT_EQ(queue.GetLastIndex(), -1);
    // The slot stays allocated after rendering, but its contents are reset, so no vertices or
    // texture pointer carry over into the next frame.
    EXPECT_EQ(queue.GetEntries()[0].order, 9999999);
    EXPECT_TRUE(queue.GetEntries()[0].vertices.empty());
    EXPECT_EQ(queue.GetEntries()[0].texture, nullptr);
    // Render switched both on, and TearDown does not touch them; later tests share this context.
    glDisable(GL_CULL_FACE);
    glDisable(GL_DEPTH_TEST);
    queue.ReleaseBuffers();
}
