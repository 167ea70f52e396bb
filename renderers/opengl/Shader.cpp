#include "renderers/opengl/Shader.hpp"

#include "Veyrakon"
#include "core/Log.hpp"
#include "core/Tokenize.hpp"
#include "renderers/opengl/GLDiagnostics.hpp"
#include "renderers/opengl/GLStateCache.hpp"
#include "renderers/opengl/Statistics.hpp"
#include "renderers/opengl/TextureImpl.hpp"
#include "scene/FileWatcher.hpp"

#include <epoxy/gl.h>

#include <fstream>
#include <iterator>
#include <string_view>
#include <unordered_map>
#include <vector>

struct Shader::Impl
{
    unsigned program = 0;
    std::string vertexPath;
    std::string fragmentPath;
    std::string geometryPath;
    std::string defines;
    std::unordered_map<std::string, int> uniformLocations;
};

namespace
{
// Every program built so far, by the concatenation of its three paths and
// its defines. Entries are replaced by reloads and never erased.
std::unordered_map<std::string, Shader> shaderCache;

std::string MakeKey(const std::string& vertexPath, const std::string& fragmentPath, const std::string& geometryPath,
                    const std::string& defines)
{
    return vertexPath + fragmentPath + geometryPath + defines;
}

// Builds a program from the files; 0 on failure with *error set to the
// failing stage's code. Nothing is cached or registered here.
unsigned BuildProgram(const std::string& vertexPath, const std::string& fragmentPath, const std::string& geometryPath,
                      const std::string& defines, int* error)
{
    const GLuint vertexShader = Shader::Compile(vertexPath.c_str(), GL_VERTEX_SHADER, defines);
    if (vertexShader == 0)
    {
        *error = VK_VERTEX_SHADER_COMPILE_FAILED;
        return 0;
    }
    const GLuint fragmentShader = Shader::Compile(fragmentPath.c_str(), GL_FRAGMENT_SHADER, defines);
    if (fragmentShader == 0)
    {
        glDeleteShader(vertexShader);
        *error = VK_FRAGMENT_SHADER_COMPILE_FAILED;
        return 0;
    }

    const GLuint program = glCreateProgram();
    glAttachShader(program, vertexShader);
    glAttachShader(program, fragmentShader);
    if (IsExtensionSupported("GL_KHR_debug"))
    {
        // Debuggers show the program under its vertex file.
        glObjectLabel(GL_PROGRAM, program, static_cast<GLsizei>(vertexPath.size()), vertexPath.c_str());
    }

    GLuint geometryShader = 0;
    if (!geometryPath.empty())
    {
        geometryShader = Shader::Compile(geometryPath.c_str(), GL_GEOMETRY_SHADER, defines);
        if (geometryShader == 0)
        {
            glDeleteShader(vertexShader);
            glDeleteShader(fragmentShader);
            glDeleteProgram(program);
            *error = VK_GEOMETRY_SHADER_COMPILE_FAILED;
            return 0;
        }
        glAttachShader(program, geometryShader);
    }

    glLinkProgram(program);
    // The stage objects are flagged for deletion; the program keeps them
    // alive while it exists.
    glDeleteShader(vertexShader);
    glDeleteShader(fragmentShader);
    if (geometryShader != 0)
    {
        glDeleteShader(geometryShader);
    }

    GLint linked = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    if (linked != GL_TRUE)
    {
        Shader::PrintInfoLog(program, true);
        glDeleteProgram(program);
        *error = VK_SHADER_LINKING_FAILED;
        return 0;
    }
    return program;
}
}

Shader::Shader() : impl(new Impl()) {}

Shader::Shader(const Shader& other) : impl(new Impl())
{
    impl->program = other.impl->program;
    impl->vertexPath = other.impl->vertexPath;
    impl->fragmentPath = other.impl->fragmentPath;
    impl->geometryPath = other.impl->geometryPath;
    impl->defines = other.impl->defines;
}

Shader& Shader::operator=(const Shader& other)
{
    if (this == &other)
    {
        return *this;
    }
    if (impl->program != other.impl->program)
    {
        impl->uniformLocations.clear();
    }
    impl->program = other.impl->program;
    impl->vertexPath = other.impl->vertexPath;
    impl->fragmentPath = other.impl->fragmentPath;
    impl->geometryPath = other.impl->geometryPath;
    impl->defines = other.impl->defines;
    return *this;
}

