// Test-only ModelImpl with just enough behaviour for the scene tests: a box,
// meshes and the world-box update. It stands in until the library's own
// model is in this tree, and is linked into the scene tests only.
#include "scene/ModelImpl.hpp"
#include "scene/SceneTestModels.hpp"

// Keeps a model's local box and meshes behind a private Impl and derives their world boxes on
// request. ModelImplTestAccess::Fill puts in the local data, and SolveWorldAABB then carries the
// boxes through localToWorld into the fields that GetAABB and the world-box getters return. Those
// getters compute nothing, so after a fill or a move they give old values until SolveWorldAABB has
// run. The material, joint and animation calls do nothing or return an empty result.
struct ModelImpl::Impl
{
    Vec3 aabbMin;
    Vec3 aabbMax;
    Vec3 aabbMinWorld;
    Vec3 aabbMaxWorld;
    std::vector<Mesh> meshes;
    std::string path;
};

ModelImpl::ModelImpl() : impl(new Impl())
{
    nodeType = TypeModel;
}

ModelImpl::~ModelImpl() = default;

void ModelImpl::GetAABB(Vec3& outMin, Vec3& outMax)
{
    outMin = impl->aabbMinWorld;
    outMax = impl->aabbMaxWorld;
}

std::vector<std::string> ModelImpl::GetMeshNames() const
{
    std::vector<std::string> names;
    for (const Mesh& mesh : impl->meshes)
    {
        names.push_back(mesh.GetName());
    }
    return names;
}

std::vector<std::string> ModelImpl::GetJointNames(const std::string&) const
{
    return {};
}

const std::string& ModelImpl::GetPath() const
{
    return impl->path;
}

void ModelImpl::PlayAnimation(int, int) {}

Material* ModelImpl::GetMeshMaterial(const char*)
{
    return nullptr;
}

void ModelImpl::SetMaterialForMesh(Material*, const std::string&) {}

void ModelImpl::SetMaterialForMeshSubstring(Material*, const std::string&) {}

const Vec3& ModelImpl::GetAABBMinWorld() const
{
    return impl->aabbMinWorld;
}

const Vec3& ModelImpl::GetAABBMaxWorld() const
{
    return impl->aabbMaxWorld;
}

std::vector<Mesh>& ModelImpl::GetMeshes()
{
    return impl->meshes;
}

const Matrix44& ModelImpl::GetWorldTransform() const
{
    return localToWorld;
}

namespace
{
// Transforms the corners and takes their extremes, because a rotation can make other corners the
// outermost ones. A box (0,0,0)-(2,1,1) turned 90 degrees about z spans x -1..0; moving just min
// and max would give a min x of 0 above a max x of -1.
void WorldBox(const Vec3& min, const Vec3& max, const Matrix44& toWorld, Vec3& outMin, Vec3& outMax)
{
    std::vector<Vec3> corners;
    GetAABBCorners(min, max, corners);
    for (Vec3& corner : corners)
    {
        Vec3 world;
        Matrix44::TransformPoint(corner, toWorld, world);
        corner = world;
    }
    GetMinMax(corners, outMin, outMax);
}
}

void ModelImpl::SolveWorldAABB()
{
    WorldBox(impl->aabbMin, impl->aabbMax, localToWorld, impl->aabbMinWorld, impl->aabbMaxWorld);
    for (Mesh& mesh : impl->meshes)
    {
        Vec3 min;
        Vec3 max;
        WorldBox(mesh.GetAABBMin(), mesh.GetAABBMax(), localToWorld, min, max);
        mesh.SetAABBWorld(min, max);
        mesh.SetWorldMatrix(&localToWorld);
    }
}

void ModelImplTestAccess::Fill(ModelImpl& model, const ModelData& data)
{
    model.impl->aabbMin = data.aabbMin;
    model.impl->aabbMax = data.aabbMax;
    model.impl->meshes = data.meshes;
    for (Mesh& mesh : model.impl->meshes)
    {
        // The assignment copied the meshes, so the back pointer is set on this model's own copies,
        // not on those in data.
        mesh.SetModel(&model);
    }
}
