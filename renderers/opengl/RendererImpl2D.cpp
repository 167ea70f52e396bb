// Renderer 2D drawing: text, textured rectangles, world-space lines and the
// statistics overlay are queued here and drawn by Renderer::FinishFrame.
#include "renderers/opengl/RendererImpl.hpp"

#include "Veyrakon"
#include "core/Log.hpp"
#include "renderers/opengl/GLStateCache.hpp"

void RendererImpl::Draw(const char* text, const char* fontName, float scale, int x, int y, const Vec4& color)
{
    (void)text;
    (void)fontName;
    (void)scale;
    (void)x;
    (void)y;
    (void)color;
    Print("Draw: not available yet.");
}

void RendererImpl::Draw(Texture* texture, int x, int y, int width, int height, const Vec4& tint)
{
    (void)texture;
    (void)x;
    (void)y;
    (void)width;
    (void)height;
    (void)tint;
    Print("Draw: not available yet.");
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
    (void)points;
    (void)count;
    (void)color;
    Print("DrawLines: not available yet.");
}

void RendererImpl::DrawStatistics()
{
    Print("DrawStatistics: not available yet.");
}

int RendererImpl::LoadFont(const char* name, const char* texturePath, const char* metaPath)
{
    GLStateCache::BeginOperation();
    (void)name;
    (void)texturePath;
    (void)metaPath;
    Print("LoadFont: not available yet.");
    return VK_GENERIC_ERROR;
}

TextureImpl* RendererImpl::GetBuiltinFontTexture()
{
    return fonts["veyrakon_font"].GetTexture();
}
