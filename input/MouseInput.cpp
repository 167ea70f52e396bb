// Mouse state through SDL, as of the last event pump (Renderer::PresentFrame).
#include "Veyrakon"

#include "renderers/opengl/WindowState.hpp"

#include <SDL.h>

namespace
{
// SDL button-mask bit of each MouseButton: left, right, middle.
const Uint32 buttonMask[] = { SDL_BUTTON_LMASK, SDL_BUTTON_RMASK, SDL_BUTTON_MMASK };
const int buttonCount = static_cast<int>(sizeof(buttonMask) / sizeof(buttonMask[0]));
}

MouseInput::~MouseInput() {}

void MouseInput::GetPosition(int& x, int& y)
{
    // In relative mode the motion since the previous query, otherwise the
    // pointer position in window coordinates.
    if (SDL_GetRelativeMouseMode())
    {
        SDL_GetRelativeMouseState(&x, &y);
    }
    else
    {
        SDL_GetMouseState(&x, &y);
    }
}

void MouseInput::SetPosition(int x, int y)
{
    // Null in host-context mode; SDL then warps within its focused window, if any.
    SDL_WarpMouseInWindow(sdlWindow, x, y);
}

void MouseInput::SetRelativeMode(bool enable)
{
    SDL_SetRelativeMouseMode(enable ? SDL_TRUE : SDL_FALSE);
}

void MouseInput::ShowCursor(bool show)
{
    SDL_ShowCursor(show ? 1 : 0);
}

bool MouseInput::IsButtonDown(int button)
{
    if (button < 0 || button >= buttonCount)
    {
        return false;
    }
    return (SDL_GetMouseState(nullptr, nullptr) & buttonMask[button]) != 0;
}

extern "C" VK_EXPORT MouseInput* CreateMouseInput()
{
    try
    {
        return new MouseInput();
    }
    catch (...)
    {
        return nullptr;
    }
}
