/*
 * Resolves short shader names by probing the disk anew on each lookup; no result is cached. The
 * three stage finders differ only in the extensions they hand to one shared search, whose order
 * depends on the earlier calls to Add.
 */
#include "scene/ShaderSearchPaths.hpp"

#include "core/ReadFileBytes.hpp"

void ShaderSearchPaths::Add(const std::string& directory)
{
    std::string fixedPath = directory.empty() ? std::string(".") : directory;
    // Needs the substitution above, as back() on an empty string is undefined.
    const char last = fixedPath.back();
    if (last != '/' && last != '\\')
    {
        fixedPath += "/";
    }
    directories.push_front(fixedPath);
}

bool ShaderSearchPaths::FileExists(const std::string& path)
{
    return IsRegularFile(path);
}

std::string ShaderSearchPaths::Find(const std::string& name, const char* const* extensions, int count) const
{
    for (const std::string& directory : directories)
    {
        for (int i = 0; i < count; ++i)
        {
            // With "b/" added after "a/", "unlit" tries b/unlit.glsl, b/unlit.vert and b/unlit.vsh
            // before a/unlit.glsl.
            const std::string testedPath = directory + name + extensions[i];
            if (FileExists(testedPath))
            {
                return testedPath;
            }
        }
    }
    return name;
}

std::string ShaderSearchPaths::FindVertexShaderPath(const std::string& name) const
{
    static const char* const vsExtensions[] = { ".glsl", ".vert", ".vsh" };
    // The count must match the array, which carries no length.
    return Find(name, vsExtensions, 3);
}

std::string ShaderSearchPaths::FindFragmentShaderPath(const std::string& name) const
{
    static const char* const fsExtensions[] = { ".glsl", ".frag", ".fsh" };
    return Find(name, fsExtensions, 3);
}

std::string ShaderSearchPaths::FindGeometryShaderPath(const std::string& name) const
{
    static const char* const gsExtensions[] = { ".glsl", ".gsh" };
    return Find(name, gsExtensions, 2);
}

ShaderSearchPaths& ShaderSearchPaths::Global()
{
    static ShaderSearchPaths shaderSearchPaths;
    return shaderSearchPaths;
}
