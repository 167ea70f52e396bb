// The scene text reader and writer on their own: what each line turns into,
// which block it acts in, what is logged, and the text written back.
#include "scene/SceneFile.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <locale>
#include <sstream>
#include <string>
#include <vector>

namespace
{
using Keyword = SceneFile::Keyword;
using Block = SceneFile::Block;
using Statement = SceneFile::Statement;
// Targets count from 0, so 0 already means the first object of its kind. This value stands for "no
// object", and the block cases expect it on each statement that is dropped.
const size_t none = SceneFile::none;

// The value as the file writes it: six significant digits in the "C" locale.
std::string SixDigits(float value)
{
    // A default stream prints six significant digits and changes to an exponent for large or tiny
    // numbers, so 3.14159265f gives "3.14159" and 123456789.0f gives "1.23457e+08".
    std::ostringstream out;
    // A new stream takes the global locale. The classic one keeps the decimal point a dot even if
    // the process has set a locale that uses a comma.
    out.imbue(std::locale::classic());
    out << value;
    return out.str();
}

// Field by field, numbers to six significant digits. Line numbers and
// messages are not compared.
void ExpectSameStatement(const Statement& a, const Statement& b, size_t index)
{
    // Adds the statement's index and keyword to each failure below. The helper is called from
    // loops over whole files, where a bare mismatch would not tell which statement it came from.
    SCOPED_TRACE("statement " + std::to_string(index) + " (" + SceneFile::KeywordText(a.keyword) + ")");
    EXPECT_EQ(a.keyword, b.keyword);
    EXPECT_EQ(a.first, b.first);
    EXPECT_EQ(a.second, b.second);
    EXPECT_EQ(a.defines, b.defines);
    // All four slots are compared, also for a keyword with fewer numbers. A scale has to agree in
    // its three unused slots too, so a value left behind in one of them shows up as a difference.
    for (int i = 0; i < 4; ++i)
    {
        // Comparing the text is what allows for the digits lost in writing. 3.14159265f and the
        // 3.14159 read back are different floats but print the same. The sign of a zero does
        // count, since "-0" and "0" are different text.
        EXPECT_EQ(SixDigits(a.values[i]), SixDigits(b.values[i])) << "value " << i;
    }
    // Block and target together name the object a statement acts on. Target alone is ambiguous,
    // because node 0 and camera 0 have the same number.
    EXPECT_EQ(a.block, b.block);
    EXPECT_EQ(a.target, b.target);
    EXPECT_EQ(a.apply, b.apply);
}

// One row of the table in EveryKeyword. It has no defines column, so the single line that carries
// defines is checked by itself after the loop.
struct Expected
{
    Keyword keyword;
    Block block;
    // Index among objects of the same kind in file order. For a texture line it is the index among
    // the textures, whichever block the line stands in.
    size_t target;
    const char* first;
    const char* second;
    // Slots a row leaves out are zero, so a row with {} also asserts that the parser put no number
    // into a statement that takes none.
    float values[4];
};

TEST(SceneFile, EveryKeyword)
{
    // The text has no blank or comment lines, so statement i comes from line i + 1, and the loop
    // below relies on that. The order also tests the counting: sun, bulb and torch become lights
    // 0, 1 and 2 although their keywords differ, and the late "material glass" becomes material 1
    // although models, nodes, lights and a camera stand between it and "rock".
    const auto d = SceneFile::Parse(
        "texture stone stone.png\n"
        "material rock\n"
        "transparent\n"
        "param_texture _MainTex stone\n"
        "param_vec3 _Color 1 0.5 0.25\n"
        "param_vec4 _Tint 1 2 3 4\n"
        "param_float _Gloss 0.75\n"
        "shaders lit lit SKIN DEPTH\n"
        "model crate\n"
        "path crate.vkm\n"
        "all_material rock\n"
        "mesh_material lid rock\n"
        "mesh_material_path body body.mat\n"
        "position 1 2 3\n"
        "axisangle 0 1 0 90\n"
        "scale 2\n"
        "node pivot\n"
        "position 4 5 6\n"
        "axisangle 1 0 0 45\n"
        "scale 0.5\n"
        "dirlight sun\n"
        "direction 0 -1 0\n"
        "color 1 0.9 0.8\n"
        "axisangle 0 0 1 30\n"
        "pointlight bulb\n"
        "position 0 3 0\n"
        "radius 7.5\n"
        "spotlight torch\n"
        "camera eye\n"
        "position 0 1 5\n"
        "projection 60 1.5 0.1 100\n"
        "material glass\n"
        "texture tint tint.png\n"
        "param_texture _Tint tint\n",
        "every.scene");
    // Rows are in the order of the text, so a new line in one needs a row at the same place in the
    // other. The first row expects the model block because the file starts in it, before any
    // object keyword. The tint texture near the end keeps the material block it stands in, which
    // lets the param_texture after it still reach material 1.
    const Expected expected[] = {
        { Keyword::Texture, Block::Model, 0, "stone", "stone.png", {} },
        { Keyword::Material, Block::Material, 0, "rock", "", {} },
        { Keyword::Transparent, Block::Material, 0, "", "", {} },
        { Keyword::ParamTexture, Block::Material, 0, "_MainTex", "stone", {} },
        { Keyword::ParamVec3, Block::Material, 0, "_Color", "", { 1, 0.5f, 0.25f, 0 } },
        { Keyword::ParamVec4, Block::Material, 0, "_Tint", "", { 1, 2, 3, 4 } },
        { Keyword::ParamFloat, Block::Material, 0, "_Gloss", "", { 0.75f, 0, 0, 0 } },
        { Keyword::Shaders, Block::Material, 0, "lit", "lit", {} },
        { Keyword::Model, Block::Model, 0, "crate", "", {} },
        { Keyword::Path, Block::Model, 0, "crate.vkm", "", {} },
        { Keyword::AllMaterial, Block::Model, 0, "rock", "", {} },
        { Keyword::MeshMaterial, Block::Model, 0, "lid", "rock", {} },
        { Keyword::MeshMaterialPath, Block::Model, 0, "body", "body.mat", {} },
        { Keyword::Position, Block::Model, 0, "", "", { 1, 2, 3, 0 } },
        { Keyword::AxisAngle, Block::Model, 0, "", "", { 0, 1, 0, 90 } },
        { Keyword::Scale, Block::Model, 0, "", "", { 2, 0, 0, 0 } },
        { Keyword::Node, Block::Node, 0, "pivot", "", {} },
        { Keyword::Position, Block::Node, 0, "", "", { 4, 5, 6, 0 } },
        { Keyword::AxisAngle, Block::Node, 0, "", "", { 1, 0, 0, 45 } },
        { Keyword::Scale, Block::Node, 0, "", "", { 0.5f, 0, 0, 0 } },
        { Keyword::DirLight, Block::Light, 0, "sun", "", {} },
        { Keyword::Direction, Block::Light, 0, "", "", { 0, -1, 0, 0 } },
        { Keyword::Color, Block::Light, 0, "", "", { 1, 0.9f, 0.8f, 0 } },
        { Keyword::AxisAngle, Block::Light, 0, "", "", { 0, 0, 1, 30 } },
        { Keyword::PointLight, Block::Light, 1, "bulb", "", {} },
        { Keyword::Position, Block::Light, 1, "", "", { 0, 3, 0, 0 } },
        { Keyword::Radius, Block::Light, 1, "", "", { 7.5f, 0, 0, 0 } },
        { Keyword::SpotLight, Block::Light, 2, "torch", "", {} },
        { Keyword::Camera, Block::Camera, 0, "eye", "", {} },
        { Keyword::Position, Block::Camera, 0, "", "", { 0, 1, 5, 0 } },
        { Keyword::Projection, Block::Camera, 0, "", "", { 60, 1.5f, 0.1f, 100 } },
        { Keyword::Material, Block::Material, 1, "glass", "", {} },
        { Keyword::Texture, Block::Material, 1, "tint", "tint.png", {} },
        { Keyword::ParamTexture, Block::Material, 1, "_Tint", "tint", {} },
    };
    // Has to stop the test on a mismatch, since the loop uses one index for both lists and would
    // run past the shorter one.
    ASSERT_EQ(d.statements.size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i)
    {
        const Statement& st = d.statements[i];
        const Expected& e = expected[i];
        SCOPED_TRACE("line " + std::to_string(i + 1));
        EXPECT_EQ(st.line, i + 1);
        EXPECT_EQ(st.keyword, e.keyword);
        // Checks the keyword again as text, so that a failure shows the word from the file as well
        // as the enum value.
        EXPECT_STREQ(SceneFile::KeywordText(st.keyword), SceneFile::KeywordText(e.keyword));
        EXPECT_EQ(st.block, e.block);
        EXPECT_EQ(st.target, e.target);
        EXPECT_EQ(st.first, e.first);
        EXPECT_EQ(st.second, e.second);
        for (int v = 0; v < 4; ++v)
        {
            // Allows a few units in the last place, which is enough for literals such as 0.9f that
            // have no exact binary form.
            EXPECT_FLOAT_EQ(st.values[v], e.values[v]) << "value " << v;
        }
        EXPECT_TRUE(st.apply);
        EXPECT_EQ(st.message, "");
    }
    // Statement 7 is the shaders line. The words after the two shader names go into one string and
    // not into separate operands.
    EXPECT_EQ(d.statements[7].defines, "SKIN DEPTH");
}

// One statement of a small file: whether it acts, on which object, and what
// it logs. The other lines of each file still act.
struct BlockCase
{
    // Becomes part of the test's name through the generator at the end of the suite. GoogleTest
    // accepts only letters, digits and underscores there, and two rows must not have the same
    // name.
    const char* name;
    const char* text;
    // Position in the statement list from 0, not a line number. The rows have no blank or comment
    // lines, so index 3 is the fourth line of the text.
    size_t index;
    bool apply;
    Block block;
    // In the rows where apply is false this is none, even if the current block does have an
    // object. A scale inside a camera block does not point at that camera.
    size_t target;
    // The whole expected message, compared exactly. A changed word in the parser's text has to be
    // changed in the rows too.
    const char* message;
};

// Empty on purpose: it only binds the row type to the parameterised test, and GetParam then
// returns the current row. The other parameterised fixtures here work the same way.
class SceneFileBlocks : public testing::TestWithParam<BlockCase>
{
};

// Parses the row's small file, checks the chosen statement in full, then checks that its
// neighbours were not affected. A row can therefore have at most one statement that is dropped.
TEST_P(SceneFileBlocks, StatementActsOnlyInItsBlock)
{
    const BlockCase& c = GetParam();
    const auto d = SceneFile::Parse(c.text, "blocks.scene");
    // Stops before the reference below is taken, since an index past the end would read outside
    // the list.
    ASSERT_LT(c.index, d.statements.size());
    const Statement& st = d.statements[c.index];
    EXPECT_EQ(st.apply, c.apply);
    EXPECT_EQ(st.block, c.block);
    EXPECT_EQ(st.target, c.target);
    EXPECT_EQ(st.message, c.message);
    // Shows that a dropped statement changes no state for the lines around it. In "model m /
    // transparent / position 1 2 3" the misplaced transparent must not end the model block, or the
    // position after it would no longer act.
    for (size_t i = 0; i < d.statements.size(); ++i)
    {
        if (i != c.index)
        {
            EXPECT_TRUE(d.statements[i].apply) << "statement " << i;
            EXPECT_NE(d.statements[i].target, none) << "statement " << i;
        }
    }
}

// Used both for statements that act and for those ignored silently. The apply column is what tells
// the two apart.
const char* const noMessage = "";

// An object keyword opens a block and makes its object the current one, and the lines after it act
// on that object. In RadiusInModel, "model m" ends the light block, so "radius 9" at index 3 has
// no target, though light p exists. In ModelAfterOtherBlocks, "model b" is the second model, so
// its scale has target 1 even with a node and a camera in between. Misplaced statements are either
// logged or ignored silently, depending on the keyword, and the rows fix which.
INSTANTIATE_TEST_SUITE_P(
    Cases, SceneFileBlocks,
    testing::Values(
        // Before the first object keyword the file is in a model block with
        // no model: position and path do nothing, silently.
        BlockCase{ "PositionFirst", "position 1 2 3\nmodel m\nposition 4 5 6\n", 0, false, Block::Model, none,
                   noMessage },
        BlockCase{ "PathFirst", "path a.vkm\nmodel m\npath b.vkm\n", 0, false, Block::Model, none, noMessage },
        BlockCase{ "ScaleFirst", "scale 2\nnode n\n", 0, false, Block::Model, none,
                   "Assertion failed: scale block without model or node." },
        BlockCase{ "AllMaterialFirst", "all_material rock\nmodel m\n", 0, false, Block::Model, none,
                   "Assertion failed: all_material block without model." },
        BlockCase{ "MeshMaterialFirst", "mesh_material lid rock\nmodel m\n", 0, false, Block::Model, none,
                   "Assertion failed: mesh_material block without model." },
        BlockCase{ "MeshMaterialPathFirst", "mesh_material_path lid a.mat\nmodel m\n", 0, false, Block::Model, none,
                   "Assertion failed: mesh_material block without model." },
        // A radius in a model block after a light block leaves the light.
        BlockCase{ "RadiusInModel", "pointlight p\nradius 2\nmodel m\nradius 9\n", 3, false, Block::Model, none,
                   noMessage },
        BlockCase{ "RadiusInLight", "pointlight p\nradius 2\nmodel m\n", 1, true, Block::Light, 0,
                   noMessage },
        BlockCase{ "TransparentInModel", "model m\ntransparent\nposition 1 2 3\nmaterial x\ntransparent\n", 1, false,
                   Block::Model, none, "Assertion failed: transparent block without material." },
        BlockCase{ "ParamTextureInNode", "node n\nparam_texture _A t\n", 1, false, Block::Node, none,
                   "Assertion failed: param_texture block without material." },
        BlockCase{ "ParamVec3InCamera", "camera c\nparam_vec3 _A 1 2 3\n", 1, false, Block::Camera, none,
                   "Assertion failed: param_vec3 block without material." },
        BlockCase{ "ParamVec4InLight", "spotlight s\nparam_vec4 _A 1 2 3 4\n", 1, false, Block::Light, none,
                   "Assertion failed: param_vec4 block without material." },
        BlockCase{ "ParamFloatInModel", "model m\nparam_float _A 1\n", 1, false, Block::Model, none,
                   "Assertion failed: param_float block without material." },
        BlockCase{ "ShadersFirst", "shaders a b\nmaterial m\nshaders a b\n", 0, false, Block::Model, none,
                   "Assertion failed: shaders block without material." },
        BlockCase{ "ScaleInCamera", "camera c\nscale 2\n", 1, false, Block::Camera, none,
                   "Assertion failed: scale block without model or node." },
        BlockCase{ "ScaleInLight", "dirlight d\nscale 2\n", 1, false, Block::Light, none,
                   "Assertion failed: scale block without model or node." },
        BlockCase{ "ScaleInMaterial", "material m\nscale 2\n", 1, false, Block::Material, none,
                   "Assertion failed: scale block without model or node." },
        BlockCase{ "AllMaterialInNode", "node n\nall_material rock\n", 1, false, Block::Node, none,
                   "Assertion failed: all_material block without model." },
        BlockCase{ "MeshMaterialPathInMaterial", "material m\nmesh_material_path lid a.mat\n", 1, false,
                   Block::Material, none, "Assertion failed: mesh_material block without model." },
        // Silently ignored elsewhere.
        BlockCase{ "AxisAngleInCamera", "camera c\naxisangle 0 1 0 90\n", 1, false, Block::Camera, none, noMessage },
        BlockCase{ "PositionInMaterial", "material m\nposition 1 2 3\n", 1, false, Block::Material, none, noMessage },
        BlockCase{ "ProjectionInModel", "model m\nprojection 60 1 0.1 10\n", 1, false, Block::Model, none,
                   noMessage },
        BlockCase{ "ColorInNode", "node n\ncolor 1 1 1\n", 1, false, Block::Node, none, noMessage },
        BlockCase{ "DirectionInCamera", "camera c\ndirection 0 0 1\n", 1, false, Block::Camera, none, noMessage },
        BlockCase{ "PathInNode", "node n\npath a.vkm\n", 1, false, Block::Node, none, noMessage },
        // The current object is the last of its kind.
        BlockCase{ "SecondModel", "model a\nmodel b\nmesh_material lid rock\n", 2, true, Block::Model, 1, noMessage },
        BlockCase{ "LightsShareOneCount", "dirlight a\nspotlight b\npointlight c\ncolor 1 0 0\n", 3, true,
                   Block::Light, 2, noMessage },
        BlockCase{ "ModelAfterOtherBlocks", "model a\nnode n\ncamera c\nmodel b\nscale 3\n", 4, true, Block::Model,
                   1, noMessage },
        // A texture line acts anywhere and keeps the block.
        BlockCase{ "TextureKeepsMaterialBlock", "material m\ntexture t t.png\ntransparent\n", 2, true,
                   Block::Material, 0, noMessage },
        BlockCase{ "TextureKeepsModelBlock", "texture t a.png\nmodel m\ntexture t b.png\nscale 2\n", 3, true,
                   Block::Model, 0, noMessage },
        BlockCase{ "SecondTexture", "texture t a.png\nmodel m\ntexture t b.png\nscale 2\n", 2, true, Block::Model, 1,
                   noMessage }),
    [](const testing::TestParamInfo<BlockCase>& info) { return std::string(info.param.name); });

// A missing texture is a warning and not a reason to drop the line: the statement keeps its name
// and still acts. Only the first use of a name is logged, so "nothere" has a message at statement
// 1 and none at statement 2.
TEST(SceneFile, TextureNotLoadedIsReportedOncePerName)
{
    // Texture t is declared inside the block of rock and used by sand, so the list of known
    // textures must outlive the block in which a texture was read. "nothere" and "other" are not
    // declared at all.
    const auto d = SceneFile::Parse(
        "material rock\n"
        "param_texture _A nothere\n"
        "param_texture _B nothere\n"
        "texture t t.png\n"
        "material sand\n"
        "param_texture _C t\n"
        "param_texture _D other\n",
        "t.scene");
    // Statements are picked by number below, so the test must stop here if the parser joined or
    // dropped a line.
    ASSERT_EQ(d.statements.size(), 7u);
    EXPECT_EQ(d.statements[1].message, "Scene::LoadFromFile: Material rock tries to use texture that is not loaded: nothere");
    EXPECT_TRUE(d.statements[1].apply);
    EXPECT_EQ(d.statements[1].second, "nothere");
    EXPECT_EQ(d.statements[2].message, "");
    EXPECT_TRUE(d.statements[2].apply);
    // A texture of the load serves every later material.
    EXPECT_EQ(d.statements[5].message, "");
    EXPECT_EQ(d.statements[6].message, "Scene::LoadFromFile: Material sand tries to use texture that is not loaded: other");
    // The message names sand, and the target agrees: sand is the second material, with index 1.
    // The texture line between the two materials does not add to that count.
    EXPECT_EQ(d.statements[6].target, 1u);
}

struct ShadersCase
{
    // Put after a "material m" line and followed by a line feed, so a row ending in "\r" tests a
    // file with Windows line ends.
    const char* line;
    const char* vertex;
    const char* fragment;
    // The joined string, compared exactly and including blanks, because a trailing blank is part
    // of the result.
    const char* defines;
};

class SceneFileShaders : public testing::TestWithParam<ShadersCase>
{
};

// Blanks around the defines are reduced but not all removed, and the rows state exactly what is
// left.
TEST_P(SceneFileShaders, DefinesAreJoinedByOneBlank)
{
    const ShadersCase& c = GetParam();
    // The material line opens the block that shaders needs. Without it the statement would be
    // dropped with a message.
    const auto d = SceneFile::Parse(std::string("material m\n") + c.line + "\n", "s.scene");
    ASSERT_EQ(d.statements.size(), 2u);
    const Statement& st = d.statements[1];
    EXPECT_TRUE(st.apply);
    EXPECT_EQ(st.first, c.vertex);
    EXPECT_EQ(st.second, c.fragment);
    EXPECT_EQ(st.defines, c.defines);
}

// Blanks before the first define vanish, a run between two defines becomes one blank, and a run
// after the last one leaves one: "SKIN  " gives "SKIN ". With no define at all, three blanks give
// an empty string. A carriage return at the end is not part of the last word. With only one shader
// name the statement still acts and the fragment name is empty.
INSTANTIATE_TEST_SUITE_P(Lines, SceneFileShaders,
                         testing::Values(ShadersCase{ "shaders lit lit DEPTH SKIN", "lit", "lit", "DEPTH SKIN" },
                                         ShadersCase{ "shaders lit lit", "lit", "lit", "" },
                                         ShadersCase{ "shaders lit lit\r", "lit", "lit", "" },
                                         ShadersCase{ "shaders a b \t DEPTH    SKIN", "a", "b", "DEPTH SKIN" },
                                         ShadersCase{ "shaders a b SKIN  ", "a", "b", "SKIN " },
                                         ShadersCase{ "shaders a b   ", "a", "b", "" },
                                         ShadersCase{ "shaders a", "a", "", "" }));

// Numbers: a whole word in the "C" locale. A single number that is missing
// or unreadable, or any unreadable one, drops the statement with a line that
// names the file and the line; missing trailing vector components are 0.
struct NumberCase
{
    const char* context;  // line 1, opens the block
    const char* line;     // line 2
    // True does not mean that nothing was logged: a zero axis with an angle is reported and the
    // statement still acts.
    bool apply;
    // What the parser stores, which can differ from the numbers in the line. A rotation axis is
    // scaled to length 1, so "3 0 -4" with length 5 becomes 0.6, 0, -0.8, while the angle in the
    // fourth slot stays as written.
    float values[4];
    const char* message;
};

// GoogleTest finds this by argument lookup, so it must stay in the same namespace as NumberCase.
// Without it a failing case would be shown as the raw bytes of the struct, which are mostly
// pointers.
void PrintTo(const NumberCase& c, std::ostream* out)
{
    *out << c.context << " / " << c.line;
}

class SceneFileNumbers : public testing::TestWithParam<NumberCase>
{
};

// Gives each number line a valid block and a line after it, so that only the numbers decide
// whether it acts.
TEST_P(SceneFileNumbers, ReadOrReported)
{
    const NumberCase& c = GetParam();
    // The texture line comes last because it acts in any block, so the same ending fits every
    // context a row can choose.
    const auto d = SceneFile::Parse(std::string(c.context) + "\n" + c.line + "\ntexture t three.png\n", "dir/a.scene");
    ASSERT_EQ(d.statements.size(), 3u);
    const Statement& st = d.statements[1];
    EXPECT_EQ(st.line, 2u);
    EXPECT_EQ(st.apply, c.apply);
    EXPECT_EQ(st.message, c.message);
    // A dropped statement must have four zeros. For "position 1 x 3" the 1 that was read before
    // the bad word must not stay in the first slot.
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_FLOAT_EQ(st.values[i], c.values[i]) << "value " << i;
    }
    // The rest of the file is still read.
    EXPECT_TRUE(d.statements[2].apply);
    // The third line must come through whole and with its own number, even when the second was
    // dropped.
    EXPECT_EQ(d.statements[2].second, "three.png");
    EXPECT_EQ(d.statements[2].line, 3u);
}

