// The statistics overlay on an opened renderer, with a clock the test turns:
// the six lines it queues (text, place, font) and its frame-time count. This
// program is the only caller of Renderer::DrawStatistics, whose count starts
// with its first call.
#include "renderers/opengl/Glyphor.hpp"
#include "renderers/opengl/RendererImpl.hpp"
#include "renderers/opengl/Statistics.hpp"
#include "renderers/opengl/TextureImpl.hpp"
#include "support/AssetDir.hpp"
#include "support/RendererFixture.hpp"

#include <string>
#include <vector>

VK_RENDERER_TEST_MAIN(160, 160)

namespace
{
double now = 0;

double TestClock()
{
    return now;
}

class StatisticsOverlay : public rendertest::RendererTest
{
protected:
    void SetUp() override
    {
        RendererTest::SetUp();
        SetStatisticsOverlayClock(TestClock);
    }
    void TearDown() override
    {
        SetStatisticsOverlayClock(nullptr);
        RendererTest::TearDown();
    }

    // The vertices the overlay should queue for these six lines: the
    // built-in font at x 5, lines 25 pixels apart.
    static std::vector<RenderQueue::Vec3uv> Expected(const std::vector<std::string>& lines)
    {
        static Glyphor* font = nullptr;
        if (!font)
        {
            font = new Glyphor();
            const std::string dir = TestAssetDir() + "textures/";
            EXPECT_EQ(font->Load((dir + "font.png").c_str(), (dir + "font.fnt").c_str()), 0);
        }
        std::vector<RenderQueue::Vec3uv> all;
        for (size_t i = 0; i < lines.size(); ++i)
        {
            const std::vector<RenderQueue::Vec3uv> quads =
                font->GetTextQuads(lines[i].c_str(), 5, 25.0f * static_cast<float>(i), 1);
            all.insert(all.end(), quads.begin(), quads.end());
        }
        return all;
    }

    // Runs the overlay at the given time and returns the text of its "CPU"
    // line as found in the queued vertices (empty when they differ from the
    // six expected lines with any of the candidates).
    std::string CPULineAt(double time, const std::vector<std::string>& candidates)
    {
        now = time;
        Renderer().DrawStatistics();
        const RenderQueue& queue = Renderer().GetBlendedQueue();
        std::string found;
        if (queue.GetLastIndex() == 0)
        {
            const RenderQueue::RenderQueueEntry& batch = queue.GetEntries()[0];
            EXPECT_EQ(batch.texture, Renderer().GetBuiltinFontTexture());
            EXPECT_EQ(batch.order, 1);
            for (int c = 0; c < 4; ++c)
            {
                EXPECT_EQ(batch.tint[c], 1.0f);
            }
            for (const std::string& cpu : candidates)
            {
                const std::vector<RenderQueue::Vec3uv> expected = Expected({ "draw calls: 7", cpu, "rt switches: 0",
                                                                             "shader switches: 2", "VAO switches: 3",
                                                                             "Texture switches: 11" });
                if (Same(batch.vertices, expected))
                {
                    found = cpu;
                }
            }
        }
        EXPECT_EQ(queue.GetLastIndex(), 0);
        Renderer().FinishFrame();
        return found;
    }

    static bool Same(const std::vector<RenderQueue::Vec3uv>& a, const std::vector<RenderQueue::Vec3uv>& b)
    {
        if (a.size() != b.size())
        {
            return false;
        }
        for (size_t i = 0; i < a.size(); ++i)
        {
            if (a[i].x != b[i].x || a[i].y != b[i].y || a[i].u != b[i].u || a[i].v != b[i].v)
            {
                return false;
            }
        }
        return true;
    }

    // Last frame's counters as the overlay shows them: 7 draw calls, no
    // target switch, 2 shader, 3 VAO and 11 texture switches.
    static void SetLastFrameCounts()
    {
        Statistics::EndFrame();
        for (int i = 0; i < 7; ++i)
        {
            Statistics::IncDrawCalls();
        }
        Statistics::IncShaderSwitches();
        Statistics::IncShaderSwitches();
        for (int i = 0; i < 3; ++i)
        {
            Statistics::IncVAOSwitches();
        }
        for (int i = 0; i < 11; ++i)
        {
            Statistics::IncTextureSwitches();
        }
        Statistics::EndFrame();
    }
};

TEST_F(StatisticsOverlay, SixLinesAndTheMeanFrameTimeOfTheLastWholeSecond)
{
    const std::vector<std::string> cpu = { "CPU: 1.000000 ms", "CPU: 16.666667 ms", "CPU: 1000.000000 ms",
                                           "CPU: 500.000000 ms" };

    // Until a whole second has passed the count shows its starting value;
    // the 60th call, 1.01 s after the first, ends the first second.
    SetLastFrameCounts();
    for (int call = 0; call < 59; ++call)
    {
        SCOPED_TRACE(call);
        ASSERT_EQ(CPULineAt(100.0 + call * (1.0 / 59.0), cpu), cpu[0]);
        SetLastFrameCounts(); // the overlay's own draw counts otherwise
    }
    EXPECT_EQ(CPULineAt(101.01, cpu), cpu[1]);

    // After a pause the mark catches up one second per call: each of those
    // calls closes a "second" of one frame.
    SetLastFrameCounts();
    EXPECT_EQ(CPULineAt(104.5, cpu), cpu[2]);
    SetLastFrameCounts();
    EXPECT_EQ(CPULineAt(104.5, cpu), cpu[2]);
    SetLastFrameCounts();
    EXPECT_EQ(CPULineAt(104.5, cpu), cpu[2]);
    // Mark at 104 now; the next second closes after two calls.
    SetLastFrameCounts();
    EXPECT_EQ(CPULineAt(104.9, cpu), cpu[2]);
    SetLastFrameCounts();
    EXPECT_EQ(CPULineAt(105.2, cpu), cpu[3]);
}
}
