// Material state and the material text file, without a GL context: none of
// these files creates a texture or names a shader.
#include "scene/MaterialImpl.hpp"

#include "renderers/opengl/TextureImpl.hpp"
#include "support/CaptureStdout.hpp"

#include <gtest/gtest.h>
#include <memory>

namespace
{

// Two parameters ask for nothere, yet each load reports that name once. Two loads therefore give
// two messages, where one per parameter would give four.
TEST(Material, MissingTextureLogsOncePerNameAndFile)
{
    TempDir dir;
    dir.Write("m.mat",
              "param_texture _MainTex nothere\n"
              "param_texture _Detail nothere\n"
              "param_texture _Mask other\n");
    const std::string path = dir.File("m.mat");
    MaterialImpl material;

    CaptureOutput cap;
    material.LoadFromFile(path.c_str());
    material.LoadFromFile(path.c_str());
    const std::string out = cap.Take();

    // The file's texture table starts empty on every load.
    EXPECT_EQ(CountOccurrences(out, "Material::LoadFromFile: " + path + " tries to use texture that is not loaded: nothere"), 2u)
        << out;
    EXPECT_EQ(CountOccurrences(out, "tries to use texture that is not loaded: other"), 2u) << out;
    const auto& textures = material.GetTextures();
    ASSERT_EQ(textures.size(), 3u);
    // A texture that can't be found still leaves an entry under its parameter name, holding null,
    // so code reading this table has to expect null values.
    for (const char* name : { "_MainTex", "_Detail", "_Mask" })
    {
        ASSERT_EQ(textures.count(name), 1u) << name;
        EXPECT_EQ(textures.at(name), nullptr) << name;
    }
}

// The limit counts names, not usable textures: the loop fills all 15 entries, _T0 to _T14, with
// null, and the table is full all the same.
TEST(Material, FifteenTexturesIsTheLimit)
{
    MaterialImpl material;
    material.SetName("crowded");
    TextureImpl texture;
    for (int i = 0; i < MaterialImpl::maxTextures; ++i)
    {
        material.SetTexture("_T" + std::to_string(i), nullptr);
    }

    CaptureOutput cap;
    material.SetTexture("_T15", &texture);
    // _T3 already has an entry, so storing it would not grow the table. A full table refuses it
    // too, which is why two messages are expected and _T3 stays null.
    material.SetTexture("_T3", &texture);
    const std::string out = cap.Take();

    EXPECT_EQ(CountOccurrences(out, "Material crowded has too many textures\n"), 2u) << out;
    EXPECT_EQ(material.GetTextures().size(), 15u);
    EXPECT_EQ(material.GetTextures().count("_T15"), 0u);
    EXPECT_EQ(material.GetTextures().at("_T3"), nullptr);
}

// Carriage returns must not end up in values, or the name would read "brick" plus an invisible
// character. Blank CRLF lines are skipped.
TEST(Material, CrlfFileWithDecimalCommas)
{
    TempDir dir;
    dir.Write("m.mat",
              "name brick\r\n"
              "\r\n"
              "param_vec4 _Tint 0,5 1 1 1\r\n"
              "param_float _Gloss 0,75\r\n"
              "param_vec3 _Color 1 0.5\r\n"
              "param_float _Bump 2\r\n"
              "\r\n");
    MaterialImpl material;
    material.LoadFromFile(dir.File("m.mat").c_str());

    EXPECT_STREQ(material.GetName(), "brick");
    const Vec4 tint = material.GetVector4s().at("_Tint");
    // A number ends at the comma: "0,5" gives x = 0, and the leftover ",5" gives no number for y,
    // which becomes 0 rather than taking the 1 that follows.
    EXPECT_EQ(tint.x, 0);
    EXPECT_EQ(tint.y, 0);
    EXPECT_EQ(material.GetFloats().at("_Gloss"), 0);
    // This line comes after the ones with commas, so a value that fails to parse doesn't disturb
    // later lines.
    EXPECT_EQ(material.GetFloats().at("_Bump"), 2);
    const Vec3 color = material.GetVector3s().at("_Color");
    EXPECT_EQ(color.x, 1);
    EXPECT_EQ(color.y, 0.5f);
    // The file gives _Color only two numbers; the missing third component reads as 0.
    EXPECT_EQ(color.z, 0);
    EXPECT_TRUE(material.IsOpaque());
}

TEST(Material, LoadsAccumulateAndFailuresChangeNothing)
{
    TempDir dir;
    dir.Write("a.mat", "name first\nparam_float _A 1\nparam_float _B 2\n");
    dir.Write("b.mat", "name\nparam_float _B 3\ntransparent\n");
    MaterialImpl material;
    // Before any load the path is an empty string, not null; EXPECT_STREQ tells the two apart.
    EXPECT_STREQ(material.GetPath(), "");

    material.LoadFromFile(dir.File("a.mat").c_str());
    material.LoadFromFile(dir.File("b.mat").c_str());
    EXPECT_STREQ(material.GetPath(), dir.File("b.mat").c_str());
    // A "name" line without a word keeps the name.
    EXPECT_STREQ(material.GetName(), "first");
    // Only a.mat sets _A, so the second load kept it, while _B went from 2 to the 3 in b.mat.
    EXPECT_EQ(material.GetFloats().at("_A"), 1);
    EXPECT_EQ(material.GetFloats().at("_B"), 3);
    EXPECT_FALSE(material.IsOpaque());

    CaptureOutput cap;
    material.LoadFromFile(dir.File("missing.mat").c_str());
    EXPECT_EQ(cap.Take(), "Material::LoadFromFile: Could not open " + dir.File("missing.mat") + "\n");
    // The path changes only once a file has opened, so it still names the last file that did.
    EXPECT_STREQ(material.GetPath(), dir.File("b.mat").c_str());
    EXPECT_EQ(material.GetFloats().size(), 2u);

    // A directory opens but reads nothing: the load must end.
    material.LoadFromFile(dir.Path().c_str());
    EXPECT_EQ(material.GetFloats().size(), 2u);
}

TEST(Material, ShaderWorkWithoutContextIsRefused)
{
    // No GL context is current in this executable.
    MaterialImpl material;
    CaptureOutput cap;
    // The context check has to come before any GL work, in SetShader as in Apply. The non-zero
    // result tells the caller that no shader was set.
    EXPECT_EQ(material.SetShader("unlit", "unlit", "", ""), 7);
    material.Apply();
    const std::string out = cap.Take();
    EXPECT_EQ(CountOccurrences(out, "Material::SetShader: no OpenGL context is current."), 1u) << out;
    EXPECT_EQ(CountOccurrences(out, "MaterialImpl::Apply: no OpenGL context is current."), 1u) << out;
}

TEST(Material, FactoryHandsOutMaterials)
{
    // The caller owns what the factory returns, hence the unique_ptr. The default material is one
    // shared object, so its pointer must not be deleted here.
    std::unique_ptr<Material> material(CreateMaterial());
    ASSERT_NE(material, nullptr);
    EXPECT_STREQ(material->GetName(), "material");
    EXPECT_TRUE(material->IsOpaque());
    EXPECT_NE(MaterialImpl::GetDefaultMaterial(), material.get());
    EXPECT_EQ(MaterialImpl::GetDefaultMaterial(), MaterialImpl::GetDefaultMaterial());
}
}