// Too large and too small differ: 1e999 is unreadable, while 1e-50 becomes 0 and acts. Vectors may
// be short, so "color 1 0.5" fills in a 0, but scale, radius, param_float, projection and
// axisangle need all their numbers. The axis rows with 1e-30 and 3e38 go beyond what a float can
// square: the squares would become 0 and infinity, so the length cannot be worked out by squaring
// in float. A zero axis is logged only if its angle is not 0, and that angle is then stored as 0.
INSTANTIATE_TEST_SUITE_P(
    Lines, SceneFileNumbers,
    testing::Values(
        NumberCase{ "model m", "scale", false, {},
                    "Scene::LoadFromFile: dir/a.scene line 2: scale is missing a number, line ignored." },
        NumberCase{ "model m", "scale abc", false, {},
                    "Scene::LoadFromFile: dir/a.scene line 2: scale has an unreadable number \"abc\", line ignored." },
        NumberCase{ "node n", "scale 0,5", false, {},
                    "Scene::LoadFromFile: dir/a.scene line 2: scale has an unreadable number \"0,5\", line ignored." },
        NumberCase{ "node n", "scale 2x", false, {},
                    "Scene::LoadFromFile: dir/a.scene line 2: scale has an unreadable number \"2x\", line ignored." },
        NumberCase{ "node n", "scale 1e999", false, {},
                    "Scene::LoadFromFile: dir/a.scene line 2: scale has an unreadable number \"1e999\", line ignored." },
        NumberCase{ "node n", "scale nan", false, {},
                    "Scene::LoadFromFile: dir/a.scene line 2: scale has an unreadable number \"nan\", line ignored." },
        NumberCase{ "node n", "scale 0x10", false, {},
                    "Scene::LoadFromFile: dir/a.scene line 2: scale has an unreadable number \"0x10\", line ignored." },
        NumberCase{ "node n", "scale -inf", false, {},
                    "Scene::LoadFromFile: dir/a.scene line 2: scale has an unreadable number \"-inf\", line ignored." },
        NumberCase{ "pointlight p", "radius", false, {},
                    "Scene::LoadFromFile: dir/a.scene line 2: radius is missing a number, line ignored." },
        NumberCase{ "material m", "param_float _F", false, {},
                    "Scene::LoadFromFile: dir/a.scene line 2: param_float is missing a number, line ignored." },
        NumberCase{ "material m", "param_float _F .", false, {},
                    "Scene::LoadFromFile: dir/a.scene line 2: param_float has an unreadable number \".\", line "
                    "ignored." },
        NumberCase{ "camera c", "projection 60 1.5 0.1", false, {},
                    "Scene::LoadFromFile: dir/a.scene line 2: projection is missing a number, line ignored." },
        NumberCase{ "camera c", "projection 60 a 0.1 100", false, {},
                    "Scene::LoadFromFile: dir/a.scene line 2: projection has an unreadable number \"a\", line "
                    "ignored." },
        NumberCase{ "model m", "axisangle 0 1 0", false, {},
                    "Scene::LoadFromFile: dir/a.scene line 2: axisangle is missing a number, line ignored." },
        NumberCase{ "model m", "axisangle", false, {},
                    "Scene::LoadFromFile: dir/a.scene line 2: axisangle is missing a number, line ignored." },
        NumberCase{ "model m", "position 1 x 3", false, {},
                    "Scene::LoadFromFile: dir/a.scene line 2: position has an unreadable number \"x\", line ignored." },
        NumberCase{ "material m", "param_vec4 _T 1 2 3 -", false, {},
                    "Scene::LoadFromFile: dir/a.scene line 2: param_vec4 has an unreadable number \"-\", line "
                    "ignored." },
        // Read: missing trailing components, words past the operands, signs
        // and exponents.
        NumberCase{ "dirlight d", "color 1 0.5", true, { 1, 0.5f, 0, 0 }, "" },
        NumberCase{ "model m", "position", true, {}, "" },
        NumberCase{ "material m", "param_vec4 _T 1", true, { 1, 0, 0, 0 }, "" },
        NumberCase{ "material m", "param_vec3 _C", true, {}, "" },
        NumberCase{ "spotlight s", "direction 0 -1 0 junk", true, { 0, -1, 0, 0 }, "" },
        NumberCase{ "node n", "scale 2 junk", true, { 2, 0, 0, 0 }, "" },
        NumberCase{ "node n", "scale -2.5e-1", true, { -0.25f, 0, 0, 0 }, "" },
        NumberCase{ "node n", "scale +3", true, { 3, 0, 0, 0 }, "" },
        NumberCase{ "node n", "scale 1.", true, { 1, 0, 0, 0 }, "" },
        NumberCase{ "node n", "scale 1e-50", true, {}, "" },
        NumberCase{ "node n", "\tscale\t.5\r", true, { 0.5f, 0, 0, 0 }, "" },
        // A rotation's axis is read as a unit axis; one of length 0 turns
        // nothing (the writer gives it for no rotation, with angle 0).
        NumberCase{ "node n", "axisangle 0 2 0 90", true, { 0, 1, 0, 90 }, "" },
        NumberCase{ "model m", "axisangle 3 0 -4 30", true, { 0.6f, 0, -0.8f, 30 }, "" },
        NumberCase{ "dirlight d", "axisangle 1e-30 0 0 10", true, { 1, 0, 0, 10 }, "" },
        NumberCase{ "node n", "axisangle 3e38 3e38 0 10", true, { 0.70710678f, 0.70710678f, 0, 10 }, "" },
        NumberCase{ "node n", "axisangle 0 0 0 0", true, {}, "" },
        NumberCase{ "model m", "axisangle 0 -0 0 90", true, {},
                    "Scene::LoadFromFile: dir/a.scene line 2: axisangle has a zero axis, no rotation." },
        NumberCase{ "camera c", "projection 60 1.5 0.1 1e3 9", true, { 60, 1.5f, 0.1f, 1000 }, "" }));

