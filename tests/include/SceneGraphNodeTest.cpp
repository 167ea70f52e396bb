// Scene graph nodes: hierarchy rules, announcements to the current scene,
// name search, transform composition and dirty propagation, and all of it
// on chains deeper than any recursion would survive.
#include "Veyrakon"
#include "support/SmallStack.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace
{
// Records the nodes announced to it; every other operation is inert.
class RecordingScene : public Scene
{
public:
    void AddModel(Model*) override {}
    void AddLight(Light*) override {}
    void AddCamera(Camera*) override {}
    void Remove(SceneGraphNode*) override {}
    Camera* GetMainCamera() override { return nullptr; }
    Material* GetMaterial(const char*) override { return nullptr; }
    Model* GetModel(const char*) override { return nullptr; }
    ColliderList GetCollidersInAABB(const Vec3&, const Vec3&, int) override { return {}; }
    ColliderList GetColliders(int, int, int, float) override { return {}; }
    bool LoadFromFile(const std::string&) override { return false; }
    bool SaveToFile(const char*) override { return false; }
    SceneGraphNode* GetRootNode() override { return nullptr; }
    void SetSkybox(Texture*) override {}
    void OnNodeAdded(SceneGraphNode* node) override { added.push_back(node); }

    std::vector<SceneGraphNode*> added;
};

// A node that, like a model, is made on the heap and carries data of its own.
class ModelLikeNode : public SceneGraphNode
{
public:
    ModelLikeNode() : meshes(8, 1.0f) { nodeType = TypeModel; }

    std::vector<float> meshes;
};

// Every test starts and ends without a current scene.
class SceneGraphNodeTest : public testing::Test
{
protected:
    void SetUp() override { SceneGraphNode::ClearScene(); }
    void TearDown() override { SceneGraphNode::ClearScene(); }

    static std::vector<SceneGraphNode*> Children(SceneGraphNode& n)
    {
        return std::vector<SceneGraphNode*>(n.GetChildren().begin(), n.GetChildren().end());
    }

    static void ExpectRow(const SceneGraphNode& n, int row, float a, float b, float c, float d)
    {
        const float* m = n.GetLocalToWorld().m + 4 * row;
        EXPECT_NEAR(a, m[0], 1e-5f) << "row " << row;
        EXPECT_NEAR(b, m[1], 1e-5f) << "row " << row;
        EXPECT_NEAR(c, m[2], 1e-5f) << "row " << row;
        EXPECT_NEAR(d, m[3], 1e-5f) << "row " << row;
    }
};
}

TEST_F(SceneGraphNodeTest, NewNodeDefaults)
{
    SceneGraphNode n;
    for (int i = 0; i < 16; ++i)
    {
        EXPECT_EQ(identityMatrix.m[i], n.GetLocalToWorld().m[i]);
    }
    EXPECT_TRUE(n.IsTransformDirty());
    EXPECT_TRUE(n.IsDirtyInChain());
    EXPECT_EQ(1, n.GetScale());
    EXPECT_EQ(1, n.GetLayer());
    EXPECT_EQ(SceneGraphNode::TypeNode, n.GetNodeType());
    EXPECT_EQ(nullptr, n.GetParent());
    EXPECT_EQ("", n.GetName());
    EXPECT_TRUE(n.GetChildren().empty());
    EXPECT_EQ(&n, n.GetRoot());
    EXPECT_EQ(1, n.GetRotation().w);
}

TEST_F(SceneGraphNodeTest, AddChildRefusesNullAndAnythingAlreadyInTheTree)
{
    // root -> a -> b
    SceneGraphNode root, a, b;
    ASSERT_TRUE(root.AddChild(&a));
    ASSERT_TRUE(a.AddChild(&b));

    RecordingScene scene;
    SceneGraphNode::SetScene(&scene);

    const struct
    {
        const char* name;
        SceneGraphNode* receiver;
        SceneGraphNode* child;
    } refused[] = {
        { "null", &b, nullptr },
        { "itself", &b, &b },
        { "its root", &b, &root },
        { "its parent", &b, &a },
        { "an existing child", &root, &a },
        { "a grandchild", &root, &b },
    };
    for (const auto& c : refused)
    {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(c.receiver->AddChild(c.child));
    }
    EXPECT_EQ(std::vector<SceneGraphNode*>{ &a }, Children(root));
    EXPECT_EQ(std::vector<SceneGraphNode*>{ &b }, Children(a));
    EXPECT_TRUE(b.GetChildren().empty());
    EXPECT_EQ(&a, b.GetParent());
    EXPECT_EQ(nullptr, root.GetParent());
    EXPECT_TRUE(scene.added.empty());
}

