#include "renderers/opengl/Shader.hpp"

#include "Veyrakon"
#include "core/Log.hpp"
#include "core/ReadFileBytes.hpp"
#include "core/Tokenize.hpp"
#include "renderers/opengl/GLDiagnostics.hpp"
#include "renderers/opengl/GLStateCache.hpp"
#include "renderers/opengl/Statistics.hpp"
#include "renderers/opengl/TextureImpl.hpp"
#include "scene/FileWatcher.hpp"

#include <epoxy/gl.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace
{
// Where a uniform is and what it was declared as. Type 0 means nothing to
// check: names that the program lacks, or that only glGetUniformLocation
// resolves (such as the second element of an array).
struct UniformInfo
{
    int location = -1;
    unsigned type = 0;

    bool Accepts(unsigned expected) const { return type == 0 || type == expected; }
};

uint64_t Load8(const char* p)
{
    uint64_t word = 0;
    std::memcpy(&word, p, 8);
    return word;
}

// Equality of two texts of the same length n (at most 32) without a library
// call: a few overlapping word loads.
[[gnu::always_inline]] inline bool SameShortText(const char* p, const char* q, size_t n)
{
    if (n >= 16)
    {
        return ((Load8(p) ^ Load8(q)) | (Load8(p + 8) ^ Load8(q + 8)) | (Load8(p + n - 16) ^ Load8(q + n - 16)) |
                (Load8(p + n - 8) ^ Load8(q + n - 8))) == 0;
    }
    if (n >= 8)
    {
        return ((Load8(p) ^ Load8(q)) | (Load8(p + n - 8) ^ Load8(q + n - 8))) == 0;
    }
    for (size_t i = 0; i < n; ++i)
    {
        if (p[i] != q[i])
        {
            return false;
        }
    }
    return true;
}

// Sets made while the setter's own program was not current; each makes every
// remembered uniform value unreliable.
unsigned long straySets = 0;

// What every copy of a loaded shader shares: the program of its key and the
// program's uniforms. A reload replaces both in place, so all copies and the
// cache entry see the new program at once.
class ProgramRecord
{
public:
    explicit ProgramRecord(unsigned program);
    ~ProgramRecord();
    ProgramRecord(const ProgramRecord&) = delete;
    ProgramRecord& operator=(const ProgramRecord&) = delete;

    unsigned Program() const { return program; }
    // Takes over a freshly linked program and reads its uniforms.
    void Adopt(unsigned newProgram);
    // The setters' path: the string object seen last in the name's slot,
    // else the table.
    // True when the program was given exactly these bytes at this location
    // by the last single-value set, in the current state generation, while
    // it was current; otherwise remembers them and returns false, and the
    // caller sets them.
    bool HoldsValue(int location, const void* data, unsigned bytes);
    // After a set that a value cache cannot follow (an array, or a set while
    // another program was current).
    void ForgetValues()
    {
        if (!GLStateCache::IsProgramCurrent(program))
        {
            ++straySets;
        }
        values.clear();
    }

    const UniformInfo& Find(const std::string& name)
    {
        const size_t slot = RecentSlot(&name);
        if (recent[slot].Holds(name))
        {
            return recent[slot].info;
        }
        if (recent[slot ^ 1].Holds(name))
        {
            return recent[slot ^ 1].info;
        }
        return FindAndRemember(name);
    }

private:
    // Drops this record's entry in programRecords, if it has one.
    void Unregister();
    void ReadUniforms();
    [[gnu::noinline]] const UniformInfo& FindAndRemember(const std::string& name);

    // Callers pass the same few name strings draw after draw, so what was
    // found for a string object is remembered by the object's address, with
    // a copy of its text: another string may live at that address later, or
    // the same one may have been changed.
    static constexpr size_t recentTextSize = 32;
    struct Recent
    {
        const std::string* key = nullptr;
        UniformInfo info;
        size_t length = 0;
        char text[recentTextSize] = {};

        bool Holds(const std::string& name) const
        {
            return key == &name && length == name.size() && SameShortText(text, name.data(), length);
        }
    };
    // Two entries per address (slot and slot ^ 1): names that a draw sets
    // one after the other and that share a slot do not keep evicting each
    // other, which would cost a table look-up for each of them every draw.
    static constexpr size_t recentCount = 64;
    static size_t RecentSlot(const std::string* key)
    {
        const uint64_t address = reinterpret_cast<uintptr_t>(key);
        return static_cast<size_t>((address * 0x9E3779B97F4A7C15ull) >> 58) & (recentCount - 1);
    }

    unsigned program = 0;
    // The active uniforms as the linker lists them, and names that callers
    // asked for and the list lacks.
    std::unordered_map<std::string, UniformInfo> uniforms;
    Recent recent[recentCount];

    // What each location was last set to, by location; a generation of 0
    // holds nothing.
    static constexpr size_t maxCachedLocation = 1024;
    struct Value
    {
        unsigned long generation = 0;
        unsigned long stray = 0;
        unsigned bytes = 0;
        unsigned char data[16 * sizeof(float)] = {};
    };
    std::vector<Value> values;
};

// The records of the programs the library has built, by program name, for
// CheckUniformType. Declared before the shader cache so that it outlives
// every record at exit.
std::unordered_map<unsigned, ProgramRecord*> programRecords;

ProgramRecord::ProgramRecord(unsigned newProgram)
{
    Adopt(newProgram);
}

ProgramRecord::~ProgramRecord()
{
    Unregister();
}

void ProgramRecord::Unregister()
{
    const auto found = programRecords.find(program);
    if (found != programRecords.end() && found->second == this)
    {
        programRecords.erase(found);
    }
}

void ProgramRecord::Adopt(unsigned newProgram)
{
    // A new program's samplers all read unit 0, and its name may be one a
    // deleted program had: earlier validations do not hold for it.
    GLStateCache::NoteSamplerChange();
    Unregister();
    program = newProgram;
    programRecords[program] = this;
    ReadUniforms();
}

bool ProgramRecord::HoldsValue(int location, const void* data, unsigned bytes)
{
    if (location < 0 || static_cast<size_t>(location) >= maxCachedLocation || bytes > sizeof(Value::data))
    {
        return false;
    }
    if (!GLStateCache::IsProgramCurrent(program))
    {
        // The set goes to whichever program is current, not to this one:
        // what any program's cache holds may be stale now.
        ++straySets;
        return false;
    }
    const size_t index = static_cast<size_t>(location);
    if (index >= values.size())
    {
        values.resize(index + 1);
    }
    Value& value = values[index];
    const unsigned long generation = GLStateCache::StateGeneration();
    if (value.generation == generation && value.stray == straySets && value.bytes == bytes &&
        std::memcmp(value.data, data, bytes) == 0)
    {
        return true;
    }
    value.generation = generation;
    value.stray = straySets;
    value.bytes = bytes;
    std::memcpy(value.data, data, bytes);
    return false;
}

void ProgramRecord::ReadUniforms()
{
    values.clear();
    for (Recent& r : recent)
    {
        r = Recent();
    }
    uniforms.clear();

    GLint count = 0;
    GLint maxLength = 0;
    glGetProgramiv(program, GL_ACTIVE_UNIFORMS, &count);
    glGetProgramiv(program, GL_ACTIVE_UNIFORM_MAX_LENGTH, &maxLength);
    std::vector<GLchar> buffer(static_cast<size_t>(maxLength > 0 ? maxLength : 0) + 1, 0);
    for (GLint i = 0; i < count; ++i)
    {
        GLsizei length = 0;
        GLint size = 0;
        GLenum type = 0;
        glGetActiveUniform(program, static_cast<GLuint>(i), static_cast<GLsizei>(buffer.size()), &length, &size,
                           &type, buffer.data());
        if (length <= 0)
        {
            continue;
        }
        std::string name(buffer.data(), static_cast<size_t>(length));
        UniformInfo info;
        info.type = type;
        // Members of uniform blocks have no location; their type still counts.
        info.location = glGetUniformLocation(program, name.c_str());

        // An array answers to its base name and to its first element.
        const size_t bracket = name.size() > 3 ? name.size() - 3 : std::string::npos;
        if (bracket != std::string::npos && name.compare(bracket, 3, "[0]") == 0)
        {
            uniforms.emplace(name.substr(0, bracket), info);
        }
        else if (size > 1)
        {
            uniforms.emplace(name + "[0]", info);
        }
        uniforms.emplace(std::move(name), info);
    }
}

const UniformInfo& ProgramRecord::FindAndRemember(const std::string& name)
{
    auto found = uniforms.find(name);
    if (found == uniforms.end())
    {
        // Not listed: ask once for a location (an element of an array has
        // one) and remember the answer with no type to check.
        UniformInfo info;
        info.location = glGetUniformLocation(program, name.c_str());
        found = uniforms.emplace(name, info).first;
    }
    if (name.size() <= recentTextSize)
    {
        // A free place of the pair, or one that the same object had, else
        // the name's own place.
        const size_t home = RecentSlot(&name);
        const auto usable = [&name](const Recent& entry) { return !entry.key || entry.key == &name; };
        Recent& r = usable(recent[home]) || !usable(recent[home ^ 1]) ? recent[home] : recent[home ^ 1];
        r.key = &name;
        r.info = found->second;
        r.length = name.size();
        std::memcpy(r.text, name.data(), name.size());
    }
    return found->second;
}

// Kept out of the setters so that their usual path saves no registers.
[[gnu::cold, gnu::noinline]] void PrintTypeMismatch(const std::string& fragmentPath, const char* setting,
                                                    const std::string& name, const char* declared)
{
    Print("%s: Tried to set %s %s, but uniform type is not %s!", fragmentPath.c_str(), setting, name.c_str(), declared);
}
}

