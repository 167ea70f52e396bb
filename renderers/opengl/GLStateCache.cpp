/*
 * Keeps one process-wide record of the bound program, textures and framebuffer without making any
 * OpenGL call, so it is only as true as what callers report. A caller asks an Is method, binds
 * when the answer is false, then reports the bind through the matching Set method. Forgetting an
 * entry makes the next question about a real binding answer false, which costs one extra bind.
 */
#include "renderers/opengl/GLStateCache.hpp"

namespace
{
// Constant-initialised: ready before any constructor of another file runs.
struct Record
{
    bool hostContext = true;
    // Kept apart from the number because 0 is also a valid argument to glUseProgram.
    bool programKnown = false;
    unsigned program = 0;
    // A target of 0 matches no real bind, so a cleared unit always rebinds.
    unsigned textureIds[GLStateCache::textureUnitCount] = {};
    unsigned textureTargets[GLStateCache::textureUnitCount] = {};
    bool framebufferKnown = true;
    unsigned framebuffer = 0;
    unsigned long stateGeneration = 1;
    unsigned long bindingGeneration = 1;
};

Record record;

bool ValidUnit(int unit)
{
    return unit >= 0 && unit < GLStateCache::textureUnitCount;
}
}

void GLStateCache::SetHostContext(bool hostContext)
{
    record.hostContext = hostContext;
}

bool GLStateCache::IsHostContext()
{
    return record.hostContext;
}

void GLStateCache::BeginOperation()
{
    if (record.hostContext)
    {
        Reset();
    }
}

void GLStateCache::Reset()
{
    // The binding generation moves too, through ForgetTextures below.
    ++record.stateGeneration;
    ForgetProgram();
    ForgetTextures();
    // Zeroing the number alone would claim that the window's framebuffer is bound.
    record.framebufferKnown = false;
    record.framebuffer = 0;
}

bool GLStateCache::IsProgramCurrent(unsigned program)
{
    return record.programKnown && record.program == program;
}

void GLStateCache::SetProgram(unsigned program)
{
    record.programKnown = true;
    record.program = program;
}

unsigned GLStateCache::GetProgram()
{
    return record.programKnown ? record.program : 0;
}

void GLStateCache::ForgetProgram()
{
    record.programKnown = false;
    record.program = 0;
}

bool GLStateCache::IsTextureBound(int unit, unsigned target, unsigned id)
{
    // A unit remembers one target: after a 2D texture and then a cube map are set on unit 3,
    // asking for the 2D one gives false.
    return ValidUnit(unit) && record.textureTargets[unit] == target && record.textureIds[unit] == id;
}

void GLStateCache::SetTexture(int unit, unsigned target, unsigned id)
{
    if (ValidUnit(unit))
    {
        record.textureTargets[unit] = target;
        record.textureIds[unit] = id;
    }
    // Counted even for a unit such as 16 that is not recorded, so results that depend on bindings
    // are still worked out again.
    ++record.bindingGeneration;
}

void GLStateCache::ForgetTextures()
{
    ++record.bindingGeneration;
    for (int unit = 0; unit < textureUnitCount; ++unit)
    {
        record.textureIds[unit] = 0;
        record.textureTargets[unit] = 0;
    }
}

bool GLStateCache::IsFramebufferBound(unsigned framebuffer)
{
    return record.framebufferKnown && record.framebuffer == framebuffer;
}

void GLStateCache::SetFramebuffer(unsigned framebuffer)
{
    record.framebufferKnown = true;
    record.framebuffer = framebuffer;
}

unsigned GLStateCache::GetFramebuffer(bool* known)
{
    if (known)
    {
        *known = record.framebufferKnown;
    }
    return record.framebuffer;
}

unsigned long GLStateCache::StateGeneration()
{
    return record.stateGeneration;
}

unsigned long GLStateCache::BindingGeneration()
{
    return record.bindingGeneration;
}

void GLStateCache::NoteSamplerChange()
{
    ++record.bindingGeneration;
}
