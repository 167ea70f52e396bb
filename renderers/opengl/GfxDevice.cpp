/*
 * Turns small mode numbers into OpenGL state calls and directs drawing to a texture's framebuffer
 * or to the back buffer. Blend, depth and culling modes live in the GL context and stay in force
 * until changed, while the device object remembers the render target and face it was last given.
 * SetRenderTarget takes viewport and scissor box from the texture or from the stored back-buffer
 * size, so SetBackbufferSize has to run before the back buffer is selected. The clear functions
 * put back the depth mask and clear colour that they change for themselves.
 */
#include "renderers/opengl/GfxDevice.hpp"

#include "core/Log.hpp"
#include "renderers/opengl/GLDiagnostics.hpp"
#include "renderers/opengl/GLStateCache.hpp"
#include "renderers/opengl/WindowState.hpp"
#include "renderers/opengl/Statistics.hpp"
#include "renderers/opengl/TextureImpl.hpp"

#include <epoxy/gl.h>

struct GfxDevice::Impl
{
    // Not owned: the device never deletes the texture, nor resets this pointer when the texture is
    // destroyed elsewhere.
    TextureImpl* renderTarget = nullptr;
    int renderTargetFace = 0;
};

namespace
{
// The back buffer's size, given by the renderer; shared by every device.
int backbufferWidth = 0;
int backbufferHeight = 0;
}

// Makes no GL call. A new size reaches the viewport and scissor box at the next SetRenderTarget
// with a null target.
void GfxDevice::SetBackbufferSize(int width, int height)
{
    backbufferWidth = width;
    backbufferHeight = height;
}

GfxDevice::GfxDevice() : impl(new Impl) {}

GfxDevice::~GfxDevice() = default;

GfxDevice& GetGfxDevice()
{
    static GfxDevice device;
    return device;
}

void GfxDevice::SetBlendMode(int mode)
{
    switch (mode)
    {
    case BlendAlpha:
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glEnable(GL_BLEND);
        break;
    case BlendAdditive:
        glBlendFunc(GL_ONE, GL_ONE);
        glEnable(GL_BLEND);
        break;
    case BlendOff:
        glDisable(GL_BLEND);
        break;
    default:
        Assert(false, "Unhandled blend mode.");
        break;
    }
}

void GfxDevice::SetDepthTest(int mode)
{
    // Also guards the table lookup below: with DepthOff handled separately, mode - 1 is 0 to 5
    // there and the remainder is 0 to 2.
    if (mode < DepthOff || mode > DepthLessOrEqualNoWrite)
    {
        Assert(false, "Unimplemented depth test.");
        return;
    }
    if (mode == DepthOff)
    {
        glDepthMask(GL_FALSE);
        glDisable(GL_DEPTH_TEST);
        return;
    }
    static const GLenum comparisons[3] = { GL_EQUAL, GL_LESS, GL_LEQUAL };
    const bool writes = mode <= DepthLessOrEqualWrite;
    glDepthMask(writes ? GL_TRUE : GL_FALSE);
    glEnable(GL_DEPTH_TEST);
    // Modes 1 to 3 and 4 to 6 share the three comparisons. Mode 5 gives (5 - 1) % 3 = 1, GL_LESS,
    // and since 5 is above DepthLessOrEqualWrite the depth mask is off.
    glDepthFunc(comparisons[(mode - 1) % 3]);
}

void GfxDevice::SetRasterizerState(int mode)
{
    switch (mode)
    {
    case CullBackCCW:
        glEnable(GL_CULL_FACE);
        glCullFace(GL_BACK);
        glFrontFace(GL_CCW);
        break;
    case NoCullCW:
        glDisable(GL_CULL_FACE);
        // The winding matters without culling too, because it decides what gl_FrontFacing reports
        // in a shader.
        glFrontFace(GL_CW);
        break;
    case NoCullCCW:
        glDisable(GL_CULL_FACE);
        glFrontFace(GL_CCW);
        break;
    default:
        Assert(false, "Unhandled rasterizer state.");
        break;
    }
}

