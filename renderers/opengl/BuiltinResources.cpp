/*
 * Feeds per-instance model matrices to the depth and moments programs. Each of the two has its own
 * uniform buffer, paired with the GL program name whose block was last set up. An upload picks the
 * buffer from the shader's address, creates it on first use, reconnects the block if the program
 * name has changed, then binds and fills it. The buffer stays bound at point 1 afterwards, so the
 * instanced draw has to follow before something else takes that point.
 */
#include "renderers/opengl/BuiltinResources.hpp"

#include "core/Log.hpp"
#include "renderers/opengl/GLDiagnostics.hpp"

#include <epoxy/gl.h>

BuiltinResources::BuiltinResources() = default;

BuiltinShader BuiltinResources::GetInstancingProgram(const Shader* shader) const
{
    // Identity is the address inside the shaders array, so a copy of the shader would not match.
    if (shader == &shaders[static_cast<int>(BuiltinShader::Depth)])
    {
        return BuiltinShader::Depth;
    }
    if (shader == &shaders[static_cast<int>(BuiltinShader::Moments)])
    {
        return BuiltinShader::Moments;
    }
    return BuiltinShader::Count;
}

unsigned BuiltinResources::GetInstanceBuffer(BuiltinShader which) const
{
    if (which == BuiltinShader::Depth)
    {
        return depthInstances.buffer;
    }
    if (which == BuiltinShader::Moments)
    {
        return momentsInstances.buffer;
    }
    return 0;
}

void BuiltinResources::UploadModelMatrices(const Matrix44* matrices, int count, Shader* shader)
{
    const BuiltinShader which = GetInstancingProgram(shader);
    if (which == BuiltinShader::Count)
    {
        Assert(false, "UploadModelMatrices: Unhandled shader!");
    }
    InstanceBuffer& instances = which == BuiltinShader::Depth ? depthInstances : momentsInstances;
    Shader& program = GetShader(which == BuiltinShader::Depth ? BuiltinShader::Depth : BuiltinShader::Moments);
    if (count < 0 || count > maxInstances)
    {
        const int clamped = count < 0 ? 0 : maxInstances;
        Print("UploadModelMatrices: count %d is outside 0 to %d, using %d.", count, maxInstances, clamped);
        // With the limit of 1024, a count of 1500 becomes 1024 and -3 becomes 0; matrices past the
        // limit are not uploaded.
        count = clamped;
    }
    // Null matrices still bind the buffer, but its old contents stay.
    if (!matrices)
    {
        count = 0;
    }

    CheckGLError("UploadModelMatrices begin");
    const unsigned programName = program.GetProgram();
    if (instances.buffer == 0)
    {
        glGenBuffers(1, &instances.buffer);
        glBindBuffer(GL_UNIFORM_BUFFER, instances.buffer);
        // Storage is reserved once at full size, 1024 * 64 = 65536 bytes, so later uploads
        // overwrite the front of it without reallocating.
        glBufferData(GL_UNIFORM_BUFFER, static_cast<GLsizeiptr>(maxInstances) * sizeof(Matrix44), nullptr,
                     GL_DYNAMIC_DRAW);
    }
    if (instances.program != programName && programName != 0)
    {
        const GLuint block = glGetUniformBlockIndex(programName, "InstanceBuffer");
        if (block != GL_INVALID_INDEX)
        {
            glUniformBlockBinding(programName, block, 1);
        }
        // Recorded even when the block was not found, so the lookup is not repeated for the same
        // program.
        instances.program = programName;
    }
    glBindBuffer(GL_UNIFORM_BUFFER, instances.buffer);
    glBindBufferBase(GL_UNIFORM_BUFFER, 1, instances.buffer);
    if (count > 0)
    {
        static_assert(sizeof(Matrix44) == 64, "a model matrix is 16 floats");
        glBufferSubData(GL_UNIFORM_BUFFER, 0, static_cast<GLsizeiptr>(count) * sizeof(Matrix44), matrices);
    }
    CheckGLError("UploadModelMatrices end");
}
