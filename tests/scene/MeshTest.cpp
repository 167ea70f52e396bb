// Mesh state without a GL context: defaults, copies, the material rules, and
// keyframe animation, skinning and morph weights driven by a fake clock.
#include "scene/Mesh.hpp"

#include "ModelFileWriter.hpp"
#include "scene/MaterialImpl.hpp"
#include "scene/ModelFile.hpp"
#include "support/CaptureStdout.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// Each test writes a model description to bytes, parses it back and works on a mesh copied out of
// the result, so the whole path from file to animation is covered without a GL context. Animation
// tests then call PlayAnimation, which stamps each channel with the clock's time, and step through
// At, which moves the shared fake clock and runs one update. Rotations, weights and bone matrices
// are read back after each step. Since an update enters at most one new key, a test stops at a
// key's boundary before it samples the middle of the next key.
typedef ModelFileWriter W;

// Seconds, read by every mesh while FakeClock is installed. Playback has to begin at a time other
// than 0, because a startTime of 0.0 is how the tests recognise a channel that is not running.
double fakeNow = 0;
double FakeClock()
{
    return fakeNow;
}

// Returns a copy, so the mesh has to stand on its own once the parsed model and the bytes are
// gone. A failed parse is only recorded by the EXPECT; if it leaves no mesh at the index, at()
// throws and ends the test there.
Mesh LoadMesh(const W::ModelDesc& desc, size_t index = 0)
{
    const std::string bytes = W::Write(desc);
    ModelData data;
    const int result = ModelFile::Parse(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), "m", data);
    EXPECT_EQ(result, 0);
    return data.meshes.at(index);
}

// One unskinned mesh with these channels.
W::ModelDesc WithChannels(const std::vector<W::AnimationDesc>& channels)
{
    W::ModelDesc desc = W::ManyMeshes(1);
    desc.meshes[0].animations = channels;
    return desc;
}

// There is one duration per key, and the values lie packed key after key. Two durations with six
// values therefore give two keys of three components, and a whole-matrix channel needs 16 values
// per key. A duration is the time spent blending from the previous key into this one.
W::AnimationDesc Channel(const std::string& name, const std::string& operation, std::vector<float> durations,
                         std::vector<float> values, int joint = 0)
{
    W::AnimationDesc anim;
    anim.name = name;
    anim.operation = operation;
    anim.durations = durations;
    anim.values = values;
    anim.joint = joint;
    return anim;
}

// Compares within 1e-6 per element, because a bone matrix multiplied out of several transforms may
// miss the exact identity by rounding.
bool IsIdentity(const Matrix44& m)
{
    for (int i = 0; i < 16; ++i)
    {
        if (std::fabs(m.m[i] - identityMatrix.m[i]) > 1e-6f)
        {
            return false;
        }
    }
    return true;
}

// Puts the fake clock at 100 before each test, so the times in the tests read as 100 plus the
// seconds played.
class MeshAnimation : public ::testing::Test
{
protected:
    void SetUp() override
    {
        fakeNow = 100;
        Mesh::SetClock(FakeClock);
    }
    // The clock belongs to the class and not to a mesh, so it would stay installed for later tests
    // if it were not taken out here.
    void TearDown() override { Mesh::SetClock(nullptr); }

    // Runs exactly one update at the given time. Calling it twice with the same time is
    // meaningful, as a channel left out of the first update gets its turn in the second.
    static void At(Mesh& mesh, double now)
    {
        fakeNow = now;
        mesh.UpdateAnimation();
    }
    static const Animation& Anim(const Mesh& mesh, const std::string& name)
    {
        return mesh.GetAnimations().at(name);
    }
};

