// What a camera sees, without GL: layer masks and the frustum cull models
// whole before their meshes, one-mesh models are listed without mesh tests,
// morph targets of larger models never, meshes go to the opaque or the
// transparent list, and each listed mesh is told the lights that reach it.
// The visibility walk and the camera search reach any depth on a small stack.
#include "scene/SceneImpl.hpp"

#include "renderers/opengl/TextureImpl.hpp"
#include "scene/CameraImpl.hpp"
#include "scene/LightImpl.hpp"
#include "scene/MaterialImpl.hpp"
#include "scene/SceneTestModels.hpp"
#include "support/CaptureStdout.hpp"
#include "support/StackThread.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <vector>

using scenetest::MakeBox;
using scenetest::MakeModel;
using scenetest::MeshSpec;

namespace
{
const Vec3 unitMin(-1, -1, -1);
const Vec3 unitMax(1, 1, 1);

// A camera at the origin looking down -z (90 degrees, 0.5 to 50), so a box
// around (0, 0, -10) is in view and one around (0, 0, 10) behind it.
class VisibilityTest : public testing::Test
{
protected:
    void SetUp() override
    {
        scene.reset(static_cast<SceneImpl*>(CreateScene()));
        camera.SetProjection(90, 1, 0.5f, 50);
        scene->AddCamera(&camera);
        scene->SetActiveCamera(&camera);
    }

    // What a frame does before its camera passes.
    void Update() { scene->PrepareFrame(tree); }

    void Collect()
    {
        opaque.clear();
        transparent.clear();
        Update();
        scene->CollectVisibleMeshes(opaque, transparent);
    }

    // Mesh names of both lists, opaque first.
    std::vector<std::string> Listed() const
    {
        std::vector<std::string> names;
        for (const std::list<Mesh*>* list : { &opaque, &transparent })
        {
            for (const Mesh* mesh : *list)
            {
                names.push_back(mesh->GetName());
            }
        }
        return names;
    }

    std::unique_ptr<SceneImpl> scene;
    CameraImpl camera;
    SceneImpl::TreeNodes tree;
    std::list<Mesh*> opaque;
    std::list<Mesh*> transparent;
};

// A host's class with its own transform update, which the frame's walk must
// hand it.
class OwnUpdate : public SceneGraphNode
{
public:
    void UpdateTransform() override
    {
        ++calls;
        SceneGraphNode::UpdateTransform();
    }
    int calls = 0;
};

// A host's class that shows none of its children.
class HiddenChildren : public SceneGraphNode
{
public:
    std::list<SceneGraphNode*>& GetChildren() override { return none; }

private:
    std::list<SceneGraphNode*> none;
};
}

TEST_F(VisibilityTest, LayerMasksAndTheFrustumDecideWhichModelsAreListed)
{
    const struct
    {
        int cameraLayer;
        int modelLayer;
        Vec3 position;
        bool listed;
    } cases[] = {
        { 1, 1, Vec3(0, 0, -10), true },   // in view
        { 1, 1, Vec3(0, 0, 10), false },   // behind the camera
        { 1, 1, Vec3(0, 0, -60), false },  // past the far plane
        { 1, 1, Vec3(30, 0, -10), false }, // off to the side
        { 1, 2, Vec3(0, 0, -10), false },  // another layer
        { 3, 2, Vec3(0, 0, -10), true },   // one bit in common
        { 1, 0, Vec3(0, 0, -10), false },  // no layer at all
        { -1, 4, Vec3(0, 0, -10), true },  // a camera on every layer
    };
    for (const auto& c : cases)
    {
        auto model = MakeBox("box", unitMin, unitMax);
        model->SetLayer(c.modelLayer);
        model->SetPosition(c.position);
        camera.SetLayer(c.cameraLayer);
        scene->AddModel(model.get());
        Collect();
        EXPECT_EQ(c.listed ? 1u : 0u, opaque.size() + transparent.size())
            << "camera layer " << c.cameraLayer << ", model layer " << c.modelLayer << ", z " << c.position.z;
    }
}

