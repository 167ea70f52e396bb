// Scenes without GL: which scene nodes are announced to, registration of
// nodes added anywhere under other nodes, removal and destruction (nothing
// left in any list and no pointer left to freed nodes, which the sanitizer
// build checks), look-ups, the active camera, the camera walk, the scene box
// and the operations that are not built yet; and chains of nodes deeper than
// any recursion would survive.
#include "scene/SceneImpl.hpp"

#include "renderers/opengl/TextureImpl.hpp"
#include "scene/CameraImpl.hpp"
#include "scene/LightImpl.hpp"
#include "scene/MaterialImpl.hpp"
#include "scene/SceneTestModels.hpp"
#include "support/CaptureStdout.hpp"
#include "support/SmallStack.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <vector>

using scenetest::MakeBox;

namespace
{
template <class T, class U>
long Count(const std::vector<T*>& list, const U* item)
{
    return std::count(list.begin(), list.end(), item);
}

std::vector<SceneGraphNode*> Children(SceneGraphNode* node)
{
    return std::vector<SceneGraphNode*>(node->GetChildren().begin(), node->GetChildren().end());
}

void ExpectVec(const Vec3& expected, const Vec3& actual)
{
    EXPECT_FLOAT_EQ(expected.x, actual.x);
    EXPECT_FLOAT_EQ(expected.y, actual.y);
    EXPECT_FLOAT_EQ(expected.z, actual.z);
}

class SceneTest : public testing::Test
{
protected:
    void SetUp() override { scene.reset(static_cast<SceneImpl*>(CreateScene())); }
    void TearDown() override { scene.reset(); }

    SceneGraphNode* Root() { return scene->GetRoot(); }

    std::unique_ptr<SceneImpl> scene;
};
}

TEST_F(SceneTest, TheNewestSceneIsAnnouncedToUntilItIsDestroyed)
{
    ASSERT_NE(scene, nullptr);
    EXPECT_EQ(scene.get(), SceneGraphNode::GetCurrentScene());

    std::unique_ptr<SceneImpl> second(static_cast<SceneImpl*>(CreateScene()));
    EXPECT_EQ(second.get(), SceneGraphNode::GetCurrentScene());
    SceneGraphNode parent;
    SceneGraphNode child;
    parent.AddChild(&child);
    EXPECT_EQ(1, Count(second->GetPlainNodes(), &child));
    EXPECT_TRUE(scene->GetPlainNodes().empty());

    // Destroying a scene that is not the current one leaves the current one.
    std::unique_ptr<SceneImpl> third(static_cast<SceneImpl*>(CreateScene()));
    second.reset();
    EXPECT_EQ(third.get(), SceneGraphNode::GetCurrentScene());

    third.reset();
    EXPECT_EQ(nullptr, SceneGraphNode::GetCurrentScene());
    SceneGraphNode late;
    child.AddChild(&late);
    EXPECT_TRUE(scene->GetPlainNodes().empty());

    std::unique_ptr<SceneImpl> fourth(static_cast<SceneImpl*>(CreateScene()));
    SceneGraphNode later;
    late.AddChild(&later);
    EXPECT_EQ(1, Count(fourth->GetPlainNodes(), &later));
}

TEST_F(SceneTest, SceneBoxStartsAtZeroAndIsInvertedWithoutModels)
{
    ExpectVec(Vec3(0, 0, 0), scene->GetAABBMin());
    ExpectVec(Vec3(0, 0, 0), scene->GetAABBMax());

    SceneGraphNode node;
    Root()->AddChild(&node);
    ExpectVec(Vec3(1e8f, 1e8f, 1e8f), scene->GetAABBMin());
    ExpectVec(Vec3(-1e8f, -1e8f, -1e8f), scene->GetAABBMax());

    auto a = MakeBox("a", Vec3(-1, -1, -1), Vec3(1, 1, 1));
    auto b = MakeBox("b", Vec3(0, 0, 0), Vec3(1, 2, 1));
    a->SetPosition(Vec3(-5, 0, 0));
    b->SetPosition(Vec3(0, 0, 7));
    scene->AddModel(a.get());
    node.AddChild(b.get());
    Root()->UpdateTransform();
    scene->UpdateModelAABBs();
    ExpectVec(Vec3(-6, -1, -1), scene->GetAABBMin());
    ExpectVec(Vec3(1, 2, 8), scene->GetAABBMax());

    // A clean model keeps its box; a moved one is solved again.
    Root()->ClearDirtyRecursive();
    b->SetPosition(Vec3(0, 0, 0));
    Root()->UpdateTransform();
    scene->UpdateModelAABBs();
    ExpectVec(Vec3(-6, -1, -1), scene->GetAABBMin());
    ExpectVec(Vec3(1, 2, 1), scene->GetAABBMax());
}

