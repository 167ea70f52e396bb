// What the library believes the current OpenGL context has bound: the program
// that Shader::Use made current, the texture that TextureImpl::Bind put on
// each of the 16 units, and the framebuffer that GfxDevice::SetRenderTarget
// bound last. Those operations skip a bind that the record says is done.
//
// In host-context mode the host may bind anything between two library calls,
// so every public operation that draws or uploads starts with
// BeginOperation(), which forgets the whole record; within the operation the
// record works as usual. In window mode nobody else touches the context and
// the record is kept across calls.
#ifndef VK_RENDERERS_OPENGL_GL_STATE_CACHE_HPP
#define VK_RENDERERS_OPENGL_GL_STATE_CACHE_HPP

class GLStateCache
{
public:
    static constexpr int textureUnitCount = 16;

    // Set by Renderer::OpenWindow: true when the host made the context. Until
    // then the library assumes the host's context, which is the safe side.
    static void SetHostContext(bool hostContext);
    static bool IsHostContext();

    // Forgets everything in host-context mode; nothing in window mode.
    static void BeginOperation();
    // Forgets everything: the next use of each binding really binds.
    static void Reset();

    // Current program; 0 when none is known.
    static bool IsProgramCurrent(unsigned program);
    static void SetProgram(unsigned program);
    static unsigned GetProgram();
    static void ForgetProgram();

    // Texture units 0 to 15 (others are never recorded).
    static bool IsTextureBound(int unit, unsigned target, unsigned id);
    static void SetTexture(int unit, unsigned target, unsigned id);
    // For code that binds or deletes textures directly.
    static void ForgetTextures();

    // Framebuffer bound on GL_FRAMEBUFFER; at load the record says 0, the
    // window's own framebuffer. Code that binds another framebuffer directly
    // binds the back buffer again when it is done, or forgets the record.
    static bool IsFramebufferBound(unsigned framebuffer);
    static void SetFramebuffer(unsigned framebuffer);
    // The recorded framebuffer, with known false when it was forgotten.
    static unsigned GetFramebuffer(bool* known = nullptr);

    // Counts that change whenever what they stand for may have changed, so
    // that a result worked out under one value can be reused while it holds.
    // Never 0. The state generation moves on with every Reset (the host may
    // have set anything, uniform values of the library's programs included);
    // the binding generation with it and with every change of a texture
    // unit's binding or of a sampler uniform's unit (NoteSamplerChange).
    static unsigned long StateGeneration();
    static unsigned long BindingGeneration();
    static void NoteSamplerChange();
};

#endif
