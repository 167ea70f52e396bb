// Renderer scene frame: Renderer::Draw with a scene runs its camera passes,
// and Renderer::FinishFrame draws what a pass listed, then the 2D queues.
#include "renderers/opengl/RendererImpl.hpp"

#include "core/Log.hpp"
#include "renderers/opengl/GLDiagnostics.hpp"
#include "renderers/opengl/GfxDevice.hpp"

void RendererImpl::Draw(Scene* scene)
{
    if (!RequireOpen("Draw"))
    {
        return;
    }
    (void)scene;
    Print("Draw: not available yet.");
}

void RendererImpl::FinishFrame()
{
    if (!RequireOpen("FinishFrame"))
    {
        return;
    }
    CheckGLError("FinishFrame begin");
    GfxDevice& device = GetGfxDevice();

    // SCENE MESHES, OPAQUE: the shared camera values for every program of the
    // pass, then the opaque list near to far (after the depth-normal pre-pass
    // when SSAO is on), unlit and then once per light additively. Comes with
    // the scene frame; nothing fills the mesh lists yet.

    device.SetBlendMode(GfxDevice::BlendAlpha);
    device.SetDepthTest(GfxDevice::DepthLessOrEqualNoWrite);
    device.SetRasterizerState(GfxDevice::NoCullCCW);

    // SCENE MESHES, TRANSPARENT: the transparent list far to near, alpha
    // blended, once per light or once unlit; then both lists are emptied.
    // Comes with the scene frame.

    // 2D work: the opaque queue without blending, then the blended queue.
    // Lines use the last pass's view-projection; quads and text the pixels
    // of the window.
    const float queueWidth = static_cast<float>(width);
    const float queueHeight = static_cast<float>(height);
    device.SetBlendMode(GfxDevice::BlendOff);
    device.SetDepthTest(GfxDevice::DepthLessOrEqualWrite);
    device.SetRasterizerState(GfxDevice::NoCullCCW);
    opaqueQueue.Render(queueWidth, queueHeight, frame.viewProjection);
    device.SetBlendMode(GfxDevice::BlendAlpha);
    blendedQueue.Render(queueWidth, queueHeight, frame.viewProjection);
    device.SetBlendMode(GfxDevice::BlendOff);

    CheckGLError("FinishFrame end");
}