// Separates lines that make no statement from keywords with too few or too many words. Keywords
// are case sensitive, so "Model Upper" makes no statement.
TEST(SceneFile, LinesAndWordsOutsideTheVocabulary)
{
    // Blank lines, comments, other cases of a keyword and empty operands;
    // line numbers count every line, also the last one without a line feed.
    const auto d = SceneFile::Parse(
        "\n"
        "# model commented\n"
        "Model Upper\n"
        "   \t \r\n"
        "model\n"
        "node left arm\n"
        "scale 2",
        "w.scene");
    // Seven lines give three statements. The empty line, the comment, "Model Upper" and the line
    // of blanks leave nothing in the list, not even a statement that does not act.
    ASSERT_EQ(d.statements.size(), 3u);
    EXPECT_EQ(d.statements[0].keyword, Keyword::Model);
    // A bare "model" still opens a model without a name, so the lines after it would act on that
    // one and not on an earlier model.
    EXPECT_EQ(d.statements[0].first, "");
    EXPECT_EQ(d.statements[0].line, 5u);
    // A name is one word. "arm" is dropped without making the node line fail.
    EXPECT_EQ(d.statements[1].first, "left");
    EXPECT_EQ(d.statements[2].line, 7u);
    EXPECT_TRUE(d.statements[2].apply);
    // Empty text is valid and gives an empty list.
    EXPECT_TRUE(SceneFile::Parse("", "e.scene").statements.empty());
}

