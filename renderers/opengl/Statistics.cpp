/*
 * Tallies draw calls and state switches in counters shared by the whole process. The Inc methods
 * add to the running count while the getters read the finished one, so a reader sees whole-frame
 * numbers at any moment, and zeros until EndFrame has run once. The counters are plain ints
 * without locking.
 */
#include "renderers/opengl/Statistics.hpp"

namespace
{
// {current frame, last frame}
struct Counter
{
    int current = 0;
    int last = 0;

    void Roll()
    {
        // Order matters: cleared first, last would become 0.
        last = current;
        current = 0;
    }
};

Counter drawCalls;
Counter renderTargetSwitches;
Counter shaderSwitches;
Counter vaoSwitches;
Counter textureSwitches;
}

void Statistics::IncDrawCalls() { ++drawCalls.current; }
void Statistics::IncRenderTargetSwitches() { ++renderTargetSwitches.current; }
void Statistics::IncShaderSwitches() { ++shaderSwitches.current; }
void Statistics::IncVAOSwitches() { ++vaoSwitches.current; }
void Statistics::IncTextureSwitches() { ++textureSwitches.current; }

int Statistics::GetDrawCalls() { return drawCalls.last; }
int Statistics::GetRenderTargetSwitches() { return renderTargetSwitches.last; }
int Statistics::GetShaderSwitches() { return shaderSwitches.last; }
int Statistics::GetVAOSwitches() { return vaoSwitches.last; }
int Statistics::GetTextureSwitches() { return textureSwitches.last; }

void Statistics::EndFrame()
{
    drawCalls.Roll();
    renderTargetSwitches.Roll();
    shaderSwitches.Roll();
    vaoSwitches.Roll();
    textureSwitches.Roll();
}
