// The shared library's dynamic symbol table: the factories and
// RendererVersion as plain C names, the public header's classes and functions,
// standard-library instantiations, and nothing internal.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#ifndef VK_GL32_LIBRARY
#error "VK_GL32_LIBRARY must name the built shared library"
#endif

namespace
{
struct Symbol
{
    char type;
    std::string name;
};

std::vector<Symbol> DefinedDynamicSymbols(const std::string& library, std::string& error)
{
    std::vector<Symbol> symbols;
    const std::string command = "nm -D --defined-only '" + library + "' 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
    {
        error = "cannot run nm";
        return symbols;
    }
    std::string output;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof(buffer), pipe)) > 0)
    {
        output.append(buffer, n);
    }
    if (pclose(pipe) != 0)
    {
        error = "nm failed: " + output;
        return symbols;
    }
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line))
    {
        // "<address> <type> <name>"
        std::istringstream fields(line);
        std::string address, type, name;
        if (fields >> address >> type >> name && type.size() == 1)
        {
            symbols.push_back({ type[0], name });
        }
    }
    return symbols;
}

// Reads "<length><identifier>" at pos, or a standard-namespace abbreviation.
std::string SourceName(const std::string& s, size_t pos)
{
    if (pos + 1 < s.size() && s[pos] == 'S')
    {
        // St = std::, Sa/Sb/Ss/Si/So/Sd = std:: allocator, strings and streams.
        if (std::string("tabsiod").find(s[pos + 1]) != std::string::npos)
        {
            return "std";
        }
        return "?";
    }
    size_t length = 0;
    size_t i = pos;
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])))
    {
        length = length * 10 + static_cast<size_t>(s[i] - '0');
        ++i;
    }
    if (i == pos || i + length > s.size())
    {
        return "?";
    }
    return s.substr(i, length);
}

// The outermost name of a mangled (Itanium ABI) name starting at pos: the
// namespace or class of a member, or a free function's own name.
std::string OuterName(const std::string& s, size_t pos)
{
    if (pos < s.size() && s[pos] == 'L') // internal linkage
    {
        ++pos;
    }
    if (pos < s.size() && s[pos] == 'N')
    {
        ++pos;
        while (pos < s.size() && (s[pos] == 'r' || s[pos] == 'V' || s[pos] == 'K' || s[pos] == 'R' || s[pos] == 'O'))
        {
            ++pos;
        }
    }
    return SourceName(s, pos);
}

// Skips a thunk's call offset ("h<number>_" or "v<number>_<number>_").
size_t SkipCallOffset(const std::string& s, size_t pos)
{
    const int parts = (pos < s.size() && s[pos] == 'v') ? 2 : 1;
    ++pos;
    for (int i = 0; i < parts; ++i)
    {
        pos = s.find('_', pos);
        if (pos == std::string::npos)
        {
            return s.size();
        }
        ++pos;
    }
    return pos;
}

// What a symbol belongs to: its plain name when not mangled, otherwise the
// outermost name of the entity it is, or is the vtable/typeinfo/guard/thunk of.
std::string Owner(const std::string& name)
{
    if (name.compare(0, 2, "_Z") != 0)
    {
        return name;
    }
    const std::string s = name;
    size_t pos = 2;
    if (s.compare(pos, 2, "TV") == 0 || s.compare(pos, 2, "TI") == 0 || s.compare(pos, 2, "TS") == 0 ||
        s.compare(pos, 2, "TT") == 0)
    {
        return OuterName(s, pos + 2);
    }
    if (s.compare(pos, 2, "GV") == 0) // guard variable of a static
    {
        return Owner("_Z" + s.substr(pos + 2));
    }
    if (s.compare(pos, 2, "Th") == 0 || s.compare(pos, 2, "Tv") == 0)
    {
        return Owner("_Z" + s.substr(SkipCallOffset(s, pos + 1)));
    }
    if (s.compare(pos, 1, "Z") == 0) // entity local to a function
    {
        return OuterName(s, pos + 1);
    }
    return OuterName(s, pos);
}

const std::set<std::string> factories = {
    "CreateRenderer",      "CreateScene",         "CreateModel",
    "CreateMaterial",      "CreateTexture",       "CreateTextureCube",
    "CreateTextureFromAtlas", "CreateRenderTexture", "CreateRenderTextureCube",
    "CreateCamera",        "CreateLight",         "CreateAudio",
    "CreateKeyboardInput", "CreateMouseInput",    "RendererVersion",
};

// Plain names that every shared object, or a sanitizer build of one, defines.
bool IsLinkerOrToolchainName(const std::string& name)
{
    static const std::set<std::string> names = { "_init", "_fini", "_edata", "_end", "__bss_start",
                                                 "__bss_start__", "_bss_end__", "__end__", "__bss_end__" };
    return names.count(name) || name.compare(0, 10, "__odr_asan") == 0 || name.compare(0, 6, "__asan") == 0 ||
           name.compare(0, 7, "__ubsan") == 0 || name.compare(0, 11, "__sanitizer") == 0;
}

