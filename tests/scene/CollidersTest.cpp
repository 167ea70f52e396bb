// Collider queries without GL: the area query (strict overlap of model and
// mesh boxes, models whose meshes all miss listed without names), the near
// to far order with entries without meshes last, and the refusals. Without
// an open renderer the back buffer has no size, so picking finds no ray.
#include "scene/CollidersTestSupport.hpp"

#include "scene/Mesh.hpp"
#include "support/CaptureStdout.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

using colliderstest::ColliderScene;
using colliderstest::Describe;
using scenetest::MakeModel;

namespace
{
class CollidersTest : public testing::Test
{
protected:
    void SetUp() override { camera().SetProjection(90, 1, 0.5f, 100); }
    CameraImpl& camera() { return world.camera; }
    SceneImpl& scene() { return *world.scene; }

    ColliderScene world;
};
}

TEST_F(CollidersTest, AreaQueryListsOverlappingModelsNearToFarWithTheirOverlappingMeshes)
{
    // The query box: x and y within +-1, z from -30 to 0; the camera at the
    // origin. Registration order differs from distance order on purpose.
    const Vec3 queryMin(-1, -1, -30);
    const Vec3 queryMax(1, 1, 0);
    const Vec3 one(1, 1, 1);
    // Meshes inside the model box, one of them (x 1.5 to 2) beside the query.
    world.Add(MakeModel("far", -one * 2, one * 2,
                        { { "far_b", -one, one }, { "far_out", Vec3(1.5f, -1, -1), Vec3(2, 1, 1) },
                          { "far_a", -one * 0.5f, one * 0.5f } }),
              Vec3(0, 0, -20));
    world.Add(MakeModel("hollowFar", -one * 2, one * 2, { { "hf_mesh", Vec3(1.5f, -1, -1), Vec3(2, 1, 1) } }),
              Vec3(0, 0, -15));
    world.AddBox("near", Vec3(0, 0, -5), 1);
    // Its box spans x 1 to 3: it touches the query's face and no more.
    world.AddBox("touching", Vec3(2, 0, -10), 1);
    world.Add(MakeModel("hollowNear", -one * 2, one * 2, { { "hn_mesh", Vec3(1.5f, -1, -1), Vec3(2, 1, 1) } }),
              Vec3(0, 0, -3));
    world.AddBox("outside", Vec3(10, 0, -10), 1);
    world.AddBox("behind", Vec3(0, 0, 5), 1);
    world.Update();

    CaptureOutput capture;
    EXPECT_EQ("near:near_mesh|far:far_b,far_a|hollowNear:|hollowFar:",
              Describe(scene().GetCollidersInAABB(queryMin, queryMax, 0)));
    EXPECT_EQ("", capture.Take());

    // The order follows the camera, not the query box.
    camera().SetPosition(Vec3(0, 0, -40));
    EXPECT_EQ("far:far_b,far_a|near:near_mesh|hollowFar:|hollowNear:",
              Describe(scene().GetCollidersInAABB(queryMin, queryMax, 0)));

    // Boxes are those of the last update: a model moved away still answers
    // where it was until the next one.
    world.models[2]->SetPosition(Vec3(50, 0, 0));
    EXPECT_EQ("far:far_b,far_a|near:near_mesh|hollowFar:|hollowNear:",
              Describe(scene().GetCollidersInAABB(queryMin, queryMax, 0)));
    world.Update();
    EXPECT_EQ("far:far_b,far_a|hollowFar:|hollowNear:", Describe(scene().GetCollidersInAABB(queryMin, queryMax, 0)));
}

