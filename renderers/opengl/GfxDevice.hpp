// The one place where the renderer changes fixed-function OpenGL state:
// blending, depth testing, culling, sRGB writes, polygon mode, clearing and
// the render target. Passes ask for a state by mode number. It also hands
// queued commands to the GL when a pass wants them started early.
#ifndef VK_RENDERERS_OPENGL_GFX_DEVICE_HPP
#define VK_RENDERERS_OPENGL_GFX_DEVICE_HPP

#include <memory>

class TextureImpl;

class GfxDevice
{
public:
    // Blend modes.
    enum BlendMode
    {
        BlendAlpha = 0,
        BlendAdditive = 1,
        BlendOff = 2
    };
    // Depth modes: 0 off without writes; 1 to 3 equal, less, less-or-equal
    // with writes; 4 to 6 the same without writes.
    enum DepthMode
    {
        DepthOff = 0,
        DepthEqualWrite = 1,
        DepthLessWrite = 2,
        DepthLessOrEqualWrite = 3,
        DepthEqualNoWrite = 4,
        DepthLessNoWrite = 5,
        DepthLessOrEqualNoWrite = 6
    };
    // Rasterizer modes.
    enum RasterizerMode
    {
        CullBackCCW = 0,
        NoCullCW = 1,
        NoCullCCW = 2
    };

    GfxDevice();
    ~GfxDevice();
    GfxDevice(const GfxDevice&) = delete;
    GfxDevice& operator=(const GfxDevice&) = delete;

    void SetBlendMode(int mode);
    void SetDepthTest(int mode);
    void SetRasterizerState(int mode);
    // Makes the target (null: the back buffer) the destination of drawing,
    // with viewport and scissor box covering it. cubeMapFace (0 to 5: +X, -X,
    // +Y, -Y, +Z, -Z) picks the face of a cube target.
    void SetRenderTarget(TextureImpl* target, int cubeMapFace);
    // The target this object was last given; null for the back buffer.
    TextureImpl* GetRenderTarget() const;
    // The cube face it was given with.
    int GetRenderTargetFace() const;
    // Clears with alpha 1.
    void SetClearColor(float red, float green, float blue);
    void ClearColorAndDepth();
    // Clears to the given colour (alpha 1) and puts back the clear colour
    // that was in force, for passes whose targets start from a fixed colour.
    void ClearColorAndDepth(float red, float green, float blue);
    void SetSRGBWrite(bool enable);
    // Hands the commands issued so far to the GL to start on, without
    // waiting for them.
    void Submit();

    // The size of the back buffer, which a target of null covers. The
    // renderer gives it when the window opens and at each resize; it is the
    // same for every device.
    static void SetBackbufferSize(int width, int height);
    void SetWireframe(bool enable);

private:
    struct Impl;
    std::unique_ptr<Impl> impl;
};

// The process-wide device.
GfxDevice& GetGfxDevice();

#endif
