// The binary model file reader over bytes: what a valid file gives, every
// cut of a valid file, corrupt counts and indices, morph pairing, and the
// file-opening wrapper.
#include "scene/ModelFile.hpp"

#include "ModelFileWriter.hpp"
#include "support/CaptureStdout.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>

namespace
{
// Feeds byte strings to the binary model reader and checks the numeric result, the exact text it
// logs and what it left in the output data. A test builds a file from a description or appends
// records by hand, may then corrupt or cut it, and sends it through one helper that gathers
// result, data and log. The record builders compose: a skin or animation record goes into a
// one-mesh file, and the padding behind it decides whether a valid record still makes a valid
// file. Results met here are 0 for success, 12 for rejected bytes and 11 for a path that does not
// open as a regular file.
typedef ModelFileWriter W;

// The tests write no file of this name. It is handed to the reader along with the bytes, and Line
// formats the same constant into the expected messages, so both sides must go on using it.
const std::string path = "models/test.model";

// What one run over the bytes gave. The data is kept on failure too, because several tests check
// how much was filled in before the reader stopped.
struct Parsed
{
    // Starts at -1, a result that no test here expects.
    int result = -1;
    ModelData data;
    std::string log;
};

// The byte copy is freed on return while the parsed data lives on, so every check a test makes
// reads data whose source bytes are already gone.
Parsed Parse(const std::string& bytes)
{
    Parsed parsed;
    // An exact-size copy, so any read past the end leaves the allocation.
    std::vector<uint8_t> copy(bytes.begin(), bytes.end());
    // Capturing starts just before the call and is read right after it, so the log holds this one
    // parse and can be compared as a whole, not searched.
    CaptureOutput cap;
    parsed.result = ModelFile::Parse(copy.data(), copy.size(), path, parsed.data);
    parsed.log = cap.Take();
    return parsed;
}

// The format must hold one %s and no other conversion, since the path is the sole argument. Text
// past 255 characters would be cut by snprintf; the newline is added afterwards and so survives a
// cut.
std::string Line(const char* format)
{
    char text[256];
    std::snprintf(text, sizeof(text), format, path.c_str());
    return std::string(text) + "\n";
}

const char* const truncatedText = "Corrupted or incomplete model (terminator not found): %s";

// One mesh block whose skin and animation records are given as raw bytes.
// Padding behind them keeps a corrupt record from running out of bytes first
// (and makes a valid one miss its terminator).
std::string WithRecords(const W::MeshDesc& mesh, const std::string* skin, const std::string& animations,
                        size_t padding = 512)
{
    ModelBytes out;
    W::AppendHeader(out, Vec3(), Vec3(), 1);
    W::AppendMeshRecord(out, mesh);
    // The flag follows the pointer, not mesh.hasSkin, so a skin record and the flag announcing it
    // cannot disagree.
    out.U8(skin ? 1 : 0);
    if (skin)
    {
        out.Raw(skin->data(), skin->size());
    }
    out.Raw(animations.data(), animations.size());
    out.bytes.append(padding, '\0');
    W::AppendTerminator(out);
    return out.bytes;
}

// An animation count of 0 as the file stores it: two bytes, with no record behind them.
std::string NoAnimations()
{
    return std::string(2, '\0');
}

// A skinned, morphing model: the strip, then the morph pair.
std::string SkinnedAndMorphed()
{
    W::ModelDesc model = W::SkinnedStrip();
    for (const W::MeshDesc& mesh : W::MorphPair().meshes)
    {
        model.meshes.push_back(mesh);
    }
    return W::Write(model);
}

// The smallest valid file: a 28-byte header with mesh count 0, directly followed by the one-byte
// terminator. The box has to come through although there is no mesh to go with it.
TEST(ModelFile, EmptyModelOf29BytesKeepsItsBox)
{
    ModelBytes out;
    W::AppendHeader(out, Vec3(-1, -2, -3), Vec3(4, 5, 6), 0);
    W::AppendTerminator(out);
    ASSERT_EQ(out.bytes.size(), 29u);

    const Parsed p = Parse(out.bytes);
    EXPECT_EQ(p.result, 0);
    EXPECT_EQ(p.log, "");
    EXPECT_TRUE(p.data.meshes.empty());
    EXPECT_EQ(p.data.aabbMin.y, -2);
    EXPECT_EQ(p.data.aabbMax.z, 6);
}

TEST(ModelFile, WrongMagicReadsNothingElse)
{
    ModelBytes out;
    W::AppendHeader(out, Vec3(1, 1, 1), Vec3(2, 2, 2), 0);
    W::AppendTerminator(out);
    // The second byte belongs to the magic number. The file stays valid in every other respect, so
    // the result can come from nothing else.
    out.bytes[1] = 0x38;

    const Parsed p = Parse(out.bytes);
    EXPECT_EQ(p.result, 12);
    EXPECT_EQ(p.log, Line("MakeModel: %s is corrupted or old format: Wrong magic number!"));
    EXPECT_EQ(p.data.aabbMin.x, 0) << "the box comes after the magic";
}

// The sizes add up to 1820 bytes. Each of the 12 faces takes 18: 6 for its three indices and 12
// for its face vector. The 26 before the name are two box corners of 12 bytes each and the 2-byte
// name length.
TEST(ModelFile, CubeReadsEveryField)
{
    const W::ModelDesc desc = W::UnitCube();
    const std::string bytes = W::Write(desc);
    // 28 header + 26 + name + 2 + 24 vertices + 2 + 12 faces and vectors
    // + 2 morph bytes + skin flag 0 + animation count 0x0000 + terminator.
    ASSERT_EQ(bytes.size(), 28u + 26 + 4 + 2 + 24 * 64 + 2 + 12 * 18 + 2 + 1 + 2 + 1);
    // The length 4 is needed because the text starts with zeros; without it the string would end
    // at the first one.
    ASSERT_EQ(bytes.substr(bytes.size() - 4), std::string("\0\0\0d", 4));

    const Parsed p = Parse(bytes);
    ASSERT_EQ(p.result, 0) << p.log;
    ASSERT_EQ(p.data.meshes.size(), 1u);
    const Mesh& cube = p.data.meshes[0];
    EXPECT_EQ(cube.GetName(), "cube");
    ASSERT_EQ(cube.GetVertices().size(), 24u);
    ASSERT_EQ(cube.GetFaces().size(), 12u);
    ASSERT_EQ(cube.GetFaceVectors().size(), 12u);
    for (size_t i = 0; i < 24; ++i)
    {
        const Vertex& want = desc.meshes[0].vertices[i];
        const Vertex& got = cube.GetVertices()[i];
        // Compared byte by byte, so a value that is merely close, or one taken from a neighbouring
        // offset, does not pass.
        EXPECT_EQ(std::memcmp(&want, &got, sizeof(Vertex)), 0) << "vertex " << i;
    }
    EXPECT_EQ(cube.GetFaces()[11].c, desc.meshes[0].faces[11].c);
    EXPECT_EQ(cube.GetFaceVectors()[11].x, desc.meshes[0].faceVectors[11].x);
    EXPECT_EQ(cube.GetAABBMax().x, 0.5f);
    EXPECT_FALSE(cube.HasSkin());
    EXPECT_FALSE(cube.IsMorphTarget());
    EXPECT_TRUE(cube.GetAnimations().empty());
}

// The mesh list gets its size from the header before the meshes are read, so a stop at mesh 0
// still leaves three entries. Mesh 0 has its name because the name stands before the skin flag in
// the record.
TEST(ModelFile, SkinFlagOf2StopsAtThatMeshAndLaterMeshesKeepDefaults)
{
    W::ModelDesc desc = W::ManyMeshes(3);
    desc.meshes[0].hasSkin = 2;
    const Parsed p = Parse(W::Write(desc));
    EXPECT_EQ(p.result, 12);
    EXPECT_EQ(p.log, Line("Model data corrupted: %s"));
    ASSERT_EQ(p.data.meshes.size(), 3u);
    EXPECT_EQ(p.data.meshes[0].GetName(), "part0");
    EXPECT_EQ(p.data.meshes[1].GetName(), "");
    EXPECT_TRUE(p.data.meshes[2].GetVertices().empty());
}

// Unlike the skin flag, where 2 ends the parse, this byte accepts any of the tested values: 2 and
// 255 read as false and the file still succeeds.
TEST(ModelFile, MorphTargetFlagIsTrueOnlyForOne)
{
    W::ModelDesc desc = W::ManyMeshes(3);
    desc.meshes[0].isMorphTarget = 1;
    desc.meshes[1].isMorphTarget = 2;
    desc.meshes[2].isMorphTarget = 255;
    const Parsed p = Parse(W::Write(desc));
    ASSERT_EQ(p.result, 0) << p.log;
    EXPECT_TRUE(p.data.meshes[0].IsMorphTarget());
    EXPECT_FALSE(p.data.meshes[1].IsMorphTarget());
    EXPECT_FALSE(p.data.meshes[2].IsMorphTarget());
}

// Two rules side by side. Mesh and morph target names keep their stored length, so the three
// characters of withZero stay three. Joint names, animation names and operations end at the first
// zero, so the same bytes become the two-character "ab", which is also the key the animation is
// found under.
TEST(ModelFile, NamesEndAtZeroExceptMeshAndMorphNames)
{
    const std::string withZero("ab\0", 3);
    W::ModelDesc desc = W::SkinnedStrip();
    W::MeshDesc& strip = desc.meshes[0];
    strip.name = withZero;
    strip.joints[1].name = withZero;
    strip.morphTargetNames.push_back(withZero);
    strip.animations[0].name = withZero;
    // 12 characters: 7 for the operation, 1 zero and 4 of junk that must not reach the parsed
    // operation.
    strip.animations[0].operation = std::string("Z.ANGLE\0junk", 12);

    const Parsed p = Parse(W::Write(desc));
    ASSERT_EQ(p.result, 0) << p.log;
    const Mesh& mesh = p.data.meshes[0];
    EXPECT_EQ(mesh.GetName(), withZero);
    EXPECT_EQ(mesh.GetMorphTargetNames().at(0), withZero);
    EXPECT_EQ(mesh.GetJointNames().at(1), "ab");
    EXPECT_EQ(mesh.GetJoints().at(1).name, "ab");
    ASSERT_EQ(mesh.GetAnimations().count("ab"), 1u);
    EXPECT_EQ(mesh.GetAnimations().at("ab").operation, "Z.ANGLE");
}

TEST(ModelFile, SkinRecordFillsJointsAndInfluences)
{
    const W::ModelDesc desc = W::SkinnedStrip();
    const Parsed p = Parse(W::Write(desc));
    ASSERT_EQ(p.result, 0) << p.log;
    const Mesh& strip = p.data.meshes[0];
    ASSERT_TRUE(strip.HasSkin());
    ASSERT_EQ(strip.GetJoints().size(), 2u);
    EXPECT_EQ(strip.GetJointNames(), (std::vector<std::string>{ "root", "tip" }));
    EXPECT_EQ(strip.GetJoints()[0].children, (std::vector<int16_t>{ 1 }));
    // Element 13 is the y part of the translation, so the tip joint rests one unit up.
    EXPECT_EQ(strip.GetJoints()[1].restTransform.m[13], 1);
    ASSERT_EQ(strip.GetInfluences().size(), 10u);
    // Influence 9 belongs to the last of ten vertices. Checking both ends shows that the list is
    // neither shifted nor cut.
    EXPECT_EQ(strip.GetInfluences()[9].jointIndex[0], 1);
    EXPECT_EQ(strip.GetInfluences()[0].jointIndex[0], 0);
    for (const Joint& joint : strip.GetJoints())
    {
        // Parsing must leave the animated transforms at identity. The comparison is on raw bytes,
        // so even a negative zero would fail it.
        EXPECT_EQ(std::memcmp(joint.animatedTransform.m, identityMatrix.m, sizeof(identityMatrix.m)), 0);
    }
    const Animation& bend = strip.GetAnimations().at("bend");
    EXPECT_EQ(bend.keyDurations, (std::vector<float>{ 1, 1 }));
    EXPECT_EQ(bend.keyValues, (std::vector<float>{ 0, 90 }));
    EXPECT_EQ(bend.targetJoint, 1);
    EXPECT_EQ(bend.startTime, 0.0);
}

// A count of 0 must consume no bytes for its list, or what follows is read from the wrong place.
// Joints and influences are separate here: the influence list follows the vertex count, 5 in the
// second mesh, even with a joint count of 0.
TEST(ModelFile, ZeroCountsReadNothingForTheirLists)
{
    W::MeshDesc mesh;
    mesh.name = "empty";
    mesh.hasSkin = 1;  // no joints: no skin, but the (zero) influences are read
    W::ModelDesc desc;
    desc.meshes.push_back(mesh);
    W::MeshDesc noFaces = W::Grid("nofaces", 5, 0);
    noFaces.hasSkin = 1;
    noFaces.influences.assign(5, Influence());
    // A weight in the last of the five influences shows that the list was read to its end,
    // although the mesh reports no skin.
    noFaces.influences[4].jointWeight[0] = 0.25f;
    desc.meshes.push_back(noFaces);

    const Parsed p = Parse(W::Write(desc));
    ASSERT_EQ(p.result, 0) << p.log;
    EXPECT_TRUE(p.data.meshes[0].GetVertices().empty());
    EXPECT_TRUE(p.data.meshes[0].GetFaces().empty());
    EXPECT_FALSE(p.data.meshes[0].HasSkin());
    EXPECT_TRUE(p.data.meshes[1].GetFaces().empty());
    EXPECT_FALSE(p.data.meshes[1].HasSkin());
    ASSERT_EQ(p.data.meshes[1].GetInfluences().size(), 5u);
    EXPECT_EQ(p.data.meshes[1].GetInfluences()[4].jointWeight[0], 0.25f);
}

// Animations are kept by name, so the second "bend" replaces the first instead of merging with it:
// one key of 3 remains, not the durations 1, 1 and 3.
TEST(ModelFile, LaterAnimationOfTheSameNameWins)
{
    W::ModelDesc desc = W::SkinnedStrip();
    W::AnimationDesc second = desc.meshes[0].animations[0];
    second.durations = { 3 };
    second.values = { 7, 8, 9 };
    second.joint = 0;
    second.operation = "location";
    desc.meshes[0].animations.push_back(second);
    const Parsed p = Parse(W::Write(desc));
    ASSERT_EQ(p.result, 0) << p.log;
    const auto& animations = p.data.meshes[0].GetAnimations();
    ASSERT_EQ(animations.size(), 1u);
    const Animation& bend = animations.at("bend");
    EXPECT_EQ(bend.keyDurations, (std::vector<float>{ 3 }));
    EXPECT_EQ(bend.keyValues.size(), 3u);
    EXPECT_EQ(bend.targetJoint, 0);
    EXPECT_EQ(bend.operation, "location");
}

TEST(ModelFile, CutAfterTheLastMeshBlockMissesTheTerminator)
{
    std::string bytes = W::Write(W::ManyMeshes(2));
    bytes.pop_back();
    Parsed p = Parse(bytes);
    EXPECT_EQ(p.result, 12);
    EXPECT_EQ(p.log, Line(truncatedText));

    // A file of the right length is not enough: the last byte must be 'd', and 'e' in its place
    // gives the same message as a missing byte.
    bytes.push_back('e');
    p = Parse(bytes);
    EXPECT_EQ(p.result, 12);
    EXPECT_EQ(p.log, Line(truncatedText));
}

// Tries every prefix from 0 bytes to one short of the whole, so each read in the skin, animation
// and morph records meets the end of the input at some size. At size 0 the copy's data pointer may
// be null, so the reader has to go by the size.
TEST(ModelFile, EveryCutOfASkinnedMorphingFileIsIncomplete)
{
    const std::string bytes = SkinnedAndMorphed();
    // The uncut file must parse first; otherwise the cuts could fail for a reason that has nothing
    // to do with their length.
    ASSERT_EQ(Parse(bytes).result, 0);
    for (size_t size = 0; size < bytes.size(); ++size)
    {
        const Parsed p = Parse(bytes.substr(0, size));
        ASSERT_EQ(p.result, 12) << "cut at " << size;
        ASSERT_EQ(p.log, Line(truncatedText)) << "cut at " << size;
    }
}

// A count is checked against the bytes left before anything is sized by it. 65535 meshes at 35
// bytes would need 2293725 bytes, while this file has 1029.
TEST(ModelFile, CountsBeyondTheBytesAllocateNothing)
{
    // A 35-byte-per-mesh floor: 65535 meshes need far more than this file.
    ModelBytes header;
    W::AppendHeader(header, Vec3(), Vec3(), 65535);
    header.bytes.append(1000, '\0');
    W::AppendTerminator(header);
    Parsed p = Parse(header.bytes);
    EXPECT_EQ(p.result, 12);
    EXPECT_EQ(p.log, Line(truncatedText));
    EXPECT_TRUE(p.data.meshes.empty());

    // A mesh that claims 65535 vertices with a few hundred bytes behind it.
    ModelBytes out;
    W::AppendHeader(out, Vec3(), Vec3(), 1);
    // 65535 vertices of 64 bytes would take 4194240 bytes, with 301 left. The mesh itself exists
    // by then, so its vertex list is what must stay empty.
    out.Vector(Vec3()).Vector(Vec3()).Text16("g").U16(65535);
    out.bytes.append(300, '\0');
    W::AppendTerminator(out);
    p = Parse(out.bytes);
    EXPECT_EQ(p.result, 12);
    EXPECT_EQ(p.log, Line(truncatedText));
    EXPECT_TRUE(p.data.meshes.at(0).GetVertices().empty());
}

// One row of the corruption table. The file is a function, so its bytes are built when the row is
// run, and the line is a format for Line, not finished text.
struct CorruptCase
{
    const char* name;
    std::function<std::string()> file;
    const char* line;
};

// Writes the joint count and then that many names, "j0", "j1" and so on. For -1 the loop does not
// run, which leaves the bare count as the whole record.
ModelBytes SkinHead(int jointCount)
{
    ModelBytes skin;
    skin.I16(jointCount);
    for (int i = 0; i < jointCount; ++i)
    {
        skin.Text16("j" + std::to_string(i));
    }
    return skin;
}

// A skin for a mesh without vertices whose joints have these child lists.
std::string Skin(const std::vector<std::vector<int>>& children)
{
    ModelBytes skin = SkinHead(static_cast<int>(children.size()));
    for (const auto& list : children)
    {
        // Each joint is two matrices, a child count and 16-bit child indices. The lists are
        // written unchecked, so callers can express indices out of range, cycles and shared
        // children.
        skin.Matrix(identityMatrix).Matrix(identityMatrix).I16(static_cast<int>(list.size()));
        for (int child : list)
        {
            skin.I16(child);
        }
    }
    return skin.bytes;
}

// With the default padding even a valid skin fails, by a missed terminator. Files meant to succeed
// must pass 0.
std::string SkinFile(const std::string& skin, size_t padding = 512)
{
    return WithRecords(W::MeshDesc(), &skin, NoAnimations(), padding);
}

// An animation record of one channel, with one count replaced by -1 when
// negative is 0 to 7 (in record order).
std::string Animations(int negative, size_t keys, size_t values, const std::string& operation)
{
    // A count replaced by -1 is still followed by the payload of the true count, so the rest of
    // the record keeps its shape and the negative count alone is wrong. Passing -1 for negative
    // replaces nothing.
    ModelBytes a;
    a.I16(negative == 0 ? -1 : 1);
    a.I16(negative == 1 ? -1 : 1).Raw("a", 1);
    a.I16(negative == 2 ? -1 : static_cast<int>(keys));
    for (size_t i = 0; i < keys; ++i)
    {
        a.F32(1);
    }
    a.I16(negative == 3 ? -1 : static_cast<int>(values));
    for (size_t i = 0; i < values; ++i)
    {
        a.F32(2);
    }
    a.I16(negative == 4 ? -1 : 0);
    a.I16(negative == 5 ? -1 : 0);
    a.I16(negative == 6 ? -1 : 0);
    // Written as 0 whatever is asked for: this field is not among the eight that can be replaced.
    a.I16(0);
    a.I16(negative == 7 ? -1 : static_cast<int>(operation.size())).Raw(operation.data(), operation.size());
    return a.bytes;
}

// The same arrangement as SkinFile, with skin flag 0 so that the animation record comes straight
// after the flag.
std::string AnimationFile(const std::string& animations, size_t padding = 512)
{
    return WithRecords(W::MeshDesc(), nullptr, animations, padding);
}

// Each row must give its own message, not the one for a missing terminator. That is what tells a
// detected corruption from a reader that strayed through the padding.
TEST(ModelFile, CorruptCountsAndIndicesAreRejected)
{
    const char* const skinLine = "Skin data corrupted: %s";
    const char* const animLine = "Animation data corrupted: %s";
    // The second cycle lies between joints 1 and 2 and cannot be reached from joint 0, so a walk
    // from the root would miss it. The last animation rows fall one value short: location takes 3
    // values a key, so 2 keys need 6 and have 5; transform takes 16 and has 15; an angle takes 1,
    // so 3 keys have 2.
    const std::vector<CorruptCase> cases = {
        { "negative joint count", [] { return SkinFile(SkinHead(-1).bytes); }, skinLine },
        { "negative child count",
          [] {
              ModelBytes skin = SkinHead(1);
              skin.Matrix(identityMatrix).Matrix(identityMatrix).I16(-1);
              return SkinFile(skin.bytes);
          },
          skinLine },
        { "child index past the joints", [] { return SkinFile(Skin({ { 1 }, { 2 } })); }, skinLine },
        { "negative child index", [] { return SkinFile(Skin({ { -1 } })); }, skinLine },
        { "joint that is its own child", [] { return SkinFile(Skin({ { 0 } })); }, skinLine },
        { "cycle through the root", [] { return SkinFile(Skin({ { 1 }, { 0 } })); }, skinLine },
        { "cycle away from the root", [] { return SkinFile(Skin({ {}, { 2 }, { 1 } })); }, skinLine },
        { "joint with two parents", [] { return SkinFile(Skin({ { 1, 2 }, { 3 }, { 3 }, {} })); }, skinLine },
        { "child listed twice", [] { return SkinFile(Skin({ { 1, 1 }, {} })); }, skinLine },
        { "negative animation count", [] { return AnimationFile(Animations(0, 1, 1, "morph")); }, animLine },
        { "negative name length", [] { return AnimationFile(Animations(1, 1, 1, "morph")); }, animLine },
        { "negative key count", [] { return AnimationFile(Animations(2, 1, 1, "morph")); }, animLine },
        { "negative value count", [] { return AnimationFile(Animations(3, 1, 1, "morph")); }, animLine },
        { "negative interpolation count", [] { return AnimationFile(Animations(4, 1, 1, "morph")); }, animLine },
        { "negative in-tangent count", [] { return AnimationFile(Animations(5, 1, 1, "morph")); }, animLine },
        { "negative out-tangent count", [] { return AnimationFile(Animations(6, 1, 1, "morph")); }, animLine },
        { "negative operation length", [] { return AnimationFile(Animations(7, 1, 1, "morph")); }, animLine },
        { "location keys short of values", [] { return AnimationFile(Animations(-1, 2, 5, "location")); },
          animLine },
        { "transform key short of values", [] { return AnimationFile(Animations(-1, 1, 15, "transform")); },
          animLine },
        { "angle keys short of values", [] { return AnimationFile(Animations(-1, 3, 2, "rotY.ANGLE")); },
          animLine },
        { "face index at the vertex count",
          [] {
              // Four vertices allow indices 0 to 3, so 4 is the first one that is out of range.
              W::MeshDesc mesh = W::Grid("g", 4, 2);
              mesh.faces[1] = Face(1, 4, 2);
              return WithRecords(mesh, nullptr, NoAnimations());
          },
          "Model data corrupted: %s" },
    };
    for (const CorruptCase& c : cases)
    {
        const Parsed p = Parse(c.file());
        EXPECT_EQ(p.result, 12) << c.name;
        EXPECT_EQ(p.log, Line(c.line)) << c.name;
    }
}

// The two-joint strip with one joint index of one influence replaced.
std::string StripWithJointIndex(size_t slot, float index)
{
    W::ModelDesc desc = W::SkinnedStrip();
    // Influence 5 lies in the middle of the ten, so checking just the first or the last would not
    // find it.
    desc.meshes[0].influences[5].jointIndex[slot] = index;
    return W::Write(desc);
}

// Joint indices are stored as floats and must lie from 0 to the joint count less one, here 0 to 1,
// in all four slots whatever their weight.
TEST(ModelFile, InfluencesNamingNoJointAreRejected)
{
    // The range has to be tested before converting to an integer: -0.001 would truncate to a valid
    // 0, and converting NaN or infinity is undefined. NaN also compares false with everything, so
    // a test of "below 0 or too large" would let it through.
    const struct
    {
        const char* name;
        size_t slot;  // slots 1 to 3 carry weight 0
        float index;
        int result;
    } cases[] = {
        { "200", 0, 200.0f, 12 },
        { "1e9", 0, 1e9f, 12 },
        { "-5", 0, -5.0f, 12 },
        { "NaN", 0, std::nanf(""), 12 },
        { "infinity", 0, HUGE_VALF, 12 },
        { "minus infinity", 2, -HUGE_VALF, 12 },
        { "the joint count, in an unweighted slot", 3, 2.0f, 12 },
        { "just below 0", 1, -0.001f, 12 },
        { "the last joint", 3, 1.0f, 0 },
    };
    for (const auto& c : cases)
    {
        const Parsed p = Parse(StripWithJointIndex(c.slot, c.index));
        EXPECT_EQ(p.result, c.result) << c.name;
        EXPECT_EQ(p.log, c.result == 0 ? "" : Line("Skin data corrupted: %s")) << c.name;
    }
}

// The accepting side of the corruption table. Padding is 0 throughout, so the terminator follows
// the record at once and success also shows that the record was consumed to its exact end.
TEST(ModelFile, ChannelsThatFitTheirKeysAreAccepted)
{
    // The first two files sit exactly on the limit: 2 location keys with 6 values and 1 transform
    // key with 16.
    const std::vector<std::string> files = {
        AnimationFile(Animations(-1, 2, 6, "location"), 0),
        AnimationFile(Animations(-1, 1, 16, "transform"), 0),
        AnimationFile(Animations(-1, 0, 0, "morph"), 0),
        // An operation that matches no row reads no values.
        AnimationFile(Animations(-1, 3, 0, "location.x"), 0),
        SkinFile(Skin({ { 1, 2 }, { 3 }, {}, {} }), 0),
        // Two roots: a forest is walked from joint 0 only.
        SkinFile(Skin({ { 1 }, {}, { 3 }, {} }), 0),
    };
    for (size_t i = 0; i < files.size(); ++i)
    {
        const Parsed p = Parse(files[i]);
        EXPECT_EQ(p.result, 0) << "file " << i << ": " << p.log;
    }
}

// Which mesh each target came from: every mesh's vertices sit at x = 10 * its
// index in the file.
struct PairingCase
{
    std::vector<std::string> ownerNames;
    std::vector<std::string> meshNames;  // mesh 0 is the owner
    int first;                           // -1: no target
    int second;
};

// Names that match no mesh are skipped without leaving a gap: in the second row "X" is missing, so
// "A" becomes the first target. In the fourth row two meshes are called "B" and the later one,
// mesh 3, is used. A mesh may also name itself.
TEST(ModelFile, MorphPairingTable)
{
    const std::vector<PairingCase> cases = {
        { { "A", "B" }, { "owner", "A", "B" }, 1, 2 },
        { { "X", "A" }, { "owner", "A" }, 1, -1 },
        { { "A", "A" }, { "owner", "A" }, 1, 1 },
        { { "A", "B" }, { "owner", "B", "A", "B" }, 2, 3 },
        { { "owner" }, { "owner" }, 0, -1 },
        { { "X", "Y" }, { "owner", "A" }, -1, -1 },
    };
    for (size_t n = 0; n < cases.size(); ++n)
    {
        const PairingCase& c = cases[n];
        W::ModelDesc desc;
        for (size_t i = 0; i < c.meshNames.size(); ++i)
        {
            W::MeshDesc mesh = W::Grid(c.meshNames[i], 4, 1);
            for (Vertex& v : mesh.vertices)
            {
                v.position.x = 10.0f * static_cast<float>(i);
            }
            desc.meshes.push_back(mesh);
        }
        desc.meshes[0].morphTargetNames = c.ownerNames;
        const Parsed p = Parse(W::Write(desc));
        ASSERT_EQ(p.result, 0) << p.log;
        const Mesh& owner = p.data.meshes[0];
        // Turns a target back into a mesh index by its first vertex: x = 20 gives 2. An empty
        // target gives -1, as in the table.
        auto source = [](const std::vector<Vec3>& target) {
            return target.empty() ? -1 : static_cast<int>(target[0].x / 10);
        };
        EXPECT_EQ(source(owner.GetMorphTarget1()), c.first) << "case " << n;
        EXPECT_EQ(source(owner.GetMorphTarget2()), c.second) << "case " << n;
    }
}

// Mesh 2 repeats the target names of mesh 0. Mesh 0 then stays without a target although the mesh
// it names is in the file, so a file can carry one morphing mesh at most.
TEST(ModelFile, OnlyTheLastMeshThatNamesTargetsIsPaired)
{
    W::ModelDesc desc = W::MorphPair();
    desc.meshes.push_back(W::MorphPair().meshes[0]);
    desc.meshes[2].name = "base2";
    const Parsed p = Parse(W::Write(desc));
    ASSERT_EQ(p.result, 0) << p.log;
    EXPECT_TRUE(p.data.meshes[0].GetMorphTarget1().empty());
    EXPECT_EQ(p.data.meshes[2].GetMorphTarget1().size(), 4u);
    EXPECT_TRUE(p.data.meshes[2].GetMorphTarget2().empty());
}

// A target always ends up with the owner's vertex count, 5 here. The 3-vertex mesh supplies
// entries 0 to 2 and the owner fills 3 and 4; the 9-vertex mesh loses its last four. The z values
// 1, 2 and 0 show where an entry came from.
TEST(ModelFile, TargetsOfAnotherVertexCountAreCutOrPadded)
{
    W::ModelDesc desc;
    desc.meshes.push_back(W::Grid("owner", 5, 1));
    desc.meshes.push_back(W::Grid("short", 3, 1));
    desc.meshes.push_back(W::Grid("long", 9, 1));
    desc.meshes[0].morphTargetNames = { "short", "long" };
    for (Vertex& v : desc.meshes[1].vertices)
    {
        v.position.z = 1;
    }
    for (Vertex& v : desc.meshes[2].vertices)
    {
        v.position.z = 2;
    }
    const Parsed p = Parse(W::Write(desc));
    ASSERT_EQ(p.result, 0) << p.log;
    const Mesh& owner = p.data.meshes[0];
    const std::vector<Vec3>& first = owner.GetMorphTarget1();
    const std::vector<Vec3>& second = owner.GetMorphTarget2();
    ASSERT_EQ(first.size(), 5u);
    ASSERT_EQ(second.size(), 5u);
    EXPECT_EQ(first[2].z, 1);
    // Padded with the owner's own positions.
    EXPECT_EQ(first[3].z, 0);
    EXPECT_EQ(first[4].x, owner.GetVertices()[4].position.x);
    EXPECT_EQ(second[4].z, 2);
}

// A directory and a missing file give the same result, 11, and the same message.
TEST(ModelFile, OpeningTakesRegularFilesOnly)
{
    TempDir dir;
    dir.Write("cube.model", W::Write(W::UnitCube()));
    ModelData data;

    CaptureOutput cap;
    EXPECT_EQ(ModelFile::Load(dir.File("cube.model"), data), 0);
    EXPECT_EQ(data.meshes.size(), 1u);
    EXPECT_EQ(ModelFile::Load(dir.Path(), data), 11);
    EXPECT_EQ(ModelFile::Load(dir.File("missing.model"), data), 11);
    // The log is compared whole, so the successful load before these two must have printed
    // nothing.
    EXPECT_EQ(cap.Take(), "MakeModel: " + dir.Path() + " not found!\nMakeModel: " + dir.File("missing.model") +
                              " not found!\n");
}
}