TEST_F(VisibilityTest, ChildrenOfACulledModelAreStillVisitedInTreeOrder)
{
    auto parent = MakeModel("parent", unitMin, unitMax, { { "p0", unitMin, unitMax }, { "p1", unitMin, unitMax } });
    auto hidden = MakeBox("hidden", unitMin, unitMax);
    auto child = MakeBox("child", unitMin, unitMax);
    auto grandchild = MakeBox("grandchild", unitMin, unitMax);
    auto sibling = MakeBox("sibling", unitMin, unitMax);
    parent->SetPosition(Vec3(0, 0, -10));
    hidden->SetLayer(2);
    scene->AddModel(parent.get());
    parent->AddChild(hidden.get());
    hidden->AddChild(child.get());
    child->AddChild(grandchild.get());
    scene->AddModel(sibling.get());
    sibling->SetPosition(Vec3(0, 0, -20));

    Collect();
    EXPECT_EQ((std::vector<std::string>{ "p0", "p1", "child_mesh", "grandchild_mesh", "sibling_mesh" }), Listed());
    // Each listed mesh draws with its model's world matrix.
    for (Mesh* mesh : opaque)
    {
        ASSERT_NE(nullptr, mesh->GetModel());
        EXPECT_EQ(&mesh->GetModel()->GetWorldTransform(), mesh->GetWorldMatrix());
    }
    EXPECT_EQ(parent.get(), opaque.front()->GetModel());
    EXPECT_EQ(sibling.get(), opaque.back()->GetModel());
}

TEST_F(VisibilityTest, MeshesAreTestedOnlyInModelsOfSeveralMeshes)
{
    const Vec3 farMin(40, 40, 40);
    const Vec3 farMax(41, 41, 41);
    // One mesh: listed when the model is, whatever the mesh.
    auto morphOnly = MakeModel("morphOnly", unitMin, unitMax, { { "lone target", unitMin, unitMax, true } });
    auto outside = MakeModel("outside", unitMin, unitMax, { { "lone outside", farMin, farMax } });
    // Several meshes: morph targets and meshes out of view are left out.
    auto several = MakeModel("several", unitMin, unitMax,
                             { { "base", unitMin, unitMax },
                               { "target", unitMin, unitMax, true },
                               { "away", farMin, farMax },
                               { "last", unitMin, unitMax } });
    // A model out of view lists nothing, even with meshes in view.
    auto culled = MakeModel("culled", farMin, farMax, { { "in view", unitMin, unitMax }, { "too", unitMin, unitMax } });
    for (ModelImpl* model : { morphOnly.get(), outside.get(), several.get(), culled.get() })
    {
        model->SetPosition(Vec3(0, 0, -10));
        scene->AddModel(model);
    }

    Collect();
    EXPECT_EQ((std::vector<std::string>{ "lone target", "lone outside", "base", "last" }), Listed());
}

TEST_F(VisibilityTest, OpaqueAndTransparentMeshesGoToTheirOwnLists)
{
    auto model = MakeModel("model", unitMin, unitMax,
                           { { "solid", unitMin, unitMax },
                             { "glass", unitMin, unitMax },
                             { "also solid", unitMin, unitMax } });
    MaterialImpl glass;
    glass.SetOpaque(false);
    model->GetMeshes()[1].SetMaterial(&glass);
    model->SetPosition(Vec3(0, 0, -10));
    scene->AddModel(model.get());

    Collect();
    ASSERT_EQ(2u, opaque.size());
    ASSERT_EQ(1u, transparent.size());
    EXPECT_EQ(&model->GetMeshes()[0], opaque.front());
    EXPECT_EQ(&model->GetMeshes()[2], opaque.back());
    EXPECT_EQ(&model->GetMeshes()[1], transparent.front());

    // The lists are appended to, not replaced.
    scene->CollectVisibleMeshes(opaque, transparent);
    EXPECT_EQ(4u, opaque.size());
    EXPECT_EQ(2u, transparent.size());
}

TEST_F(VisibilityTest, AModelUnderARemovedNodeIsNotReachedButStaysRegistered)
{
    SceneGraphNode group;
    auto model = MakeBox("model", unitMin, unitMax);
    model->SetPosition(Vec3(0, 0, -10));
    scene->GetRoot()->AddChild(&group);
    group.AddChild(model.get());
    Collect();
    EXPECT_EQ(1u, opaque.size());

    scene->Remove(&group);
    Collect();
    EXPECT_TRUE(opaque.empty());
    EXPECT_EQ(model.get(), scene->GetModel("model"));
    EXPECT_FLOAT_EQ(-11, scene->GetAABBMin().z);
}