TEST_F(SceneGraphNodeTest, AcceptedChildrenAreAnnouncedToTheCurrentScene)
{
    SceneGraphNode root, a, b, c;
    EXPECT_TRUE(root.AddChild(&a)); // no current scene: nothing to tell

    RecordingScene first, second;
    SceneGraphNode::SetScene(&first);
    EXPECT_EQ(&first, SceneGraphNode::GetCurrentScene());
    EXPECT_TRUE(a.AddChild(&b));
    SceneGraphNode::SetScene(&second);
    EXPECT_TRUE(root.AddChild(&c));
    EXPECT_FALSE(root.AddChild(&c));
    SceneGraphNode::ClearScene();
    SceneGraphNode d;
    EXPECT_TRUE(c.AddChild(&d));

    EXPECT_EQ(std::vector<SceneGraphNode*>{ &b }, first.added);
    EXPECT_EQ(std::vector<SceneGraphNode*>{ &c }, second.added);
    EXPECT_EQ(nullptr, SceneGraphNode::GetCurrentScene());
    // Children keep the order in which they were added.
    EXPECT_EQ((std::vector<SceneGraphNode*>{ &a, &c }), Children(root));
}

TEST_F(SceneGraphNodeTest, MovingANodeToAnotherTreeDetachesItFromTheOldParent)
{
    SceneGraphNode p, q, node, grandchild;
    ASSERT_TRUE(p.AddChild(&node));
    ASSERT_TRUE(node.AddChild(&grandchild));

    EXPECT_TRUE(q.AddChild(&node));
    EXPECT_EQ(&q, node.GetParent());
    EXPECT_TRUE(p.GetChildren().empty());
    EXPECT_EQ(std::vector<SceneGraphNode*>{ &node }, Children(q));
    // The subtree moves along.
    EXPECT_EQ(&q, grandchild.GetRoot());
    EXPECT_FALSE(p.IsInSubtree(&grandchild));
    EXPECT_TRUE(q.IsInSubtree(&grandchild));

    // Moving it back cannot build a loop or a double listing either.
    EXPECT_TRUE(p.AddChild(&node));
    EXPECT_TRUE(q.GetChildren().empty());
    EXPECT_EQ(std::vector<SceneGraphNode*>{ &node }, Children(p));
}

// No node may be left pointing at a deleted one: a deleted parent leaves its
// children without a parent, a deleted child leaves its parent's list.
TEST_F(SceneGraphNodeTest, DeletedNodeIsDetachedFromParentAndChildren)
{
    SceneGraphNode root, other, child, grandchild;
    auto* model = new ModelLikeNode();
    auto* sibling = new ModelLikeNode();
    ASSERT_TRUE(root.AddChild(model));
    ASSERT_TRUE(root.AddChild(sibling));
    ASSERT_TRUE(model->AddChild(&child));
    ASSERT_TRUE(child.AddChild(&grandchild));

    delete model;
    EXPECT_EQ(std::vector<SceneGraphNode*>{ sibling }, Children(root));
    EXPECT_EQ(nullptr, child.GetParent());
    EXPECT_EQ(&child, grandchild.GetRoot());
    EXPECT_FALSE(root.IsInSubtree(&grandchild));

    // Re-adding the orphan must not touch the deleted model.
    EXPECT_TRUE(other.AddChild(&child));
    EXPECT_EQ(&other, child.GetParent());
    EXPECT_EQ(std::vector<SceneGraphNode*>{ &child }, Children(other));
    EXPECT_EQ(&other, grandchild.GetRoot());

    delete sibling;
    EXPECT_TRUE(root.GetChildren().empty());
    root.UpdateTransform();
    root.ClearDirtyRecursive();

    // A deleted leaf leaves its parent's list as well.
    auto* leaf = new ModelLikeNode();
    ASSERT_TRUE(grandchild.AddChild(leaf));
    delete leaf;
    EXPECT_TRUE(grandchild.GetChildren().empty());
    EXPECT_TRUE(other.AddChild(&root));
}

