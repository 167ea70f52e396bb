/*
 * Fills a table from key codes to SDL scancodes once, on construction, and answers a key query by
 * looking the code up there and then reading SDL's current key array.
 */
#include "input/KeyboardInputSDL.hpp"

#include <SDL.h>

KeyboardInputSDL::KeyboardInputSDL()
{
    scancodes[KeyEscape] = SDL_SCANCODE_ESCAPE;
    // SDL numbers the letters in alphabet order from A = 4.
    for (int letter = KeyA; letter <= KeyZ; ++letter)
    {
        scancodes[letter] = SDL_SCANCODE_A + (letter - KeyA);
    }
    // The arrows are not in SDL's scancode order.
    scancodes[KeyUp] = SDL_SCANCODE_UP;
    scancodes[KeyDown] = SDL_SCANCODE_DOWN;
    scancodes[KeyLeft] = SDL_SCANCODE_LEFT;
    scancodes[KeyRight] = SDL_SCANCODE_RIGHT;
}

bool KeyboardInputSDL::IsKeyDown(int keyCode)
{
    // LastKeyCode itself is allowed; a negative code would otherwise index before the table.
    if (keyCode < 0 || keyCode > LastKeyCode)
    {
        return false;
    }
    const Uint8* state = SDL_GetKeyboardState(nullptr);
    return state != nullptr && state[scancodes[keyCode]] == 1;
}

extern "C" VK_EXPORT KeyboardInput* CreateKeyboardInput()
{
    try
    {
        return new KeyboardInputSDL();
    }
    catch (...)
    {
        return nullptr;
    }
}
