/*
 * Saves the OpenGL unpack settings on construction, replaces them for the object's lifetime and
 * restores them on destruction, so uploads must run inside that lifetime with the same context
 * current.
 */
#include "renderers/opengl/PixelUnpackScope.hpp"

#include <epoxy/gl.h>

namespace
{
int GetInteger(GLenum name)
{
    // Starts at 0 so that a query GL rejects still gives a defined number.
    GLint value = 0;
    glGetIntegerv(name, &value);
    return value;
}
}

// The initializers read the old settings before the body changes them. With rowAlignment 1, a row
// of 3 RGB byte pixels takes 9 bytes; with 4, GL would step 12.
PixelUnpackScope::PixelUnpackScope(int rowAlignment)
    : buffer(GetInteger(GL_PIXEL_UNPACK_BUFFER_BINDING)),
      rowLength(GetInteger(GL_UNPACK_ROW_LENGTH)),
      skipRows(GetInteger(GL_UNPACK_SKIP_ROWS)),
      skipPixels(GetInteger(GL_UNPACK_SKIP_PIXELS)),
      imageHeight(GetInteger(GL_UNPACK_IMAGE_HEIGHT)),
      skipImages(GetInteger(GL_UNPACK_SKIP_IMAGES)),
      alignment(GetInteger(GL_UNPACK_ALIGNMENT)),
      swapBytes(GetInteger(GL_UNPACK_SWAP_BYTES)),
      lsbFirst(GetInteger(GL_UNPACK_LSB_FIRST))
{
    if (buffer != 0)
    {
        glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    }
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
    glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
    glPixelStorei(GL_UNPACK_IMAGE_HEIGHT, 0);
    glPixelStorei(GL_UNPACK_SKIP_IMAGES, 0);
    glPixelStorei(GL_UNPACK_ALIGNMENT, rowAlignment);
    glPixelStorei(GL_UNPACK_SWAP_BYTES, GL_FALSE);
    glPixelStorei(GL_UNPACK_LSB_FIRST, GL_FALSE);
}

PixelUnpackScope::~PixelUnpackScope()
{
    glPixelStorei(GL_UNPACK_ROW_LENGTH, rowLength);
    glPixelStorei(GL_UNPACK_SKIP_ROWS, skipRows);
    glPixelStorei(GL_UNPACK_SKIP_PIXELS, skipPixels);
    glPixelStorei(GL_UNPACK_IMAGE_HEIGHT, imageHeight);
    glPixelStorei(GL_UNPACK_SKIP_IMAGES, skipImages);
    glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
    glPixelStorei(GL_UNPACK_SWAP_BYTES, swapBytes);
    glPixelStorei(GL_UNPACK_LSB_FIRST, lsbFirst);
    // The constructor left no buffer bound, so a saved 0 needs no call.
    if (buffer != 0)
    {
        glBindBuffer(GL_PIXEL_UNPACK_BUFFER, static_cast<GLuint>(buffer));
    }
}
