// Scene files applied to a scene without GL: what each statement makes and
// sets, the order objects join the root, and the scene's ownership of what
// its loads made: loads add up, and the scene's destruction deletes what
// every one of them made, leaving no pointer to it in any scene (the
// sanitizer build checks that nothing freed is touched and nothing leaks),
// while the host's own objects stay; and a load's nodes linked into a chain
// deeper than any recursion would survive.
#include "scene/SceneImpl.hpp"

#include "scene/CameraImpl.hpp"
#include "scene/LightImpl.hpp"
#include "scene/MaterialImpl.hpp"
#include "scene/ModelImpl.hpp"
#include "support/CaptureStdout.hpp"
#include "support/SmallStack.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace
{
const char* const firstFile = "node stack\n"
                              "position 1 2 3\n"
                              "axisangle 0 1 0 90\n"
                              "scale 2\n"
                              "material stone\n"
                              "transparent\n"
                              "param_vec3 tint 0.5 0.25 1\n"
                              "param_vec4 edge 1 2 3 4\n"
                              "param_float gloss 0.75\n"
                              "material old\n"
                              "model barrel\n"
                              "position 4 5 6\n"
                              "axisangle 1 0 0 180\n"
                              "scale 0.5\n"
                              "dirlight sun\n"
                              "direction 0 -1 0\n"
                              "color 1 0.9 0.8\n"
                              "pointlight lamp\n"
                              "position 0 3 0\n"
                              "radius 7\n"
                              "spotlight torch\n"
                              "position 1 1 1\n"
                              "direction 0 0 -2\n"
                              "camera eye\n"
                              "position 0 1 10\n"
                              "projection 60 1.5 0.1 500\n"
                              "node tail\n";

const char* const secondFile = "material stone\n"
                               "node other\n"
                               "camera eye2\n";

void ExpectVec(const Vec3& expected, const Vec3& actual)
{
    EXPECT_FLOAT_EQ(expected.x, actual.x);
    EXPECT_FLOAT_EQ(expected.y, actual.y);
    EXPECT_FLOAT_EQ(expected.z, actual.z);
}

std::vector<std::string> ChildNames(SceneGraphNode* node)
{
    std::vector<std::string> names;
    for (SceneGraphNode* child : node->GetChildren())
    {
        names.push_back(child->GetName());
    }
    return names;
}

template <class T>
std::vector<std::string> Names(const std::vector<T*>& nodes)
{
    std::vector<std::string> names;
    for (const T* node : nodes)
    {
        names.push_back(node->GetName());
    }
    return names;
}

// The same rotation, q or -q, component by component.
void ExpectSameRotation(const Quaternion& expected, const Quaternion& actual, float tolerance)
{
    const float dot = expected.x * actual.x + expected.y * actual.y + expected.z * actual.z + expected.w * actual.w;
    const float sign = dot < 0 ? -1.0f : 1.0f;
    EXPECT_NEAR(expected.x, sign * actual.x, tolerance);
    EXPECT_NEAR(expected.y, sign * actual.y, tolerance);
    EXPECT_NEAR(expected.z, sign * actual.z, tolerance);
    EXPECT_NEAR(expected.w, sign * actual.w, tolerance);
}

SceneGraphNode* FindChild(SceneImpl& scene, const std::string& name)
{
    for (SceneGraphNode* child : scene.GetRoot()->GetChildren())
    {
        if (child->GetName() == name)
        {
            return child;
        }
    }
    return nullptr;
}

class SceneLoadingTest : public testing::Test
{
protected:
    void SetUp() override
    {
        scene.reset(static_cast<SceneImpl*>(CreateScene()));
        dir.Write("first.scene", firstFile);
        dir.Write("second.scene", secondFile);
    }

    bool Load(SceneImpl& target, const std::string& name)
    {
        CaptureOutput quiet;
        const bool loaded = target.LoadFromFile(dir.File(name));
        log = quiet.Take();
        return loaded;
    }

    TempDir dir;
    std::unique_ptr<SceneImpl> scene;
    std::string log;
};
}

