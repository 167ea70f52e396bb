// Keyboard state through SDL. SDL updates its key table only while window
// events are pumped (Renderer::PresentFrame), so answers change from one frame
// to the next, not within one.
#ifndef VK_INPUT_KEYBOARD_INPUT_SDL_HPP
#define VK_INPUT_KEYBOARD_INPUT_SDL_HPP

#include "Veyrakon"

class KeyboardInputSDL : public KeyboardInput
{
public:
    KeyboardInputSDL();
    // True when the key of the KeyCode was down at the last event pump; false
    // for a code outside 0 to 30.
    bool IsKeyDown(int keyCode) override;

    static constexpr int TableSize = 256;
    static constexpr int LastKeyCode = KeyRight;

private:
    // SDL scancode of each KeyCode; entries past LastKeyCode are unused.
    int scancodes[TableSize] = {};
};

#endif