TEST(Mesh, NewMeshDefaults)
{
    Mesh mesh;
    EXPECT_EQ(mesh.GetMaterial(), MaterialImpl::GetDefaultMaterial());
    EXPECT_TRUE(mesh.IsOpaque());
    EXPECT_FALSE(mesh.HasSkin());
    EXPECT_FALSE(mesh.HasMorphTargets());
    EXPECT_FALSE(mesh.IsMorphTarget());
    EXPECT_TRUE(mesh.GetLights().empty());
    EXPECT_EQ(mesh.GetName(), "");
    EXPECT_EQ(mesh.GetWorldMatrix(), nullptr);
    EXPECT_EQ(mesh.GetModel(), nullptr);
    EXPECT_EQ(mesh.GetMorphWeights().x, 0);
    // The address must be a multiple of 16, the alignment that aligned SSE loads and stores
    // require.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(&mesh.GetAnimationMatrix()) % 16, 0u);
}

TEST(Mesh, MaterialRules)
{
    Mesh mesh = LoadMesh(W::UnitCube());
    MaterialImpl glass;
    glass.SetOpaque(false);
    mesh.SetMaterial(&glass);
    EXPECT_EQ(mesh.GetMaterial(), &glass);
    EXPECT_FALSE(mesh.IsOpaque());

    // Capturing starts right before the call, so the text compared holds this one message. The
    // refused null leaves the earlier material in place.
    CaptureOutput cap;
    mesh.SetMaterial(nullptr);
    EXPECT_EQ(cap.Take(), "Tried to set a null material for mesh cube\n");
    EXPECT_EQ(mesh.GetMaterial(), &glass);
}

TEST(Mesh, CopyKeepsDataAndPointers)
{
    Mesh mesh = LoadMesh(W::SkinnedStrip());
    MaterialImpl material;
    mesh.SetMaterial(&material);
    ModelImpl* owner = reinterpret_cast<ModelImpl*>(&material);  // compared only
    mesh.SetModel(owner);
    // The mesh keeps the address of its world matrix, so the copies below must point to this same
    // object, not to an equal one.
    const Matrix44 world;
    mesh.SetWorldMatrix(&world);
    LightImpl* light = reinterpret_cast<LightImpl*>(&material);
    mesh.AddLight(light);
    mesh.AddLight(light);
    EXPECT_EQ(mesh.GetLights().size(), 2u) << "no duplicate check";

    // Copy construction and assignment are separate paths, so both are checked against the same
    // source.
    Mesh copy(mesh);
    Mesh assigned;
    assigned = mesh;
    for (const Mesh* m : { &copy, &assigned })
    {
        EXPECT_EQ(m->GetName(), "strip");
        EXPECT_EQ(m->GetVertices().size(), 10u);
        EXPECT_EQ(m->GetJoints().size(), 2u);
        EXPECT_EQ(m->GetAnimations().size(), 1u);
        EXPECT_EQ(m->GetMaterial(), &material);
        EXPECT_EQ(m->GetModel(), owner);
        EXPECT_EQ(m->GetWorldMatrix(), &world);
        EXPECT_EQ(m->GetLights().size(), 2u);
    }
    // Clearing the source shows that each copy has its own list of lights, even though the entries
    // point to the same objects.
    mesh.ClearLights();
    EXPECT_TRUE(mesh.GetLights().empty());
    EXPECT_EQ(copy.GetLights().size(), 2u);
}

TEST(Mesh, VertexPositionsInOrder)
{
    W::ModelDesc desc = W::ManyMeshes(1);
    desc.meshes[0].vertices.resize(3);
    // Faces are cut along with the vertices, since one left over could name a vertex that is gone.
    desc.meshes[0].faces.resize(1);
    const Mesh mesh = LoadMesh(desc);
    const std::vector<Vec3> positions = mesh.GetVertexPositions();
    ASSERT_EQ(positions.size(), 3u);
    for (size_t i = 0; i < 3; ++i)
    {
        EXPECT_EQ(positions[i].x, desc.meshes[0].vertices[i].position.x);
        EXPECT_EQ(positions[i].y, desc.meshes[0].vertices[i].position.y);
    }
}

