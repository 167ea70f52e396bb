// What the window back end made, for the code that needs the window or the
// back buffer without the renderer: input warps the mouse in the window, and
// the render targets bind the back buffer when they are done.
#ifndef VK_RENDERERS_OPENGL_WINDOW_STATE_HPP
#define VK_RENDERERS_OPENGL_WINDOW_STATE_HPP

struct SDL_Window;

// The window made by Renderer::OpenWindow in window mode; null in host-context
// mode and before the window opens.
extern SDL_Window* sdlWindow;
// The SDL OpenGL context made with the window (an SDL_GLContext).
extern void* glContext;
// The framebuffer bound when Renderer::OpenWindow set up the OpenGL state: 0 in
// window mode, the host's framebuffer in host-context mode. Every bind of the
// back buffer binds this one.
extern unsigned defaultFramebuffer;

#endif