TEST_F(SceneGraphNodeTest, IsInSubtree)
{
    SceneGraphNode root, a, b;
    root.AddChild(&a);
    a.AddChild(&b);
    EXPECT_TRUE(root.IsInSubtree(&root));
    EXPECT_TRUE(root.IsInSubtree(&b));
    EXPECT_TRUE(a.IsInSubtree(&b));
    EXPECT_FALSE(b.IsInSubtree(&a));
    EXPECT_FALSE(a.IsInSubtree(&root));
    EXPECT_FALSE(root.IsInSubtree(nullptr));
    EXPECT_EQ(&root, b.GetRoot());
}

TEST_F(SceneGraphNodeTest, FindByNameSearchesDepthFirstAndKeepsTheLastMatch)
{
    // A -> (B -> E), (C -> D); B, D and E carry "x".
    SceneGraphNode a, b, c, d, e;
    a.AddChild(&b);
    a.AddChild(&c);
    c.AddChild(&d);
    b.AddChild(&e);
    a.SetName("A");
    b.SetName("x");
    c.SetName("C");
    d.SetName("x");
    e.SetName("x");

    const struct
    {
        const char* query;
        SceneGraphNode* expected;
    } cases[] = {
        { "x", &d },      // later sibling's match replaces B's; E below B is skipped
        { "A", &a },      // a match at the start stops the search there
        { "C", &c },
        { "X", nullptr }, // case-sensitive
        { "xy", nullptr },
        { "", nullptr },
    };
    for (const auto& c2 : cases)
    {
        SCOPED_TRACE(c2.query);
        SceneGraphNode* found = nullptr;
        a.FindByName(c2.query, &found);
        EXPECT_EQ(c2.expected, found);
    }

    // Without a match the out-parameter is not written.
    SceneGraphNode* untouched = &e;
    a.FindByName("nothing", &untouched);
    EXPECT_EQ(&e, untouched);
}

TEST_F(SceneGraphNodeTest, TransformIsRotationScaleTranslationThenParent)
{
    SceneGraphNode n;
    n.SetPosition(Vec3(1, 2, 3));
    n.SetScale(2);
    n.UpdateTransform();
    // The translation is not scaled.
    ExpectRow(n, 0, 2, 0, 0, 0);
    ExpectRow(n, 1, 0, 2, 0, 0);
    ExpectRow(n, 2, 0, 0, 2, 0);
    ExpectRow(n, 3, 1, 2, 3, 1);

    SceneGraphNode moved;
    moved.SetPosition(Vec3(10, 0, 0));
    moved.AddChild(&n);
    moved.UpdateTransform();
    ExpectRow(n, 3, 11, 2, 3, 1);

    // A parent's scale applies after the child's translation.
    SceneGraphNode scaled;
    scaled.SetScale(2);
    scaled.AddChild(&n);
    scaled.UpdateTransform();
    ExpectRow(n, 0, 4, 0, 0, 0);
    ExpectRow(n, 3, 2, 4, 6, 1);
}

TEST_F(SceneGraphNodeTest, RotationTurnsLocalPointsThroughTheMatrix)
{
    SceneGraphNode n;
    Quaternion q;
    q.FromAxisAngle(Vec3(0, 1, 0), 90);
    n.SetRotation(q);
    n.UpdateTransform();
    Vec3 world;
    Matrix44::TransformPoint(Vec3(1, 0, 0), n.GetLocalToWorld(), world);
    EXPECT_NEAR(0, world.x, 1e-6f);
    EXPECT_NEAR(0, world.y, 1e-6f);
    EXPECT_NEAR(1, world.z, 1e-6f);
}

TEST_F(SceneGraphNodeTest, DirtyFlagsPropagateDownOnly)
{
    // root -> (a -> child), b
    SceneGraphNode root, a, b, child;
    root.AddChild(&a);
    root.AddChild(&b);
    a.AddChild(&child);

    root.ClearDirtyRecursive();
    for (SceneGraphNode* n : { &root, &a, &b, &child })
    {
        EXPECT_FALSE(n->IsDirtyInChain());
    }

    a.SetScale(3);
    EXPECT_TRUE(a.IsDirtyInChain());
    EXPECT_TRUE(child.IsDirtyInChain());
    EXPECT_FALSE(child.IsTransformDirty());
    EXPECT_FALSE(b.IsDirtyInChain());
    EXPECT_FALSE(root.IsDirtyInChain());

    // Names and layers are not placement.
    root.ClearDirtyRecursive();
    a.SetName("a");
    a.SetLayer(6);
    EXPECT_FALSE(a.IsDirtyInChain());
    EXPECT_EQ(6, a.GetLayer());

    for (auto set : { +[](SceneGraphNode& n) { n.SetPosition(Vec3(1, 0, 0)); },
                      +[](SceneGraphNode& n) { n.SetRotation(Quaternion(Vec3(0, 1, 0), 0)); },
                      +[](SceneGraphNode& n) { n.SetScale(0.5f); } })
    {
        root.ClearDirtyRecursive();
        set(b);
        EXPECT_TRUE(b.IsTransformDirty());
        EXPECT_FALSE(a.IsDirtyInChain());
    }
}