TEST_F(SceneLoadingTest, LoadMakesAndSetsWhatTheFileNames)
{
    ASSERT_TRUE(Load(*scene, "first.scene"));

    // Plain nodes join at once, models, lights and cameras after the last line.
    EXPECT_EQ((std::vector<std::string>{ "stack", "tail", "barrel", "sun", "lamp", "torch", "eye" }),
              ChildNames(scene->GetRoot()));
    ASSERT_EQ((std::vector<std::string>{ "stack", "tail" }), Names(scene->GetPlainNodes()));
    const SceneGraphNode* stack = scene->GetPlainNodes()[0];
    ExpectVec(Vec3(1, 2, 3), stack->GetPosition());
    EXPECT_NEAR(0.7071068f, stack->GetRotation().y, 1e-6f);
    EXPECT_NEAR(0.7071068f, stack->GetRotation().w, 1e-6f);
    EXPECT_FLOAT_EQ(2, stack->GetScale());

    ModelImpl* barrel = static_cast<ModelImpl*>(scene->GetModel("barrel"));
    ASSERT_NE(nullptr, barrel);
    ExpectVec(Vec3(4, 5, 6), barrel->GetPosition());
    EXPECT_NEAR(1, barrel->GetRotation().x, 1e-6f);
    EXPECT_FLOAT_EQ(0.5f, barrel->GetScale());

    ASSERT_EQ((std::vector<std::string>{ "sun", "lamp", "torch" }), Names(scene->GetLights()));
    const LightImpl* sun = scene->GetLights()[0];
    const LightImpl* lamp = scene->GetLights()[1];
    const LightImpl* torch = scene->GetLights()[2];
    EXPECT_EQ(Light::Directional, sun->GetType());
    EXPECT_EQ(Light::Point, lamp->GetType());
    EXPECT_EQ(Light::Spot, torch->GetType());
    ExpectVec(Vec3(0, -1, 0), sun->GetDirection());
    ExpectVec(Vec3(1, 0.9f, 0.8f), sun->GetColor());
    ExpectVec(Vec3(0, 3, 0), lamp->GetPosition());
    EXPECT_FLOAT_EQ(7, lamp->GetRadius());
    EXPECT_FLOAT_EQ(5, torch->GetRadius());
    ExpectVec(Vec3(1, 1, 1), torch->GetPosition());
    ExpectVec(Vec3(0, 0, -2), torch->GetDirection());

    CameraImpl* eye = static_cast<CameraImpl*>(scene->GetMainCamera());
    ASSERT_NE(nullptr, eye);
    EXPECT_EQ("eye", eye->GetName());
    ExpectVec(Vec3(0, 1, 10), eye->GetPosition());
    EXPECT_FLOAT_EQ(60, eye->GetFovDegrees());
    EXPECT_FLOAT_EQ(1.5f, eye->GetAspect());
    EXPECT_FLOAT_EQ(0.1f, eye->GetNear());
    EXPECT_FLOAT_EQ(500, eye->GetFar());

    MaterialImpl* stone = static_cast<MaterialImpl*>(scene->GetMaterial("stone"));
    ASSERT_NE(nullptr, stone);
    EXPECT_FALSE(stone->IsOpaque());
    EXPECT_STREQ("material", stone->GetName()) << "the map's name is not the material's";
    ExpectVec(Vec3(0.5f, 0.25f, 1), stone->GetVector3s().at("tint"));
    EXPECT_FLOAT_EQ(4, stone->GetVector4s().at("edge").w);
    EXPECT_FLOAT_EQ(0.75f, stone->GetFloats().at("gloss"));
    EXPECT_EQ(2u, scene->GetMaterials().size());
    EXPECT_EQ((std::vector<ModelImpl*>{ barrel }), scene->GetOwnedModels());
}