Shader::~Shader() = default;

bool Shader::operator==(const Shader& other) const
{
    return impl->program == other.impl->program;
}

void Shader::Load(const std::string& vertexPath, const std::string& fragmentPath, const std::string& geometryPath,
                  const std::string& defines, int* error)
{
    int ignored = 0;
    if (!error)
    {
        error = &ignored;
    }
    CheckGLError("Load begin");

    const std::string key = MakeKey(vertexPath, fragmentPath, geometryPath, defines);
    const auto cached = shaderCache.find(key);
    if (cached != shaderCache.end())
    {
        *this = cached->second;
        *error = VK_NO_ERROR;
        return;
    }

    const unsigned program = BuildProgram(vertexPath, fragmentPath, geometryPath, defines, error);
    if (program == 0)
    {
        return;
    }
    CheckGLError("Load end");

    // A first load of this key: whatever program this shader held before
    // belongs to another key, whose cache entry and copies still use it.
    if (impl->program != program)
    {
        impl->uniformLocations.clear();
    }
    impl->program = program;
    impl->vertexPath = vertexPath;
    impl->fragmentPath = fragmentPath;
    impl->geometryPath = geometryPath;
    impl->defines = defines;

    GetFileWatcher().WatchShader(vertexPath.c_str(), fragmentPath.c_str(), geometryPath.c_str(), defines.c_str(),
                                 [](const FileWatcherEntry& entry) {
                                     Shader::Reload(entry.vertexShader.path, entry.fragmentShader.path,
                                                    entry.geometryShader.path, entry.shaderDefines);
                                 });
    shaderCache[key] = *this;
    CheckGLError("Load end");
}

std::string Shader::InsertDefines(const std::string& source, const std::string& defines)
{
    std::vector<std::string> words;
    Tokenize(defines, words, " \t\n\r\v\f");
    std::string out;
    out.reserve(source.size() + 1 + words.size() * 32);

    size_t start = 0;
    while (start < source.size())
    {
        size_t end = source.find('\n', start);
        if (end == std::string::npos)
        {
            end = source.size();
        }
        const std::string_view line(source.data() + start, end - start);
        out.append(line);
        out += '\n';
        if (!words.empty() && line.find("#version") != std::string_view::npos)
        {
            for (const std::string& word : words)
            {
                out += "#define ";
                out += word;
                out += '\n';
            }
        }
        start = end + 1;
    }
    return out;
}

unsigned Shader::Compile(const char* path, unsigned type, const std::string& defines)
{
    CheckGLError("Compile begin");

    std::ifstream file(path ? path : "", std::ios::binary);
    if (!file)
    {
        Print("Shader::Compile: Could not find %s", path ? path : "");
        return 0;
    }
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const std::string source = InsertDefines(text, defines);

    const GLuint shader = glCreateShader(type);
    const GLchar* sources[1] = { source.c_str() };
    glShaderSource(shader, 1, sources, nullptr);
    glCompileShader(shader);
    GLint compiled = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &compiled);
    if (compiled != GL_TRUE)
    {
        Print("Shader compile error in %s", path);
        PrintInfoLog(shader, false);
        glDeleteShader(shader);
        return 0;
    }
    CheckGLError("Compile end");
    return shader;
}

void Shader::PrintInfoLog(unsigned object, bool isProgram)
{
    GLint length = 0;
    if (isProgram)
    {
        glGetProgramiv(object, GL_INFO_LOG_LENGTH, &length);
    }
    else
    {
        glGetShaderiv(object, GL_INFO_LOG_LENGTH, &length);
    }
    if (length <= 0)
    {
        return;
    }
    std::vector<GLchar> log(static_cast<size_t>(length) + 1, 0);
    GLsizei written = 0;
    if (isProgram)
    {
        glGetProgramInfoLog(object, length, &written, log.data());
    }
    else
    {
        glGetShaderInfoLog(object, length, &written, log.data());
    }
    if (written > 0)
    {
        Print("%s", log.data());
    }
}