TEST_F(CollidersTest, EntriesSortByModelDistanceWithEntriesWithoutMeshesLast)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Vec3 one(1, 1, 1);
    struct Row
    {
        const char* name;
        Vec3 position;
        int meshes;
    } rows[] = {
        { "a9", Vec3(0, 0, 9), 1 },      { "e1", Vec3(0, 1, 0), 0 },   { "b4", Vec3(4, 0, 0), 2 },
        { "eHalf", Vec3(0.5f, 0, 0), 0 }, { "c4", Vec3(0, -4, 0), 1 }, { "lost", Vec3(nan, 0, 0), 1 },
        { "d2", Vec3(0, 2, 0), 1 },      { "eLost", Vec3(0, nan, 0), 0 }, { "e7", Vec3(7, 0, 0), 0 },
    };
    SceneImpl::IntersectionList hits;
    for (const Row& row : rows)
    {
        ModelImpl* model = world.Add(MakeModel(row.name, -one, one,
                                               { { std::string(row.name) + "_x", -one, one },
                                                 { std::string(row.name) + "_y", -one, one } }),
                                     row.position);
        std::vector<Mesh*> meshes;
        for (int i = 0; i < row.meshes; ++i)
        {
            meshes.push_back(&model->GetMeshes()[i]);
        }
        hits.emplace_back(model, meshes);
    }
    // Equal distances (b4, c4) keep their order; a distance that is not a
    // number goes after the others of its kind.
    EXPECT_EQ("d2:d2_x|b4:b4_x,b4_y|c4:c4_x|a9:a9_x|lost:lost_x|eHalf:|e1:|e7:|eLost:",
              Describe(scene().SortIntersectionsNearToFar(hits, Vec3())));
    ASSERT_EQ(9u, hits.size());
    EXPECT_EQ("d2", hits.front().first->GetName());
}

TEST_F(CollidersTest, RefusedQueriesReturnNothing)
{
    world.AddBox("ahead", Vec3(0, 0, -10), 1);
    world.Update();
    const std::string unhandled = "Assertion failed: Unhandled collision test!\n";
    struct Case
    {
        const char* what;
        std::function<ColliderList(SceneImpl&)> call;
        std::string log;
    } cases[] = {
        { "area query, collision test 1",
          [](SceneImpl& s) { return s.GetCollidersInAABB(Vec3(-5, -5, -20), Vec3(5, 5, 0), 1); }, unhandled },
        { "area query, collision test -1",
          [](SceneImpl& s) { return s.GetCollidersInAABB(Vec3(-5, -5, -20), Vec3(5, 5, 0), -1); }, unhandled },
        { "picking, collision test 1", [](SceneImpl& s) { return s.GetColliders(0, 0, 1, 100); }, unhandled },
        { "picking without a back buffer size", [](SceneImpl& s) { return s.GetColliders(0, 0, 0, 100); }, "" },
        { "maxDepth 0", [](SceneImpl& s) { return s.GetColliders(0, 0, 0, 0); },
          "Scene::GetColliders: maxDepth must be > 0.\n" },
        { "maxDepth not a number",
          [](SceneImpl& s) { return s.GetColliders(0, 0, 0, std::numeric_limits<float>::quiet_NaN()); },
          "Scene::GetColliders: maxDepth must be > 0.\n" },
    };
    for (const Case& c : cases)
    {
        CaptureOutput capture;
        const std::string found = Describe(c.call(scene()));
        const std::string log = capture.Take();
        EXPECT_EQ("", found) << c.what;
        EXPECT_EQ(c.log, log) << c.what;
    }
    // The area query finds the model when asked properly.
    EXPECT_EQ("ahead:ahead_mesh", Describe(scene().GetCollidersInAABB(Vec3(-5, -5, -20), Vec3(5, 5, 0), 0)));
}

TEST(CollidersWithoutCameraTest, AnswerNothingSilently)
{
    std::unique_ptr<SceneImpl> scene(static_cast<SceneImpl*>(CreateScene()));
    std::unique_ptr<ModelImpl> model = scenetest::MakeBox("box", Vec3(-1, -1, -1), Vec3(1, 1, 1));
    scene->AddModel(model.get());
    scene->GetRoot()->UpdateTransform();
    scene->UpdateModelAABBs();

    CaptureOutput capture;
    EXPECT_TRUE(scene->GetCollidersInAABB(Vec3(-5, -5, -5), Vec3(5, 5, 5), 0).empty());
    EXPECT_TRUE(scene->GetColliders(0, 0, 0, 100).empty());
    EXPECT_EQ("", capture.Take());
}
