// The scene's collider queries: picking under a screen pixel and the area
// query, both over the world boxes of the last frame drawn and both answered
// near to far from the active camera. Part of SceneImpl.
#include "scene/SceneImpl.hpp"

#include "core/Log.hpp"
#include "renderers/opengl/RendererImpl.hpp"
#include "scene/CameraImpl.hpp"
#include "scene/Mesh.hpp"
#include "scene/ModelImpl.hpp"

#include <algorithm>
#include <cmath>

namespace
{
// Where an entry sorts: by group (0: it has meshes, 1: it has none), then
// by squared distance, a distance that is not a number after every other of
// its group. Comparing these keys lexicographically is a strict weak
// ordering whatever the positions hold.
struct SortKey
{
    int group;
    bool unordered;
    float distance;

    bool operator<(const SortKey& other) const
    {
        if (group != other.group)
        {
            return group < other.group;
        }
        if (unordered != other.unordered)
        {
            return !unordered;
        }
        return !unordered && distance < other.distance;
    }
};

SortKey KeyOf(int group, const Vec3& position, const SceneGraphNode* node)
{
    const float distance = DistanceSquared(position, node->GetPosition());
    return SortKey{ group, std::isnan(distance), distance };
}

const SceneGraphNode* OwnerOf(const Mesh* mesh, const ModelImpl* fallback)
{
    const ModelImpl* owner = mesh->GetModel();
    return owner ? owner : fallback;
}

// Mesh a before mesh b when its owning model is nearer to the position.
bool meshSortFunctionNearToFar(const Vec3& position, const ModelImpl* entryModel, const Mesh* a, const Mesh* b)
{
    return KeyOf(0, position, OwnerOf(a, entryModel)) < KeyOf(0, position, OwnerOf(b, entryModel));
}

// Entry a before entry b when it has meshes and b has none, or when both are
// alike and a's model (the owner of its first mesh) is nearer.
bool pairSortFunctionNearToFar(const Vec3& position, const SceneImpl::IntersectionList::value_type& a,
                               const SceneImpl::IntersectionList::value_type& b)
{
    const auto key = [&position](const SceneImpl::IntersectionList::value_type& entry) {
        if (entry.second.empty())
        {
            return KeyOf(1, position, entry.first);
        }
        return KeyOf(0, position, OwnerOf(entry.second.front(), entry.first));
    };
    return key(a) < key(b);
}

void LogUnhandledCollisionTest()
{
    // The assertion's line, but never a stop: a host may pass any code.
    Print("Assertion failed: Unhandled collision test!");
}
}

namespace
{
// The pixel (its corner, as for a perspective camera) on the near plane and
// on the far plane of an orthographic camera, carried from clip space into
// world space. The orthographic matrix is undone element by element: its
// determinant is often far below what a general inverse accepts (a view a
// few hundred units wide), while each scale alone is exact. A projection
// that collapses an axis gives no ray (origin and target the same).
void OrthographicRay(CameraImpl& camera, int screenX, int screenY, float width, float height, Vec3& outOrigin,
                     Vec3& outTarget)
{
    const float* p = camera.GetProjection().m;
    if (p[0] == 0 || p[5] == 0 || p[10] == 0)
    {
        outTarget = outOrigin;
        return;
    }
    const float clipX = static_cast<float>(screenX) / (width * 0.5f) - 1.0f;
    const float clipY = 1.0f - static_cast<float>(screenY) / (height * 0.5f);
    const float viewX = (clipX - p[12]) / p[0];
    const float viewY = (clipY - p[13]) / p[5];
    Matrix44 viewToWorld;
    camera.GetView().Invert(viewToWorld);
    Matrix44::TransformPoint(Vec3(viewX, viewY, (-1.0f - p[14]) / p[10]), viewToWorld, outOrigin);
    Matrix44::TransformPoint(Vec3(viewX, viewY, (1.0f - p[14]) / p[10]), viewToWorld, outTarget);
}
}

