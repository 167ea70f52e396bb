// The material text reader on its own: what each line turns into.
#include "scene/MaterialFile.hpp"

#include <gtest/gtest.h>
#include <locale>

namespace
{
using Keyword = MaterialFile::Keyword;

// Each line yields one statement, in file order. Operands land in first and second, or in values
// for numeric parameters.
TEST(MaterialFile, FiveLineFile)
{
    const auto st = MaterialFile::Parse(
        "name stone\n"
        "texture albedo stone.png\n"
        "param_texture _MainTex albedo\n"
        "param_vec4 _Tint 1 0.5 0.25 1\n"
        "transparent\n");
    // Fatal on purpose: the indexing below would run past the end of a shorter result.
    ASSERT_EQ(st.size(), 5u);
    EXPECT_EQ(st[0].keyword, Keyword::Name);
    EXPECT_EQ(st[0].first, "stone");
    EXPECT_EQ(st[1].keyword, Keyword::Texture);
    EXPECT_EQ(st[1].first, "albedo");
    EXPECT_EQ(st[1].second, "stone.png");
    EXPECT_EQ(st[2].keyword, Keyword::ParamTexture);
    EXPECT_EQ(st[2].first, "_MainTex");
    EXPECT_EQ(st[2].second, "albedo");
    EXPECT_EQ(st[3].keyword, Keyword::ParamVec4);
    EXPECT_EQ(st[3].first, "_Tint");
    EXPECT_FLOAT_EQ(st[3].values[0], 1);
    EXPECT_FLOAT_EQ(st[3].values[1], 0.5f);
    EXPECT_FLOAT_EQ(st[3].values[2], 0.25f);
    EXPECT_FLOAT_EQ(st[3].values[3], 1);
    EXPECT_EQ(st[4].keyword, Keyword::Transparent);
    for (int i = 0; i < 5; ++i)
    {
        // Line numbers count from 1.
        EXPECT_EQ(st[i].line, static_cast<size_t>(i + 1));
    }
}

// One input line and the single statement it should give. When yields is false the remaining
// fields are filler and are not compared.
struct LineCase
{
    const char* line;
    bool yields;
    Keyword keyword;
    const char* first;
    const char* second;
    float values[4];
    const char* defines;
};

class MaterialFileLine : public testing::TestWithParam<LineCase>
{
};

TEST_P(MaterialFileLine, Parses)
{
    const LineCase& c = GetParam();
    const auto st = MaterialFile::Parse(c.line);
    // A rejected line must give no statement at all, rather than one with empty fields.
    if (!c.yields)
    {
        EXPECT_TRUE(st.empty());
        return;
    }
    ASSERT_EQ(st.size(), 1u);
    EXPECT_EQ(st[0].keyword, c.keyword);
    EXPECT_EQ(st[0].first, c.first);
    EXPECT_EQ(st[0].second, c.second);
    EXPECT_EQ(st[0].defines, c.defines);
    // All four components are compared for every keyword, so slots that a keyword does not use
    // must be 0. A param_vec3 row therefore also checks that the fourth value stays 0.
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_FLOAT_EQ(st[0].values[i], c.values[i]) << "component " << i;
    }
}