// What Scene::SaveToFile hands the writer: nodes, models with their material
// files, the three kinds of light and cameras.
SceneFile::Description SavedScene()
{
    // Used by both the exact format test and the reading test. A statement added or removed here
    // must be matched in the expected text of the first and in the targets table of the second.
    SceneFile::Description d;
    d.Add(Keyword::Node, "pivot");
    // 1e-08f is small enough to be written with an exponent, so the reading test also covers
    // exponents.
    d.AddValues(Keyword::Position, 1, 0.5f, 1e-08f);
    d.AddValues(Keyword::AxisAngle, 0, 1, 0, 90);
    d.AddValues(Keyword::Scale, 2);
    d.Add(Keyword::Model, "crate");
    d.Add(Keyword::Path, "models/crate.vkm");
    // Each number loses or keeps digits in its own way: 123456789 is written as 1.23457e+08,
    // -0.000123456 is just large enough to be written without an exponent, and 3.14159265 is cut
    // to 3.14159.
    d.AddValues(Keyword::Position, 123456789.0f, -0.000123456f, 3.14159265f);
    // The axis has a length of about 0.9999999. Reading scales it to length 1, which moves each
    // component by about one part in ten million, too little to show in six digits. An axis
    // further from unit length would not read back as the same text.
    d.AddValues(Keyword::AxisAngle, 0.267261f, 0.534522f, 0.801784f, 33.3333f);
    d.AddValues(Keyword::Scale, 0.75f);
    d.Add(Keyword::MeshMaterialPath, "lid", "materials/lid.mat");
    d.Add(Keyword::MeshMaterialPath, "body", "materials/body.mat");
    d.Add(Keyword::PointLight, "bulb");
    d.AddValues(Keyword::Position, 0, 3, 0);
    d.AddValues(Keyword::Color, 1, 0.9f, 0.8f);
    // A light without rotation. Since the angle is 0 too, the zero axis is read back without a
    // message, which the reading test requires of each statement.
    d.AddValues(Keyword::AxisAngle, 0, 0, 0, 0);
    d.Add(Keyword::DirLight, "sun");
    d.AddValues(Keyword::Direction, 0, -1, 0);
    d.AddValues(Keyword::Color, 1, 1, 1);
    d.AddValues(Keyword::AxisAngle, 1, 0, 0, 180);
    d.Add(Keyword::SpotLight, "torch");
    d.AddValues(Keyword::Direction, 0.6f, -0.8f, 0);
    d.AddValues(Keyword::Position, 2, 2, 2);
    d.AddValues(Keyword::Color, 0.25f, 0.5f, 1);
    // A negative angle must keep its sign, as only the axis is changed in reading.
    d.AddValues(Keyword::AxisAngle, 0, 1, 0, -45);
    d.Add(Keyword::Camera, "eye");
    d.AddValues(Keyword::Position, 0, 1, 5);
    d.AddValues(Keyword::Projection, 45, 1.77778f, 0.1f, 300);
    return d;
}