struct Shader::Impl
{
    // The program this shader last used: copies adopt a reloaded program at
    // their next Use, and operator== compares it.
    unsigned program = 0;
    std::string vertexPath;
    std::string fragmentPath;
    std::string geometryPath;
    std::string defines;
    // Null until a load succeeds.
    std::shared_ptr<ProgramRecord> record;

    // Null when there is no program to set uniforms on.
    const UniformInfo* Find(const std::string& name) const { return record ? &record->Find(name) : nullptr; }
    // Whether the set of these bytes can be left out: OpenGL ignores a set
    // at location -1 on the current program, and the program may already
    // hold them (see HoldsValue).
    bool Holds(int location, const void* data, unsigned bytes) const
    {
        if (location == -1)
        {
            return record && GLStateCache::IsProgramCurrent(record->Program());
        }
        return record && record->HoldsValue(location, data, bytes);
    }
    void ForgetValues() const
    {
        if (record)
        {
            record->ForgetValues();
        }
    }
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
    impl->record = other.impl->record;
}

Shader& Shader::operator=(const Shader& other)
{
    if (this == &other)
    {
        return *this;
    }
    impl->program = other.impl->program;
    impl->vertexPath = other.impl->vertexPath;
    impl->fragmentPath = other.impl->fragmentPath;
    impl->geometryPath = other.impl->geometryPath;
    impl->defines = other.impl->defines;
    impl->record = other.impl->record;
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
    impl->program = program;
    impl->record = std::make_shared<ProgramRecord>(program);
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

    std::string text;
    if (ReadRegularFile(path ? path : "", text) != FileReadStatus::Ok)
    {
        Print("Shader::Compile: Could not find %s", path ? path : "");
        return 0;
    }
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

std::string Shader::InfoLog(unsigned object, bool isProgram)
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
        return std::string();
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
    return written > 0 ? std::string(log.data()) : std::string();
}