TEST_F(VisibilityTest, WithoutAnActiveCameraNothingIsListed)
{
    std::unique_ptr<SceneImpl> bare(static_cast<SceneImpl*>(CreateScene()));
    auto model = MakeBox("model", unitMin, unitMax);
    bare->AddModel(model.get());
    CaptureOutput capture;
    bare->CollectVisibleMeshes(opaque, transparent);
    EXPECT_EQ("Assertion failed: Scene has no active camera.\n", capture.Take());
    EXPECT_TRUE(opaque.empty());
    EXPECT_TRUE(transparent.empty());
}

TEST_F(VisibilityTest, EachListedMeshIsToldTheLightsThatReachIt)
{
    // Two boxes in view, one at x = -5 and one at x = +5.
    auto left = MakeBox("left", unitMin, unitMax);
    auto right = MakeBox("right", unitMin, unitMax);
    left->SetPosition(Vec3(-5, 0, -10));
    right->SetPosition(Vec3(5, 0, -10));
    MaterialImpl glass;
    glass.SetOpaque(false);
    right->GetMeshes()[0].SetMaterial(&glass);
    scene->AddModel(left.get());
    scene->AddModel(right.get());

    LightImpl sun(Light::Directional);
    LightImpl spot(Light::Spot);
    LightImpl nearLeft(Light::Point);  // reaches the left box only
    LightImpl tiny(Light::Point);      // radius 0, outside both boxes
    LightImpl outOfRange(Light::Point);
    LightImpl moved(Light::Point);     // local (-5, 0, -10), world near the right box
    SceneGraphNode carrier;
    nearLeft.SetPosition(Vec3(-7, 0, -10));
    nearLeft.SetRadius(1.5f);
    tiny.SetPosition(Vec3(0, 0, -10));
    tiny.SetRadius(0);
    outOfRange.SetPosition(Vec3(5, 0, -20));
    outOfRange.SetRadius(8.9f);
    carrier.SetPosition(Vec3(10, 0, 0));
    moved.SetPosition(Vec3(-5, 0, -10));
    moved.SetRadius(0.5f);
    scene->AddLight(&sun);
    scene->AddLight(&nearLeft);
    scene->AddLight(&spot);
    scene->AddLight(&tiny);
    scene->AddLight(&outOfRange);
    scene->GetRoot()->AddChild(&carrier);
    carrier.AddChild(&moved);

    Collect();
    ASSERT_EQ(1u, opaque.size());
    ASSERT_EQ(1u, transparent.size());
    EXPECT_EQ((std::vector<LightImpl*>{ &sun, &nearLeft, &spot }), opaque.front()->GetLights());
    EXPECT_EQ((std::vector<LightImpl*>{ &sun, &spot, &moved }), transparent.front()->GetLights());

    // A removed light lights nothing; a destroyed one is gone as well.
    scene->Remove(&nearLeft);
    {
        LightImpl brief(Light::Directional);
        scene->AddLight(&brief);
    }
    Collect();
    EXPECT_EQ((std::vector<LightImpl*>{ &sun, &spot }), opaque.front()->GetLights());
}

