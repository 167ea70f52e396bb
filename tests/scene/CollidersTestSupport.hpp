// A scene with one active camera and models placed by position, for the
// collider query tests; results are written "model:mesh,mesh|model:" in
// their order.
#ifndef VK_TESTS_SCENE_COLLIDERS_TEST_SUPPORT_HPP
#define VK_TESTS_SCENE_COLLIDERS_TEST_SUPPORT_HPP

#include "scene/CameraImpl.hpp"
#include "scene/SceneImpl.hpp"
#include "scene/SceneTestModels.hpp"

#include <memory>
#include <string>
#include <vector>

namespace colliderstest
{
class ColliderScene
{
public:
    ColliderScene() : scene(static_cast<SceneImpl*>(CreateScene()))
    {
        scene->AddCamera(&camera);
        scene->SetActiveCamera(&camera);
    }

    ModelImpl* Add(std::unique_ptr<ModelImpl> model, const Vec3& position)
    {
        model->SetPosition(position);
        scene->AddModel(model.get());
        models.push_back(std::move(model));
        return models.back().get();
    }

    // A model of one mesh, both boxes +-half around the model's position.
    ModelImpl* AddBox(const std::string& name, const Vec3& position, float half)
    {
        return Add(scenetest::MakeBox(name, Vec3(-half, -half, -half), Vec3(half, half, half)), position);
    }

    // What a frame does before its passes: world boxes follow the nodes.
    void Update()
    {
        scene->GetRoot()->UpdateTransform();
        scene->UpdateModelAABBs();
        scene->GetRoot()->ClearDirtyRecursive();
    }

    std::unique_ptr<SceneImpl> scene;
    CameraImpl camera;
    std::vector<std::unique_ptr<ModelImpl> > models;
};

inline std::string Describe(const ColliderList& list)
{
    std::string text;
    for (const auto& entry : list)
    {
        if (!text.empty())
        {
            text += "|";
        }
        text += entry.first ? entry.first->GetName() : std::string("(null)");
        text += ":";
        for (size_t i = 0; i < entry.second.size(); ++i)
        {
            text += (i ? "," : "") + entry.second[i];
        }
    }
    return text;
}
}

#endif