const std::set<std::string> publicOwners = {
    // Standard library and ABI support instantiated by public signatures.
    "std", "__gnu_cxx", "__cxxabiv1",
    // Classes and records of the public header.
    "Vec3", "Vec4", "Matrix44", "Quaternion", "SceneGraphNode", "Veyrakon_API", "Vertex", "Face", "Influence",
    "Renderer", "Texture", "Camera", "Light", "Material", "Model", "Scene", "Audio", "KeyboardInput",
    "MouseInput",
    // Free functions and constants of the public header.
    "DistanceSquared", "MakeOrthonormalPair", "identityMatrix", "biasMatrix", "GetAABBCorners", "GetMinMax",
    "AABBsOverlap", "IntersectRayAABB", "DistanceToPlane", "SphereInFrontOfPlane", "SphereIntersectsPlane",
    "SphereBehindPlane", "SphereIntersectsAABB", "SphereInsideAABB", "ApproxEqual", "Lerp", "Ceil", "Floor",
    "RoundHalfUp", "Remap", "Max", "Min", "IsNaN", "IsPowerOfTwo", "RandomFloat", "FloatToHalf", "GetErrorText",
};

class ExportedSymbolsTest : public testing::Test
{
protected:
    void SetUp() override
    {
        std::string error;
        symbols = DefinedDynamicSymbols(VK_GL32_LIBRARY, error);
        ASSERT_TRUE(error.empty()) << error;
        ASSERT_FALSE(symbols.empty());
    }

    std::vector<Symbol> symbols;
};
}

TEST(SymbolOwnerTest, ReadsTheOutermostName)
{
    const struct
    {
        const char* mangled;
        const char* owner;
    } cases[] = {
        { "RendererVersion", "RendererVersion" },
        { "_Z15DistanceSquaredRK4Vec3S1_", "DistanceSquared" },
        { "_ZNK8Matrix4415InverseTransposeERS_", "Matrix44" },
        { "_ZN14SceneGraphNode11GetChildrenB5cxx11Ev", "SceneGraphNode" },
        { "_ZTV8Renderer", "Renderer" },
        { "_ZTI10MouseInput", "MouseInput" },
        { "_ZTS5Scene", "Scene" },
        { "_ZNSt6vectorI4Vec3SaIS0_EE17_M_realloc_insertIJRKS0_EEEvN9__gnu_cxx17__normal_iteratorIPS0_S2_EEDpOT_",
          "std" },
        { "_ZNKSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEE4sizeEv", "std" },
        { "_ZZN12RendererImpl3GetEvE8instance", "RendererImpl" },
        { "_ZGVZN12RendererImpl3GetEvE8instance", "RendererImpl" },
        { "_ZThn8_N11TextureImpl8GetWidthEv", "TextureImpl" },
        { "_Z5PrintPKcz", "Print" },
        { "_ZN7Frustum6UpdateE4Vec3S0_", "Frustum" },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(c.owner, Owner(c.mangled)) << c.mangled;
    }
}

TEST_F(ExportedSymbolsTest, OnlyPublicNamesAreExported)
{
    std::vector<std::string> internal;
    for (const Symbol& s : symbols)
    {
        if (IsLinkerOrToolchainName(s.name))
        {
            continue;
        }
        const std::string owner = Owner(s.name);
        const bool mangled = s.name.compare(0, 2, "_Z") == 0;
        // Factories must not be mangled; public C++ names must be.
        const bool ok = mangled ? publicOwners.count(owner) > 0
                                : (factories.count(owner) > 0 || owner == "identityMatrix" || owner == "biasMatrix" ||
                                   owner == "VeyrakonProcessState");
        if (!ok)
        {
            internal.push_back(s.name + " (" + owner + ")");
        }
    }
    std::string list;
    for (const std::string& name : internal)
    {
        list += "\n  " + name;
    }
    EXPECT_TRUE(internal.empty()) << "internal symbols exported:" << list;
}

TEST_F(ExportedSymbolsTest, RendererVersionIsAPlainCSymbol)
{
    bool plain = false, mangled = false;
    for (const Symbol& s : symbols)
    {
        if (s.name == "RendererVersion")
        {
            plain = s.type == 'T';
        }
        else if (s.name.compare(0, 2, "_Z") == 0 && Owner(s.name) == "RendererVersion")
        {
            mangled = true;
        }
    }
    EXPECT_FALSE(mangled) << "RendererVersion is exported with C++ linkage";
    if (!plain && !mangled)
    {
        GTEST_SKIP() << "RendererVersion is not implemented yet";
    }
    EXPECT_TRUE(plain) << "RendererVersion must be a defined function";
}

// A host finds the factories by their plain names (dlsym or the loader), so
// each one this build makes must be a defined function under its C name.
// CreateModel is not built yet.
TEST_F(ExportedSymbolsTest, BuiltFactoriesAreDefinedCFunctions)
{
    std::set<std::string> missing = {
        "CreateRenderer",      "CreateScene",         "CreateMaterial",         "CreateTexture",
        "CreateTextureCube",   "CreateTextureFromAtlas", "CreateRenderTexture", "CreateRenderTextureCube",
        "CreateCamera",        "CreateLight",         "CreateAudio",            "CreateKeyboardInput",
        "CreateMouseInput",
    };
    for (const Symbol& s : symbols)
    {
        if (s.type == 'T')
        {
            missing.erase(s.name);
        }
    }
    std::string list;
    for (const std::string& name : missing)
    {
        list += " " + name;
    }
    EXPECT_TRUE(missing.empty()) << "factories not exported as C functions:" << list;
}
