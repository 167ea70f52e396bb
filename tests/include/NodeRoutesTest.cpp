// What a host can do to the scene graph through the public header, tried on
// both routes a host takes: linked against the library, and compiling the
// loader sources (Veyrakon.cpp, Veyrakon_API.cpp) into itself and loading
// the library by name, where the node code exists twice in the process. Each
// change below must show in the next frame: nodes detached, deleted, made by
// the host, hung under host-made nodes, and child lists edited through the
// reference GetChildren gives; and a host's own node classes have their own
// UpdateTransform and FindByName called.
//
// The frames are drawn in host-context mode into a small headless context.
#include "ModelFileWriter.hpp"
#include "Veyrakon"
#include "support/AssetDir.hpp"
#include "support/CaptureStdout.hpp"
#include "support/GLTestContext.hpp"

#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace
{
const int size = 32;

// The factories of the route this program was built for.
struct Engine
{
#ifdef VK_LOADER_ROUTE
    Veyrakon_API api;
    bool Load() { return api.LoadEngineLibrary(VK_ENGINE_LIBRARY) == 0; }
    Renderer* NewRenderer(const std::string& assets) { return api.CreateRenderer(assets); }
    Scene* NewScene() { return api.CreateScene(); }
    Model* NewModel(const std::string& path, int& error) { return api.CreateModel(path, error); }
    Material* NewMaterial() { return api.CreateMaterial(); }
    Camera* NewCamera() { return api.CreateCamera(); }
#else
    bool Load() { return true; }
    Renderer* NewRenderer(const std::string& assets) { return CreateRenderer(assets); }
    Scene* NewScene() { return CreateScene(); }
    Model* NewModel(const std::string& path, int& error) { return CreateModel(path, error); }
    Material* NewMaterial() { return CreateMaterial(); }
    Camera* NewCamera() { return CreateCamera(); }
#endif
};

// A host's own node class with both walked operations of its own, counting
// their calls; each then does what the node does.
class CountingNode : public SceneGraphNode
{
public:
    void UpdateTransform() override
    {
        ++updates;
        SceneGraphNode::UpdateTransform();
    }
    void FindByName(const char* name, SceneGraphNode** out) override
    {
        ++searches;
        SceneGraphNode::FindByName(name, out);
    }

    int updates = 0;
    int searches = 0;
};

// What the whole program shares: the context, the loaded library, the
// renderer open in the context, and a cube model file.
struct Shared
{
    GLTestContext context{ size, size };
    Engine engine;
    Renderer* renderer = nullptr;
    TempDir dir;
    bool ok = false;
};

Shared& Get()
{
    static Shared* shared = nullptr;
    if (!shared)
    {
        shared = new Shared();
        if (shared->context.Ok() && shared->engine.Load())
        {
            shared->renderer = shared->engine.NewRenderer(TestAssetDir());
            shared->ok = shared->renderer && shared->renderer->OpenWindow(size, size, false, 1, false) == 0;
            shared->dir.Write("cube.model", ModelFileWriter::Write(ModelFileWriter::UnitCube()));
        }
    }
    return *shared;
}

class NodeRoutesTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Get().ok) << "no context, library or renderer";
        Engine& engine = Get().engine;
        scene.reset(engine.NewScene());
        int error = -1;
        model.reset(engine.NewModel(Get().dir.File("cube.model"), error));
        ASSERT_TRUE(scene && model && error == 0);
        model->SetName("cube");
        material.reset(engine.NewMaterial());
        ASSERT_EQ(material->SetShader("unlit", "unlit", "", ""), 0);
        material->SetVector4("tint", Vec4(1, 0, 0, 1));
        model->SetMaterialForMeshSubstring(material.get(), "");
        camera.reset(engine.NewCamera());
        camera->SetProjection(60, 1, 0.5f, 50);
        camera->LookAt(Vec3(0, 0, 5), Vec3(0, 0, 0), Vec3(0, 1, 0));
        scene->AddCamera(camera.get());
        Get().renderer->SetClearColor(0, 0, 0);
    }

    void TearDown() override
    {
        // Nodes first, each leaving its tree; the scene and material after.
        model.reset();
        camera.reset();
        scene.reset();
        material.reset();
    }

    // One frame; the pixels the cube's red covers.
    int RedPixels()
    {
        Renderer* renderer = Get().renderer;
        renderer->Clear();
        renderer->Draw(scene.get());
        renderer->FinishFrame();
        glBindFramebuffer(GL_READ_FRAMEBUFFER, Get().context.Framebuffer());
        const std::vector<uint8_t> pixels = Get().context.ReadPixels(0, 0, size, size);
        int red = 0;
        for (size_t i = 0; i + 3 < pixels.size(); i += 4)
        {
            red += pixels[i] > 128 && pixels[i + 1] < 64 && pixels[i + 2] < 64;
        }
        return red;
    }

    SceneGraphNode* Root() { return scene->GetRootNode(); }

    std::unique_ptr<Scene> scene;
    std::unique_ptr<Model> model;
    std::unique_ptr<Material> material;
    std::unique_ptr<Camera> camera;
};