TEST(Mesh, DebugPrintListsCountsAndPositions)
{
    W::ModelDesc desc = W::ManyMeshes(1);
    desc.meshes[0].vertices.resize(2);
    // Two vertices cannot form a triangle, so the mesh has no faces and the index count printed is
    // 0.
    desc.meshes[0].faces.clear();
    const Mesh mesh = LoadMesh(desc);
    CaptureOutput cap;
    mesh.DebugPrint();
    EXPECT_EQ(cap.Take(), "Indices: 0\nVertices: 2\nvertex: 0.000000, 0.000000, 0.000000\n"
                          "vertex: 1.000000, 0.000000, 0.000000\n");
}

TEST_F(MeshAnimation, KeysAtBetweenAndPastTheirTimes)
{
    Mesh mesh = LoadMesh(WithChannels({ Channel("turn", "X.ANGLE", { 1, 2 }, { 0, 10 }) }));
    // An end key of 0 sets no limit: the channel runs through its last key.
    mesh.PlayAnimation(0, 0);
    EXPECT_EQ(Anim(mesh, "turn").startTime, 100.0);

    At(mesh, 100.5);
    EXPECT_EQ(mesh.GetRotation().x, 0) << "key 0 holds its own values";
    // A key ends when the elapsed time reaches its duration. Key 1 then starts its own time at 101
    // and its blend at 0, so the rotation still shows key 0's value.
    At(mesh, 101.0);
    EXPECT_EQ(Anim(mesh, "turn").currentKey, 1);
    EXPECT_EQ(Anim(mesh, "turn").startTime, 101.0);
    EXPECT_EQ(mesh.GetRotation().x, 0);
    // Half a second into a two-second key is a quarter of the way from 0 to 10, so 2.5.
    At(mesh, 101.5);
    EXPECT_FLOAT_EQ(mesh.GetRotation().x, 2.5f);
    At(mesh, 102.999);
    EXPECT_NEAR(mesh.GetRotation().x, 9.995f, 1e-3f);
    // The ending update does not write the final value, so the rotation stays at 1.999 / 2 * 10 =
    // 9.995 and never reaches 10.
    At(mesh, 103.0);
    EXPECT_EQ(Anim(mesh, "turn").startTime, 0.0) << "ended after key 1's two seconds";
    EXPECT_NEAR(mesh.GetRotation().x, 9.995f, 1e-3f) << "an ended channel writes nothing";
    At(mesh, 104.0);
    EXPECT_EQ(Anim(mesh, "turn").startTime, 0.0);
}

TEST_F(MeshAnimation, TimesStayExactFarFromTheEpoch)
{
    // Wall-clock seconds of today: a float would round them to 128 s steps.
    const double start = 1.8e9;
    Mesh mesh = LoadMesh(WithChannels({ Channel("turn", "X.ANGLE", { 1, 2 }, { 0, 10 }) }));
    // At this size a double still resolves steps well below a microsecond, so the half second into
    // key 1 survives the subtraction and gives 2.5 again.
    fakeNow = start;
    mesh.PlayAnimation(0, 0);
    At(mesh, start + 1.0);
    At(mesh, start + 1.5);
    EXPECT_FLOAT_EQ(mesh.GetRotation().x, 2.5f);
}

TEST_F(MeshAnimation, StartAndEndKeys)
{
    Mesh mesh = LoadMesh(WithChannels({ Channel("turn", "X.ANGLE", { 1, 1, 1 }, { 0, 10, 20 }) }));
    // Start key 5 lies past the three keys: the current key becomes the last one, index 2, and the
    // channel does not run.
    mesh.PlayAnimation(5, 0);
    EXPECT_EQ(Anim(mesh, "turn").currentKey, 2);
    EXPECT_EQ(Anim(mesh, "turn").startTime, 0.0);
    mesh.PlayAnimation(-1, 0);
    EXPECT_EQ(Anim(mesh, "turn").startTime, 0.0) << "a negative start key is no key";
    // The channel is stopped, so this update only moves the clock on; the next PlayAnimation
    // starts from 101.
    At(mesh, 101);

    // End key 1: only key 0 plays, and the channel ends when key 1 would start.
    mesh.PlayAnimation(0, 1);
    At(mesh, 101.5);
    EXPECT_NE(Anim(mesh, "turn").startTime, 0.0);
    At(mesh, 102.0);
    EXPECT_EQ(Anim(mesh, "turn").startTime, 0.0);
    EXPECT_EQ(Anim(mesh, "turn").currentKey, 1);
}