// 200,000 plain nodes one under the other, with a model and a camera of each
// kind at the bottom: the visibility walk and the camera search find them on
// a 1 MB stack. The chain joins the tree while no scene is current, so that
// only the walks under test go through its whole depth.
TEST_F(VisibilityTest, TheVisibilityWalkAndTheCameraSearchReachTheBottomOfADeepChainOnASmallStack)
{
    const int depth = 200000;
    std::vector<std::unique_ptr<SceneGraphNode>> chain;
    auto deep = MakeBox("deep", unitMin, unitMax);
    deep->SetPosition(Vec3(0, 0, -10));
    CameraImpl screenCamera;
    CameraImpl textureCamera;
    TextureImpl target;
    textureCamera.SetTargetTexture(&target);

    SceneGraphNode::SetScene(nullptr);
    // Bottom up: each new node takes the chain built so far.
    SceneGraphNode* top = deep.get();
    top->AddChild(&screenCamera);
    top->AddChild(&textureCamera);
    for (int i = 0; i < depth; ++i)
    {
        chain.emplace_back(new SceneGraphNode());
        chain.back()->AddChild(top);
        top = chain.back().get();
    }
    scene->GetRoot()->AddChild(top);
    SceneGraphNode::SetScene(scene.get());
    // The chain's nodes keep the identity: the model's box is where it stands.
    deep->UpdateTransform();
    deep->SolveWorldAABB();

    std::list<CameraImpl*> withTarget;
    std::list<CameraImpl*> toScreen;
    std::list<CameraImpl*> screenOnly;
    ASSERT_TRUE(stackthread::RunWithStack(1u << 20, [&] {
        scene->CollectVisibleMeshes(opaque, transparent);
        scene->CollectCameras(scene->GetRoot(), withTarget, toScreen);
        scene->CollectCameras(scene->GetRoot(), false, screenOnly);
    }));
    EXPECT_EQ(std::vector<std::string>{ "deep_mesh" }, Listed());
    EXPECT_EQ((std::list<CameraImpl*>{ &textureCamera }), withTarget);
    EXPECT_EQ((std::list<CameraImpl*>{ &camera, &screenCamera }), toScreen);
    EXPECT_EQ(toScreen, screenOnly);

    // Without a scene no registry has to forget the nodes one by one.
    scene.reset();
    deep.reset();
    chain.clear();
}