// A load adds to the scene: what an earlier load made stays in the tree, the
// registries, the material map and as active camera, and the host's nodes
// that hang under it stay there. A material name defined again finds the new
// material. The scene deletes what every load made when it is destroyed.
TEST_F(SceneLoadingTest, NextLoadAddsToWhatEarlierLoadsMade)
{
    ASSERT_TRUE(Load(*scene, "first.scene"));
    SceneGraphNode hostChild;
    hostChild.SetName("child");
    scene->GetPlainNodes()[0]->AddChild(&hostChild);
    ModelImpl hostModel;
    hostModel.SetName("host");
    scene->AddModel(&hostModel);
    LightImpl hostLight(Light::Point);
    hostLight.SetName("hostLamp");
    scene->GetModel("barrel")->AddChild(&hostLight);
    CameraImpl* eye = scene->GetCameras()[0];
    scene->SetActiveCamera(eye);
    MaterialImpl* firstStone = static_cast<MaterialImpl*>(scene->GetMaterial("stone"));

    ASSERT_TRUE(Load(*scene, "second.scene"));
    const std::vector<std::string> both = { "stack", "tail", "barrel", "sun", "lamp", "torch",
                                            "eye",   "host", "other",  "eye2" };
    EXPECT_EQ(both, ChildNames(scene->GetRoot()));
    EXPECT_EQ(scene->GetPlainNodes()[0], hostChild.GetParent());
    EXPECT_EQ(scene->GetModel("barrel"), hostLight.GetParent());
    EXPECT_EQ((std::vector<std::string>{ "stack", "tail", "child", "other" }), Names(scene->GetPlainNodes()));
    EXPECT_EQ((std::vector<std::string>{ "barrel", "host" }), Names(scene->GetModels()));
    EXPECT_EQ((std::vector<std::string>{ "sun", "lamp", "torch", "hostLamp" }), Names(scene->GetLights()));
    EXPECT_EQ((std::vector<std::string>{ "eye", "eye2" }), Names(scene->GetCameras()));
    EXPECT_EQ(eye, scene->FindActiveCamera());
    EXPECT_EQ((std::vector<std::string>{ "barrel" }), Names(scene->GetOwnedModels()));
    EXPECT_NE(nullptr, scene->GetMaterial("old"));
    ASSERT_EQ(2u, scene->GetMaterials().size());
    EXPECT_NE(firstStone, scene->GetMaterial("stone"));
    EXPECT_TRUE(scene->GetMaterial("stone")->IsOpaque()) << "the second file's material, not the first's";
    EXPECT_FALSE(firstStone->IsOpaque()) << "the first file's material lives on with the scene";

    // A file that cannot be read changes nothing.
    EXPECT_FALSE(Load(*scene, "missing.scene"));
    EXPECT_FALSE(Load(*scene, "."));
    EXPECT_EQ(both, ChildNames(scene->GetRoot()));

    // The same file again adds a second copy of what it describes.
    ASSERT_TRUE(Load(*scene, "second.scene"));
    EXPECT_EQ(12u, scene->GetRoot()->GetChildren().size());
    EXPECT_EQ((std::vector<std::string>{ "eye", "eye2", "eye2" }), Names(scene->GetCameras()));

    // Destroying the scene deletes all three loads' objects (the sanitizer
    // build finds none leaked) and leaves the host's nodes without a parent.
    scene.reset();
    EXPECT_EQ(nullptr, hostChild.GetParent());
    EXPECT_EQ(nullptr, hostLight.GetParent());
    EXPECT_EQ(nullptr, hostModel.GetParent());
}

