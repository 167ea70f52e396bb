// Renderer scene frame: Renderer::Draw with a scene runs its camera passes,
// and Renderer::FinishFrame draws what a pass listed, then the 2D queues.
#include "renderers/opengl/RendererImpl.hpp"

#include "core/Log.hpp"
#include "renderers/opengl/GLStateCache.hpp"

void RendererImpl::Draw(Scene* scene)
{
    GLStateCache::BeginOperation();
    if (!RequireOpen("Draw"))
    {
        return;
    }
    (void)scene;
    Print("Draw: not available yet.");
}

void RendererImpl::FinishFrame()
{
    GLStateCache::BeginOperation();
    if (!RequireOpen("FinishFrame"))
    {
        return;
    }
    Print("FinishFrame: not available yet.");
}