// The frame's collection and camera search work from the models and cameras
// PrepareFrame took from its transform walk. After each change below, a
// host's own edits of a child list and host classes with operations of their
// own included, they must be exactly what the walks of the tree find, every
// node of the tree must be brought up to date and left with its flag clear.
TEST_F(VisibilityTest, TheFrameListsFollowEveryChangeOfTheTree)
{
    auto a = MakeBox("a", unitMin, unitMax);
    auto b = MakeBox("b", unitMin, unitMax);
    auto c = MakeBox("c", unitMin, unitMax);
    auto d = MakeBox("d", unitMin, unitMax);
    SceneGraphNode outside;
    SceneGraphNode group;
    CameraImpl second;
    TextureImpl target;
    CameraImpl textured;
    textured.SetTargetTexture(&target);
    auto brief = std::make_unique<CameraImpl>();
    for (ModelImpl* model : { a.get(), b.get(), c.get(), d.get() })
    {
        model->SetPosition(Vec3(0, 0, -10));
    }
    auto e = MakeBox("e", unitMin, unitMax);
    auto f = MakeBox("f", unitMin, unitMax);
    OwnUpdate ownUpdate;
    HiddenChildren hidden;

    const struct
    {
        const char* change;
        std::function<void()> apply;
    } steps[] = {
        { "models added", [&] { scene->AddModel(a.get()); scene->AddModel(b.get()); } },
        { "a child added below a model", [&] { a->AddChild(c.get()); } },
        { "a group with a model and cameras", [&] {
             scene->GetRoot()->AddChild(&group);
             group.AddChild(d.get());
             group.AddChild(&second);
             group.AddChild(&textured);
             d->AddChild(brief.get());
         } },
        { "a model moved to the end of the root", [&] { scene->GetRoot()->AddChild(c.get()); } },
        { "a model moved out of the tree", [&] { outside.AddChild(b.get()); } },
        { "a model moved back in", [&] { group.AddChild(b.get()); } },
        { "a subtree detached", [&] { group.DetachFromParent(); } },
        { "the subtree back", [&] { scene->GetRoot()->AddChild(&group); } },
        { "a model removed", [&] { scene->Remove(a.get()); } },
        { "a model destroyed", [&] { d.reset(); } },
        { "a camera's target taken away", [&] { textured.SetTargetTexture(nullptr); } },
        { "a camera destroyed", [&] { brief.reset(); } },
        { "a model on another layer", [&] { c->SetLayer(2); } },
        { "a model taken out of a child list by hand", [&] { group.GetChildren().remove(b.get()); } },
        { "a model put in a child list by hand", [&] { group.GetChildren().push_front(b.get()); } },
        { "a group and a model in it moved", [&] {
             group.SetPosition(Vec3(1, 0, 0));
             b->SetPosition(Vec3(0, 1, -10));
         } },
        { "the root moved", [&] { scene->GetRoot()->SetPosition(Vec3(0, 0, -1)); } },
        { "a model below a class with its own update", [&] {
             group.AddChild(&ownUpdate);
             ownUpdate.AddChild(e.get());
             e->SetPosition(Vec3(0, 0, -10));
         } },
        { "that class moved", [&] { ownUpdate.SetPosition(Vec3(0, 2, 0)); } },
        { "that class gone", [&] { ownUpdate.DetachFromParent(); } },
        { "a model below a class that shows no children", [&] {
             scene->GetRoot()->AddChild(&hidden);
             hidden.AddChild(f.get());
             f->SetPosition(Vec3(0, 0, -10));
         } },
        { "that class gone too", [&] { hidden.DetachFromParent(); } },
    };
    for (const auto& step : steps)
    {
        step.apply();
        const int updates = ownUpdate.calls;
        Update();
        EXPECT_EQ(updates + (scene->GetRoot()->IsInSubtree(&ownUpdate) ? 1 : 0), ownUpdate.calls) << step.change;
        SceneImpl::TreeNodes found;
        scene->FindTreeNodes(found);
        EXPECT_EQ(found.models, tree.models) << step.change;
        EXPECT_EQ(found.cameras, tree.cameras) << step.change;

        // Every node of the tree as a whole new update makes it, its flag clear.
        std::vector<SceneGraphNode*> nodes = { scene->GetRoot(), &group,  &second, &textured, &ownUpdate,
                                               &hidden,          &outside, &camera };
        for (auto* model : { a.get(), b.get(), c.get(), d.get(), e.get(), f.get() })
        {
            if (model)
            {
                nodes.push_back(model);
            }
        }
        if (brief)
        {
            nodes.push_back(brief.get());
        }
        std::vector<Matrix44> framed;
        for (SceneGraphNode* node : nodes)
        {
            if (scene->GetRoot()->IsInSubtree(node))
            {
                EXPECT_FALSE(node->IsTransformDirty()) << step.change << ": " << node->GetName();
            }
            framed.push_back(node->GetLocalToWorld());
        }
        scene->GetRoot()->SetPosition(scene->GetRoot()->GetPosition());
        scene->GetRoot()->UpdateTransform();
        scene->GetRoot()->ClearDirtyRecursive();
        for (size_t i = 0; i < nodes.size(); ++i)
        {
            if (scene->GetRoot()->IsInSubtree(nodes[i]))
            {
                EXPECT_EQ(0, std::memcmp(framed[i].m, nodes[i]->GetLocalToWorld().m, sizeof(framed[i].m)))
                    << step.change << ": " << nodes[i]->GetName();
            }
        }

        SceneImpl::VisibleList frameOpaque;
        SceneImpl::VisibleList frameTransparent;
        scene->CollectVisibleMeshes(frameOpaque, frameTransparent);
        opaque.clear();
        transparent.clear();
        scene->CollectVisibleMeshes(opaque, transparent);
        std::vector<Mesh*> walked(opaque.begin(), opaque.end());
        std::vector<Mesh*> listed;
        for (const SceneImpl::VisibleMesh& entry : frameOpaque)
        {
            listed.push_back(entry.mesh);
            EXPECT_EQ(entry.mesh->GetModel(), entry.model) << step.change;
            EXPECT_EQ(&entry.mesh->GetMaterial()->GetShader(), entry.shader) << step.change;
        }
        EXPECT_EQ(walked, listed) << step.change;
        EXPECT_TRUE(frameTransparent.empty() && transparent.empty()) << step.change;

        std::list<CameraImpl*> withTarget;
        std::list<CameraImpl*> toScreen;
        scene->CollectCameras(scene->GetRoot(), withTarget, toScreen);
        std::vector<CameraImpl*> frameWithTarget;
        std::vector<CameraImpl*> frameToScreen;
        for (CameraImpl* camera : tree.cameras)
        {
            (camera->GetTargetTexture() ? frameWithTarget : frameToScreen).push_back(camera);
        }
        EXPECT_EQ(std::vector<CameraImpl*>(withTarget.begin(), withTarget.end()), frameWithTarget) << step.change;
        EXPECT_EQ(std::vector<CameraImpl*>(toScreen.begin(), toScreen.end()), frameToScreen) << step.change;
    }
}

