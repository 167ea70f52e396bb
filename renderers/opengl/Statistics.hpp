// Per-frame counts of draw calls and state switches, with the previous
// frame's counts kept for the statistics overlay.
#ifndef VK_RENDERERS_OPENGL_STATISTICS_HPP
#define VK_RENDERERS_OPENGL_STATISTICS_HPP

class Statistics
{
public:
    static void IncDrawCalls();
    static void IncRenderTargetSwitches();
    static void IncShaderSwitches();
    static void IncVAOSwitches();
    static void IncTextureSwitches();

    // Last frame's counts.
    static int GetDrawCalls();
    static int GetRenderTargetSwitches();
    static int GetShaderSwitches();
    static int GetVAOSwitches();
    static int GetTextureSwitches();

    // The current counts become last frame's; the current ones restart at 0.
    static void EndFrame();
};

#endif