// Nodes join the registries of the current scene, which need not be the one
// loading: destroying the loading scene must still leave the current one
// without a pointer to anything it deleted.
TEST_F(SceneLoadingTest, DestroyedSceneDeletesItsLoadEverywhere)
{
    std::unique_ptr<SceneImpl> current(static_cast<SceneImpl*>(CreateScene()));
    ASSERT_TRUE(Load(*scene, "first.scene"));
    EXPECT_EQ((std::vector<std::string>{ "stack", "tail" }), Names(current->GetPlainNodes()));
    EXPECT_EQ(3u, current->GetLights().size());
    current->SetActiveCamera(current->GetCameras()[0]);
    SceneGraphNode hostChild;
    current->GetPlainNodes()[1]->AddChild(&hostChild);

    scene.reset();
    EXPECT_EQ((std::vector<SceneGraphNode*>{ &hostChild }), current->GetPlainNodes());
    EXPECT_TRUE(current->GetModels().empty());
    EXPECT_TRUE(current->GetLights().empty());
    EXPECT_TRUE(current->GetCameras().empty());
    EXPECT_EQ(nullptr, current->FindActiveCamera());
    EXPECT_EQ(nullptr, hostChild.GetParent());
    current->UpdateLights();
    current->UpdateModelAABBs();

    // A loaded node the host deletes itself is not deleted again.
    ASSERT_TRUE(Load(*current, "first.scene"));
    delete current->GetModel("barrel");
    delete current->GetLights()[0];
    EXPECT_EQ(2u, current->GetLights().size());
    current.reset();
}

// A rotation is read with its axis made a unit axis, so the file saves and
// reads back as the same rotation; a zero axis turns nothing.
TEST_F(SceneLoadingTest, RotationsReadBackTheSameAfterASave)
{
    dir.Write("turned.scene", "node long\n"
                              "axisangle 0 2 0 90\n"
                              "model short\n"
                              "axisangle 0.3 0 0.4 60\n"
                              "pointlight none\n"
                              "axisangle 0 0 0 45\n");
    ASSERT_TRUE(Load(*scene, "turned.scene"));
    EXPECT_NE(std::string::npos, log.find("turned.scene line 6: axisangle has a zero axis, no rotation.")) << log;

    const float h = 0.70710678f;
    const float s = 0.5f;  // sin 30
    const float c = 0.8660254f;
    const struct
    {
        const char* name;
        Quaternion expected;
    } cases[] = {
        { "long", Quaternion(Vec3(0, h, 0), h) },
        { "short", Quaternion(Vec3(0.6f * s, 0, 0.8f * s), c) },
        { "none", Quaternion() },
    };
    auto find = [](SceneImpl& in, const std::string& name) -> SceneGraphNode* {
        for (SceneGraphNode* child : in.GetRoot()->GetChildren())
        {
            if (child->GetName() == name)
            {
                return child;
            }
        }
        return nullptr;
    };
    ASSERT_TRUE(scene->SaveToFile(dir.File("saved.scene").c_str()));
    std::unique_ptr<SceneImpl> again(static_cast<SceneImpl*>(CreateScene()));
    ASSERT_TRUE(Load(*again, "saved.scene"));
    for (SceneImpl* in : { scene.get(), again.get() })
    {
        for (const auto& cs : cases)
        {
            SCOPED_TRACE(std::string(cs.name) + (in == scene.get() ? " as read" : " as saved and read back"));
            const SceneGraphNode* node = find(*in, cs.name);
            ASSERT_NE(nullptr, node);
            const Quaternion& q = node->GetRotation();
            EXPECT_NEAR(cs.expected.x, q.x, 1e-5f);
            EXPECT_NEAR(cs.expected.y, q.y, 1e-5f);
            EXPECT_NEAR(cs.expected.z, q.z, 1e-5f);
            EXPECT_NEAR(cs.expected.w, q.w, 1e-5f);
        }
    }
}

