// Scene files with models, material files and textures, on the shared
// renderer: a scene the host built is saved and loads back field by field to
// six significant digits; a model file that cannot be read is reported and the
// rest of the file still applies; and a second load adds to the first, whose
// models, materials and textures are gone only after the scene (the instance lists
// forget the models, the frame's scene work meets only live objects, and the
// sanitizer build finds nothing freed touched and nothing leaked).
#include "scene/SceneImpl.hpp"

#include "ModelFileWriter.hpp"
#include "renderers/opengl/TextureImpl.hpp"
#include "scene/CameraImpl.hpp"
#include "scene/LightImpl.hpp"
#include "scene/MaterialImpl.hpp"
#include "scene/Mesh.hpp"
#include "scene/ModelImpl.hpp"
#include "support/AssetDir.hpp"
#include "support/CaptureStdout.hpp"
#include "support/RendererFixture.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <list>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

VK_RENDERER_TEST_MAIN(32, 32)

namespace
{
typedef ModelFileWriter W;

// What the file keeps of a number: six significant digits.
std::string Six(float value)
{
    // The longest text %.6g gives for a float is a dozen or so characters, such as -1.23457e-05,
    // so 32 bytes leave room to spare.
    char text[32];
    // 123456.7f becomes 123457, 3.1234567f becomes 3.12346 and 0.001234567f becomes 0.00123457.
    std::snprintf(text, sizeof(text), "%.6g", static_cast<double>(value));
    return text;
}

void ExpectSix(const Vec3& expected, const Vec3& actual, const std::string& what)
{
    // The actual value has already been through the file's text and is rounded here a second time.
    // That is harmless, because a float holds any six-digit decimal well enough to print it back
    // the same, so no tolerance is needed.
    EXPECT_EQ(Six(expected.x), Six(actual.x)) << what;
    EXPECT_EQ(Six(expected.y), Six(actual.y)) << what;
    EXPECT_EQ(Six(expected.z), Six(actual.z)) << what;
}

// A rotation goes through a six-digit axis and angle, so it comes back to
// about that precision, not digit for digit.
void ExpectRotation(const Quaternion& expected, const Quaternion& actual, const std::string& what)
{
    // The comparison goes component by component, so signs count: a quaternion with all four signs
    // flipped stands for the same rotation but would fail here.
    EXPECT_NEAR(expected.x, actual.x, 2e-6f) << what;
    EXPECT_NEAR(expected.y, actual.y, 2e-6f) << what;
    EXPECT_NEAR(expected.z, actual.z, 2e-6f) << what;
    EXPECT_NEAR(expected.w, actual.w, 2e-6f) << what;
}

// Compares a node's own name and transform and leaves its parent out, because a nested node comes
// back under the root and only the values set on it are expected to survive.
void ExpectSameNode(const SceneGraphNode& expected, const SceneGraphNode& actual)
{
    const std::string what = expected.GetName();
    EXPECT_EQ(expected.GetName(), actual.GetName());
    ExpectSix(expected.GetPosition(), actual.GetPosition(), what + " position");
    ExpectRotation(expected.GetRotation(), actual.GetRotation(), what + " rotation");
    EXPECT_EQ(Six(expected.GetScale()), Six(actual.GetScale())) << what;
}

// Normalizes the axis first, so that callers can write a plain direction such as (1, 2, 3), whose
// length is about 3.74.
Quaternion Turn(const Vec3& axis, float degrees)
{
    Quaternion q;
    q.FromAxisAngle(axis.Normalized(), degrees);
    return q;
}

// Reads in binary mode, so the bytes compared are the bytes on disk. A file that cannot be opened
// gives an empty string, which is why the test asserts that each save succeeded before it reads
// the result.
std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The caller owns the scene. The tests put it straight into a unique_ptr, and the cast gives them
// the members they inspect beyond the public scene type.
SceneImpl* NewScene()
{
    return static_cast<SceneImpl*>(CreateScene());
}

// Each test writes its input files into dir, passes the returned paths on inside scene text, and
// loads that text through Load. What the load printed is then in log, and VisibleMeshes runs the
// scene's share of a frame for tests that need to know what would be drawn.
class SceneLoadingGLTest : public rendertest::RendererTest
{
protected:
    // Encodes the description as a model file and returns the full path, ready to be used in a
    // scene file's path line or as the key for ModelImpl::GetInstances.
    std::string WriteModel(const std::string& name, const W::ModelDesc& desc)
    {
        dir.Write(name, W::Write(desc));
        return dir.File(name);
    }