TEST_F(NodeRoutesTest, ADetachedModelIsNotDrawnAndDeletingItIsSafe)
{
    scene->AddModel(model.get());
    EXPECT_GT(RedPixels(), 0);
    model->DetachFromParent();
    EXPECT_EQ(RedPixels(), 0);
    model.reset();
    EXPECT_EQ(RedPixels(), 0);
}

TEST_F(NodeRoutesTest, AModelDeletedInTheTreeIsNotDrawn)
{
    std::unique_ptr<SceneGraphNode> group(new SceneGraphNode());
    Root()->AddChild(group.get());
    group->AddChild(model.get());
    EXPECT_GT(RedPixels(), 0);
    model.reset();
    EXPECT_EQ(RedPixels(), 0);
    EXPECT_EQ(scene->GetModel("cube"), nullptr);
}

// A plain node the host made joins the scene like the library's own: the
// model hung under it is drawn and announced, and the node is forgotten
// when the host deletes it.
TEST_F(NodeRoutesTest, NodesTheHostMadeJoinAndLeaveTheScene)
{
    std::unique_ptr<SceneGraphNode> group(new SceneGraphNode());
    group->SetName("hostgroup");
    Root()->AddChild(group.get());
    group->AddChild(model.get());
    EXPECT_GT(RedPixels(), 0);
    EXPECT_EQ(scene->GetModel("cube"), model.get());

    group.reset();
    EXPECT_EQ(RedPixels(), 0);
    TempDir saved;
    ASSERT_TRUE(scene->SaveToFile(saved.File("scene.txt").c_str()));
    std::ifstream file(saved.File("scene.txt"));
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text.find("hostgroup"), std::string::npos) << text;
    EXPECT_NE(text.find("cube"), std::string::npos) << text;
}

TEST_F(NodeRoutesTest, AChildListEditedByReferenceIsWhatIsDrawn)
{
    std::unique_ptr<SceneGraphNode> group(new SceneGraphNode());
    Root()->AddChild(group.get());
    group->AddChild(model.get());
    EXPECT_GT(RedPixels(), 0);
    group->GetChildren().remove(model.get());
    EXPECT_EQ(RedPixels(), 0);
    Root()->GetChildren().push_back(model.get());
    EXPECT_GT(RedPixels(), 0);
    Root()->GetChildren().remove(model.get());
    EXPECT_EQ(RedPixels(), 0);
    // The model still names the group as its parent: it leaves before the
    // group is gone.
    model->DetachFromParent();
}

// The frame runs a host class's UpdateTransform once a frame, and its
// FindByName when a search reaches it; both carry their subtree as the
// node does.
TEST_F(NodeRoutesTest, AHostClassHasItsOwnOperationsCalled)
{
    std::unique_ptr<CountingNode> holder(new CountingNode());
    Root()->AddChild(holder.get());
    holder->AddChild(model.get());
    holder->SetPosition(Vec3(0.25f, 0, 0));
    for (int frame = 0; frame < 5; ++frame)
    {
        EXPECT_GT(RedPixels(), 0);
    }
    EXPECT_EQ(holder->updates, 5);
    EXPECT_FLOAT_EQ(model->GetLocalToWorld().m[12], 0.25f);

    SceneGraphNode* found = nullptr;
    Root()->FindByName("cube", &found);
    EXPECT_EQ(holder->searches, 1);
    EXPECT_EQ(found, model.get());

    // Out of view with its holder: the holder's update moves it.
    holder->SetPosition(Vec3(100, 0, 0));
    EXPECT_EQ(RedPixels(), 0);
    EXPECT_EQ(holder->updates, 6);
    holder->DetachFromParent();
}
}