TEST_F(MeshAnimation, AnUpdateAdvancesOneKeyAtMost)
{
    Mesh mesh = LoadMesh(WithChannels({ Channel("turn", "X.ANGLE", { 1, 1, 1 }, { 0, 10, 20 }) }));
    mesh.PlayAnimation(0, 0);
    // Ten seconds would cover all three keys, yet only key 1 is entered, and its time starts at
    // 110 instead of 101. The overshoot is dropped, so half a second later the blend is halfway,
    // at 5.
    At(mesh, 110.0);
    EXPECT_EQ(Anim(mesh, "turn").currentKey, 1);
    EXPECT_EQ(Anim(mesh, "turn").startTime, 110.0);
    At(mesh, 110.5);
    EXPECT_FLOAT_EQ(mesh.GetRotation().x, 5.0f);
}

TEST_F(MeshAnimation, KeyWithoutDurationShowsItsOwnValues)
{
    Mesh mesh = LoadMesh(WithChannels({ Channel("turn", "X.ANGLE", { 1, 0, 1 }, { 0, 10, 20 }),
                                        Channel("neg", "Y.ANGLE", { -1, 1 }, { 4, 8 }) }));
    mesh.PlayAnimation(0, 0);
    // Both channels enter key 1 here. "turn" finds a duration of 0, which allows no blend
    // fraction, and takes the key's 10 directly. "neg" is at the start of its blend from 4 to 8.
    At(mesh, 101.0);
    EXPECT_EQ(mesh.GetRotation().x, 10);
    EXPECT_EQ(mesh.GetRotation().y, 4) << "a negative key passes at once";
    // The zero-length key is left at the next update, and key 2 begins from its 10 at 101.25. At
    // 101.75 it is halfway to 20, so 15.
    At(mesh, 101.25);
    EXPECT_EQ(Anim(mesh, "turn").currentKey, 2);
    EXPECT_FLOAT_EQ(mesh.GetRotation().x, 10);
    At(mesh, 101.75);
    EXPECT_FLOAT_EQ(mesh.GetRotation().x, 15);
}

TEST_F(MeshAnimation, OperationTexts)
{
    Mesh mesh = LoadMesh(WithChannels({ Channel("a", "rotateX.ANGLE", { 1, 1 }, { 0, 30 }),
                                        Channel("b", "morphA", { 1, 1 }, { 0, 1 }),
                                        Channel("c", "location.x", { 1, 1 }, { 0, 5 }),
                                        Channel("d", "location", { 1, 1 }, { 0, 0, 0, 2, 4, 6 }) }));
    mesh.PlayAnimation(0, 0);
    At(mesh, 101.0);
    // Starts after the step into key 1, so the expected text is one message from one update,
    // caused by "location.x".
    CaptureOutput cap;
    At(mesh, 101.5);
    EXPECT_EQ(cap.Take(), "Unimplemented animation operation!\n");
    EXPECT_FLOAT_EQ(mesh.GetRotation().x, 15);
    // A single morph value drives both x and y.
    EXPECT_FLOAT_EQ(mesh.GetMorphWeights().x, 0.5f);
    EXPECT_FLOAT_EQ(mesh.GetMorphWeights().y, 0.5f);
    EXPECT_EQ(mesh.GetMorphWeights().z, 0);
    // Halfway from (0, 0, 0) to (2, 4, 6) is (1, 2, 3). The unsupported "location.x" would have
    // given 2.5 here.
    EXPECT_FLOAT_EQ(mesh.GetLocation().x, 1);
    EXPECT_FLOAT_EQ(mesh.GetLocation().z, 3);
}