// Compares the whole text, so the order of statements, the number of values per keyword and the
// blank lines are all fixed. An empty line follows each object's statements, also the last.
TEST(SceneFile, WritesTheSavedFormat)
{
    EXPECT_EQ(SceneFile::Write(SavedScene()),
              "node pivot\n"
              "position 1 0.5 1e-08\n"
              "axisangle 0 1 0 90\n"
              "scale 2\n"
              "\n"
              "model crate\n"
              "path models/crate.vkm\n"
              "position 1.23457e+08 -0.000123456 3.14159\n"
              "axisangle 0.267261 0.534522 0.801784 33.3333\n"
              "scale 0.75\n"
              "mesh_material_path lid materials/lid.mat\n"
              "mesh_material_path body materials/body.mat\n"
              "\n"
              "pointlight bulb\n"
              "position 0 3 0\n"
              "color 1 0.9 0.8\n"
              "axisangle 0 0 0 0\n"
              "\n"
              "dirlight sun\n"
              "direction 0 -1 0\n"
              "color 1 1 1\n"
              "axisangle 1 0 0 180\n"
              "\n"
              "spotlight torch\n"
              "direction 0.6 -0.8 0\n"
              "position 2 2 2\n"
              "color 0.25 0.5 1\n"
              "axisangle 0 1 0 -45\n"
              "\n"
              "camera eye\n"
              "position 0 1 5\n"
              "projection 45 1.77778 0.1 300\n"
              "\n");
    // A description without statements gives no text at all, not even a line feed.
    EXPECT_EQ(SceneFile::Write(SceneFile::Description()), "");
}

