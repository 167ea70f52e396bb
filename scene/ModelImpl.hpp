// A model: a scene-graph node carrying the meshes of one model file, with its
// box in model space and in world space.
#ifndef VK_SCENE_MODEL_IMPL_HPP
#define VK_SCENE_MODEL_IMPL_HPP

#include "Veyrakon"
#include "scene/Mesh.hpp"

#include <memory>
#include <string>
#include <vector>

class ModelImpl : public Model
{
public:
    ModelImpl();
    ~ModelImpl() override;

    // Model interface, in slot order.
    void GetAABB(Vec3& outMin, Vec3& outMax) override;
    std::vector<std::string> GetMeshNames() const override;
    std::vector<std::string> GetJointNames(const std::string& meshName) const override;
    const std::string& GetPath() const override;
    void PlayAnimation(int startKey, int endKey) override;
    Material* GetMeshMaterial(const char* meshName) override;
    void SetMaterialForMesh(Material* material, const std::string& meshName) override;
    void SetMaterialForMeshSubstring(Material* material, const std::string& substring) override;

    // World box as of the last SolveWorldAABB.
    const Vec3& GetAABBMinWorld() const;
    const Vec3& GetAABBMaxWorld() const;
    std::vector<Mesh>& GetMeshes();
    // The node's local-to-world matrix.
    const Matrix44& GetWorldTransform() const;
    // The model's and each mesh's world box from their model-space boxes and
    // the local-to-world matrix, which every mesh is given as world matrix.
    void SolveWorldAABB();

private:
    // The scene tests fill models without a model file.
    friend struct ModelImplTestAccess;

    struct Impl;
    std::unique_ptr<Impl> impl;
};

#endif