int Shader::Reload(const std::string& vertexPath, const std::string& fragmentPath, const std::string& geometryPath,
                   const std::string& defines)
{
    const auto cached = shaderCache.find(MakeKey(vertexPath, fragmentPath, geometryPath, defines));
    if (cached == shaderCache.end())
    {
        Print("Warning: Trying to reload a shader that is not loaded.");
        return VK_NO_ERROR;
    }

    CheckGLError("Load begin");
    int error = VK_NO_ERROR;
    const unsigned program = BuildProgram(vertexPath, fragmentPath, geometryPath, defines, &error);
    if (program == 0)
    {
        Print("Warning: Tried to reload shader %s or %s but compilation failed.", vertexPath.c_str(),
              fragmentPath.c_str());
        return VK_VERTEX_SHADER_COMPILE_FAILED;
    }
    CheckGLError("Load end");

    // Copies still name the old program; each adopts the new one at its next
    // Use, so nothing draws with the deleted name.
    const unsigned oldProgram = cached->second.impl->program;
    if (GLStateCache::IsProgramCurrent(oldProgram))
    {
        GLStateCache::ForgetProgram();
    }
    glDeleteProgram(oldProgram);
    Shader rebuilt(cached->second);
    rebuilt.impl->program = program;
    cached->second = rebuilt;
    CheckGLError("Load end");
    return VK_NO_ERROR;
}

void Shader::Use()
{
    const auto cached =
        shaderCache.find(MakeKey(impl->vertexPath, impl->fragmentPath, impl->geometryPath, impl->defines));
    const unsigned program = cached != shaderCache.end() ? cached->second.impl->program : 0;
    Assert(program != 0, "Uninitialized shader.");

    if (program != impl->program)
    {
        impl->program = program;
        impl->uniformLocations.clear();
    }
    if (GLStateCache::IsProgramCurrent(program))
    {
        return;
    }
    GLStateCache::SetProgram(program);
    glUseProgram(program);
    Statistics::IncShaderSwitches();
}

unsigned Shader::GetBoundProgram()
{
    return GLStateCache::GetProgram();
}

unsigned Shader::GetProgram() const
{
    return impl->program;
}

const std::string& Shader::GetVertexPath() const
{
    return impl->vertexPath;
}

const std::string& Shader::GetFragmentPath() const
{
    return impl->fragmentPath;
}

const std::string& Shader::GetGeometryPath() const
{
    return impl->geometryPath;
}

const std::string& Shader::GetDefines() const
{
    return impl->defines;
}

int Shader::GetUniformLocation(const std::string& name)
{
    const auto found = impl->uniformLocations.find(name);
    if (found != impl->uniformLocations.end())
    {
        return found->second;
    }
    const GLint location = impl->program != 0 ? glGetUniformLocation(impl->program, name.c_str()) : -1;
    impl->uniformLocations.emplace(name, location);
    return location;
}

bool Shader::CheckUniformType(unsigned program, const std::string& name, unsigned type)
{
    if (program == 0)
    {
        return true;
    }
    const GLchar* names[1] = { name.c_str() };
    GLuint index = GL_INVALID_INDEX;
    glGetUniformIndices(program, 1, names, &index);
    if (index == GL_INVALID_INDEX)
    {
        return true;
    }
    GLint size = 0;
    GLenum actualType = 0;
    GLchar nameBuffer[1] = { 0 };
    glGetActiveUniform(program, index, 1, nullptr, &size, &actualType, nameBuffer);
    return actualType == type;
}

void Shader::SetFloat(const std::string& name, float value)
{
    if (impl->program == 0)
    {
        return;
    }
    if (!CheckUniformType(impl->program, name, GL_FLOAT))
    {
        Print("%s: Tried to set float %s, but uniform type is not float!", impl->fragmentPath.c_str(), name.c_str());
        return;
    }
    glUniform1f(GetUniformLocation(name), value);
}

void Shader::SetInt(const std::string& name, int value)
{
    if (impl->program == 0)
    {
        return;
    }
    glUniform1i(GetUniformLocation(name), value);
}

void Shader::SetUInt(const std::string& name, unsigned value)
{
    if (impl->program == 0)
    {
        return;
    }
    if (!CheckUniformType(impl->program, name, GL_UNSIGNED_INT))
    {
        Print("%s: Tried to set unsigned int %s, but uniform type is not unsigned int!", impl->fragmentPath.c_str(),
              name.c_str());
        return;
    }
    glUniform1ui(GetUniformLocation(name), value);
}

