#include "support/GLObjectCount.hpp"

#include <epoxy/gl.h>

namespace
{
// Names that are not objects, in a row, after which the count stops.
const GLuint trailingGap = 4096;

// A name is an object only once it has been bound, so the probe name from
// glGen* is not counted.
template <class Gen, class Del, class Is>
int CountLive(Gen gen, Del del, Is is)
{
    GLuint probe = 0;
    gen(1, &probe);
    del(1, &probe);
    int live = 0;
    GLuint lastLive = 0;
    for (GLuint name = 1; name <= probe || name - lastLive <= trailingGap; ++name)
    {
        if (is(name))
        {
            ++live;
            lastLive = name;
        }
    }
    return live;
}
}

GLObjectCount GLObjectCount::Take()
{
    GLObjectCount count;
    count.buffers = CountLive(glGenBuffers, glDeleteBuffers, glIsBuffer);
    count.textures = CountLive(glGenTextures, glDeleteTextures, glIsTexture);
    count.framebuffers = CountLive(glGenFramebuffers, glDeleteFramebuffers, glIsFramebuffer);
    count.renderbuffers = CountLive(glGenRenderbuffers, glDeleteRenderbuffers, glIsRenderbuffer);
    count.vertexArrays = CountLive(glGenVertexArrays, glDeleteVertexArrays, glIsVertexArray);
    return count;
}

bool GLObjectCount::operator==(const GLObjectCount& other) const
{
    return buffers == other.buffers && textures == other.textures && framebuffers == other.framebuffers &&
           renderbuffers == other.renderbuffers && vertexArrays == other.vertexArrays;
}

std::ostream& operator<<(std::ostream& out, const GLObjectCount& count)
{
    return out << count.buffers << " buffers, " << count.textures << " textures, " << count.framebuffers
               << " framebuffers, " << count.renderbuffers << " renderbuffers, " << count.vertexArrays
               << " vertex arrays";
}
