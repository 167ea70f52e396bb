// Resolving short shader names through the search directories.
#include "scene/ShaderSearchPaths.hpp"

#include "support/CaptureStdout.hpp"

#include <filesystem>
#include <gtest/gtest.h>
#include <vector>

namespace
{
// Picks which of the three Find methods a row exercises.
enum Stage
{
    Vertex,
    Fragment,
    Geometry
};

// A row is one self-contained look-up: its files are made in a fresh temporary directory, its
// directories are added to an empty search list, and the result must equal expected exactly.
struct ResolveCase
{
    const char* what;
    std::vector<const char*> files;  // created under the temporary directory
    std::vector<const char*> dirs;   // added in this order (newest searched first)
    Stage stage;
    const char* name;
    const char* expected;  // "@/" stands for the temporary directory
};

// Replaces only a leading "@" and keeps the slash after it, so with root "/tmp/t" the string
// "@/b/x.vsh" becomes "/tmp/t/b/x.vsh". Strings without the "@/" prefix come back unchanged.
std::string Expand(const std::string& s, const std::string& root)
{
    return s.rfind("@/", 0) == 0 ? root + s.substr(1) : s;
}

class ShaderSearchResolve : public testing::TestWithParam<ResolveCase>
{
};

TEST_P(ShaderSearchResolve, FirstExistingFileWins)
{
    const ResolveCase& c = GetParam();
    TempDir tmp;
    for (const char* f : c.files)
    {
        const std::string path = tmp.File(f);
        // Write opens a plain output stream, which does not create directories, so "a/sub/x.vsh"
        // needs its parents made first.
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        tmp.Write(f, "x");
    }
    ShaderSearchPaths paths;
    for (const char* d : c.dirs)
    {
        paths.Add(Expand(d, tmp.Path()));
    }
    std::string got;
    // Only vertex names are expanded, so a row that passes a full "@/" path as its name has to use
    // Vertex.
    switch (c.stage)
    {
    case Vertex: got = paths.FindVertexShaderPath(Expand(c.name, tmp.Path())); break;
    case Fragment: got = paths.FindFragmentShaderPath(c.name); break;
    case Geometry: got = paths.FindGeometryShaderPath(c.name); break;
    }
    EXPECT_EQ(got, Expand(c.expected, tmp.Path())) << c.what;
}

// In the first row b is added last, so its x.vsh beats the x.glsl in a: directory order outranks
// extension order. The two empty-name rows differ in the file present: "a/.gsh" is the bare
// extension, which an empty name matches, while "a/x.gsh" is not.
INSTANTIATE_TEST_SUITE_P(
    Precedence, ShaderSearchResolve,
    testing::Values(
        ResolveCase{ "newer directory beats .glsl in an older one", { "a/x.glsl", "b/x.vsh" }, { "@/a", "@/b/" },
                     Vertex, "x", "@/b/x.vsh" },
        ResolveCase{ "within a directory .glsl comes first", { "a/x.frag", "a/x.glsl" }, { "@/a" }, Fragment, "x",
                     "@/a/x.glsl" },
        ResolveCase{ ".vert before .vsh", { "a/x.vert", "a/x.vsh" }, { "@/a" }, Vertex, "x", "@/a/x.vert" },
        ResolveCase{ ".frag before .fsh", { "a/x.fsh", "a/x.frag" }, { "@/a" }, Fragment, "x", "@/a/x.frag" },
        ResolveCase{ "older directory when the newer lacks the file", { "a/x.fsh" }, { "@/a", "@/b" }, Fragment, "x",
                     "@/a/x.fsh" },
        ResolveCase{ "each stage tries only its own extensions", { "a/x.vert", "a/x.frag" }, { "@/a" }, Geometry, "x",
                     "x" },
        ResolveCase{ "geometry .gsh", { "a/x.gsh" }, { "@/a" }, Geometry, "x", "@/a/x.gsh" },
        ResolveCase{ "name not found anywhere comes back unchanged", {}, { "@/a" }, Fragment, "x", "x" },
        ResolveCase{ "empty list returns the name", { "a/x.glsl" }, {}, Vertex, "x", "x" },
        ResolveCase{ "sub-directories in the name", { "a/sub/x.vsh" }, { "@/a" }, Vertex, "sub/x", "@/a/sub/x.vsh" },
        ResolveCase{ "a full path passes through", { "a/x.vsh" }, { "@/a" }, Vertex, "@/a/x.vsh", "@/a/x.vsh" },
        ResolveCase{ "empty geometry name finds .gsh", { "a/.gsh" }, { "@/a" }, Geometry, "", "@/a/.gsh" },
        ResolveCase{ "empty geometry name stays empty", { "a/x.gsh" }, { "@/a" }, Geometry, "", "" }));

// The expected list runs backwards from the calls because the newest directory comes first. A
// missing separator becomes "/", an existing "/" or backslash is kept, the empty string turns into
// "./", and adding "a" twice leaves two entries.
TEST(ShaderSearchPaths, AddKeepsOrderAndSeparators)
{
    ShaderSearchPaths paths;
    paths.Add("a");
    paths.Add("b/");
    paths.Add("c\\");
    paths.Add("");
    paths.Add("a");
    const std::vector<std::string> dirs(paths.Directories().begin(), paths.Directories().end());
    EXPECT_EQ(dirs, (std::vector<std::string>{ "a/", "./", "c\\", "b/", "a/" }));
}
}
