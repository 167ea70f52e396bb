// A shader program plus named shader parameters, loaded in code or from a
// material text file. Setting a parameter only records it; Apply makes the
// program current and uploads everything.
#ifndef VK_SCENE_MATERIAL_IMPL_HPP
#define VK_SCENE_MATERIAL_IMPL_HPP

#include "Veyrakon"

#include <memory>
#include <string>
#include <unordered_map>

class Shader;
class TextureImpl;

class MaterialImpl : public Material
{
public:
    // More texture parameters than this are refused, so Apply binds units 0
    // to 14 at most (mesh drawing may still take unit 4 for a shadow map).
    static constexpr int maxTextures = 15;

    MaterialImpl();
    ~MaterialImpl() override;
    MaterialImpl(const MaterialImpl&) = delete;
    MaterialImpl& operator=(const MaterialImpl&) = delete;

    // Material interface, in slot order.
    void LoadFromFile(const char* path) override;
    const char* GetName() const override;
    bool IsOpaque() const override;
    void SetOpaque(bool opaque) override;
    int SetShader(const std::string& vertexPath, const std::string& fragmentPath, const std::string& geometryPath,
                  const std::string& defines) override;
    void SetFloat(const std::string& name, float value) override;
    void SetMatrix(const std::string& name, const Matrix44& matrix) override;
    void SetName(const char* name) override;
    void SetTexture(const std::string& name, Texture* texture) override;
    void SetVector4(const std::string& name, const Vec4& vec) override;
    void SetVector3(const std::string& name, const Vec3& vec) override;

    // Makes the shader current (loading "unlit" first when the material has
    // none) and uploads every parameter. Needs the GL context.
    void Apply();
    // The shader, with the same lazy "unlit" load as Apply, not made current.
    Shader& GetShader();
    // The material file last loaded, empty for a material built in code.
    const char* GetPath() const;

    // The parameters as stored, before Apply uploads them.
    const std::unordered_map<std::string, float>& GetFloats() const;
    const std::unordered_map<std::string, TextureImpl*>& GetTextures() const;
    const std::unordered_map<std::string, Vec3>& GetVector3s() const;
    const std::unordered_map<std::string, Vec4>& GetVector4s() const;

    // Puts a directory in front of the shader search list that SetShader
    // resolves short names with.
    static void AddShaderSearchPath(const std::string& directory);
    // The material every mesh starts with and failed shaders fall back to.
    static MaterialImpl* GetDefaultMaterial();

private:
    void EnsureShader();

    struct Impl;
    std::unique_ptr<Impl> impl;
};

#endif