TEST_F(SceneTest, NodesAddedUnderOtherNodesAreRegisteredOnce)
{
    // A group that already holds a model and a light when it joins the root.
    SceneGraphNode group;
    auto model = MakeBox("model", Vec3(-1, -1, -1), Vec3(1, 1, 1));
    LightImpl light(Light::Point);
    group.AddChild(model.get());
    group.AddChild(&light);
    Root()->AddChild(&group);

    // Nodes added under a group that is already in the tree, two levels down.
    CameraImpl camera;
    group.AddChild(&camera);
    auto deep = MakeBox("deep", Vec3(-1, -1, -1), Vec3(1, 1, 1));
    camera.AddChild(deep.get());

    // A group outside any tree: its child registers at once (registration
    // follows the current scene), and again nothing doubles when it joins.
    SceneGraphNode loose;
    LightImpl looseLight(Light::Directional);
    loose.AddChild(&looseLight);
    EXPECT_EQ(1, Count(scene->GetLights(), &looseLight));
    camera.AddChild(&loose);

    // Adding a registered model again is refused by the tree.
    scene->AddModel(model.get());
    scene->AddModel(deep.get());

    EXPECT_EQ((std::vector<ModelImpl*>{ model.get(), deep.get() }), scene->GetModels());
    EXPECT_EQ((std::vector<LightImpl*>{ &light, &looseLight }), scene->GetLights());
    EXPECT_EQ((std::vector<CameraImpl*>{ &camera }), scene->GetCameras());
    EXPECT_EQ((std::vector<SceneGraphNode*>{ &group, &loose }), scene->GetPlainNodes());
    EXPECT_EQ((std::vector<SceneGraphNode*>{ &group }), Children(Root()));
    EXPECT_EQ(&group, model->GetParent());
}

TEST_F(SceneTest, RemoveTakesTheNodeOutOfTheTreeAndTheLists)
{
    SceneGraphNode group;
    auto model = MakeBox("model", Vec3(-1, -1, -1), Vec3(1, 1, 1));
    LightImpl light(Light::Point);
    group.AddChild(model.get());
    group.AddChild(&light);
    Root()->AddChild(&group);
    SceneGraphNode other;
    auto nested = MakeBox("nested", Vec3(-1, -1, -1), Vec3(1, 1, 1));
    CameraImpl camera;
    Root()->AddChild(&other);
    other.AddChild(nested.get());
    other.AddChild(&camera);
    scene->SetActiveCamera(&camera);

    // A group under the root leaves with its subtree, whose nodes stay
    // registered and keep counting in the scene box and look-ups.
    scene->Remove(&group);
    EXPECT_EQ((std::vector<SceneGraphNode*>{ &other }), Children(Root()));
    EXPECT_EQ(nullptr, group.GetParent());
    EXPECT_EQ(0, Count(scene->GetPlainNodes(), &group));
    EXPECT_EQ(&group, model->GetParent());
    EXPECT_EQ(1, Count(scene->GetModels(), model.get()));
    EXPECT_EQ(1, Count(scene->GetLights(), &light));
    EXPECT_EQ(model.get(), scene->GetModel("model"));

    // Nodes deeper down leave their own parent, not the top-level one.
    scene->Remove(nested.get());
    scene->Remove(&camera);
    EXPECT_TRUE(other.GetChildren().empty());
    EXPECT_EQ(nullptr, nested->GetParent());
    EXPECT_EQ(nullptr, camera.GetParent());
    EXPECT_EQ(0, Count(scene->GetModels(), nested.get()));
    EXPECT_TRUE(scene->GetCameras().empty());
    EXPECT_EQ((std::vector<SceneGraphNode*>{ &other }), Children(Root()));
    // The camera being drawn is not changed by a removal.
    EXPECT_EQ(&camera, scene->FindActiveCamera());
}