// Writes the scene, parses the text and compares statement by statement. The numbers only have to
// agree to six digits, since the text holds no more.
TEST(SceneFile, SavedSceneReadsBackToSixDigits)
{
    const SceneFile::Description saved = SavedScene();
    const auto read = SceneFile::Parse(SceneFile::Write(saved), "round.scene");
    ASSERT_EQ(read.statements.size(), saved.statements.size());
    // The first 15 zeros cover the node's 4 statements, the model's 7 and the point light's 4.
    // Then come 4 ones for the directional light, 5 twos for the spot light and 3 zeros for the
    // camera, 27 in all. Only the lights go past 0, as they share one count.
    const size_t targets[] = { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 2, 0, 0, 0 };
    ASSERT_EQ(std::size(targets), saved.statements.size());
    for (size_t i = 0; i < saved.statements.size(); ++i)
    {
        // A copy, because the statements were built with Add and have not been through the parser.
        // Their target has to be filled in before the comparison.
        Statement want = saved.statements[i];
        want.target = targets[i];
        // Taken from the read side, so the helper's block comparison holds by itself here. The
        // blocks are checked by the four expectations after the loop.
        want.block = read.statements[i].block;
        ExpectSameStatement(read.statements[i], want, i);
        EXPECT_EQ(read.statements[i].message, "");
    }
    // Each object's statements land in its own block.
    EXPECT_EQ(read.statements[1].block, Block::Node);
    // Statement 9 is the first mesh_material_path of the crate, five statements after the model
    // keyword.
    EXPECT_EQ(read.statements[9].block, Block::Model);
    // Statement 22 is the torch's color, in the third light block of the file.
    EXPECT_EQ(read.statements[22].block, Block::Light);
    EXPECT_EQ(read.statements[26].block, Block::Camera);
}