void SceneImpl::ScreenPointToRay(int screenX, int screenY, Vec3& outOrigin, Vec3& outTarget)
{
    CameraImpl* camera = FindActiveCamera();
    if (!camera)
    {
        outOrigin = Vec3();
        outTarget = Vec3();
        return;
    }
    outOrigin = camera->GetPosition();
    outTarget = outOrigin;

    const float width = static_cast<float>(GetBackbufferWidth());
    const float height = static_cast<float>(GetBackbufferHeight());
    if (!(width > 0) || !(height > 0))
    {
        return;
    }
    if (camera->IsOrthographic())
    {
        OrthographicRay(*camera, screenX, screenY, width, height, outOrigin, outTarget);
        return;
    }
    // Only the ray's direction matters, so the far plane's distance is taken
    // by magnitude: the negative marker of an infinite far plane would
    // otherwise turn the ray backwards. A far of 0 (no projection) is no ray.
    const float depth = std::fabs(camera->GetFar());
    if (!(depth > 0))
    {
        return;
    }

    const float t = std::tan(camera->GetFovDegrees() * 0.017453292f * 0.5f);
    const float px = t * (static_cast<float>(screenX) / (width * 0.5f) - 1.0f) / (height / width);
    const float py = t * (static_cast<float>(screenY) / (height * 0.5f) - 1.0f);
    const Vec3 viewPoint(px * depth, -py * depth, -depth);

    Matrix44 viewToWorld;
    camera->GetView().Invert(viewToWorld);
    Matrix44::TransformPoint(viewPoint, viewToWorld, outTarget);
}

ColliderList SceneImpl::SortIntersectionsNearToFar(IntersectionList& intersections, const Vec3& position)
{
    for (auto& entry : intersections)
    {
        const ModelImpl* model = entry.first;
        std::stable_sort(entry.second.begin(), entry.second.end(), [&position, model](const Mesh* a, const Mesh* b) {
            return meshSortFunctionNearToFar(position, model, a, b);
        });
    }
    std::stable_sort(intersections.begin(), intersections.end(),
                     [&position](const IntersectionList::value_type& a, const IntersectionList::value_type& b) {
                         return pairSortFunctionNearToFar(position, a, b);
                     });

    ColliderList result;
    result.reserve(intersections.size());
    for (const auto& entry : intersections)
    {
        std::vector<std::string> names;
        names.reserve(entry.second.size());
        for (const Mesh* mesh : entry.second)
        {
            names.push_back(mesh->GetName());
        }
        result.emplace_back(entry.first, std::move(names));
    }
    return result;
}

ColliderList SceneImpl::GetColliders(int screenX, int screenY, int collisionTest, float maxDepth)
{
    if (!(maxDepth > 0))
    {
        Print("Scene::GetColliders: maxDepth must be > 0.");
        return ColliderList();
    }
    CameraImpl* camera = FindActiveCamera();
    if (!camera)
    {
        return ColliderList();
    }

    Vec3 origin;
    Vec3 target;
    ScreenPointToRay(screenX, screenY, origin, target);
    const bool hasRay = origin.x != target.x || origin.y != target.y || origin.z != target.z;

    IntersectionList hits;
    const std::vector<ModelImpl*> noModels;
    for (ModelImpl* model : hasRay ? GetModels() : noModels)
    {
        // A ray that misses the model's box (-1) still tests its meshes.
        const float modelDistance = IntersectRayAABB(origin, target, model->GetAABBMinWorld(), model->GetAABBMaxWorld());
        if (modelDistance >= maxDepth)
        {
            continue;
        }
        std::vector<Mesh*> meshes;
        for (Mesh& mesh : model->GetMeshes())
        {
            // A box around the origin (negative entry) or beyond maxDepth is
            // no hit.
            const float meshDistance = IntersectRayAABB(origin, target, mesh.GetAABBMinWorld(), mesh.GetAABBMaxWorld());
            if (meshDistance > 0 && meshDistance < maxDepth)
            {
                meshes.push_back(&mesh);
            }
        }
        if (!meshes.empty())
        {
            hits.emplace_back(model, std::move(meshes));
        }
    }

    if (collisionTest != 0)
    {
        LogUnhandledCollisionTest();
        return ColliderList();
    }
    return SortIntersectionsNearToFar(hits, camera->GetPosition());
}

ColliderList SceneImpl::GetCollidersInAABB(const Vec3& aabbMin, const Vec3& aabbMax, int collisionTest)
{
    CameraImpl* camera = FindActiveCamera();
    if (!camera)
    {
        return ColliderList();
    }

    IntersectionList hits;
    for (ModelImpl* model : GetModels())
    {
        if (!AABBsOverlap(aabbMin, aabbMax, model->GetAABBMinWorld(), model->GetAABBMaxWorld()))
        {
            continue;
        }
        hits.emplace_back(model, std::vector<Mesh*>());
        for (Mesh& mesh : model->GetMeshes())
        {
            if (AABBsOverlap(aabbMin, aabbMax, mesh.GetAABBMinWorld(), mesh.GetAABBMaxWorld()))
            {
                hits.back().second.push_back(&mesh);
            }
        }
    }

    if (collisionTest != 0)
    {
        LogUnhandledCollisionTest();
        return ColliderList();
    }
    return SortIntersectionsNearToFar(hits, camera->GetPosition());
}