void Shader::SetMatrix(const std::string& name, const float* matrix16)
{
    if (impl->program == 0 || !matrix16)
    {
        return;
    }
    if (!CheckUniformType(impl->program, name, GL_FLOAT_MAT4))
    {
        Print("%s: Tried to set matrix %s, but uniform type is not mat4!", impl->fragmentPath.c_str(), name.c_str());
        return;
    }
    glUniformMatrix4fv(GetUniformLocation(name), 1, GL_FALSE, matrix16);
}

void Shader::SetMatrixArray(const std::string& name, const float* matrices, unsigned count)
{
    if (impl->program == 0 || !matrices || count == 0)
    {
        return;
    }
    glUniformMatrix4fv(GetUniformLocation(name), static_cast<GLsizei>(count), GL_FALSE, matrices);
}

void Shader::SetVector3(const std::string& name, const Vec3& value)
{
    if (impl->program == 0)
    {
        return;
    }
    if (!CheckUniformType(impl->program, name, GL_FLOAT_VEC3))
    {
        Print("%s: Tried to set vec3 %s, but uniform type is not vec3!", impl->fragmentPath.c_str(), name.c_str());
        return;
    }
    const GLfloat data[3] = { value.x, value.y, value.z };
    glUniform3fv(GetUniformLocation(name), 1, data);
}

void Shader::SetVector4(const std::string& name, const Vec4& value)
{
    if (impl->program == 0)
    {
        return;
    }
    if (!CheckUniformType(impl->program, name, GL_FLOAT_VEC4))
    {
        Print("%s: Tried to set vec4 %s, but uniform type is not vec4!", impl->fragmentPath.c_str(), name.c_str());
        return;
    }
    const GLfloat data[4] = { value.x, value.y, value.z, value.w };
    glUniform4fv(GetUniformLocation(name), 1, data);
}

void Shader::SetVector3Array(const std::string& name, const Vec3* values, unsigned count)
{
    if (impl->program == 0 || !values || count == 0)
    {
        return;
    }
    std::vector<GLfloat> data;
    data.reserve(static_cast<size_t>(count) * 3);
    for (unsigned i = 0; i < count; ++i)
    {
        data.push_back(values[i].x);
        data.push_back(values[i].y);
        data.push_back(values[i].z);
    }
    glUniform3fv(GetUniformLocation(name), static_cast<GLsizei>(count), data.data());
}

void Shader::SetVector4Array(const std::string& name, const Vec4* values, unsigned count)
{
    if (impl->program == 0 || !values || count == 0)
    {
        return;
    }
    std::vector<GLfloat> data;
    data.reserve(static_cast<size_t>(count) * 4);
    for (unsigned i = 0; i < count; ++i)
    {
        data.push_back(values[i].x);
        data.push_back(values[i].y);
        data.push_back(values[i].z);
        data.push_back(values[i].w);
    }
    glUniform4fv(GetUniformLocation(name), static_cast<GLsizei>(count), data.data());
}

void Shader::SetTexture(const std::string& samplerName, TextureImpl* texture, int unit)
{
    if (!texture)
    {
        Print("%s: Tried to set texture into shader slot %s, but the texture is null!", impl->fragmentPath.c_str(),
              samplerName.c_str());
        return;
    }
    if (unit == 666)
    {
        return;
    }
    if (texture->IsCube())
    {
        if (!CheckUniformType(impl->program, samplerName, GL_SAMPLER_CUBE))
        {
            Print("Texture %s is a cubemap but the sampler it's trying to use in shader %s is not!",
                  samplerName.c_str(), impl->fragmentPath.c_str());
        }
    }
    else if (!CheckUniformType(impl->program, samplerName, GL_SAMPLER_2D))
    {
        Print("Texture %s is not a cubemap but the sampler it's trying to use in shader %s is!", samplerName.c_str(),
              impl->fragmentPath.c_str());
    }

    CheckGLError("SetTexture begin");
    texture->Bind(unit);
    SetVector4(samplerName + "_ST", texture->GetScaleOffset());
    SetInt(samplerName, unit);
    CheckGLError("SetTexture end");
}

void Shader::BeginDraw() {}

void Shader::EndDraw() {}