    std::string WriteText(const std::string& name, const std::string& text)
    {
        dir.Write(name, text);
        return dir.File(name);
    }

    // Replaces log with the output of this load alone, so a test that loads more than once has to
    // check the log before the next call.
    bool Load(SceneImpl& scene, const std::string& path)
    {
        CaptureOutput quiet;
        const bool loaded = scene.LoadFromFile(path);
        log = quiet.Take();
        return loaded;
    }

    // The scene's part of a frame, up to the meshes the main camera sees.
    static std::list<Mesh*> VisibleMeshes(SceneImpl& scene)
    {
        // The order matters: world transforms come first, then the lights and boxes that depend on
        // them. The dirty marks are cleared last, so that both updates run while the marks are
        // still set.
        scene.GetRoot()->UpdateTransform();
        scene.UpdateLights();
        scene.UpdateModelAABBs();
        scene.GetRoot()->ClearDirtyRecursive();
        std::list<Mesh*> opaque;
        std::list<Mesh*> transparent;
        CameraImpl* camera = static_cast<CameraImpl*>(scene.GetMainCamera());
        // A scene without a main camera gives an empty list instead of a failure.
        if (camera)
        {
            scene.SetActiveCamera(camera);
            scene.CollectVisibleMeshes(opaque, transparent);
        }
        // Moves the transparent meshes behind the opaque ones without copying. The pointers lead
        // into the scene's models, so the list must not be used once the scene is gone.
        opaque.splice(opaque.end(), transparent);
        return opaque;
    }