void Shader::PrintInfoLog(unsigned object, bool isProgram)
{
    const std::string log = InfoLog(object, isProgram);
    if (!log.empty())
    {
        Print("%s", log.c_str());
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

    // Every copy shares the cache entry's record, so all of them set the new
    // program's uniforms from now on; each makes it current at its next Use.
    ProgramRecord& record = *cached->second.impl->record;
    const unsigned oldProgram = record.Program();
    if (GLStateCache::IsProgramCurrent(oldProgram))
    {
        GLStateCache::ForgetProgram();
    }
    glDeleteProgram(oldProgram);
    record.Adopt(program);
    cached->second.impl->program = program;
    CheckGLError("Load end");
    return VK_NO_ERROR;
}

void Shader::Use()
{
    const unsigned program = impl->record ? impl->record->Program() : 0;
    Assert(program != 0, "Uninitialized shader.");

    // A reload since the last call replaced the shared record's program.
    impl->program = program;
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
    const UniformInfo* uniform = impl->Find(name);
    return uniform ? uniform->location : -1;
}

bool Shader::CheckUniformType(unsigned program, const std::string& name, unsigned type)
{
    if (program == 0)
    {
        return true;
    }
    const auto known = programRecords.find(program);
    if (known != programRecords.end())
    {
        return known->second->Find(name).Accepts(type);
    }
    // A program the library did not build: ask OpenGL.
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
    const UniformInfo* uniform = impl->Find(name);
    if (!uniform)
    {
        return;
    }
    if (!uniform->Accepts(GL_FLOAT))
    {
        PrintTypeMismatch(impl->fragmentPath, "float", name, "float");
        return;
    }
    if (impl->Holds(uniform->location, &value, sizeof(value)))
    {
        return;
    }
    glUniform1f(uniform->location, value);
}

void Shader::SetInt(const std::string& name, int value)
{
    const UniformInfo* uniform = impl->Find(name);
    if (!uniform)
    {
        return;
    }
    if (impl->Holds(uniform->location, &value, sizeof(value)))
    {
        return;
    }
    if (uniform->location >= 0 && uniform->type != GL_INT && uniform->type != GL_BOOL)
    {
        // Which unit a sampler reads is part of what validation checks.
        GLStateCache::NoteSamplerChange();
    }
    glUniform1i(uniform->location, value);
}

void Shader::SetUInt(const std::string& name, unsigned value)
{
    const UniformInfo* uniform = impl->Find(name);
    if (!uniform)
    {
        return;
    }
    if (!uniform->Accepts(GL_UNSIGNED_INT))
    {
        PrintTypeMismatch(impl->fragmentPath, "unsigned int", name, "unsigned int");
        return;
    }
    if (impl->Holds(uniform->location, &value, sizeof(value)))
    {
        return;
    }
    glUniform1ui(uniform->location, value);
}

void Shader::SetMatrix(const std::string& name, const float* matrix16)
{
    const UniformInfo* uniform = matrix16 ? impl->Find(name) : nullptr;
    if (!uniform)
    {
        return;
    }
    if (!uniform->Accepts(GL_FLOAT_MAT4))
    {
        PrintTypeMismatch(impl->fragmentPath, "matrix", name, "mat4");
        return;
    }
    if (impl->Holds(uniform->location, matrix16, 16 * sizeof(float)))
    {
        return;
    }
    glUniformMatrix4fv(uniform->location, 1, GL_FALSE, matrix16);
}

void Shader::SetMatrixArray(const std::string& name, const float* matrices, unsigned count)
{
    const UniformInfo* uniform = matrices && count != 0 ? impl->Find(name) : nullptr;
    if (!uniform)
    {
        return;
    }
    impl->ForgetValues();
    glUniformMatrix4fv(uniform->location, static_cast<GLsizei>(count), GL_FALSE, matrices);
}

void Shader::SetVector3(const std::string& name, const Vec3& value)
{
    const UniformInfo* uniform = impl->Find(name);
    if (!uniform)
    {
        return;
    }
    if (!uniform->Accepts(GL_FLOAT_VEC3))
    {
        PrintTypeMismatch(impl->fragmentPath, "vec3", name, "vec3");
        return;
    }
    const GLfloat data[3] = { value.x, value.y, value.z };
    if (impl->Holds(uniform->location, data, sizeof(data)))
    {
        return;
    }
    glUniform3fv(uniform->location, 1, data);
}

void Shader::SetVector4(const std::string& name, const Vec4& value)
{
    const UniformInfo* uniform = impl->Find(name);
    if (!uniform)
    {
        return;
    }
    if (!uniform->Accepts(GL_FLOAT_VEC4))
    {
        PrintTypeMismatch(impl->fragmentPath, "vec4", name, "vec4");
        return;
    }
    const GLfloat data[4] = { value.x, value.y, value.z, value.w };
    if (impl->Holds(uniform->location, data, sizeof(data)))
    {
        return;
    }
    glUniform4fv(uniform->location, 1, data);
}

void Shader::SetVector3Array(const std::string& name, const Vec3* values, unsigned count)
{
    const UniformInfo* uniform = values && count != 0 ? impl->Find(name) : nullptr;
    if (!uniform)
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
    impl->ForgetValues();
    glUniform3fv(uniform->location, static_cast<GLsizei>(count), data.data());
}

void Shader::SetVector4Array(const std::string& name, const Vec4* values, unsigned count)
{
    const UniformInfo* uniform = values && count != 0 ? impl->Find(name) : nullptr;
    if (!uniform)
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
    impl->ForgetValues();
    glUniform4fv(uniform->location, static_cast<GLsizei>(count), data.data());
}

namespace
{
// The scale-offset uniform's name of a sampler: one string object per
// sampler name for the life of the program, built once, so that setting it
// neither allocates nor misses the setters' look-up of recent names.
const std::string& ScaleOffsetName(const std::string& samplerName)
{
    static std::vector<std::unique_ptr<std::pair<std::string, std::string>>> names;
    for (const auto& entry : names)
    {
        if (entry->first == samplerName)
        {
            return entry->second;
        }
    }
    names.emplace_back(new std::pair<std::string, std::string>(samplerName, samplerName + "_ST"));
    return names.back()->second;
}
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
    const UniformInfo* sampler = impl->Find(samplerName);
    if (texture->IsCube())
    {
        if (sampler && !sampler->Accepts(GL_SAMPLER_CUBE))
        {
            Print("Texture %s is a cubemap but the sampler it's trying to use in shader %s is not!",
                  samplerName.c_str(), impl->fragmentPath.c_str());
        }
    }
    else if (sampler && !sampler->Accepts(GL_SAMPLER_2D))
    {
        Print("Texture %s is not a cubemap but the sampler it's trying to use in shader %s is!", samplerName.c_str(),
              impl->fragmentPath.c_str());
    }

    CheckGLError("SetTexture begin");
    texture->Bind(unit);
    SetVector4(ScaleOffsetName(samplerName), texture->GetScaleOffset());
    SetInt(samplerName, unit);
    CheckGLError("SetTexture end");
}

void Shader::BeginDraw() {}

void Shader::EndDraw() {}
