// Renderer 2D drawing: text, textured rectangles, world-space lines and the
// statistics overlay are queued here and drawn by Renderer::FinishFrame.
#include "renderers/opengl/RendererImpl.hpp"

#include "Veyrakon"
#include "core/Log.hpp"
#include "renderers/opengl/GLStateCache.hpp"
#include "renderers/opengl/Statistics.hpp"
#include "renderers/opengl/TextureImpl.hpp"

#include <cstdio>
#include <vector>

namespace
{
const char* const builtinFontName = "veyrakon_font";

// Batch order values: rectangles under text; lines after the opaque
// rectangles.
const int rectangleOrder = 0;
const int textOrder = 1;
const int lineOrder = 5;

double (*overlayClock)() = GetTimeSeconds;
}

void SetStatisticsOverlayClock(double (*clock)())
{
    overlayClock = clock ? clock : GetTimeSeconds;
}

void RendererImpl::Draw(const char* text, const char* fontName, float scale, int x, int y, const Vec4& color)
{
    if (!RequireOpen("Draw"))
    {
        return;
    }
    if (!text)
    {
        Print("Draw: text is null, not drawing.");
        return;
    }

    // No name means the built-in font; a name that is not loaded falls back
    // to it with a line.
    Glyphor* font = nullptr;
    if (fontName)
    {
        const auto found = fonts.find(fontName);
        if (found != fonts.end())
        {
            font = &found->second;
        }
        else
        {
            Print("Draw: Didn't find font %s.", fontName);
        }
    }
    if (!font)
    {
        font = &BuiltinFont();
    }

    // A font without its image has nothing to draw with; empty text opens no
    // batch.
    TextureImpl* texture = font->GetTexture();
    if (!texture || text[0] == '\0')
    {
        return;
    }
    // The quads are written straight into their batch.
    font->AppendTextQuads(text, static_cast<float>(x), static_cast<float>(y), scale,
                          blendedQueue.BatchVertices(0, texture, textOrder, color));
}

void RendererImpl::Draw(Texture* texture, int x, int y, int width, int height, const Vec4& tint)
{
    if (!RequireOpen("Draw"))
    {
        return;
    }
    if (!texture)
    {
        Print("Draw: Texture is null, not drawing.");
        return;
    }
    TextureImpl* image = dynamic_cast<TextureImpl*>(texture);
    if (!image)
    {
        Print("Draw: Texture is not a texture of this renderer, not drawing.");
        return;
    }

    const Vec4 scaleOffset = image->GetScaleOffset();
    const float uMin = scaleOffset.z;
    const float uMax = scaleOffset.x + scaleOffset.z;
    const float vMin = scaleOffset.w;
    const float vMax = scaleOffset.y + scaleOffset.w;

    const float left = static_cast<float>(x);
    const float top = static_cast<float>(y);
    const float right = left + static_cast<float>(width);
    const float bottom = top + static_cast<float>(height);
    const std::vector<RenderQueue::Vec3uv> vertices = {
        { left, top, 0, uMin, vMin },     { right, top, 0, uMax, vMin }, { right, bottom, 0, uMax, vMax },
        { left, top, 0, uMin, vMin },     { left, bottom, 0, uMin, vMax }, { right, bottom, 0, uMax, vMax },
    };

    RenderQueue& queue = image->IsOpaque() && tint.w == 1.0f ? opaqueQueue : blendedQueue;
    queue.AddVertices(0, vertices, image, rectangleOrder, tint);
}

void RendererImpl::Draw(Texture* texture, int x, int y, const Vec4& tint)
{
    if (!texture)
    {
        Print("Draw: Texture is null, not drawing.");
        return;
    }
    Renderer* self = this;
    self->Draw(texture, x, y, texture->GetWidth(), texture->GetHeight(), tint);
}

void RendererImpl::DrawLines(const Vec3* points, int count, const Vec4& color)
{
    if (!RequireOpen("DrawLines"))
    {
        return;
    }
    if (count <= 0 || !points)
    {
        Print("DrawLines: Line count must be > 0 and lines must not be null.");
        return;
    }
    std::vector<RenderQueue::Vec3uv> vertices;
    vertices.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
    {
        vertices.emplace_back(points[i].x, points[i].y, points[i].z, 0.0f, 0.0f);
    }
    opaqueQueue.AddVertices(1, vertices, &builtins.GetWhite(), lineOrder, color);
}

void RendererImpl::DrawStatistics()
{
    if (!RequireOpen("DrawStatistics"))
    {
        return;
    }
    // The mark advances one whole second at a time, so "CPU" is the mean time
    // between calls over the last whole second.
    static bool started = false;
    static double lastSecond = 0;
    static int frames = 0;
    static int framesPerSecond = 1000;

    const double now = overlayClock();
    if (!started)
    {
        lastSecond = now;
        started = true;
    }
    ++frames;
    if (now - lastSecond > 1.0)
    {
        lastSecond += 1.0;
        framesPerSecond = frames;
        frames = 0;
    }

    char lines[6][64];
    std::snprintf(lines[0], sizeof(lines[0]), "draw calls: %d", Statistics::GetDrawCalls());
    std::snprintf(lines[1], sizeof(lines[1]), "CPU: %f ms", 1000.0 / framesPerSecond);
    std::snprintf(lines[2], sizeof(lines[2]), "rt switches: %d", Statistics::GetRenderTargetSwitches());
    std::snprintf(lines[3], sizeof(lines[3]), "shader switches: %d", Statistics::GetShaderSwitches());
    std::snprintf(lines[4], sizeof(lines[4]), "VAO switches: %d", Statistics::GetVAOSwitches());
    std::snprintf(lines[5], sizeof(lines[5]), "Texture switches: %d", Statistics::GetTextureSwitches());

    const Vec4 white(1, 1, 1, 1);
    Renderer* self = this;
    for (int i = 0; i < 6; ++i)
    {
        self->Draw(lines[i], builtinFontName, 1, 5, 25 * i, white);
    }
}

int RendererImpl::LoadFont(const char* name, const char* texturePath, const char* metaPath)
{
    GLStateCache::BeginOperation();
    const std::string key = name ? name : "";
    const auto found = fonts.find(key);
    if (found != fonts.end())
    {
        Print("Warning: RendererImpl::LoadFont(): %s already exists, overwriting.", key.c_str());
    }
    return fonts[key].Load(texturePath, metaPath);
}

Glyphor& RendererImpl::BuiltinFont()
{
    // Every text drawn with it and every mesh drawn without a light asks;
    // the map's entries stay where they are, and a reload of the font fills
    // the same entry.
    if (!builtinFont)
    {
        builtinFont = &fonts[builtinFontName];
    }
    return *builtinFont;
}

TextureImpl* RendererImpl::GetBuiltinFontTexture()
{
    return BuiltinFont().GetTexture();
}