TEST_F(MeshAnimation, AnEndingChannelStopsTheUpdate)
{
    Mesh mesh = LoadMesh(WithChannels({ Channel("a", "X.ANGLE", { 1 }, { 1 }), Channel("b", "Y.ANGLE", { 1 }, { 2 }) }));
    // Both channels are due to end at 101. The update returns once "a" ends, so "b" needs a second
    // update at the same time.
    mesh.PlayAnimation(0, 0);
    At(mesh, 101.0);
    EXPECT_EQ(Anim(mesh, "a").startTime, 0.0);
    EXPECT_NE(Anim(mesh, "b").startTime, 0.0) << "b is not looked at in a's last update";
    At(mesh, 101.0);
    EXPECT_EQ(Anim(mesh, "b").startTime, 0.0);
}

TEST_F(MeshAnimation, ChannelsThatDoNotFitTheMeshTouchNoJoint)
{
    W::ModelDesc desc = W::SkinnedStrip();
    // The strip has joints 0 and 1, so 7 and -3 are both out of range. The mesh still stores the
    // rotation, 45 at the halfway point, but no bone may change.
    desc.meshes[0].animations = { Channel("far", "Z.ANGLE", { 1, 1 }, { 0, 90 }, 7),
                                  Channel("neg", "X.ANGLE", { 1, 1 }, { 0, 90 }, -3) };
    Mesh strip = LoadMesh(desc);
    strip.PlayAnimation(0, 0);
    At(strip, 101.0);
    At(strip, 101.5);
    EXPECT_FLOAT_EQ(strip.GetRotation().z, 45);
    EXPECT_TRUE(IsIdentity(strip.GetJoints()[1].globalTransform));

    // A whole-matrix channel on a mesh without joints only keeps the matrix.
    std::vector<float> values(32, 0.0f);
    // Element 12, the x translation, of the second key's matrix. Blending halfway from 0 to 3
    // gives 1.5.
    values[16 + 12] = 3;
    Mesh plain = LoadMesh(WithChannels({ Channel("m", "transform", { 1, 1 }, values, 0) }));
    // The strip above left the clock at 101.5, so it is set back for 101.0 to fall on the end of
    // key 0.
    fakeNow = 100;
    plain.PlayAnimation(0, 0);
    At(plain, 101.0);
    At(plain, 101.5);
    EXPECT_FLOAT_EQ(plain.GetAnimationMatrix().m[12], 1.5f);
}

// Where skinning puts a vertex of the strip: its position through the bone
// matrix of its one joint.
Vec3 Skinned(const Mesh& mesh, size_t vertex)
{
    const int joint = static_cast<int>(mesh.GetInfluences().at(vertex).jointIndex[0]);
    Vec3 out;
    Matrix44::TransformPoint(mesh.GetVertices().at(vertex).position, mesh.GetJoints().at(joint).globalTransform, out);
    return out;
}

// The skinned strip with a third joint "end" (the tip's child, rest
// translation (0, 0.5, 0)) that the top row follows.
W::ModelDesc StripWithEnd()
{
    W::ModelDesc desc = W::SkinnedStrip();
    W::MeshDesc& strip = desc.meshes[0];
    W::JointDesc end;
    end.name = "end";
    end.rest.m[13] = 0.5f;
    // The strip has two joints before the push below, so the new one gets index 2.
    strip.joints[1].children.push_back(2);
    strip.joints.push_back(end);
    strip.influences[8].jointIndex[0] = 2;
    strip.influences[9].jointIndex[0] = 2;
    return desc;
}

