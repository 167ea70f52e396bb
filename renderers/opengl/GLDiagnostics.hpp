// OpenGL error reporting, framebuffer checks, extension queries and debug
// groups.
#ifndef VK_RENDERERS_OPENGL_GL_DIAGNOSTICS_HPP
#define VK_RENDERERS_OPENGL_GL_DIAGNOSTICS_HPP

#include <string>
#include <unordered_map>

// Drains the OpenGL error queue: each error is logged as
// "<where> caused an OpenGL error: <name>" and fails the assertion
// "OpenGL error!".
void CheckGLError(const std::string& where);
// The same for a literal, without making a string of it (hot paths call it
// for every draw).
void CheckGLError(const char* where);

// Checks the framebuffer bound to GL_FRAMEBUFFER; an incomplete one fails an
// assertion that names its status.
void CheckFBOStatus();

// Whether the current context lists an extension of exactly this name. The
// list is read from the first context that reports one and kept.
bool IsExtensionSupported(const std::string& name);

// Open and close a debug group when the context has GL_KHR_debug. The
// frame passes open one each, so the name is a literal, not a string.
void PushGroupMarker(const char* text);
void PopGroupMarker();

// Names of the OpenGL error codes, empty until the renderer's built-in assets
// are loaded (EnterGLErrorNames).
std::unordered_map<unsigned, const char*>& GetGLErrorNames();
void EnterGLErrorNames();

// Whether an OpenGL context is current on this thread with its entry points
// resolvable. No GL function may be called when this is false.
bool HasCurrentGLContext();

// Whether objects that are no longer used may be deleted now: a context is
// current and the process is not exiting. Once exit has begun the driver may
// have stopped its own threads, and the objects go with the process anyway.
bool CanDeleteGLObjects();
// Called by code that makes objects it deletes later, once a context is
// current: from here on CanDeleteGLObjects turns false when exit begins
// (before the destructors of everything that was built before this call).
void NoteGLObjectsMade();

#endif