// A frame in which nothing moved leaves the model boxes, the scene box and
// the lights' world transforms as they are without looking at them; after
// every kind of change each of them must be what working it out afresh gives.
TEST_F(VisibilityTest, BoxesAndLightsFollowEveryMoveAndTheSceneBoxEveryChange)
{
    auto a = MakeBox("a", unitMin, unitMax);
    auto b = MakeBox("b", unitMin, unitMax);
    auto c = MakeBox("c", unitMin, unitMax);
    SceneGraphNode group;
    LightImpl light(Light::Point);
    scene->GetRoot()->AddChild(&group);
    const auto Same = [](const Vec3& p, const Vec3& q) { return p.x == q.x && p.y == q.y && p.z == q.z; };
    const struct
    {
        const char* change;
        std::function<void()> apply;
    } steps[] = {
        { "models and a light added", [&] { scene->AddModel(a.get()); group.AddChild(b.get()); scene->AddLight(&light); } },
        { "nothing", [] {} },
        { "a model moved", [&] { a->SetPosition(Vec3(5, 0, -10)); } },
        { "nothing again", [] {} },
        { "the group moved", [&] { group.SetPosition(Vec3(0, 3, 0)); } },
        { "a model scaled", [&] { b->SetScale(4); } },
        { "a model turned", [&] { a->SetRotation(Quaternion(Vec3(0, 0, 0.3826834f), 0.9238795f)); } },
        { "a model added under a moved one", [&] { a->AddChild(c.get()); } },
        { "the light moved into the group", [&] { group.AddChild(&light); } },
        { "the light's parent moved", [&] { group.SetPosition(Vec3(0, -7, 2)); } },
        { "the light moved", [&] { light.SetPosition(Vec3(1, 2, 3)); } },
        { "a model removed", [&] { scene->Remove(a.get()); } },
        { "nothing at the end", [] {} },
    };
    for (const auto& step : steps)
    {
        step.apply();
        Update();
        for (ModelImpl* model : scene->GetModels())
        {
            const Vec3 min = model->GetAABBMinWorld();
            const Vec3 max = model->GetAABBMaxWorld();
            model->SolveWorldAABB();
            EXPECT_TRUE(Same(min, model->GetAABBMinWorld()) && Same(max, model->GetAABBMaxWorld()))
                << step.change << ": " << model->GetName();
        }
        const Vec3 sceneMin = scene->GetAABBMin();
        const Vec3 sceneMax = scene->GetAABBMax();
        scene->UpdateAABB();
        EXPECT_TRUE(Same(sceneMin, scene->GetAABBMin()) && Same(sceneMax, scene->GetAABBMax())) << step.change;
        const Vec3 lightPosition = light.GetWorldPosition();
        light.UpdateWorldTransform();
        EXPECT_TRUE(Same(lightPosition, light.GetWorldPosition())) << step.change;
    }
}

// 100,000 registered lights, each the parent of the next, the top one moved:
// the frame's light update finds every light's chain dirty without walking
// from each light up to the root (that took seconds), and the bottom light
// follows the move.
TEST_F(VisibilityTest, TheLightUpdateOfALongChainOfLightsIsNotQuadratic)
{
    const int depth = 100000;
    std::vector<std::unique_ptr<LightImpl>> chain;
    SceneGraphNode* parent = scene->GetRoot();
    for (int i = 0; i < depth; ++i)
    {
        chain.emplace_back(new LightImpl(Light::Point));
        parent->AddChild(chain.back().get());
        parent = chain.back().get();
    }
    Update();
    chain.front()->SetPosition(Vec3(0, 5, 0));
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(stackthread::RunWithStack(1u << 20, [&] { Update(); }));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_NEAR(5, chain.back()->GetWorldPosition().y, 1e-4f);
    EXPECT_LT(seconds, 1.0);
    scene.reset();
}