TEST_F(SceneGraphNodeTest, CleanNodesKeepTheirMatrixUntilMoved)
{
    SceneGraphNode node;
    node.SetPosition(Vec3(1, 2, 3));
    node.UpdateTransform();
    node.ClearDirtyRecursive();

    SceneGraphNode parent;
    parent.SetPosition(Vec3(10, 0, 0));
    parent.UpdateTransform();
    parent.ClearDirtyRecursive();

    // Joining a clean parent does not dirty the node.
    parent.AddChild(&node);
    parent.UpdateTransform();
    ExpectRow(node, 3, 1, 2, 3, 1);

    // Moving the parent refreshes the child on the next update.
    parent.SetPosition(Vec3(20, 0, 0));
    parent.UpdateTransform();
    ExpectRow(node, 3, 21, 2, 3, 1);
}

// A chain far deeper than a recursive walk survives on a 1 MB stack: built
// with AddChild from the top down and from the bottom up, refused where it
// must be, searched, updated, cleared, moved and destroyed from either end.
TEST_F(SceneGraphNodeTest, ChainsOfAnyDepthOnASmallStack)
{
    RecordingScene recorder;
    SceneGraphNode::SetScene(&recorder);
    for (const bool topFirst : { true, false })
    {
        SCOPED_TRACE(topFirst ? "built from the top" : "built from the bottom");
        ASSERT_TRUE(RunOnSmallStack([topFirst] {
            const int depth = 200000;
            std::vector<std::unique_ptr<SceneGraphNode>> chain;
            for (int i = 0; i < depth; ++i)
            {
                chain.push_back(std::make_unique<SceneGraphNode>());
                chain.back()->SetPosition(Vec3(1, 0, 0));
            }
            SceneGraphNode root;
            if (topFirst)
            {
                ASSERT_TRUE(root.AddChild(chain[0].get()));
                for (int i = 1; i < depth; ++i)
                {
                    ASSERT_TRUE(chain[i - 1]->AddChild(chain[i].get()));
                }
            }
            else
            {
                for (int i = depth - 1; i > 0; --i)
                {
                    ASSERT_TRUE(chain[i - 1]->AddChild(chain[i].get()));
                }
                ASSERT_TRUE(root.AddChild(chain[0].get()));
            }
            SceneGraphNode* tail = chain.back().get();
            EXPECT_FALSE(tail->AddChild(&root));
            EXPECT_FALSE(tail->AddChild(chain[depth / 2].get()));
            EXPECT_FALSE(chain[depth / 2]->AddChild(tail));
            EXPECT_TRUE(root.IsInSubtree(tail));
            EXPECT_FALSE(tail->IsInSubtree(&root));
            EXPECT_EQ(&root, tail->GetRoot());

            tail->SetName("deep");
            SceneGraphNode* found = nullptr;
            root.FindByName("deep", &found);
            EXPECT_EQ(tail, found);

            root.UpdateTransform();
            EXPECT_FLOAT_EQ(static_cast<float>(depth), tail->GetLocalToWorld().m[12]);
            root.ClearDirtyRecursive();
            EXPECT_FALSE(tail->IsDirtyInChain());
            chain[depth / 2]->SetScale(2);
            root.UpdateTransform();
            EXPECT_FLOAT_EQ(static_cast<float>(depth / 2 + 1 + 2 * (depth - depth / 2 - 1)),
                            tail->GetLocalToWorld().m[12]);
            root.ClearDirtyRecursive();
            EXPECT_FALSE(tail->IsDirtyInChain());

            // Half the chain moves under another root, then goes from either end.
            SceneGraphNode other;
            ASSERT_TRUE(other.AddChild(chain[depth / 2].get()));
            EXPECT_EQ(&other, tail->GetRoot());
            if (topFirst)
            {
                chain.clear();
            }
            else
            {
                while (!chain.empty())
                {
                    chain.pop_back();
                }
            }
            EXPECT_TRUE(root.GetChildren().empty());
            EXPECT_TRUE(other.GetChildren().empty());
        }));
    }
}