TEST_F(SceneTest, RemoveLeavesNodesOutsideTheTreeAlone)
{
    SceneGraphNode loose;
    LightImpl light(Light::Directional);
    loose.AddChild(&light);
    std::unique_ptr<SceneImpl> other(static_cast<SceneImpl*>(CreateScene()));
    SceneGraphNode elsewhere;
    other->GetRoot()->AddChild(&elsewhere);

    scene->Remove(&light);
    scene->Remove(&elsewhere);
    scene->Remove(Root());
    scene->Remove(nullptr);
    scene->Remove(&light); // twice

    EXPECT_EQ(&loose, light.GetParent());
    EXPECT_EQ(1, Count(scene->GetLights(), &light));
    EXPECT_EQ(other->GetRoot(), elsewhere.GetParent());
    EXPECT_EQ(1, Count(other->GetPlainNodes(), &elsewhere));
}

// A removed node must not keep pointing at its old parent: once that parent
// is gone, adding the node again would edit the freed parent's children.
TEST_F(SceneTest, ARemovedNodeCanJoinAgainAfterItsOldParentIsGone)
{
    auto model = MakeBox("model", Vec3(-1, -1, -1), Vec3(1, 1, 1));
    LightImpl light(Light::Point);
    {
        SceneGraphNode group;
        Root()->AddChild(&group);
        group.AddChild(model.get());
        group.AddChild(&light);
        scene->Remove(model.get());
        scene->Remove(&light);
    }
    scene->AddModel(model.get());
    scene->AddLight(&light);
    EXPECT_EQ(Root(), model->GetParent());
    EXPECT_EQ(Root(), light.GetParent());
    EXPECT_EQ(Root(), model->GetRoot());
    EXPECT_EQ(1, Count(scene->GetModels(), model.get()));
    EXPECT_EQ(1, Count(scene->GetLights(), &light));
    Root()->UpdateTransform();
    scene->UpdateLights();
    scene->UpdateModelAABBs();
}

TEST_F(SceneTest, DestroyedNodesLeaveEveryListOfEveryScene)
{
    auto model = MakeBox("model", Vec3(-1, -1, -1), Vec3(1, 1, 1));
    auto light = std::make_unique<LightImpl>(Light::Point);
    auto camera = std::make_unique<CameraImpl>();
    auto group = std::make_unique<SceneGraphNode>();
    CameraImpl child;
    Root()->AddChild(group.get());
    group->AddChild(&child);
    scene->AddModel(model.get());
    scene->AddCamera(camera.get());
    scene->AddLight(light.get());
    scene->SetActiveCamera(camera.get());

    // The light moves to a second scene's root and is registered in both.
    std::unique_ptr<SceneImpl> second(static_cast<SceneImpl*>(CreateScene()));
    second->AddLight(light.get());
    second->SetActiveCamera(camera.get());
    ASSERT_EQ(1, Count(scene->GetLights(), light.get()));
    ASSERT_EQ(1, Count(second->GetLights(), light.get()));

    light.reset();
    model.reset();
    camera.reset();
    group.reset();

    for (SceneImpl* s : { scene.get(), second.get() })
    {
        EXPECT_TRUE(s->GetLights().empty());
        EXPECT_TRUE(s->GetModels().empty());
        EXPECT_TRUE(s->GetPlainNodes().empty());
        EXPECT_EQ(nullptr, s->FindActiveCamera());
    }
    EXPECT_EQ((std::vector<CameraImpl*>{ &child }), scene->GetCameras());
    EXPECT_EQ(&child, scene->GetMainCamera());
    EXPECT_EQ(nullptr, child.GetParent());
    EXPECT_EQ((std::vector<SceneGraphNode*>{}), Children(Root()));
    EXPECT_EQ((std::vector<SceneGraphNode*>{}), Children(second->GetRoot()));

    // Nothing left behind is touched by a frame's work.
    Root()->UpdateTransform();
    scene->UpdateLights();
    scene->UpdateModelAABBs();
    std::list<CameraImpl*> cameras;
    scene->CollectCameras(Root(), false, cameras);
    EXPECT_TRUE(cameras.empty());
}

TEST_F(SceneTest, OwnedModelsDeletedElsewhereAreNotDeletedAgain)
{
    ModelImpl* kept = new ModelImpl();
    ModelImpl* deleted = new ModelImpl();
    scene->SetOwnedModels({ kept, deleted, kept });
    EXPECT_EQ((std::vector<ModelImpl*>{ kept, deleted }), scene->GetOwnedModels());
    scene->AddModel(kept);
    delete deleted;
    EXPECT_EQ((std::vector<ModelImpl*>{ kept }), scene->GetOwnedModels());
    // The scene deletes the model it still owns (a leak otherwise) while the
    // model hangs under its root.
    scene.reset();
}