void GfxDevice::SetRenderTarget(TextureImpl* target, int cubeMapFace)
{
    CheckGLError("SetRenderTarget begin");
    // Recorded before the face is checked, so GetRenderTargetFace returns the number as it was
    // passed.
    impl->renderTarget = target;
    impl->renderTargetFace = cubeMapFace;
    if (target)
    {
        // Always rebound: a pass may have bound the same framebuffer with
        // another face attached.
        glBindFramebuffer(GL_FRAMEBUFFER, target->GetFBO());
        Statistics::IncRenderTargetSwitches();
        // The back-buffer branch trusts this record to skip its bind, so each bind here has to be
        // followed by an update.
        GLStateCache::SetFramebuffer(target->GetFBO());
        if (target->IsCube())
        {
            // Faces 0 to 5: +X, -X, +Y, -Y, +Z, -Z. Another number would name
            // no face; the attachment then stays as it was.
            const bool validFace = cubeMapFace >= 0 && cubeMapFace <= 5;
            Assert(validFace, "Invalid cube map face.");
            if (validFace)
            {
                // The six face enums are consecutive: face 3 gives GL_TEXTURE_CUBE_MAP_POSITIVE_X
                // + 3, which is GL_TEXTURE_CUBE_MAP_NEGATIVE_Y. The attachment goes to the
                // framebuffer bound above.
                const GLenum face = GL_TEXTURE_CUBE_MAP_POSITIVE_X + static_cast<GLenum>(cubeMapFace);
                glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, face, target->GetID(), 0);
            }
        }
        if (target->GetWidth() == 0 || target->GetHeight() == 0)
        {
            Print("Warning: Render texture size is 0.");
        }
        glViewport(0, 0, target->GetWidth(), target->GetHeight());
        glScissor(0, 0, target->GetWidth(), target->GetHeight());
    }
    else
    {
        if (!GLStateCache::IsFramebufferBound(defaultFramebuffer))
        {
            glBindFramebuffer(GL_FRAMEBUFFER, defaultFramebuffer);
            Statistics::IncRenderTargetSwitches();
            GLStateCache::SetFramebuffer(defaultFramebuffer);
        }
        const int width = backbufferWidth;
        const int height = backbufferHeight;
        if (width == 0 || height == 0)
        {
            Print("Warning: Backbuffer size is 0.");
        }
        // Set even when the bind was skipped, since the window may have been resized in the
        // meantime.
        glViewport(0, 0, width, height);
        glScissor(0, 0, width, height);
    }
    CheckFBOStatus();
    CheckGLError("SetRenderTarget end");
}

TextureImpl* GfxDevice::GetRenderTarget() const
{
    return impl->renderTarget;
}

int GfxDevice::GetRenderTargetFace() const
{
    return impl->renderTargetFace;
}

void GfxDevice::SetClearColor(float red, float green, float blue)
{
    glClearColor(red, green, blue, 1);
}

void GfxDevice::ClearColorAndDepth()
{
    // The depth mask also masks the clear: a depth mode without writes would
    // leave the old depth in place under the new colour.
    GLboolean depthWrites = GL_TRUE;
    glGetBooleanv(GL_DEPTH_WRITEMASK, &depthWrites);
    if (!depthWrites)
    {
        glDepthMask(GL_TRUE);
    }
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    if (!depthWrites)
    {
        glDepthMask(GL_FALSE);
    }
}

void GfxDevice::ClearColorAndDepth(float red, float green, float blue)
{
    // The colour in force is the context's own: start-up leaves white there
    // and Renderer::SetClearColor replaces it.
    GLfloat inForce[4] = { 0, 0, 0, 1 };
    // Has to be read before glClearColor below overwrites it.
    glGetFloatv(GL_COLOR_CLEAR_VALUE, inForce);
    glClearColor(red, green, blue, 1);
    ClearColorAndDepth();
    glClearColor(inForce[0], inForce[1], inForce[2], inForce[3]);
}

void GfxDevice::SetSRGBWrite(bool enable)
{
    if (enable)
    {
        // The conversion applies only to colour attachments with an sRGB format; writes to others
        // are unaffected.
        glEnable(GL_FRAMEBUFFER_SRGB);
    }
    else
    {
        glDisable(GL_FRAMEBUFFER_SRGB);
    }
}

void GfxDevice::Submit()
{
    glFlush();
}

void GfxDevice::SetWireframe(bool enable)
{
    // Applies to everything drawn afterwards, full-screen quads included, until it is switched
    // back.
    glPolygonMode(GL_FRONT_AND_BACK, enable ? GL_LINE : GL_FILL);
    glLineWidth(1);
}