TEST(SceneFile, ParsedFileWritesAndReadsBackUnchanged)
{
    // Every keyword, statements that do not act (dropped from the text) and
    // defines with a trailing blank.
    const auto first = SceneFile::Parse(
        "position 1 2 3\n"
        "texture stone stone.png\n"
        "material rock\n"
        "transparent\n"
        "param_texture _MainTex stone\n"
        "param_texture _Missing nothere\n"
        "param_vec3 _Color 1 0.5\n"
        "param_vec4 _Tint 1 2 3 4\n"
        "param_float _Gloss 0.75\n"
        "shaders lit lit SKIN \n"
        "scale 3\n"
        "model crate\n"
        "path crate.vkm\n"
        "all_material rock\n"
        "mesh_material lid rock\n"
        "mesh_material_path body body.mat\n"
        "position 1 2 3\n"
        "axisangle 0 1 0 90\n"
        "scale bad\n"
        "radius 4\n"
        "node pivot\n"
        "scale 0.5\n"
        "spotlight torch\n"
        "radius 7.25\n"
        "camera eye\n"
        "projection 60 1.5 0.1 100\n",
        "first.scene");
    // Holds what the second reading should give: the statements of the first that act, in the same
    // order.
    SceneFile::Description applied;
    for (const Statement& st : first.statements)
    {
        if (st.apply)
        {
            applied.statements.push_back(st);
        }
    }
    // The four that do not act are the position before any object, "scale 3" in the material
    // block, "scale bad" and the radius in the model block. The use of a missing texture is not
    // among them: it is logged but acts.
    ASSERT_EQ(applied.statements.size(), first.statements.size() - 4);
    // The writer gets the unfiltered list, so it has to leave out the four statements itself. The
    // line numbers of the two readings then differ, which is why the comparison helper ignores
    // them.
    const auto second = SceneFile::Parse(SceneFile::Write(first), "second.scene");
    ASSERT_EQ(second.statements.size(), applied.statements.size());
    for (size_t i = 0; i < applied.statements.size(); ++i)
    {
        ExpectSameStatement(second.statements[i], applied.statements[i], i);
        // The missing texture has to be reported again in the second reading, while the other
        // statements stay without a message.
        EXPECT_EQ(second.statements[i].message.empty(), applied.statements[i].message.empty());
    }
    // Index 8 is the shaders line once the leading position is gone. The one trailing blank
    // survives both the writing and the second reading, so further rounds do not change the
    // string.
    EXPECT_EQ(second.statements[8].defines, "SKIN ");
}

// A blank is written as it is, without quoting, so the name gets shorter in reading. The scale
// after it must still act on the node.
TEST(SceneFile, NameWithASpaceReadsBackAsItsFirstWord)
{
    SceneFile::Description d;
    d.Add(Keyword::Node, "left arm");
    d.AddValues(Keyword::Scale, 2);
    const std::string text = SceneFile::Write(d);
    EXPECT_EQ(text, "node left arm\nscale 2\n\n");
    const auto read = SceneFile::Parse(text, "space.scene");
    ASSERT_EQ(read.statements.size(), 2u);
    EXPECT_EQ(read.statements[0].first, "left");
    EXPECT_TRUE(read.statements[1].apply);
}