TEST_F(SceneTest, LookUps)
{
    auto crate = MakeBox("crate", Vec3(0, 0, 0), Vec3(1, 1, 1));
    auto crate2 = MakeBox("crate2", Vec3(0, 0, 0), Vec3(1, 1, 1));
    auto again = MakeBox("crate", Vec3(0, 0, 0), Vec3(1, 1, 1));
    scene->AddModel(crate2.get());
    scene->AddModel(crate.get());
    scene->AddModel(again.get());
    EXPECT_EQ(crate.get(), scene->GetModel("crate"));
    EXPECT_EQ(crate2.get(), scene->GetModel("crate2"));
    EXPECT_EQ(nullptr, scene->GetModel("crat"));
    EXPECT_EQ(nullptr, scene->GetModel("Crate"));
    EXPECT_EQ(nullptr, scene->GetModel(nullptr));

    MaterialImpl material;
    scene->GetMaterials()["stone"] = &material;
    EXPECT_EQ(&material, scene->GetMaterial("stone"));
    EXPECT_EQ(nullptr, scene->GetMaterial("wood"));
    EXPECT_EQ(nullptr, scene->GetMaterial(nullptr));
    EXPECT_EQ(1u, scene->GetMaterials().size());

    EXPECT_EQ(Root(), scene->GetRootNode());
    EXPECT_EQ(nullptr, scene->GetMainCamera());
    TextureImpl target;
    CameraImpl toTexture;
    CameraImpl first;
    CameraImpl second;
    toTexture.SetTargetTexture(&target);
    scene->AddCamera(&toTexture);
    EXPECT_EQ(nullptr, scene->GetMainCamera());
    scene->AddCamera(&first);
    scene->AddCamera(&second);
    EXPECT_EQ(&first, scene->GetMainCamera());
}

TEST_F(SceneTest, ActiveCameraAndSkyboxRefusals)
{
    CaptureOutput capture;
    EXPECT_EQ(nullptr, scene->GetActiveCamera());
    EXPECT_EQ(nullptr, scene->GetActiveCamera());
    EXPECT_EQ(nullptr, scene->FindActiveCamera());
    CameraImpl camera;
    scene->SetActiveCamera(&camera);
    scene->SetActiveCamera(nullptr);
    EXPECT_EQ(&camera, scene->GetActiveCamera());

    TextureImpl flat;
    scene->SetSkybox(nullptr);
    scene->SetSkybox(&flat);
    EXPECT_EQ(nullptr, scene->GetSkybox());
    EXPECT_EQ("No active camera\nNo active camera\nSetActiveCamera: Tried to set a null camera.\n"
              "SetSkybox: cubeMap is null.\nSetSkybox: cubeMap is not a cube map.\n",
              capture.Take());
}

TEST_F(SceneTest, CollectCamerasWalksTheTree)
{
    TextureImpl target;
    CameraImpl a, b, c, d, unregistered, unreachable;
    b.SetTargetTexture(&target);
    d.SetTargetTexture(&target);
    SceneGraphNode group;
    scene->AddCamera(&a);
    a.AddChild(&b);
    Root()->AddChild(&group);
    group.AddChild(&c);
    c.AddChild(&d);
    // Reached but never announced, and announced but not reached.
    SceneGraphNode::ClearScene();
    group.AddChild(&unregistered);
    SceneGraphNode::SetScene(scene.get());
    SceneGraphNode loose;
    loose.AddChild(&unreachable);
    ASSERT_EQ(1, Count(scene->GetCameras(), &unreachable));

    std::list<CameraImpl*> screen, textured, fromGroup;
    scene->CollectCameras(Root(), false, screen);
    scene->CollectCameras(Root(), true, textured);
    scene->CollectCameras(&group, false, fromGroup);
    EXPECT_EQ((std::list<CameraImpl*>{ &a, &c, &unregistered }), screen);
    EXPECT_EQ((std::list<CameraImpl*>{ &b, &d }), textured);
    EXPECT_EQ((std::list<CameraImpl*>{ &c, &unregistered }), fromGroup);

    // The list is appended to.
    scene->CollectCameras(&c, true, textured);
    EXPECT_EQ((std::list<CameraImpl*>{ &b, &d, &d }), textured);
}