// Poses worked out by hand on the strip, whose vertex 3 is (0.25, 0.5, 0) on
// the root, vertex 5 (0.25, 1, 0) on the tip and vertex 9 (0.25, 2, 0) on the
// tip (or on the end joint). The tip joint sits at (0, 1, 0) at rest; a
// channel turns it about its own origin or moves it along its own axes.
TEST_F(MeshAnimation, SkinnedPosesTurnAboutTheirJoints)
{
    // Both the sine and the cosine of 45 degrees. For example, vertex 9 lies at (0.25, 1) from the
    // tip joint; turned, that is (0.25h - h, 0.25h + h), and adding the joint's (0, 1) gives
    // (-0.75h, 1 + 1.25h).
    const float h = std::sqrt(0.5f);
    W::ModelDesc shiftedRoot = W::SkinnedStrip();
    // Moves the joints but not the vertices, so the tip's pivot becomes (3, 1, 0) and vertex 5
    // lies at (-2.75, 0) from it.
    shiftedRoot.meshes[0].joints[0].rest.m[12] = 3;
    W::ModelDesc turnedTip = W::SkinnedStrip();
    // The tip's own x axis points along the model's +y.
    turnedTip.meshes[0].joints[1].rest = Matrix44(0, 0, -90);
    // The assignment above replaced the whole rest matrix, so the joint's height has to be set
    // again.
    turnedTip.meshes[0].joints[1].rest.m[13] = 1;
    // A single key holds its own value from the start, so the full 0.5 already shows at 100.5.
    const std::vector<W::AnimationDesc> slide = { Channel("slide", "location", { 1 }, { 0.5f, 0, 0 }, 1) };
    const std::vector<W::AnimationDesc> bendEnd = { Channel("bend", "Z.ANGLE", { 1, 1 }, { 0, 90 }, 2) };

    struct Case
    {
        const char* what;
        W::ModelDesc desc;
        std::vector<W::AnimationDesc> channels;  // empty: the strip's own bend
        double at;
        Vec3 v3, v5, v9;
    };
    const Case cases[] = {
        { "zero key: the bind pose", W::SkinnedStrip(), {}, 100.5, Vec3(0.25f, 0.5f, 0), Vec3(0.25f, 1, 0),
          Vec3(0.25f, 2, 0) },
        { "45 degrees about the tip joint", W::SkinnedStrip(), {}, 101.5, Vec3(0.25f, 0.5f, 0),
          Vec3(0.25f * h, 1 + 0.25f * h, 0), Vec3(-0.75f * h, 1 + 1.25f * h, 0) },
        { "a location key moves the tip", W::SkinnedStrip(), slide, 100.5, Vec3(0.25f, 0.5f, 0),
          Vec3(0.75f, 1, 0), Vec3(0.75f, 2, 0) },
        { "a location key along the tip's turned axis", turnedTip, slide, 100.5, Vec3(0.25f, 0.5f, 0),
          Vec3(0.25f, 1.5f, 0), Vec3(0.25f, 2.5f, 0) },
        { "zero key with a moved root: the bind pose", shiftedRoot, {}, 100.5, Vec3(0.25f, 0.5f, 0),
          Vec3(0.25f, 1, 0), Vec3(0.25f, 2, 0) },
        { "45 degrees about the tip joint at (3, 1, 0)", shiftedRoot, {}, 101.5, Vec3(0.25f, 0.5f, 0),
          Vec3(3 - 2.75f * h, 1 - 2.75f * h, 0), Vec3(3 - 3.75f * h, 1 - 1.75f * h, 0) },
        { "zero key on a three-joint chain", StripWithEnd(), bendEnd, 100.5, Vec3(0.25f, 0.5f, 0),
          Vec3(0.25f, 1, 0), Vec3(0.25f, 2, 0) },
        { "the end joint turns about (0, 1.5, 0)", StripWithEnd(), bendEnd, 101.5, Vec3(0.25f, 0.5f, 0),
          Vec3(0.25f, 1, 0), Vec3(-0.25f * h, 1.5f + 0.75f * h, 0) },
        { "turning the tip carries the end joint", StripWithEnd(), {}, 101.5, Vec3(0.25f, 0.5f, 0),
          Vec3(0.25f * h, 1 + 0.25f * h, 0), Vec3(-0.75f * h, 1 + 1.25f * h, 0) },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        W::ModelDesc desc = c.desc;
        if (!c.channels.empty())
        {
            desc.meshes[0].animations = c.channels;
        }
        Mesh strip = LoadMesh(desc);
        fakeNow = 100;
        strip.PlayAnimation(0, 0);
        At(strip, 100.5);
        // Later samples must first enter key 1 at 101.0. A jump straight to 101.5 would start that
        // key there and show a blend of 0 instead of one half.
        if (c.at > 101)
        {
            At(strip, 101.0);
            At(strip, c.at);
        }
        const struct
        {
            size_t vertex;
            Vec3 expected;
        } points[] = { { 3, c.v3 }, { 5, c.v5 }, { 9, c.v9 } };
        for (const auto& p : points)
        {
            const Vec3 got = Skinned(strip, p.vertex);
            EXPECT_NEAR(got.x, p.expected.x, 1e-5f) << "vertex " << p.vertex;
            EXPECT_NEAR(got.y, p.expected.y, 1e-5f) << "vertex " << p.vertex;
            EXPECT_NEAR(got.z, p.expected.z, 1e-5f) << "vertex " << p.vertex;
        }
        EXPECT_TRUE(IsIdentity(strip.GetJoints()[0].globalTransform)) << "the root's bone never moves";
    }
}

