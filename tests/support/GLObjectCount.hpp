// The OpenGL objects alive in the current context, by kind: every name from 1
// upwards is asked whether it is an object, until past the highest name the
// driver hands out now and a long run of names that are none.
#ifndef VK_TESTS_GL_OBJECT_COUNT_HPP
#define VK_TESTS_GL_OBJECT_COUNT_HPP

#include <ostream>

struct GLObjectCount
{
    int buffers = 0;
    int textures = 0;
    int framebuffers = 0;
    int renderbuffers = 0;
    int vertexArrays = 0;

    static GLObjectCount Take();
    bool operator==(const GLObjectCount& other) const;
    bool operator!=(const GLObjectCount& other) const { return !(*this == other); }
};

std::ostream& operator<<(std::ostream& out, const GLObjectCount& count);

#endif
