#include "renderers/opengl/BuiltinResources.hpp"

#include "core/Log.hpp"

BuiltinResources::BuiltinResources() = default;

BuiltinShader BuiltinResources::GetInstancingProgram(const Shader* shader) const
{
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

void BuiltinResources::UploadModelMatrices(const Matrix44* matrices, int count, Shader* shader)
{
    (void)matrices;
    (void)count;
    (void)shader;
    Print("UploadModelMatrices: not available yet.");
}