    TempDir dir;
    // Output of the latest Load, used as the failure message and searched for reports.
    std::string log;
};

// Builds one scene by hand, saves it, loads the file into a second scene, compares the two object
// by object and finally saves the second one to compare the texts.
TEST_F(SceneLoadingGLTest, SavedSceneLoadsBackFieldByField)
{
    const std::string cubePath = WriteModel("cube.model", W::UnitCube());
    W::ModelDesc pairDesc;
    // The order fixes the indices used further down: left is mesh 0 and gets the moss material,
    // right is mesh 1 and keeps the default one.
    pairDesc.meshes.push_back(W::Grid("left", 3, 1));
    pairDesc.meshes.push_back(W::Grid("right", 4, 2));
    const std::string pairPath = WriteModel("pair.model", pairDesc);
    const std::string stonePath = WriteText("stone.mat", "name stone\nshaders unlit unlit\nparam_float gloss 0.5\n");
    // The transparent line is what makes IsOpaque false for the left mesh after loading.
    const std::string mossPath = WriteText("moss.mat", "name moss\ntransparent\n");

    std::unique_ptr<SceneImpl> original(NewScene());
    CaptureOutput quiet;

    // Objects added by hand stay the test's own: nodes, lights and cameras are on the stack and
    // the models are in unique_ptrs, so the scene must not delete them as it does the ones it
    // loads.
    SceneGraphNode group;
    group.SetName("group");
    // The z value has more digits than the file keeps, so it comes back as 3.12346 and matches
    // only after the same rounding.
    group.SetPosition(Vec3(1.5f, -2.25f, 3.1234567f));
    group.SetRotation(Turn(Vec3(1, 2, 3), 37.5f));
    group.SetScale(1.75f);
    SceneGraphNode inner;
    inner.SetName("inner");
    inner.SetPosition(Vec3(0.1f, 0.2f, 0.3f));
    // Half of 200 degrees is 100, whose cosine is negative, so this turn also covers a rotation
    // with a negative w.
    inner.SetRotation(Turn(Vec3(0, 0, 1), 200));
    inner.SetScale(0.001234567f);
    original->GetRoot()->AddChild(&group);
    // inner hangs from group here but loads back as its sibling, with its position, rotation and
    // scale exactly as set above and not combined with those of group.
    group.AddChild(&inner);

    // Starting at -1 means that the first check passes only if CreateModel has really written 0.
    int error = -1;
    std::unique_ptr<ModelImpl> crate(static_cast<ModelImpl*>(CreateModel(cubePath, error)));
    ASSERT_EQ(0, error);
    crate->SetName("crate");
    // The z coordinate is saved as 123457, so the loaded model stands about 0.3 away from this
    // one. ExpectSix accepts that, where a tight tolerance would not.
    crate->SetPosition(Vec3(-4, 0.5f, 123456.7f));
    crate->SetRotation(Turn(Vec3(0, 1, 0), 90));
    crate->SetScale(2);
    std::unique_ptr<MaterialImpl> stone(new MaterialImpl());
    stone->LoadFromFile(stonePath.c_str());
    // The mesh name is the key in the file too: this assignment is saved as mesh_material_path
    // cube followed by the path of stone.mat.
    crate->SetMaterialForMesh(stone.get(), "cube");
    std::unique_ptr<ModelImpl> pair(static_cast<ModelImpl*>(CreateModel(pairPath, error)));
    ASSERT_EQ(0, error);
    pair->SetName("pair");
    pair->SetPosition(Vec3(7, 8, 9));
    std::unique_ptr<MaterialImpl> moss(new MaterialImpl());
    moss->LoadFromFile(mossPath.c_str());
    pair->SetMaterialForMesh(moss.get(), "left");
    original->AddModel(crate.get());
    original->AddModel(pair.get());

    LightImpl sun(Light::Directional);
    sun.SetName("sun");
    sun.SetDirection(Vec3(0.3f, -1, 0.2f));
    sun.SetColor(Vec3(1, 0.9f, 0.8f));
    sun.SetRotation(Turn(Vec3(1, 0, 0), -30));
    LightImpl lamp(Light::Point);
    lamp.SetName("lamp");
    lamp.SetPosition(Vec3(2, 3, 4));
    lamp.SetColor(Vec3(0.25f, 0.5f, 0.75f));
    LightImpl torch(Light::Spot);
    torch.SetName("torch");
    torch.SetPosition(Vec3(-1, 5, 2));
    torch.SetDirection(Vec3(0, -1, -1));
    torch.SetColor(Vec3(3, 2, 1));
    torch.SetRotation(Turn(Vec3(1, 1, 0), 45));
    LightImpl odd(7);
    odd.SetName("odd");
    // The coordinates serve as a marker: if this light's block were saved, even without its name,
    // the later search for 100 would find it.
    odd.SetPosition(Vec3(100, 100, 100));
    for (LightImpl* light : { &sun, &lamp, &torch, &odd })
    {
        original->AddLight(light);
    }

    CameraImpl eye;
    eye.SetName("eye");
    eye.SetPosition(Vec3(0, 1, 10));
    // The aspect has seven digits and is saved as 1.77778.
    eye.SetProjection(55.5f, 1.777778f, 0.25f, 750);
    CameraImpl mirror;
    mirror.SetName("mirror");
    mirror.SetPosition(Vec3(-3, 2, 1));
    mirror.SetProjection(90, 1, 1, 50);
    original->AddCamera(&eye);
    original->AddCamera(&mirror);

    const std::string saved = dir.File("saved.scene");
    ASSERT_TRUE(original->SaveToFile(saved.c_str()));
    const std::string text = ReadAll(saved);
    quiet.Take();

    // A material reaches the file only as the path it was loaded from, and
    // a light no keyword makes is left out rather than written into the
    // block before it.
    EXPECT_NE(std::string::npos, text.find("mesh_material_path cube " + stonePath + "\n")) << text;
    EXPECT_NE(std::string::npos, text.find("mesh_material_path left " + mossPath + "\n")) << text;
    // The right mesh still has the default material, which was not loaded from a path, so there is
    // nothing to write for it.
    EXPECT_EQ(std::string::npos, text.find("mesh_material_path right")) << text;
    EXPECT_EQ(std::string::npos, text.find("odd")) << text;
    EXPECT_EQ(std::string::npos, text.find("100")) << text;

    std::unique_ptr<SceneImpl> loaded(NewScene());
    ASSERT_TRUE(Load(*loaded, saved));
    // Reports of unreadable model files begin with these words, so their absence shows that both
    // models were read.
    EXPECT_EQ(std::string::npos, log.find("Could not")) << log;

    // Every object hangs from the new root, the nested node too.
    for (SceneGraphNode* child : loaded->GetRoot()->GetChildren())
    {
        EXPECT_TRUE(child->GetChildren().empty()) << child->GetName();
    }
    // Two plain nodes, two models, three lights and two cameras make nine. The light of type 7 is
    // missing because it never reached the file.
    EXPECT_EQ(2u + 2u + 3u + 2u, loaded->GetRoot()->GetChildren().size());

    // The size is asserted before indexing. The parent comes before its child, and the other kinds
    // of object also keep the order in which they were added, so the checks below pair them by
    // index.
    ASSERT_EQ(2u, loaded->GetPlainNodes().size());
    ExpectSameNode(group, *loaded->GetPlainNodes()[0]);
    ExpectSameNode(inner, *loaded->GetPlainNodes()[1]);

    ASSERT_EQ(2u, loaded->GetModels().size());
    const ModelImpl* models[2] = { crate.get(), pair.get() };
    for (size_t i = 0; i < 2; ++i)
    {
        const ModelImpl& expected = *models[i];
        const ModelImpl& actual = *loaded->GetModels()[i];
        ExpectSameNode(expected, actual);
        EXPECT_EQ(expected.GetPath(), actual.GetPath());
        EXPECT_EQ(expected.GetMeshNames(), actual.GetMeshNames());
        // This has to stop the test on a mismatch, because the loop indexes the loaded meshes by
        // the expected count.
        ASSERT_EQ(expected.GetMeshes().size(), actual.GetMeshes().size());
        for (size_t m = 0; m < expected.GetMeshes().size(); ++m)
        {
            // Compares path text and not pointers, since each scene has its own material object
            // made from the same file.
            EXPECT_STREQ(expected.GetMeshes()[m].GetMaterial()->GetPath(), actual.GetMeshes()[m].GetMaterial()->GetPath())
                << expected.GetMeshes()[m].GetName();
        }
    }
    const ModelImpl& pairBack = *loaded->GetModels()[1];
    // Here the pointer itself can be compared, because the default material is one object shared
    // between scenes.
    EXPECT_EQ(MaterialImpl::GetDefaultMaterial(), pairBack.GetMeshes()[1].GetMaterial());
    EXPECT_FALSE(pairBack.GetMeshes()[0].GetMaterial()->IsOpaque());
    ASSERT_NE(nullptr, loaded->GetMaterial("stone"));
    ASSERT_NE(nullptr, loaded->GetMaterial("moss"));
    // The mesh must use the very object that lookup by name returns, not a second copy loaded from
    // the same path.
    EXPECT_EQ(loaded->GetModels()[0]->GetMeshes()[0].GetMaterial(), loaded->GetMaterial("stone"));
    // The value comes from stone.mat, not from the scene file, so it shows that the saved path was
    // followed. If gloss were missing, at would throw and fail the test.
    EXPECT_FLOAT_EQ(0.5f, static_cast<MaterialImpl*>(loaded->GetMaterial("stone"))->GetFloats().at("gloss"));

    ASSERT_EQ(3u, loaded->GetLights().size());
    const LightImpl* lights[3] = { &sun, &lamp, &torch };
    for (size_t i = 0; i < 3; ++i)
    {
        const LightImpl& expected = *lights[i];
        const LightImpl& actual = *loaded->GetLights()[i];
        EXPECT_EQ(expected.GetName(), actual.GetName());
        EXPECT_EQ(expected.GetType(), actual.GetType());
        ExpectSix(expected.GetColor(), actual.GetColor(), expected.GetName() + " color");
        ExpectRotation(expected.GetRotation(), actual.GetRotation(), expected.GetName() + " rotation");
        // Each type is checked only for what matters to it: the sun for its direction, the lamp
        // for its position and the torch for both.
        if (expected.GetType() != Light::Point)
        {
            ExpectSix(expected.GetDirection(), actual.GetDirection(), expected.GetName() + " direction");
        }
        if (expected.GetType() != Light::Directional)
        {
            ExpectSix(expected.GetPosition(), actual.GetPosition(), expected.GetName() + " position");
        }
    }

    ASSERT_EQ(2u, loaded->GetCameras().size());
    const CameraImpl* cameras[2] = { &eye, &mirror };
    for (size_t i = 0; i < 2; ++i)
    {
        const CameraImpl& expected = *cameras[i];
        const CameraImpl& actual = *loaded->GetCameras()[i];
        EXPECT_EQ(expected.GetName(), actual.GetName());
        ExpectSix(expected.GetPosition(), actual.GetPosition(), expected.GetName() + " position");
        EXPECT_EQ(Six(expected.GetFovDegrees()), Six(actual.GetFovDegrees()));
        EXPECT_EQ(Six(expected.GetAspect()), Six(actual.GetAspect()));
        EXPECT_EQ(Six(expected.GetNear()), Six(actual.GetNear()));
        EXPECT_EQ(Six(expected.GetFar()), Six(actual.GetFar()));
    }

    // The loaded scene saves to the same text.
    const std::string again = dir.File("again.scene");
    // The loaded scene is flat where the original was nested, so equal text also shows that the
    // file keeps no trace of the nesting. It covers the order of blocks and any saved field not
    // compared above.
    ASSERT_TRUE(loaded->SaveToFile(again.c_str()));
    EXPECT_EQ(text, ReadAll(again));
}

// Covers two kinds of failure, a path with no file and a file with the wrong contents, followed by
// a good model that must load as usual.
TEST_F(SceneLoadingGLTest, UnreadableModelFileIsReportedAndTheRestStillApplies)
{
    const std::string cubePath = WriteModel("cube.model", W::UnitCube());
    const std::string missing = dir.File("missing.model");
    const std::string broken = WriteText("broken.model", "not a model file");
    // Ghost's position line comes after its failing path line, and the good model comes after both
    // bad ones, so the test sees whether loading goes on within a block as well as from block to
    // block.
    const std::string file = WriteText("scene.scene", "material stone\n"
                                                      "param_float gloss 0.5\n"
                                                      "model ghost\n"
                                                      "path " + missing + "\n"
                                                      "position 1 2 3\n"
                                                      "model junk\n"
                                                      "path " + broken + "\n"
                                                      "model crate\n"
                                                      "path " + cubePath + "\n"
                                                      "mesh_material cube stone\n"
                                                      "scale 3\n");
    std::unique_ptr<SceneImpl> scene(NewScene());
    ASSERT_TRUE(Load(*scene, file));
    // The full path and the line end are part of the search, so each report is tied to its own
    // file, and the count rules out a repeated one.
    EXPECT_EQ(1u, CountOccurrences(log, "Could not load model " + missing + "\n")) << log;
    EXPECT_EQ(1u, CountOccurrences(log, "Could not load model " + broken + "\n")) << log;

    // Models that failed to load keep their places in the list as named models without meshes, so
    // the good one is at index 2.
    ASSERT_EQ(3u, scene->GetModels().size());
    ModelImpl* ghost = scene->GetModels()[0];
    EXPECT_EQ("ghost", ghost->GetName());
    EXPECT_TRUE(ghost->GetMeshes().empty());
    EXPECT_FLOAT_EQ(2, ghost->GetPosition().y);
    EXPECT_TRUE(scene->GetModels()[1]->GetMeshes().empty());
    ModelImpl* crate = scene->GetModels()[2];
    ASSERT_EQ(1u, crate->GetMeshes().size());
    // mesh_material looks a material up by its name in the scene, unlike mesh_material_path, which
    // names a file.
    EXPECT_EQ(scene->GetMaterial("stone"), crate->GetMeshes()[0].GetMaterial());
    EXPECT_FLOAT_EQ(3, crate->GetScale());
}

TEST_F(SceneLoadingGLTest, EachLoadLooksAtItsModelPathsAfresh)
{
    // One load names a link twice and reads what it leads to once; after
    // the link is turned to another file, the next load reads that one.
    const std::string one = WriteModel("one.model", W::ManyMeshes(1));
    const std::string two = WriteModel("two.model", W::ManyMeshes(2));
    const std::string link = dir.File("link.model");
    ASSERT_EQ(symlink(one.c_str(), link.c_str()), 0);
    const std::string file = WriteText("linked.scene", "model a\npath " + link + "\nmodel b\npath " + link + "\n");
    // Holds a reference, which is fine because the strings one and two outlive the array.
    struct Round
    {
        const std::string& target;
        size_t meshes;
    };
    // The third round turns the link back to the first file, so a result kept from either earlier
    // round under the link's path would not go unnoticed in the sequence 1, 2, 1.
    const Round loads[] = { { one, 1 }, { two, 2 }, { one, 1 } };
    // Keeps the earlier scenes alive through the later rounds, so a fresh read cannot be owed to
    // the older models of that path having been deleted.
    std::vector<std::unique_ptr<SceneImpl>> scenes;
    for (const Round& load : loads)
    {
        // Removes the link and not the file it leads to. This has to come first, because symlink
        // fails if the name already exists.
        std::remove(link.c_str());
        ASSERT_EQ(symlink(load.target.c_str(), link.c_str()), 0);
        scenes.emplace_back(NewScene());
        ASSERT_TRUE(Load(*scenes.back(), file));
        ASSERT_EQ(scenes.back()->GetModels().size(), 2u);
        for (ModelImpl* model : scenes.back()->GetModels())
        {
            EXPECT_EQ(model->GetMeshes().size(), load.meshes) << load.target;
            // The model keeps the path as the scene file gave it, not the target behind the link.
            EXPECT_EQ(model->GetPath(), link);
        }
    }
}

TEST_F(SceneLoadingGLTest, LoadsAddUpAndTheSceneDeletesModelsMaterialsAndTextures)
{
    // Two files with the same contents but different paths, so that the instance lists, which are
    // looked up by path, can tell the two loads apart.
    const std::string firstModel = WriteModel("first.model", W::UnitCube());
    const std::string secondModel = WriteModel("second.model", W::UnitCube());
    const std::string matPath = WriteText("lit.mat", "name lit\nshaders unlit unlit\n");
    const std::string white = TestAssetDir() + "textures/white.png";
    // Model one gets a material defined in the scene, with a texture, and model two gets one
    // loaded from its own file, so both ways of owning a material are covered when the scene is
    // deleted.
    const std::string first = WriteText("first.scene", "texture base " + white + "\n"
                                                       "material painted\n"
                                                       "shaders unlit unlit\n"
                                                       "param_texture _MainTex base\n"
                                                       "model one\n"
                                                       "path " + firstModel + "\n"
                                                       "all_material painted\n"
                                                       "model two\n"
                                                       "path " + firstModel + "\n"
                                                       "mesh_material_path cube " + matPath + "\n"
                                                       "pointlight lamp\n"
                                                       "radius 100\n"
                                                       "camera eye\n"
                                                       "position 0 0 10\n"
                                                       "projection 60 1 0.1 100\n");
    // This camera has the same name, position and projection as the first file's, so the view is
    // the same whichever of the two is the main camera.
    const std::string second = WriteText("second.scene", "model three\n"
                                                         "path " + secondModel + "\n"
                                                         "camera eye\n"
                                                         "position 0 0 10\n"
                                                         "projection 60 1 0.1 100\n");

    std::unique_ptr<SceneImpl> scene(NewScene());
    ASSERT_TRUE(Load(*scene, first));
    ASSERT_EQ(2u, scene->GetModels().size());
    ModelImpl* one = scene->GetModels()[0];
    MaterialImpl* painted = static_cast<MaterialImpl*>(scene->GetMaterial("painted"));
    ASSERT_NE(nullptr, painted);
    // Presence, then a non-null pointer, are asserted before GetID is called. An ID other than 0
    // means that a real OpenGL texture exists, since 0 is never handed out as a texture name.
    ASSERT_EQ(1u, painted->GetTextures().count("_MainTex"));
    ASSERT_NE(nullptr, painted->GetTextures().at("_MainTex"));
    EXPECT_NE(0u, painted->GetTextures().at("_MainTex")->GetID());
    EXPECT_EQ(painted, one->GetMeshes()[0].GetMaterial());
    EXPECT_NE(nullptr, scene->GetMaterial("lit"));
    // Model two is made from the same path, yet the list is expected to hold model one alone, both
    // here and after the second load.
    EXPECT_EQ((std::vector<const ModelImpl*>{ one }), ModelImpl::GetInstances(firstModel));
    const std::list<Mesh*> before = VisibleMeshes(*scene);
    // Two models of one mesh each. No model or light in either file sets a position, so they stand
    // together in view of the camera and within the lamp's radius of 100.
    ASSERT_EQ(2u, before.size());
    for (Mesh* mesh : before)
    {
        EXPECT_EQ(1u, mesh->GetLights().size());
    }

    // The second load adds its model; the first load's models, materials,
    // texture and light stay and still draw.
    ASSERT_TRUE(Load(*scene, second));
    EXPECT_EQ((std::vector<const ModelImpl*>{ one }), ModelImpl::GetInstances(firstModel));
    EXPECT_EQ(painted, scene->GetMaterial("painted"));
    EXPECT_NE(0u, painted->GetTextures().at("_MainTex")->GetID());
    EXPECT_NE(nullptr, scene->GetMaterial("lit"));
    // The second file declares no light, so the one counted here is the first load's lamp.
    EXPECT_EQ(1u, scene->GetLights().size());
    ASSERT_EQ(3u, scene->GetModels().size());
    ModelImpl* three = scene->GetModels()[2];
    EXPECT_EQ("three", three->GetName());
    const std::list<Mesh*> after = VisibleMeshes(*scene);
    ASSERT_EQ(3u, after.size());
    for (Mesh* mesh : after)
    {
        // The newly loaded model is included, so a light from the first load also reaches a model
        // from the second.
        EXPECT_EQ(1u, mesh->GetLights().size());
    }
    EXPECT_EQ(painted, one->GetMeshes()[0].GetMaterial());
    EXPECT_EQ((std::vector<const ModelImpl*>{ three }), ModelImpl::GetInstances(secondModel));

    // The scene deletes what both loads made.
    scene.reset();
    // From here on one, three, painted and the mesh lists point to deleted objects, so the
    // remaining checks go only through static lookups by path.
    EXPECT_TRUE(ModelImpl::GetInstances(firstModel).empty());
    EXPECT_TRUE(ModelImpl::GetInstances(secondModel).empty());
    // The cache keeps its copies for the next model of the path.
    EXPECT_NE(nullptr, ModelImpl::GetCached(firstModel));
}
}