// The scene box is kept as models join rather than computed again on every
// add; it must still be what computing it whole gives, also after a model
// left (the box then shrinks at the next add) or was destroyed.
TEST_F(SceneTest, SceneBoxFollowsEveryAddAfterRemovalsAndDeletions)
{
    auto a = MakeBox("a", Vec3(-1, -1, -1), Vec3(1, 1, 1));
    auto b = MakeBox("b", Vec3(0, 0, 0), Vec3(1, 2, 1));
    auto c = MakeBox("c", Vec3(0, 0, 0), Vec3(1, 1, 1));
    a->SetPosition(Vec3(-5, 0, 0));
    b->SetPosition(Vec3(0, 0, 7));
    for (ModelImpl* model : { a.get(), b.get(), c.get() })
    {
        model->UpdateTransform();
        model->SolveWorldAABB();
    }
    SceneGraphNode group;
    scene->AddModel(a.get());
    group.AddChild(b.get());
    Root()->AddChild(&group);
    ExpectVec(Vec3(-6, -1, -1), scene->GetAABBMin());
    ExpectVec(Vec3(1, 2, 8), scene->GetAABBMax());

    scene->Remove(a.get());
    scene->AddModel(c.get());
    ExpectVec(Vec3(0, 0, 0), scene->GetAABBMin());
    ExpectVec(Vec3(1, 2, 8), scene->GetAABBMax());

    b.reset();
    SceneGraphNode plain;
    Root()->AddChild(&plain);
    ExpectVec(Vec3(0, 0, 0), scene->GetAABBMin());
    ExpectVec(Vec3(1, 1, 1), scene->GetAABBMax());
}

// Registration, removal, the frame's updates and deletion of a chain far
// deeper than any recursion would survive, on a 1 MB stack. The chain is made
// outside the scene's tree and then joins the root in one AddChild, so the
// whole chain is registered at once.
TEST_F(SceneTest, DeepChainsJoinLeaveAndDieOnASmallStack)
{
    SceneImpl* target = scene.get();
    ASSERT_TRUE(RunOnSmallStack([target] {
        const int depth = 200000;
        std::vector<std::unique_ptr<SceneGraphNode>> chain;
        for (int i = 0; i < depth; ++i)
        {
            chain.push_back(std::make_unique<SceneGraphNode>());
            chain.back()->SetPosition(Vec3(0, 1, 0));
            if (i > 0)
            {
                ASSERT_TRUE(chain[i - 1]->AddChild(chain[i].get()));
            }
        }
        auto model = MakeBox("tip", Vec3(-1, -1, -1), Vec3(1, 1, 1));
        LightImpl light(Light::Point);
        chain.back()->AddChild(model.get());
        chain[depth / 2]->AddChild(&light);

        // Every node is registered once, though each was announced on its own
        // add before the chain joined.
        ASSERT_TRUE(target->GetRoot()->AddChild(chain[0].get()));
        EXPECT_EQ(static_cast<size_t>(depth), target->GetPlainNodes().size());
        EXPECT_EQ((std::vector<ModelImpl*>{ model.get() }), target->GetModels());
        EXPECT_EQ((std::vector<LightImpl*>{ &light }), target->GetLights());

        target->GetRoot()->UpdateTransform();
        target->UpdateLights();
        target->UpdateModelAABBs();
        target->GetRoot()->ClearDirtyRecursive();
        EXPECT_FLOAT_EQ(static_cast<float>(depth - 1), target->GetAABBMin().y);
        EXPECT_FLOAT_EQ(static_cast<float>(depth / 2 + 1), light.GetWorldPosition().y);

        // Removal finds the top-level node from the bottom of the chain.
        target->Remove(model.get());
        EXPECT_TRUE(target->GetModels().empty());
        EXPECT_EQ(nullptr, model->GetParent());
        target->Remove(chain[depth / 2].get());
        EXPECT_EQ(static_cast<size_t>(depth - 1), target->GetPlainNodes().size());
        EXPECT_EQ(nullptr, chain[depth / 2]->GetParent());
        EXPECT_EQ(1u, target->GetLights().size());

        // Destroyed from the top: each node's children are left without a
        // parent and it leaves every registry.
        chain.clear();
        EXPECT_TRUE(target->GetPlainNodes().empty());
        EXPECT_TRUE(target->GetRoot()->GetChildren().empty());
        EXPECT_EQ(nullptr, light.GetParent());
    }));
}
