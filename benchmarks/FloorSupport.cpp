/*
 * Builds OpenGL programs from source strings or shader files, and sorts a camera's opaque meshes
 * by distance. File text goes through the same compile and link path as strings, so a failed read,
 * compile or link ends as program 0. Building a program needs a current OpenGL context.
 */
#include "FloorSupport.hpp"

#include "scene/CameraImpl.hpp"
#include "support/AssetDir.hpp"

#include <epoxy/gl.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace
{
GLuint Compile(GLenum type, const char* source)
{
    const GLuint shader = glCreateShader(type);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok)
    {
        char log[1024] = {};
        glGetShaderInfoLog(shader, sizeof(log), nullptr, log);
        std::fprintf(stderr, "floor shader: %s\n", log);
    }
    // A shader that failed to compile is still returned; linking it then fails, which is how Link
    // learns of it.
    return shader;
}
} // namespace

unsigned FloorSupport::Link(const char* vertex, const char* fragment)
{
    const GLuint program = glCreateProgram();
    const GLuint vs = Compile(GL_VERTEX_SHADER, vertex);
    const GLuint fs = Compile(GL_FRAGMENT_SHADER, fragment);
    glAttachShader(program, vs);
    glAttachShader(program, fs);
    glLinkProgram(program);
    // Attached shaders are only marked here and live until the program lets go of them.
    glDeleteShader(vs);
    glDeleteShader(fs);
    GLint ok = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    return ok ? program : 0;
}

std::string FloorSupport::ReadShaderFile(const std::string& name)
{
    std::ifstream in(TestAssetDir() + "shaders/glsl150/" + name, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    // Reading through rdbuf leaves the state of the file stream alone, so this catches a failed
    // open; an empty file gives an empty string with no message.
    if (!in)
    {
        std::fprintf(stderr, "floor: cannot read shader %s\n", name.c_str());
        return std::string();
    }
    return text.str();
}

unsigned FloorSupport::LinkFiles(const char* vertexFile, const char* fragmentFile)
{
    const std::string vertex = ReadShaderFile(vertexFile);
    const std::string fragment = ReadShaderFile(fragmentFile);
    return vertex.empty() || fragment.empty() ? 0 : Link(vertex.c_str(), fragment.c_str());
}

SceneImpl::VisibleList FloorSupport::OpaqueNearToFar(SceneImpl& scene, CameraImpl& camera)
{
    SceneImpl::VisibleList opaque;
    SceneImpl::VisibleList transparent;
    scene.SetActiveCamera(&camera);
    scene.CollectVisibleMeshes(opaque, transparent);
    const Vec3 eye = camera.GetPosition();
    for (SceneImpl::VisibleMesh& entry : opaque)
    {
        // Squares sort like the distances themselves: 2 and 3 units give 4 and 9. Entries without
        // a model get 0 and so come first.
        entry.distance = entry.model ? DistanceSquared(entry.modelPosition, eye) : 0.0f;
    }
    std::stable_sort(opaque.begin(), opaque.end(),
                     [](const SceneImpl::VisibleMesh& a, const SceneImpl::VisibleMesh& b) {
                         return a.distance < b.distance;
                     });
    return opaque;
}
