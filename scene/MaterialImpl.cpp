#include "scene/MaterialImpl.hpp"

#include "core/Log.hpp"
#include "core/ReadFileBytes.hpp"
#include "renderers/opengl/GLDiagnostics.hpp"
#include "renderers/opengl/GLStateCache.hpp"
#include "renderers/opengl/Shader.hpp"
#include "renderers/opengl/TextureImpl.hpp"
#include "scene/MaterialFile.hpp"
#include "scene/ShaderSearchPaths.hpp"

#include <new>
#include <vector>

struct MaterialImpl::Impl
{
    Shader shader;
    std::unordered_map<std::string, float> floats;
    std::unordered_map<std::string, Matrix44> matrices;
    std::unordered_map<std::string, TextureImpl*> textures;
    std::unordered_map<std::string, Vec3> vec3s;
    std::unordered_map<std::string, Vec4> vec4s;
    bool opaque = true;
    std::string name = "material";
    std::string path;
};

namespace
{
// Textures that material files create belong to no material: several
// materials may share them and the host never sees them. They live here until
// the process ends (destroying a TextureImpl deletes no GL object).
std::vector<std::unique_ptr<TextureImpl>>& FileTextures()
{
    static std::vector<std::unique_ptr<TextureImpl>> textures;
    return textures;
}
}

MaterialImpl::MaterialImpl() : impl(new Impl()) {}

MaterialImpl::~MaterialImpl() = default;

void MaterialImpl::AddShaderSearchPath(const std::string& directory)
{
    ShaderSearchPaths::Global().Add(directory);
}

MaterialImpl* MaterialImpl::GetDefaultMaterial()
{
    static MaterialImpl defaultMaterial;
    return &defaultMaterial;
}

void MaterialImpl::LoadFromFile(const char* path)
{
    GLStateCache::BeginOperation();
    const std::string filePath = path ? path : "";
    std::string text;
    if (ReadRegularFile(filePath, text) != FileReadStatus::Ok)
    {
        Print("Material::LoadFromFile: Could not open %s", filePath.c_str());
        return;
    }
    impl->path = filePath;

    // Names of this file's "texture" lines; a null entry marks a name that a
    // "param_texture" line used before any texture was loaded under it.
    std::unordered_map<std::string, TextureImpl*> textures;
    for (const MaterialFile::Statement& st : MaterialFile::Parse(text))
    {
        switch (st.keyword)
        {
        case MaterialFile::Keyword::Name:
            SetName(st.first.c_str());
            break;
        case MaterialFile::Keyword::Texture:
            FileTextures().push_back(std::make_unique<TextureImpl>(st.second.c_str(), true, true, 0, 1));
            textures[st.first] = FileTextures().back().get();
            break;
        case MaterialFile::Keyword::Transparent:
            SetOpaque(false);
            break;
        case MaterialFile::Keyword::ParamTexture:
        {
            auto it = textures.find(st.second);
            if (it == textures.end())
            {
                Print("Material::LoadFromFile: %s tries to use texture that is not loaded: %s", filePath.c_str(),
                      st.second.c_str());
                it = textures.emplace(st.second, nullptr).first;
            }
            SetTexture(st.first, it->second);
            break;
        }
        case MaterialFile::Keyword::ParamVec3:
            SetVector3(st.first, Vec3(st.values[0], st.values[1], st.values[2]));
            break;
        case MaterialFile::Keyword::ParamVec4:
            SetVector4(st.first, Vec4(st.values[0], st.values[1], st.values[2], st.values[3]));
            break;
        case MaterialFile::Keyword::ParamFloat:
            SetFloat(st.first, st.values[0]);
            break;
        case MaterialFile::Keyword::Shaders:
            SetShader(st.first, st.second, "", st.defines);
            break;
        }
    }
}

const char* MaterialImpl::GetName() const
{
    return impl->name.c_str();
}

bool MaterialImpl::IsOpaque() const
{
    return impl->opaque;
}

void MaterialImpl::SetOpaque(bool opaque)
{
    impl->opaque = opaque;
}

