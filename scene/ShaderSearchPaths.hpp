// Directories that short shader names ("unlit") are looked up in, newest
// first, and the per-stage file extensions tried in each of them.
#ifndef VK_SCENE_SHADER_SEARCH_PATHS_HPP
#define VK_SCENE_SHADER_SEARCH_PATHS_HPP

#include <list>
#include <string>

class ShaderSearchPaths
{
public:
    // Puts the directory in front of the list, with "/" appended unless it
    // already ends in "/" or "\". An empty directory is stored as "./".
    void Add(const std::string& directory);

    // The first existing file directory + name + extension, directories
    // before extensions; the name itself when no directory holds one.
    std::string FindVertexShaderPath(const std::string& name) const;
    std::string FindFragmentShaderPath(const std::string& name) const;
    std::string FindGeometryShaderPath(const std::string& name) const;

    const std::list<std::string>& Directories() const { return directories; }

    // The process-wide list that materials resolve their shader names with.
    static ShaderSearchPaths& Global();

private:
    // Whether the path opens as a regular file (a directory or pipe of the
    // name is passed over).
    static bool FileExists(const std::string& path);
    std::string Find(const std::string& name, const char* const* extensions, int count) const;

    std::list<std::string> directories;
};

#endif