// Small turns read back as themselves, not as no turn or a coarser one, and
// so do large ones.
TEST_F(SceneLoadingTest, SmallAndLargeTurnsReadBackAfterASave)
{
    const Vec3 axes[] = { Vec3(0, 1, 0), Vec3(1, 2, 3).Normalized(), Vec3(-0.6f, 0, 0.8f) };
    const float degreesList[] = { 0.01f, 0.03f, 0.1f, 1, 90, 179 };
    struct Turned
    {
        std::string name;
        Quaternion rotation;
    };
    std::vector<Turned> turned;
    for (const Vec3& axis : axes)
    {
        for (const float degrees : degreesList)
        {
            Quaternion rotation;
            rotation.FromAxisAngle(axis, degrees);
            turned.push_back({ std::to_string(degrees) + "_about_" + std::to_string(axis.x) + "," +
                                   std::to_string(axis.y) + "," + std::to_string(axis.z),
                               rotation });
        }
    }
    std::vector<std::unique_ptr<SceneGraphNode>> nodes;
    for (const Turned& t : turned)
    {
        nodes.push_back(std::make_unique<SceneGraphNode>());
        nodes.back()->SetName(t.name);
        nodes.back()->SetRotation(t.rotation);
        scene->GetRoot()->AddChild(nodes.back().get());
    }

    ASSERT_TRUE(scene->SaveToFile(dir.File("turns.scene").c_str()));
    std::unique_ptr<SceneImpl> again(static_cast<SceneImpl*>(CreateScene()));
    ASSERT_TRUE(Load(*again, "turns.scene"));
    EXPECT_EQ("", log);
    for (const Turned& t : turned)
    {
        SCOPED_TRACE(t.name);
        const SceneGraphNode* node = FindChild(*again, t.name);
        ASSERT_NE(nullptr, node);
        // The axis written to six digits is off by up to about 5e-7.
        ExpectSameRotation(t.rotation, node->GetRotation(), 1e-6f);
    }
    again.reset();
    scene.reset();
}

