// What the plain OpenGL floors of the frame benchmarks share: building their
// programs, and the meshes a camera sees in the order the library draws its
// opaque list.
#ifndef VK_BENCHMARKS_FLOOR_SUPPORT_HPP
#define VK_BENCHMARKS_FLOOR_SUPPORT_HPP

#include "scene/SceneImpl.hpp"

#include <string>

class CameraImpl;

class FloorSupport
{
public:
    // A linked program of the two sources, or 0 (a shader's log goes to
    // standard error).
    static unsigned Link(const char* vertex, const char* fragment);
    // The same from two files of the built-in shader directory.
    static unsigned LinkFiles(const char* vertexFile, const char* fragmentFile);
    // A file of the built-in shader directory; empty when it cannot be read.
    static std::string ReadShaderFile(const std::string& name);
    // The opaque meshes the camera sees in the scene (as it stands after a
    // frame), near to far by their model's position, ties in collection
    // order. The camera becomes the scene's active one.
    static SceneImpl::VisibleList OpaqueNearToFar(SceneImpl& scene, CameraImpl& camera);
};

#endif