// A word is written up to its first control character, so that no name or
// path can start a statement of its own, and each cut is reported with the
// line it is on. Blanks and bytes past 127 are written as they are.
TEST(SceneFile, WordsAreWrittenUpToAControlCharacter)
{
    // A name whose second and third lines are valid statements. Written unchanged, it would add a
    // second model and move it.
    const std::string injected = "plain\nmodel injected\nposition 7 8 9";
    const struct
    {
        Keyword keyword;
        // A std::string, so that a row can hold a zero byte. The "rock" row passes its length of
        // 13, because a plain literal would end at that byte and lose the part being tested.
        std::string first;
        std::string second;
        std::string defines;
        // Only the first line of the text. For a name that begins with a control character nothing
        // is left after the keyword but the blank, as in "spotlight ".
        const char* line;
        // One entry for each word that was cut, in the order of the words on the line. The
        // mesh_material_path row has two, and a row with nothing to cut has none.
        std::vector<std::string> messages;
    } cases[] = {
        { Keyword::Model, injected, "", "", "model plain",
          { "model name has a control character, written up to it as \"plain\"." } },
        { Keyword::Node, "left\rnode right", "", "", "node left",
          { "node name has a control character, written up to it as \"left\"." } },
        { Keyword::Camera, "eye\tcamera", "", "", "camera eye",
          { "camera name has a control character, written up to it as \"eye\"." } },
        { Keyword::SpotLight, "\nspotlight lamp", "", "", "spotlight ",
          { "spotlight name has a control character, written up to it as \"\"." } },
        { Keyword::Material, std::string("rock\0\nmodel x", 13), "", "", "material rock",
          { "material name has a control character, written up to it as \"rock\"." } },
        { Keyword::Path, "models/a\x1b.vkm", "", "", "path models/a",
          { "path path has a control character, written up to it as \"models/a\"." } },
        { Keyword::Texture, "stone", "stone.png\x7f", "", "texture stone stone.png",
          { "texture path has a control character, written up to it as \"stone.png\"." } },
        { Keyword::MeshMaterialPath, "lid\v", "lid.mat\fmodel x", "", "mesh_material_path lid lid.mat",
          { "mesh_material_path mesh name has a control character, written up to it as \"lid\".",
            "mesh_material_path material path has a control character, written up to it as \"lid.mat\"." } },
        { Keyword::Shaders, "lit", "lit", "SKIN\nmodel x", "shaders lit lit SKIN",
          { "shaders defines has a control character, written up to it as \"SKIN\"." } },
        { Keyword::Node, "left arm", "", "", "node left arm", {} },
        { Keyword::Model, "gr\xc3\xb6\xc3\x9f" "e", "", "", "model gr\xc3\xb6\xc3\x9f" "e", {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.line);
        SceneFile::Description d;
        // Add returns the new statement, which lets the defines be set on it, as Add itself is
        // given only the two words here.
        d.Add(c.keyword, c.first, c.second).defines = c.defines;
        std::vector<std::string> messages;
        // This form also fills a list of messages. The name passed in appears in them, which tells
        // the reader of the log which file was being saved.
        const std::string text = SceneFile::Write(d, "out.scene", messages);
        EXPECT_EQ(text.substr(0, text.find('\n')), c.line);
        // The loop below uses one index for both lists, so different lengths have to stop the test
        // first.
        ASSERT_EQ(messages.size(), c.messages.size());
        for (size_t i = 0; i < messages.size(); ++i)
        {
            EXPECT_EQ(messages[i], "Scene::SaveToFile: out.scene line 1: " + c.messages[i]);
        }
        const auto read = SceneFile::Parse(text, "out.scene");
        // The main check: whatever stood behind the control character must not turn into a second
        // statement when the text is read.
        ASSERT_EQ(read.statements.size(), 1u) << text;
        // Only the keyword is compared. A row such as path has no model in front of it, so when
        // read back the statement does not act.
        EXPECT_EQ(read.statements[0].keyword, c.keyword);
    }

    // The line counts the empty lines between blocks.
    SceneFile::Description d;
    d.Add(Keyword::Node, "pivot");
    d.AddValues(Keyword::Scale, 2);
    d.Add(Keyword::Model, injected);
    std::vector<std::string> messages;
    const std::string text = SceneFile::Write(d, "out.scene", messages);
    EXPECT_EQ(text, "node pivot\nscale 2\n\nmodel plain\n\n");
    EXPECT_EQ(messages, (std::vector<std::string>{ "Scene::SaveToFile: out.scene line 4: model name has a "
                                                   "control character, written up to it as \"plain\"." }));
}

TEST(SceneFile, LongLinesAndManyObjects)
{
    // Counts go past what a small integer would hold, and a long name is one
    // word.
    std::string text;
    // 70000 is more than the 65535 a 16-bit counter can hold, so a narrow index or line number
    // would wrap and fail the checks below.
    for (int i = 0; i < 70000; ++i)
    {
        text += "node n\n";
    }
    // Long enough to show that neither a line nor a word is cut at a fixed buffer size.
    const std::string longName(100000, 'x');
    text += "model " + longName + "\nscale 4\n";
    const auto d = SceneFile::Parse(text, "many.scene");
    ASSERT_EQ(d.statements.size(), 70002u);
    // The last node has index 69999, as each "node n" line makes a new object even though the
    // names are all the same.
    EXPECT_EQ(d.statements[69999].target, 69999u);
    EXPECT_EQ(d.statements[70000].first, longName);
    // The scale goes to the model, which is the first of its kind. The 70000 nodes before it do
    // not count towards model indices.
    EXPECT_EQ(d.statements[70001].target, 0u);
    EXPECT_EQ(d.statements[70001].line, 70002u);
}
}