// A full turn, (0, 0, 0, -1), has no vector part and so no axis: it is saved
// as no rotation, which reads back without a report as the identity.
TEST_F(SceneLoadingTest, FullTurnIsSavedAsNoRotation)
{
    const Quaternion fullTurn(Vec3(0, 0, 0), -1);
    SceneGraphNode spun;
    spun.SetName("spun");
    spun.SetRotation(fullTurn);
    scene->GetRoot()->AddChild(&spun);
    LightImpl lamp(Light::Point);
    lamp.SetName("lamp");
    lamp.SetRotation(fullTurn);
    scene->AddLight(&lamp);

    ASSERT_TRUE(scene->SaveToFile(dir.File("turn.scene").c_str()));
    std::string saved;
    {
        std::ifstream in(dir.File("turn.scene"));
        saved.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    EXPECT_EQ(2u, CountOccurrences(saved, "axisangle 0 0 0 0\n")) << saved;

    std::unique_ptr<SceneImpl> again(static_cast<SceneImpl*>(CreateScene()));
    ASSERT_TRUE(Load(*again, "turn.scene"));
    EXPECT_EQ(std::string::npos, log.find("zero axis")) << log;
    for (const char* name : { "spun", "lamp" })
    {
        SCOPED_TRACE(name);
        const SceneGraphNode* node = FindChild(*again, name);
        ASSERT_NE(nullptr, node);
        ExpectSameRotation(Quaternion(), node->GetRotation(), 1e-6f);
    }
    again.reset();
    scene.reset();
}

// A name with a line break must not write statements of its own: each is
// saved up to the break, with a line in the log, and the file reads back as
// the objects that were saved and nothing more.
TEST_F(SceneLoadingTest, NamesWithALineBreakWriteNoStatements)
{
    const std::string rest = "\nmodel injected\nposition 7 8 9";
    SceneGraphNode pivot;
    pivot.SetName(("pivot" + rest).c_str());
    scene->GetRoot()->AddChild(&pivot);
    ModelImpl crate;
    crate.SetName(("crate" + rest).c_str());
    scene->AddModel(&crate);
    LightImpl lamp(Light::Point);
    lamp.SetName(("lamp" + rest).c_str());
    scene->AddLight(&lamp);
    CameraImpl eye;
    eye.SetName(("eye" + rest).c_str());
    scene->AddCamera(&eye);

    const std::string path = dir.File("names.scene");
    std::string saveLog;
    {
        CaptureOutput out;
        ASSERT_TRUE(scene->SaveToFile(path.c_str()));
        saveLog = out.Take();
    }
    const struct
    {
        int line;
        const char* keyword;
        const char* kept;
    } cuts[] = { { 1, "node", "pivot" }, { 6, "model", "crate" }, { 12, "pointlight", "lamp" }, { 17, "camera", "eye" } };
    std::string expectedLog;
    for (const auto& c : cuts)
    {
        expectedLog += "Scene::SaveToFile: " + path + " line " + std::to_string(c.line) + ": " + c.keyword +
                       " name has a control character, written up to it as \"" + c.kept + "\".\n";
    }
    EXPECT_EQ(expectedLog, saveLog);

    std::unique_ptr<SceneImpl> again(static_cast<SceneImpl*>(CreateScene()));
    ASSERT_TRUE(Load(*again, "names.scene"));
    EXPECT_EQ((std::vector<std::string>{ "pivot", "crate", "lamp", "eye" }), ChildNames(again->GetRoot()));
    EXPECT_EQ(nullptr, again->GetModel("injected"));
    ASSERT_EQ(1u, again->GetModels().size());
    ExpectVec(Vec3(0, 0, 0), again->GetModels()[0]->GetPosition());
    again.reset();
    scene.reset();
}

// What is not a regular file at the path is left alone by a save.
TEST_F(SceneLoadingTest, SaveRefusesAPipe)
{
    ASSERT_TRUE(Load(*scene, "first.scene"));
    const std::string pipe = dir.File("pipe.scene");
    ASSERT_EQ(0, mkfifo(pipe.c_str(), 0644));
    CaptureOutput out;
    EXPECT_FALSE(scene->SaveToFile(pipe.c_str()));
    EXPECT_EQ("Scene::SaveToFile: Could not open " + pipe + "\n", out.Take());
    struct stat info;
    ASSERT_EQ(0, lstat(pipe.c_str(), &info));
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
}

// A file of 200,000 plain nodes, linked by the host into one chain under the
// root, then a second load into that tree and the scene's destruction, which
// deletes the whole chain: all on a 1 MB stack.
TEST_F(SceneLoadingTest, LoadedNodesLinkedIntoADeepChainOnASmallStack)
{
    constexpr int depth = 200000;
    std::string text;
    for (int i = 0; i < depth; ++i)
    {
        text += "node n" + std::to_string(i) + "\nposition 1 0 0\n";
    }
    dir.Write("many.scene", text);
    ASSERT_TRUE(RunOnSmallStack([this] {
        std::unique_ptr<SceneImpl>& target = scene;
        ASSERT_TRUE(Load(*target, "many.scene"));
        const std::vector<SceneGraphNode*> nodes = target->GetPlainNodes();
        ASSERT_EQ(static_cast<size_t>(depth), nodes.size());
        for (int i = 1; i < depth; ++i)
        {
            target->Remove(nodes[i]);
            ASSERT_TRUE(nodes[i - 1]->AddChild(nodes[i]));
        }
        EXPECT_EQ(1u, target->GetRoot()->GetChildren().size());
        target->GetRoot()->UpdateTransform();
        target->GetRoot()->ClearDirtyRecursive();
        EXPECT_FLOAT_EQ(static_cast<float>(depth), nodes.back()->GetLocalToWorld().m[12]);

        ASSERT_TRUE(Load(*target, "second.scene"));
        EXPECT_EQ((std::vector<std::string>{ "n0", "other", "eye2" }), ChildNames(target->GetRoot()));
        EXPECT_EQ(static_cast<size_t>(depth + 1), target->GetPlainNodes().size());
        SceneGraphNode* found = nullptr;
        target->GetRoot()->FindByName(("n" + std::to_string(depth - 1)).c_str(), &found);
        EXPECT_EQ(nodes.back(), found);
        target.reset();
    }));
}