TEST_F(MeshAnimation, AnEndedBendGoesBackToTheBindPose)
{
    Mesh strip = LoadMesh(W::SkinnedStrip());
    strip.PlayAnimation(0, 0);
    At(strip, 101.0);
    At(strip, 101.5);
    // A reference into the mesh, so it shows what the later updates write.
    const Matrix44& tip = strip.GetJoints()[1].globalTransform;
    const float h = std::sqrt(0.5f);
    // The end resets the animations; the globals keep their values in the
    // ending update, and the next one makes every bone the identity.
    At(strip, 102.0);
    EXPECT_EQ(strip.GetAnimations().at("bend").startTime, 0.0);
    EXPECT_NEAR(tip.m[0], h, 1e-5f) << "globals keep their values in the ending update";
    EXPECT_NEAR(tip.m[1], h, 1e-5f);
    At(strip, 102.5);
    for (const Joint& joint : strip.GetJoints())
    {
        EXPECT_TRUE(IsIdentity(joint.globalTransform));
    }
}

TEST_F(MeshAnimation, ChannelOnTheRootJointShowsNothing)
{
    W::ModelDesc desc = W::SkinnedStrip();
    // The strip's own bend is moved from the tip to the root. Neither the root nor its child may
    // turn, although the blend is halfway at 101.5.
    desc.meshes[0].animations[0].joint = 0;
    Mesh strip = LoadMesh(desc);
    strip.PlayAnimation(0, 0);
    At(strip, 101.0);
    At(strip, 101.5);
    EXPECT_TRUE(IsIdentity(strip.GetJoints()[0].globalTransform));
    EXPECT_TRUE(IsIdentity(strip.GetJoints()[1].globalTransform));
}

TEST_F(MeshAnimation, MorphWeightsFollowTheBlendChannel)
{
    Mesh base = LoadMesh(W::MorphPair(), 0);
    ASSERT_TRUE(base.HasMorphTargets());
    // The target's positions are part of the loaded copy, as the model that held both meshes is
    // already gone.
    ASSERT_EQ(base.GetMorphTarget1().size(), 4u);
    EXPECT_EQ(base.GetMorphTarget1()[2].y, 2) << "the target's positions";
    base.PlayAnimation(0, 0);
    At(base, 100.5);
    EXPECT_EQ(base.GetMorphWeights().x, 0);
    At(base, 101.0);
    // A quarter of the way through a one-second key from 0 to 1; x and y carry the same weight and
    // z stays 0.
    At(base, 101.25);
    EXPECT_FLOAT_EQ(base.GetMorphWeights().x, 0.25f);
    EXPECT_FLOAT_EQ(base.GetMorphWeights().y, 0.25f);
    EXPECT_EQ(base.GetMorphWeights().z, 0);
}
}
