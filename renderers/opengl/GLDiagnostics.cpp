#include "renderers/opengl/GLDiagnostics.hpp"

#include "core/Log.hpp"

#include <epoxy/gl.h>

#include <cstdlib>
#include <vector>

namespace
{
// Built during static initialisation, filled when the renderer's assets load.
std::unordered_map<unsigned, const char*> glErrorNames;

bool exiting = false;

void NoteExit()
{
    exiting = true;
}

bool KHRDebugSupported()
{
    return IsExtensionSupported("GL_KHR_debug");
}
}

std::unordered_map<unsigned, const char*>& GetGLErrorNames()
{
    return glErrorNames;
}

void EnterGLErrorNames()
{
    glErrorNames[GL_OUT_OF_MEMORY] = "GL_OUT_OF_MEMORY";
    glErrorNames[GL_INVALID_ENUM] = "GL_INVALID_ENUM";
    glErrorNames[GL_INVALID_VALUE] = "GL_INVALID_VALUE";
    glErrorNames[GL_INVALID_OPERATION] = "GL_INVALID_OPERATION";
    glErrorNames[GL_INVALID_FRAMEBUFFER_OPERATION] = "GL_INVALID_FRAMEBUFFER_OPERATION";
}

bool HasCurrentGLContext()
{
    // No version string when no context is current (the loader's version
    // query reads the same string, then parses it: too slow for a check made
    // for every mesh drawn); any other GL call would then end the process
    // inside the loader.
    return glGetString(GL_VERSION) != nullptr;
}

void CheckGLError(const std::string& where)
{
    CheckGLError(where.c_str());
}

void CheckGLError(const char* where)
{
    if (!where)
    {
        where = "";
    }
    GLenum errorCode = glGetError();
    while (errorCode != GL_NO_ERROR)
    {
        const auto found = glErrorNames.find(errorCode);
        if (found != glErrorNames.end())
        {
            Print("%s caused an OpenGL error: %s", where, found->second);
        }
        else
        {
            // Codes without a name (before the names are entered, or a code
            // that never gets one) show their number.
            Print("%s caused an OpenGL error: 0x%04X", where, errorCode);
        }
        Assert(false, "OpenGL error!");
        errorCode = glGetError();
    }
}

void CheckFBOStatus()
{
    const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
    switch (status)
    {
    case GL_FRAMEBUFFER_COMPLETE:
        break;
    case GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT:
        Assert(false, "GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT: Not all framebuffer attachment points are framebuffer "
                      "attachment complete.");
        break;
    case GL_FRAMEBUFFER_INCOMPLETE_MISSING_ATTACHMENT:
        Assert(false, "GL_FRAMEBUFFER_INCOMPLETE_MISSING_ATTACHMENT: No images are attached to the framebuffer.");
        break;
    case GL_FRAMEBUFFER_UNSUPPORTED:
        Assert(false, "GL_FRAMEBUFFER_UNSUPPORTED: The combination of internal formats of the attached images "
                      "violates an implementation-dependent set of restrictions.");
        break;
    case GL_INVALID_ENUM:
        Assert(false, "GL_INVALID_ENUM: Invalid FBO target type.");
        break;
    case GL_FRAMEBUFFER_UNDEFINED:
        Assert(false, "GL_FRAMEBUFFER_UNDEFINED: FBO is undefined.");
        break;
    case GL_FRAMEBUFFER_INCOMPLETE_MULTISAMPLE:
        Assert(false, "GL_FRAMEBUFFER_INCOMPLETE_MULTISAMPLE");
        break;
    default:
        Assert(false, "FBO: Unhandled error!");
        break;
    }
}

bool IsExtensionSupported(const std::string& name)
{
    static std::vector<std::string> extensions;
    if (extensions.empty() && HasCurrentGLContext())
    {
        GLint count = 0;
        glGetIntegerv(GL_NUM_EXTENSIONS, &count);
        extensions.resize(count > 0 ? static_cast<size_t>(count) : 0);
        for (GLint i = 0; i < count; ++i)
        {
            const GLubyte* extension = glGetStringi(GL_EXTENSIONS, static_cast<GLuint>(i));
            extensions[static_cast<size_t>(i)] = extension ? reinterpret_cast<const char*>(extension) : "";
        }
    }
    for (const std::string& extension : extensions)
    {
        if (extension == name)
        {
            return true;
        }
    }
    return false;
}

void PushGroupMarker(const char* text)
{
    if (KHRDebugSupported())
    {
        // A negative length: the name ends at its terminating zero.
        glPushDebugGroup(GL_DEBUG_SOURCE_APPLICATION, 0, -1, text ? text : "");
    }
}

void PopGroupMarker()
{
    if (KHRDebugSupported())
    {
        glPopDebugGroup();
    }
}

bool CanDeleteGLObjects()
{
    return !exiting && HasCurrentGLContext();
}

void NoteGLObjectsMade()
{
    // Exit handlers run in the reverse order of registration, interleaved
    // with static destructors: registered after the driver set up its own
    // and after the renderer was built, this one runs before both.
    static const bool registered = std::atexit(NoteExit) == 0;
    (void)registered;
}