int MaterialImpl::SetShader(const std::string& vertexPath, const std::string& fragmentPath,
                            const std::string& geometryPath, const std::string& defines)
{
    // Also reached from Apply's lazy "unlit" load, once per material: the
    // record is then forgotten before the program is made current.
    GLStateCache::BeginOperation();
    const ShaderSearchPaths& paths = ShaderSearchPaths::Global();
    const std::string vsPath = paths.FindVertexShaderPath(vertexPath);
    const std::string fsPath = paths.FindFragmentShaderPath(fragmentPath);
    const std::string gsPath = paths.FindGeometryShaderPath(geometryPath);

    // Build into an empty shader and adopt it only when it worked: loading
    // over the current shader would replace a program that other materials
    // (and the default material, which is also built-in shader 0) still use.
    int result = 0;
    Shader fresh;
    if (HasCurrentGLContext())
    {
        fresh.Load(vsPath, fsPath, gsPath, defines, &result);
    }
    else
    {
        // Without a context any GL call would end the process in the loader.
        Print("Material::SetShader: no OpenGL context is current.");
        result = VK_VERTEX_SHADER_COMPILE_FAILED;
    }
    if (result == 0)
    {
        impl->shader = fresh;
    }
    else
    {
        const Shader fallback(GetDefaultMaterial()->impl->shader);
        impl->shader = fallback;
    }
    return result;
}

void MaterialImpl::SetFloat(const std::string& name, float value)
{
    impl->floats[name] = value;
}

void MaterialImpl::SetMatrix(const std::string& name, const Matrix44& matrix)
{
    impl->matrices.insert_or_assign(name, matrix);
}

void MaterialImpl::SetName(const char* name)
{
    if (name)
    {
        impl->name = name;
    }
}

void MaterialImpl::SetTexture(const std::string& name, Texture* texture)
{
    // The limit is tested before the name is looked up, so a full material
    // refuses a new value for one of its own names too.
    if (impl->textures.size() >= static_cast<size_t>(maxTextures))
    {
        Print("Material %s has too many textures", impl->name.c_str());
        return;
    }
    impl->textures[name] = dynamic_cast<TextureImpl*>(texture);
}

void MaterialImpl::SetVector4(const std::string& name, const Vec4& vec)
{
    impl->vec4s.insert_or_assign(name, vec);
}

void MaterialImpl::SetVector3(const std::string& name, const Vec3& vec)
{
    impl->vec3s.insert_or_assign(name, vec);
}

void MaterialImpl::EnsureShader()
{
    if (impl->shader.GetFragmentPath().empty())
    {
        Print("Material doesn't contain shader, loading unlit.");
        SetShader("unlit", "unlit", "", "");
    }
}

namespace
{
// Made once: Apply runs for every mesh drawn.
const std::string applyBegin("MaterialImpl Apply begin");
const std::string applyEnd("MaterialImpl Apply end");
}

void MaterialImpl::Apply()
{
    if (!HasCurrentGLContext())
    {
        Print("MaterialImpl::Apply: no OpenGL context is current.");
        return;
    }
    CheckGLError(applyBegin);
    EnsureShader();
    Shader& shader = impl->shader;
    shader.Use();

    int unit = 0;
    for (const auto& entry : impl->textures)
    {
        // A texture whose GL name was never made (an unsupported file, a
        // sub-image not in its atlas) is skipped quietly: it is not null, and
        // binding name 0 would leave the sampler on whatever the unit held.
        // It keeps its unit, as a null entry does.
        TextureImpl* texture = entry.second;
        if (!texture || texture->GetID() != 0)
        {
            shader.SetTexture(entry.first, texture, unit);
        }
        ++unit;
    }
    for (const auto& entry : impl->floats)
    {
        shader.SetFloat(entry.first, entry.second);
    }
    for (const auto& entry : impl->matrices)
    {
        shader.SetMatrix(entry.first, entry.second.m);
    }
    for (const auto& entry : impl->vec3s)
    {
        shader.SetVector3(entry.first, entry.second);
    }
    for (const auto& entry : impl->vec4s)
    {
        shader.SetVector4(entry.first, entry.second);
    }
    CheckGLError(applyEnd);
}

Shader& MaterialImpl::GetShader()
{
    EnsureShader();
    return impl->shader;
}

const char* MaterialImpl::GetPath() const
{
    return impl->path.c_str();
}

const std::unordered_map<std::string, float>& MaterialImpl::GetFloats() const
{
    return impl->floats;
}

const std::unordered_map<std::string, TextureImpl*>& MaterialImpl::GetTextures() const
{
    return impl->textures;
}

const std::unordered_map<std::string, Vec3>& MaterialImpl::GetVector3s() const
{
    return impl->vec3s;
}

const std::unordered_map<std::string, Vec4>& MaterialImpl::GetVector4s() const
{
    return impl->vec4s;
}

extern "C" VK_EXPORT Material* CreateMaterial()
{
    try
    {
        return new MaterialImpl();
    }
    catch (const std::bad_alloc&)
    {
        return nullptr;
    }
}
