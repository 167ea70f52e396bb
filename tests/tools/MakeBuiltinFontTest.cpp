// The font tool, run again into a fresh directory, writes the committed
// font image and description byte for byte.
#include "support/CaptureStdout.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace
{
const char* const sourceFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// A file that cannot be opened fails the test but still returns an empty string, so the caller
// goes on to its own checks.
std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in.good()) << path;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
}

TEST(MakeBuiltinFont, RemakesTheCommittedFilesExactly)
{
    if (!std::filesystem::exists(sourceFont))
    {
        GTEST_SKIP() << sourceFont << " is not installed (Debian package fonts-dejavu-core)";
    }
    const char* tool = std::getenv("VK_MAKE_BUILTIN_FONT");
    const char* assets = std::getenv("VK_ASSET_DIR");
    ASSERT_NE(tool, nullptr);
    ASSERT_NE(assets, nullptr);

    TempDir dir;
    // The tool writes into textures/ but does not create it.
    std::filesystem::create_directory(dir.File("textures"));
    // The quotes keep paths with spaces whole; the redirect hides the tool's success line.
    const std::string command = std::string("'") + tool + "' '" + dir.Path() + "' '" + sourceFont + "' > /dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;

    for (const char* name : { "textures/font.png", "textures/font.fnt" })
    {
        const std::string made = ReadAll(dir.File(name));
        // Without this, two unreadable files would compare equal.
        EXPECT_FALSE(made.empty()) << name;
        // Comparing inside EXPECT_TRUE keeps binary contents out of the failure output. The name
        // is appended directly, so VK_ASSET_DIR has to end in a slash.
        EXPECT_TRUE(made == ReadAll(std::string(assets) + name)) << name << " differs from the committed file";
    }
}

TEST(MakeBuiltinFont, RefusesAMissingFont)
{
    const char* tool = std::getenv("VK_MAKE_BUILTIN_FONT");
    ASSERT_NE(tool, nullptr);
    TempDir dir;
    const std::string command =
        std::string("'") + tool + "' '" + dir.Path() + "' '" + dir.File("none.ttf") + "' 2> /dev/null";
    // The tool reads the font before it writes anything, so a missing one ends it with status 1.
    EXPECT_NE(std::system(command.c_str()), 0);
    EXPECT_FALSE(std::filesystem::exists(dir.File("textures/font.png")));
}