// Missing operands still yield a statement with empty strings, as in "texture albedo"; a name
// without a word is the exception and yields nothing. Surplus words are dropped: "-2.5e1 ignored"
// stores -25. A number too large for a float, such as 1e999, stores 0 and not infinity or the
// largest float.
INSTANTIATE_TEST_SUITE_P(
    Lines, MaterialFileLine,
    testing::Values(
        // Missing vector components are 0.
        LineCase{ "param_vec3 _Color 1 0.5", true, Keyword::ParamVec3, "_Color", "", { 1, 0.5f, 0, 0 }, "" },
        LineCase{ "param_vec4 _Tint 1", true, Keyword::ParamVec4, "_Tint", "", { 1, 0, 0, 0 }, "" },
        // A decimal comma ends the number; the rest of the line reads nothing.
        LineCase{ "param_vec4 _Tint 0,5 1 1 1", true, Keyword::ParamVec4, "_Tint", "", { 0, 0, 0, 0 }, "" },
        LineCase{ "param_float _Gloss 0,5", true, Keyword::ParamFloat, "_Gloss", "", { 0, 0, 0, 0 }, "" },
        // A float without a readable number stores 0.
        LineCase{ "param_float _Gloss", true, Keyword::ParamFloat, "_Gloss", "", { 0, 0, 0, 0 }, "" },
        LineCase{ "param_float _Gloss abc", true, Keyword::ParamFloat, "_Gloss", "", { 0, 0, 0, 0 }, "" },
        LineCase{ "param_float _Gloss 1e999", true, Keyword::ParamFloat, "_Gloss", "", { 0, 0, 0, 0 }, "" },
        LineCase{ "param_float _Gloss -2.5e1 ignored", true, Keyword::ParamFloat, "_Gloss", "", { -25, 0, 0, 0 }, "" },
        // Tabs separate words like blanks.
        LineCase{ "\tparam_vec3\t_C\t1\t2\t3", true, Keyword::ParamVec3, "_C", "", { 1, 2, 3, 0 }, "" },
        // Defines: joined by one blank; trailing blanks after a define leave one.
        LineCase{ "shaders unlit unlit SKIN DEPTH", true, Keyword::Shaders, "unlit", "unlit", {}, "SKIN DEPTH" },
        LineCase{ "shaders a b  SKIN   DEPTH", true, Keyword::Shaders, "a", "b", {}, "SKIN DEPTH" },
        LineCase{ "shaders a b SKIN ", true, Keyword::Shaders, "a", "b", {}, "SKIN " },
        LineCase{ "shaders a b   ", true, Keyword::Shaders, "a", "b", {}, "" },
        LineCase{ "shaders a", true, Keyword::Shaders, "a", "", {}, "" },
        LineCase{ "texture albedo", true, Keyword::Texture, "albedo", "", {}, "" },
        LineCase{ "param_texture _MainTex", true, Keyword::ParamTexture, "_MainTex", "", {}, "" },
        LineCase{ "transparent please", true, Keyword::Transparent, "", "", {}, "" },
        // Ignored: a name without a word, keywords in another case, comments.
        LineCase{ "name", false, Keyword::Name, "", "", {}, "" },
        LineCase{ "name   ", false, Keyword::Name, "", "", {}, "" },
        LineCase{ "Name stone", false, Keyword::Name, "", "", {}, "" },
        LineCase{ "# name stone", false, Keyword::Name, "", "", {}, "" },
        LineCase{ "   ", false, Keyword::Name, "", "", {}, "" }));

// A process locale whose decimal separator is a comma.
struct CommaDecimal : std::numpunct<char>
{
    // Streams take the global locale when they are constructed, so a parser that does not choose
    // its own locale would pick up this comma.
    char do_decimal_point() const override { return ','; }
};

TEST(MaterialFile, NumbersIgnoreTheProcessLocale)
{
    // The new locale takes over the facet and deletes it with its last copy, so the bare new needs
    // no matching delete. The call returns the locale it replaces, kept for restoring.
    const std::locale previous = std::locale::global(std::locale(std::locale::classic(), new CommaDecimal));
    const auto st = MaterialFile::Parse("param_vec3 _C 0.5 0,25 1\n");
    // Restored before the assertions, because a failing ASSERT leaves the function and would pass
    // the comma on to later tests.
    std::locale::global(previous);
    ASSERT_EQ(st.size(), 1u);
    // With the comma locale in effect, "0.5" would stop at the point and read 0. Under the fixed
    // rules "0,25" reads 0 and stops at the comma, so the 1 behind it is not reached and the third
    // component is 0 as well.
    EXPECT_FLOAT_EQ(st[0].values[0], 0.5f);
    EXPECT_FLOAT_EQ(st[0].values[1], 0);
    EXPECT_FLOAT_EQ(st[0].values[2], 0);
}

TEST(MaterialFile, CrlfAndBlankLinesStartEachLineAfresh)
{
    // A blank line must not repeat the statement before it, and no operand
    // carries over from an earlier line.
    const auto st = MaterialFile::Parse(
        "name brick\r\n"
        "\r\n"
        "param_vec3 _A 1 2 3\r\n"
        "\n"
        "param_vec3 _B 4\r\n"
        "shaders v f SKIN\r\n"
        "param_float _F 0.25");
    // Seven lines, two of them blank, leave five statements.
    ASSERT_EQ(st.size(), 5u);
    // The carriage return must not stick to the last word, or this would be "brick" plus an
    // invisible character. The defines check further down guards the same thing for "SKIN".
    EXPECT_EQ(st[0].first, "brick");
    EXPECT_EQ(st[1].first, "_A");
    EXPECT_EQ(st[1].line, 3u);
    EXPECT_EQ(st[2].first, "_B");
    // Reusing the values of _A would give 4, 2, 3 here; a fresh start gives 4, 0, 0.
    EXPECT_FLOAT_EQ(st[2].values[0], 4);
    EXPECT_FLOAT_EQ(st[2].values[1], 0);
    EXPECT_FLOAT_EQ(st[2].values[2], 0);
    EXPECT_EQ(st[3].defines, "SKIN");
    // The last line has no line feed and still counts.
    EXPECT_EQ(st[4].keyword, Keyword::ParamFloat);
    EXPECT_FLOAT_EQ(st[4].values[0], 0.25f);
    EXPECT_EQ(st[4].line, 7u);
    // Empty text gives an empty list, not one blank statement.
    EXPECT_TRUE(MaterialFile::Parse("").empty());
}
}
