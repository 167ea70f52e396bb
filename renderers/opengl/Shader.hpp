// One GLSL program built from vertex, fragment and optional geometry files
// plus a string of preprocessor defines. Shaders are values: every copy of a
// loaded shader names the same program, and the process-wide shader cache
// builds each combination of files and defines once.
#ifndef VK_RENDERERS_OPENGL_SHADER_HPP
#define VK_RENDERERS_OPENGL_SHADER_HPP

#include <memory>
#include <string>

class Vec3;
class Vec4;
class TextureImpl;

class Shader
{
public:
    Shader();
    // A copy names the same program and shares its uniform table, which a
    // reload of the program replaces for every copy at once.
    Shader(const Shader& other);
    Shader& operator=(const Shader& other);
    // Deletes no program: copies share it.
    virtual ~Shader();

    // Same program.
    bool operator==(const Shader& other) const;

    // Builds the program of these files and defines, or adopts the cached one
    // (writing 0 to *error). On failure writes 7, 8, 9 (the stage that did not
    // build) or 10 (link) and leaves this shader as it was; a successful build
    // leaves *error untouched. Loading a different key into a loaded shader
    // is a first load of that key: the old program stays alive for the cache
    // and the other copies.
    void Load(const std::string& vertexPath, const std::string& fragmentPath, const std::string& geometryPath,
              const std::string& defines, int* error);

    // Compiles one stage from a file; 0 on failure (logged).
    static unsigned Compile(const char* path, unsigned type, const std::string& defines);

    // The source that Compile hands to the compiler: the file's lines, each
    // ending in a line feed, with one "#define <word>" line after every line
    // that contains "#version", for each word of the defines.
    static std::string InsertDefines(const std::string& source, const std::string& defines);

    // A program's or shader object's info log; empty when it has none.
    static std::string InfoLog(unsigned object, bool isProgram);
    // Prints a program's or shader object's info log when it is not empty.
    static void PrintInfoLog(unsigned object, bool isProgram);

    // Rebuilds the cached program of this key from the files on disk (the
    // file watcher calls it). 0 on success or when the key is not cached;
    // 7 when the build failed, in which case the old program keeps drawing.
    static int Reload(const std::string& vertexPath, const std::string& fragmentPath,
                      const std::string& geometryPath, const std::string& defines);

    // Makes this shader's program current, first adopting the program that a
    // reload may have put in the shared record (that is how copies follow a
    // reload).
    void Use();
    // The program that Use made current last; 0 when none is known (the
    // host may have bound another since the library's last call).
    static unsigned GetBoundProgram();

    unsigned GetProgram() const;
    const std::string& GetVertexPath() const;
    const std::string& GetFragmentPath() const;
    const std::string& GetGeometryPath() const;
    const std::string& GetDefines() const;

    // From the uniform table read when the program linked; -1 for names the
    // program lacks.
    int GetUniformLocation(const std::string& name);
    // True when the program has no uniform of that name or it has the type.
    // Programs built here answer from their uniform table without asking
    // OpenGL.
    static bool CheckUniformType(unsigned program, const std::string& name, unsigned type);

    // Each setter writes to the current program (call Use first). The typed
    // ones refuse, with a message, a uniform declared with another type.
    void SetFloat(const std::string& name, float value);
    void SetInt(const std::string& name, int value);
    void SetUInt(const std::string& name, unsigned value);
    void SetMatrix(const std::string& name, const float* matrix16);
    void SetMatrixArray(const std::string& name, const float* matrices, unsigned count);
    void SetVector3(const std::string& name, const Vec3& value);
    void SetVector4(const std::string& name, const Vec4& value);
    void SetVector3Array(const std::string& name, const Vec3* values, unsigned count);
    void SetVector4Array(const std::string& name, const Vec4* values, unsigned count);

    // Binds the texture to the unit and points the sampler (and its "_ST"
    // scale-offset vector) at it. Unit 666 does nothing: callers pass it to
    // release samplers after a draw.
    void SetTexture(const std::string& samplerName, TextureImpl* texture, int unit);

    // Hooks around a draw with this shader; nothing to do for GLSL 1.50.
    void BeginDraw();
    void EndDraw();

private:
    struct Impl;
    std::unique_ptr<Impl> impl;
};

#endif
