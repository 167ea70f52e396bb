#include "scene/SceneImpl.hpp"

#include "core/AddressIndex.hpp"
#include "core/Frustum.hpp"
#include "core/Log.hpp"
#include "renderers/opengl/TextureImpl.hpp"
#include "renderers/opengl/VertexBuffer.hpp"
#include "scene/CameraImpl.hpp"
#include "scene/LightImpl.hpp"
#include "scene/MaterialImpl.hpp"
#include "scene/Mesh.hpp"
#include "scene/ModelImpl.hpp"

#include <algorithm>
#include <exception>
#include <iterator>
#include <list>
#include <typeinfo>
#include <unordered_set>
#include <utility>
#include <vector>

// With the node code (Veyrakon.cpp): has the next walk of UpdateTransform
// tell visit what it walks.
void VeyrakonReportNextWalk(void (*visit)(void*, SceneGraphNode*, const void*, bool), void* context,
                            const void* const* hints, std::size_t hintCount, bool* handedOver);

namespace
{
// Node pointers of one kind, in registration order, each at most once. Every
// entry also keeps the address of its node part, taken while the node was
// whole, so a node that is being destroyed (and is only a SceneGraphNode by
// then) is found by comparing addresses and never by converting it.
//
// A hash index finds an entry at once; erasing leaves a hole that the next
// Items() closes, so adding and erasing cost the same whatever the count.
template <class T>
class Registry
{
public:
    void Add(T* item, const SceneGraphNode* node)
    {
        if (index.Insert(node, nodes.size()))
        {
            items.push_back(item);
            nodes.push_back(node);
        }
    }

    // True when the node was there.
    bool Erase(const SceneGraphNode* node)
    {
        const size_t* at = index.Find(node);
        if (!at)
        {
            return false;
        }
        items[*at] = nullptr;
        nodes[*at] = nullptr;
        index.Erase(node);
        holes = true;
        return true;
    }

    void Clear()
    {
        items.clear();
        nodes.clear();
        index.Clear();
        holes = false;
    }

    void Reserve(size_t count)
    {
        items.reserve(count);
        nodes.reserve(count);
        index.Reserve(count);
    }

    const std::vector<T*>& Items() const
    {
        if (holes)
        {
            Close();
        }
        return items;
    }

private:
    void Close() const
    {
        size_t kept = 0;
        for (size_t i = 0; i < nodes.size(); ++i)
        {
            if (nodes[i])
            {
                items[kept] = items[i];
                nodes[kept] = nodes[i];
                *index.Find(nodes[kept]) = kept;
                ++kept;
            }
        }
        items.resize(kept);
        nodes.resize(kept);
        holes = false;
    }

    mutable std::vector<T*> items;
    mutable std::vector<const SceneGraphNode*> nodes;
    mutable AddressIndex index;
    mutable bool holes = false;
};

// Every scene alive, so a destroyed node can be dropped from all of them.
// A plain pointer chain: nodes destroyed during process exit (the model
// cache's copies) may still walk it after every other static is gone.
SceneImpl* firstScene = nullptr;

const float sceneBoxStart = 100000000.0f;

// Calls visit(node) for the node and every descendant, in pre-order (a
// parent before its children, children in list order). The pending child
// ranges of the first few levels live in this frame, so a shallow tree's
// walk allocates nothing; deeper ones live on the heap, so the depth of the
// tree never reaches the machine stack.
template <typename Visit>
void VisitPreOrder(SceneGraphNode* top, Visit visit)
{
    typedef std::list<SceneGraphNode*>::iterator Iterator;
    typedef std::pair<Iterator, Iterator> Range;
    constexpr size_t inFrame = 16;
    Range near[inFrame];
    std::vector<Range> deep;
    size_t depth = 0;
    const auto push = [&](std::list<SceneGraphNode*>& children) {
        (depth < inFrame ? near[depth] : (deep.emplace_back(), deep.back())) =
            Range(children.begin(), children.end());
        ++depth;
    };
    visit(top);
    std::list<SceneGraphNode*>& topChildren = top->GetChildren();
    if (topChildren.empty())
    {
        return;
    }
    push(topChildren);
    while (depth > 0)
    {
        Range& range = depth <= inFrame ? near[depth - 1] : deep.back();
        if (range.first == range.second)
        {
            if (depth > inFrame)
            {
                deep.pop_back();
            }
            --depth;
            continue;
        }
        SceneGraphNode* node = *range.first;
        ++range.first;
        visit(node);
        std::list<SceneGraphNode*>& children = node->GetChildren();
        if (!children.empty())
        {
            push(children);
        }
    }
}

// The first two steps of reading models scattered over the heap, a few
// models before their turn: the whole object, then the record it points to
// (the world box first).
void PrefetchModelObjectAndRecord(const std::vector<ModelImpl*>& models, size_t i, size_t objectAhead,
                                  size_t recordAhead)
{
    const size_t count = models.size();
    if (i + objectAhead < count)
    {
        const char* object = reinterpret_cast<const char*>(models[i + objectAhead]);
        for (size_t offset = 0; offset < sizeof(ModelImpl); offset += 64)
        {
            __builtin_prefetch(object + offset);
        }
    }
    if (i + recordAhead < count)
    {
        __builtin_prefetch(&models[i + recordAhead]->GetAABBMinWorld());
    }
}

// SceneGraphNode::IsDirtyInChain for many nodes in a row, each node of their
// chains looked at once: what was found for a clean node's ancestors is kept
// for the rest of the run, so registered nodes that share most of their chain
// (a long parent chain, many models under one group) cost a step each. No
// node may be moved or hung elsewhere during a run.
class ChainAnswers
{
public:
    void Begin()
    {
        known.Clear();
        lastAsked = nullptr;
        lastParent = nullptr;
    }

    bool IsDirtyInChain(const SceneGraphNode* node)
    {
        bool dirty = node->IsTransformDirty();
        const SceneGraphNode* up = dirty ? nullptr : node->GetParent();
        if (up)
        {
            // The node asked before, or its parent, is the usual parent: the
            // next node of a chain, or of a group.
            if (up == lastAsked)
            {
                dirty = lastAskedAnswer;
            }
            else if (up == lastParent)
            {
                dirty = lastParentAnswer;
            }
            else
            {
                dirty = FromTheChain(up);
            }
            lastParent = up;
            lastParentAnswer = dirty;
        }
        lastAsked = node;
        lastAskedAnswer = dirty;
        return dirty;
    }

private:
    // The answer for a node's parent, walking up to a node whose answer is
    // known or that is dirty itself; the clean nodes passed keep it.
    bool FromTheChain(const SceneGraphNode* up)
    {
        bool dirty = false;
        passed.clear();
        for (const SceneGraphNode* step = up; step; step = step->GetParent())
        {
            if (const size_t* answer = known.Find(step))
            {
                dirty = *answer != 0;
                break;
            }
            if (step->IsTransformDirty())
            {
                dirty = true;
                break;
            }
            passed.push_back(step);
        }
        for (const SceneGraphNode* step : passed)
        {
            known.Insert(step, dirty ? 1 : 0);
        }
        return dirty;
    }

    // Clean nodes passed on the way up, with the answer of their chain.
    AddressIndex known;
    std::vector<const SceneGraphNode*> passed;
    // The node asked last and its parent, with their chains' answers.
    const SceneGraphNode* lastAsked = nullptr;
    bool lastAskedAnswer = false;
    const SceneGraphNode* lastParent = nullptr;
    bool lastParentAnswer = false;
};
}

struct SceneImpl::Impl
{
    SceneGraphNode root;
    CameraImpl* activeCamera = nullptr;
    const SceneGraphNode* activeCameraNode = nullptr;
    TextureImpl* skybox = nullptr;
    Registry<CameraImpl> cameras;
    Registry<ModelImpl> models;
    Registry<LightImpl> lights;
    Registry<SceneGraphNode> plainNodes;
    std::map<std::string, MaterialImpl*> materials;
    Vec3 aabbMin;
    Vec3 aabbMax;
    // Set until the box is first computed and whenever a model leaves the
    // model registry: the next OnNodeAdded then computes it whole instead of
    // widening it by the models it registers.
    bool boxStale = true;
    Registry<ModelImpl> ownedModels;
    // The rest of what the scene-file loads made.
    Registry<SceneGraphNode> ownedNodes;
    std::vector<std::unique_ptr<MaterialImpl>> ownedMaterials;
    std::vector<std::unique_ptr<TextureImpl>> ownedTextures;

    SceneImpl* previousScene = nullptr;
    SceneImpl* nextScene = nullptr;

    // The answers UpdateLights and UpdateModelAABBs share along the chains.
    ChainAnswers chainAnswers;

    // What the frame's transform walk told the scene (PrepareFrame).
    struct FrameWalk
    {
        TreeNodes* out = nullptr;
        // Pairs of list entry and node, in walk order: those of this walk,
        // and those of the walk before, which this one asks for ahead.
        std::vector<const void*> seen;
        std::vector<const void*> seenBefore;
        // The nodes whose own flag was set.
        std::vector<SceneGraphNode*> flagged;
    };
    FrameWalk frameWalk;

    // Out of the registries of the four kinds.
    void Unregister(const SceneGraphNode* node)
    {
        cameras.Erase(node);
        if (models.Erase(node))
        {
            boxStale = true;
        }
        lights.Erase(node);
        plainNodes.Erase(node);
    }
};

// Puts the scene at the head of the chain. The allocations come first, so if one throws, no
// half-built scene is linked. The hook is the same static function for every scene.
SceneImpl::SceneImpl() : impl(new Impl())
{
    impl->lights.Reserve(30);
    impl->nextScene = firstScene;
    if (firstScene)
    {
        firstScene->impl->previousScene = this;
    }
    firstScene = this;
    SceneGraphNode::SetDestroyHook(&SceneImpl::ForgetDestroyedNode);
}

SceneImpl::~SceneImpl()
{
    if (SceneGraphNode::GetCurrentScene() == this)
    {
        SceneGraphNode::ClearScene();
    }
    // Out of the chain first: the nodes destroyed below must not be looked
    // for in this scene's registries while it is coming apart.
    if (impl->previousScene)
    {
        // With no scene before it, this one is the head. In a chain A, B, C, removing B joins A
        // and C.
        impl->previousScene->impl->nextScene = impl->nextScene;
    }
    else
    {
        firstScene = impl->nextScene;
    }
    if (impl->nextScene)
    {
        impl->nextScene->impl->previousScene = impl->previousScene;
    }

    DeleteLoaded();
    // The root's destructor leaves its remaining children without a parent.
    impl.reset();
}

// Visits every live scene, because a node may stand in the lists of more than one. The pointer is
// only compared, never followed.
void SceneImpl::ForgetDestroyedNode(SceneGraphNode* node)
{
    for (SceneImpl* scene = firstScene; scene; scene = scene->impl->nextScene)
    {
        scene->Forget(node);
    }
}

void SceneImpl::Forget(SceneGraphNode* node)
{
    impl->Unregister(node);
    impl->ownedModels.Erase(node);
    impl->ownedNodes.Erase(node);
    if (impl->activeCameraNode == node)
    {
        impl->activeCamera = nullptr;
        impl->activeCameraNode = nullptr;
    }
}

void SceneImpl::AddModel(Model* model)
{
    impl->root.AddChild(model);
}

void SceneImpl::AddLight(Light* light)
{
    impl->root.AddChild(light);
}

void SceneImpl::AddCamera(Camera* camera)
{
    impl->root.AddChild(camera);
}

// Works at any depth: for root > A > B, the climb from B stops at A, and B is then detached from
// A. The climb only proves that the node belongs to this scene. Ownership does not change, so a
// loaded node is still deleted by DeleteLoaded.
void SceneImpl::Remove(SceneGraphNode* node)
{
    SceneGraphNode* topLevel = node;
    while (topLevel && topLevel->GetParent() != &impl->root)
    {
        topLevel = topLevel->GetParent();
    }
    if (!topLevel)
    {
        return; // not in this scene's tree, the root itself, or detached
    }
    // Detached for good: a parent pointer left behind would dangle once that
    // parent is destroyed, and the next AddChild would edit its freed list.
    node->DetachFromParent();
    impl->Unregister(node);
}

// The first registered camera without a target texture, whichever camera is active. Those that
// render into a texture are passed over.
Camera* SceneImpl::GetMainCamera()
{
    for (CameraImpl* camera : impl->cameras.Items())
    {
        if (!camera->GetTargetTexture())
        {
            return camera;
        }
    }
    return nullptr;
}

Material* SceneImpl::GetMaterial(const char* name)
{
    // find would build a std::string from the pointer, which must not be null.
    if (!name)
    {
        return nullptr;
    }
    const auto entry = impl->materials.find(name);
    return entry == impl->materials.end() ? nullptr : entry->second;
}

// Of several models with one name, the one registered first is returned.
Model* SceneImpl::GetModel(const char* name)
{
    if (!name)
    {
        return nullptr;
    }
    for (ModelImpl* model : impl->models.Items())
    {
        if (model->GetName() == name)
        {
            return model;
        }
    }
    return nullptr;
}

// GetCollidersInAABB and GetColliders: SceneColliders.cpp.

SceneGraphNode* SceneImpl::GetRootNode()
{
    return &impl->root;
}

// A refused texture leaves the previous skybox in place. Only the pointer is kept, so the texture
// has to outlive its use here.
void SceneImpl::SetSkybox(Texture* cubeMap)
{
    if (!cubeMap)
    {
        Print("SetSkybox: cubeMap is null.");
        return;
    }
    TextureImpl* texture = dynamic_cast<TextureImpl*>(cubeMap);
    if (!texture || !texture->IsCube())
    {
        Print("SetSkybox: cubeMap is not a cube map.");
        return;
    }
    impl->skybox = texture;
}

void SceneImpl::OnNodeAdded(SceneGraphNode* node)
{
    const size_t known = impl->models.Items().size();
    RegisterNodes(node);
    if (impl->boxStale)
    {
        UpdateAABB();
        return;
    }
    // The box is the union of the registered models' boxes in registration
    // order, so going on with the models just appended gives what computing
    // it whole would.
    const std::vector<ModelImpl*>& models = impl->models.Items();
    for (size_t i = known; i < models.size(); ++i)
    {
        Widen(models[i]->GetAABBMinWorld(), models[i]->GetAABBMaxWorld());
    }
}

void SceneImpl::RegisterNodes(SceneGraphNode* node)
{
    if (!node)
    {
        return;
    }
    VisitPreOrder(node, [this](SceneGraphNode* visited) { Register(visited); });
}

void SceneImpl::Register(SceneGraphNode* node)
{
    // Objects of other classes behind the node kinds are not drawable here.
    switch (node->GetNodeType())
    {
    case SceneGraphNode::TypeModel:
        if (ModelImpl* model = dynamic_cast<ModelImpl*>(node))
        {
            impl->models.Add(model, node);
        }
        break;
    case SceneGraphNode::TypeCamera:
        if (CameraImpl* camera = dynamic_cast<CameraImpl*>(node))
        {
            impl->cameras.Add(camera, node);
        }
        break;
    case SceneGraphNode::TypeLight:
        if (LightImpl* light = dynamic_cast<LightImpl*>(node))
        {
            impl->lights.Add(light, node);
        }
        break;
    case SceneGraphNode::TypeNode:
        impl->plainNodes.Add(node, node);
        break;
    default:
        break;
    }
}

CameraImpl* SceneImpl::GetActiveCamera() const
{
    if (!impl->activeCamera)
    {
        Print("No active camera");
    }
    return impl->activeCamera;
}

CameraImpl* SceneImpl::FindActiveCamera() const
{
    return impl->activeCamera;
}

void SceneImpl::SetActiveCamera(CameraImpl* camera)
{
    if (!camera)
    {
        Print("SetActiveCamera: Tried to set a null camera.");
        return;
    }
    impl->activeCamera = camera;
    impl->activeCameraNode = camera;
}

SceneGraphNode* SceneImpl::GetRoot()
{
    return &impl->root;
}

TextureImpl* SceneImpl::GetSkybox() const
{
    return impl->skybox;
}

const std::vector<LightImpl*>& SceneImpl::GetLights() const
{
    return impl->lights.Items();
}

const std::vector<ModelImpl*>& SceneImpl::GetModels() const
{
    return impl->models.Items();
}

const std::vector<CameraImpl*>& SceneImpl::GetCameras() const
{
    return impl->cameras.Items();
}

const std::vector<SceneGraphNode*>& SceneImpl::GetPlainNodes() const
{
    return impl->plainNodes.Items();
}

std::map<std::string, MaterialImpl*>& SceneImpl::GetMaterials()
{
    return impl->materials;
}

const std::vector<ModelImpl*>& SceneImpl::GetOwnedModels() const
{
    return impl->ownedModels.Items();
}

// Replaces the list without deleting what it held. Nulls and repeats are dropped, so DeleteLoaded
// deletes each model once. models must not be the vector from GetOwnedModels, which Clear would
// empty before it is read.
void SceneImpl::SetOwnedModels(const std::vector<ModelImpl*>& models)
{
    impl->ownedModels.Clear();
    for (ModelImpl* model : models)
    {
        if (model)
        {
            impl->ownedModels.Add(model, model);
        }
    }
}

ModelImpl* SceneImpl::OwnLoadedModel(std::unique_ptr<ModelImpl> model)
{
    // Listed before the release, so if the list cannot grow, the unique_ptr still deletes the
    // model.
    impl->ownedModels.Add(model.get(), model.get());
    return model.release();
}

SceneGraphNode* SceneImpl::OwnLoadedNode(std::unique_ptr<SceneGraphNode> node)
{
    impl->ownedNodes.Add(node.get(), node.get());
    return node.release();
}

MaterialImpl* SceneImpl::OwnLoadedMaterial(std::unique_ptr<MaterialImpl> material)
{
    impl->ownedMaterials.push_back(std::move(material));
    // The pointer stays good while the vector grows, since only the unique_ptrs move. DeleteLoaded
    // ends it.
    return impl->ownedMaterials.back().get();
}

TextureImpl* SceneImpl::OwnLoadedTexture(std::unique_ptr<TextureImpl> texture)
{
    impl->ownedTextures.push_back(std::move(texture));
    return impl->ownedTextures.back().get();
}

void SceneImpl::DeleteLoaded()
{
    // Each node's destructor takes it out of its parent's children, leaves its
    // own children without a parent and has every scene forget it (the lists
    // here too, hence the copies). A child list is searched from both ends,
    // so the root's children go last first: each is then at or near the end.
    std::vector<SceneGraphNode*> doomed;
    for (ModelImpl* model : impl->ownedModels.Items())
    {
        doomed.push_back(model);
    }
    for (SceneGraphNode* node : impl->ownedNodes.Items())
    {
        doomed.push_back(node);
    }
    impl->ownedModels.Clear();
    impl->ownedNodes.Clear();
    std::unordered_set<const SceneGraphNode*> left(doomed.begin(), doomed.end());
    std::vector<SceneGraphNode*> order;
    order.reserve(doomed.size());
    const std::list<SceneGraphNode*>& top = impl->root.GetChildren();
    for (auto child = top.rbegin(); child != top.rend(); ++child)
    {
        if (left.erase(*child) != 0)
        {
            order.push_back(*child);
        }
    }
    for (SceneGraphNode* node : doomed)
    {
        if (left.erase(node) != 0)
        {
            order.push_back(node);
        }
    }
    for (SceneGraphNode* node : order)
    {
        delete node;
    }

    // Every mesh that used these materials is gone by now.
    std::unordered_set<const MaterialImpl*> ownedMaterials;
    for (const std::unique_ptr<MaterialImpl>& material : impl->ownedMaterials)
    {
        ownedMaterials.insert(material.get());
    }
    auto& materials = impl->materials;
    for (auto entry = materials.begin(); entry != materials.end();)
    {
        entry = ownedMaterials.count(entry->second) != 0 ? materials.erase(entry) : std::next(entry);
    }
    impl->ownedMaterials.clear();
    impl->ownedTextures.clear();
}

const Vec3& SceneImpl::GetAABBMin() const
{
    return impl->aabbMin;
}

const Vec3& SceneImpl::GetAABBMax() const
{
    return impl->aabbMax;
}

void SceneImpl::UpdateLights()
{
    ChainAnswers& chains = impl->chainAnswers;
    chains.Begin();
    for (LightImpl* light : impl->lights.Items())
    {
        if (chains.IsDirtyInChain(light))
        {
            light->UpdateWorldTransform();
        }
    }
}

void SceneImpl::UpdateModelAABBs()
{
    // One pass over the models, each scattered over the heap: its box is
    // brought up to date, then taken into the scene's box, in registration
    // order as UpdateAABB takes them. The object and then its record are
    // asked for a few models before their turn.
    constexpr size_t objectAhead = 8, recordAhead = 4;
    ChainAnswers& chains = impl->chainAnswers;
    chains.Begin();
    StartBox();
    const std::vector<ModelImpl*>& models = impl->models.Items();
    const size_t count = models.size();
    for (size_t i = 0; i < count; ++i)
    {
        PrefetchModelObjectAndRecord(models, i, objectAhead, recordAhead);
        ModelImpl* model = models[i];
        if (chains.IsDirtyInChain(model))
        {
            model->SolveWorldAABB();
        }
        Widen(model->GetAABBMinWorld(), model->GetAABBMaxWorld());
    }
}

void SceneImpl::UpdateAABB()
{
    StartBox();
    for (ModelImpl* model : impl->models.Items())
    {
        Widen(model->GetAABBMinWorld(), model->GetAABBMaxWorld());
    }
}

void SceneImpl::StartBox()
{
    impl->aabbMin = Vec3(sceneBoxStart, sceneBoxStart, sceneBoxStart);
    impl->aabbMax = Vec3(-sceneBoxStart, -sceneBoxStart, -sceneBoxStart);
    impl->boxStale = false;
}

void SceneImpl::Widen(const Vec3& modelMin, const Vec3& modelMax)
{
    Vec3& minimum = impl->aabbMin;
    Vec3& maximum = impl->aabbMax;
    minimum.x = minimum.x > modelMin.x ? modelMin.x : minimum.x;
    minimum.y = minimum.y > modelMin.y ? modelMin.y : minimum.y;
    minimum.z = minimum.z > modelMin.z ? modelMin.z : minimum.z;
    maximum.x = modelMax.x > maximum.x ? modelMax.x : maximum.x;
    maximum.y = modelMax.y > maximum.y ? modelMax.y : maximum.y;
    maximum.z = modelMax.z > maximum.z ? modelMax.z : maximum.z;
}

namespace
{
// The directional and spot lights of the list, and the point lights whose
// sphere reaches the mesh's world box, in list order.
void AssignLightsToMesh(Mesh& mesh, const std::vector<LightImpl*>& lights)
{
    mesh.ClearLights();
    for (LightImpl* light : lights)
    {
        const int type = light->GetType();
        if (type == Light::Point)
        {
            if (SphereIntersectsAABB(light->GetWorldPosition(), light->GetRadius(), mesh.GetAABBMinWorld(),
                                     mesh.GetAABBMaxWorld()))
            {
                mesh.AddLight(light);
            }
        }
        else if (type == Light::Directional || type == Light::Spot)
        {
            mesh.AddLight(light);
        }
    }
}

// Lists the mesh and gives it its lights while it is in the cache.
void CollectMesh(Mesh& mesh, ModelImpl* model, const std::vector<LightImpl*>& lights,
                 SceneImpl::VisibleList& opaqueMeshes, SceneImpl::VisibleList& transparentMeshes)
{
    mesh.SetWorldMatrix(&model->GetWorldTransform());
    mesh.SetModel(model);
    MaterialImpl* material = mesh.GetMaterial();
    AssignLightsToMesh(mesh, lights);
    const std::vector<LightImpl*>& given = mesh.GetLights();
    (material->IsOpaque() ? opaqueMeshes : transparentMeshes)
        .push_back({ &mesh, &material->GetShader(), model, model->GetPosition(), 0.0f, mesh.HasSkin(),
                     model->HasGeneratedCombined(), static_cast<unsigned>(given.size()),
                     given.empty() ? nullptr : given.front() });
}

// Each model's culling reads the model, then its record (box, meshes), then
// its first mesh and that mesh's record: four loads that depend on each
// other, for models scattered over the heap. Each step is asked for a few
// models before its turn, each from what the step before brought in.
void PrefetchModelsAhead(const std::vector<ModelImpl*>& models, size_t i)
{
    constexpr size_t objectAhead = 12, recordAhead = 8, meshesAhead = 4, meshRecordAhead = 2;
    const size_t count = models.size();
    PrefetchModelObjectAndRecord(models, i, objectAhead, recordAhead);
    if (i + meshesAhead < count)
    {
        __builtin_prefetch(models[i + meshesAhead]->GetMeshes().data());
    }
    if (i + meshRecordAhead < count)
    {
        const std::vector<Mesh>& meshes = models[i + meshRecordAhead]->GetMeshes();
        if (!meshes.empty())
        {
            meshes.front().PrefetchForDraw();
        }
    }
}

// A model is culled whole before any of its meshes is looked at.
void CollectModel(ModelImpl* model, const Frustum& frustum, int cameraLayer, const std::vector<LightImpl*>& lights,
                  SceneImpl::VisibleList& opaqueMeshes, SceneImpl::VisibleList& transparentMeshes)
{
    if ((model->GetLayer() & cameraLayer) == 0 ||
        !frustum.BoxInFrustum(model->GetAABBMinWorld(), model->GetAABBMaxWorld()))
    {
        return;
    }
    std::vector<Mesh>& meshes = model->GetMeshes();
    if (meshes.size() == 1)
    {
        CollectMesh(meshes.front(), model, lights, opaqueMeshes, transparentMeshes);
        return;
    }
    for (Mesh& mesh : meshes)
    {
        if (!mesh.IsMorphTarget() && frustum.BoxInFrustum(mesh.GetAABBMinWorld(), mesh.GetAABBMaxWorld()))
        {
            CollectMesh(mesh, model, lights, opaqueMeshes, transparentMeshes);
        }
    }
}

// Children are visited whether or not their parent was listed.
void CollectFromNode(SceneGraphNode* top, const Frustum& frustum, int cameraLayer,
                     const std::vector<LightImpl*>& lights, SceneImpl::VisibleList& opaqueMeshes,
                     SceneImpl::VisibleList& transparentMeshes)
{
    VisitPreOrder(top, [&](SceneGraphNode* node) {
        if (node->GetNodeType() != SceneGraphNode::TypeModel)
        {
            return;
        }
        if (ModelImpl* model = dynamic_cast<ModelImpl*>(node))
        {
            CollectModel(model, frustum, cameraLayer, lights, opaqueMeshes, transparentMeshes);
        }
    });
}

// Each point into the space the matrix maps to, in place.
void TransformPoints(std::vector<Vec3>& points, const Matrix44& matrix)
{
    for (Vec3& point : points)
    {
        Vec3 transformed;
        Matrix44::TransformPoint(point, matrix, transformed);
        point = transformed;
    }
}

void AssignLights(const std::list<Mesh*>& meshes, const std::vector<LightImpl*>& lights)
{
    for (Mesh* mesh : meshes)
    {
        AssignLightsToMesh(*mesh, lights);
    }
}

void AppendMeshes(const SceneImpl::VisibleList& listed, std::list<Mesh*>& meshes)
{
    for (const SceneImpl::VisibleMesh& entry : listed)
    {
        meshes.push_back(entry.mesh);
    }
}
}

namespace
{
// A model or camera of the tree into its list.
void ListTreeNode(SceneGraphNode* node, SceneImpl::TreeNodes& out)
{
    const int type = node->GetNodeType();
    if (type == SceneGraphNode::TypeModel)
    {
        // The library's own models, nearly always, without the search
        // through the class tree that the cast makes.
        if (typeid(*node) == typeid(ModelImpl))
        {
            out.models.push_back(static_cast<ModelImpl*>(node));
        }
        else if (ModelImpl* model = dynamic_cast<ModelImpl*>(node))
        {
            out.models.push_back(model);
        }
    }
    else if (type == SceneGraphNode::TypeCamera)
    {
        if (CameraImpl* camera = dynamic_cast<CameraImpl*>(node))
        {
            out.cameras.push_back(camera);
        }
    }
}
}

void SceneImpl::FindTreeNodes(TreeNodes& out)
{
    out.models.clear();
    out.cameras.clear();
    VisitPreOrder(&impl->root, [&out](SceneGraphNode* node) { ListTreeNode(node, out); });
}

void SceneImpl::SeeWalkedNode(void* context, SceneGraphNode* node, const void* entry, bool flagSet)
{
    Impl::FrameWalk& walk = *static_cast<Impl::FrameWalk*>(context);
    walk.seen.push_back(entry);
    walk.seen.push_back(node);
    if (flagSet)
    {
        walk.flagged.push_back(node);
    }
    ListTreeNode(node, *walk.out);
}

void SceneImpl::PrepareFrame(TreeNodes& out)
{
    Impl::FrameWalk& walk = impl->frameWalk;
    out.models.clear();
    out.cameras.clear();
    walk.out = &out;
    walk.seen.clear();
    walk.flagged.clear();
    bool handedOver = false;
    VeyrakonReportNextWalk(&SeeWalkedNode, &walk, walk.seenBefore.data(), walk.seenBefore.size() / 2,
                           &handedOver);
    impl->root.UpdateTransform();
    walk.out = nullptr;
    walk.seen.swap(walk.seenBefore);
    UpdateLights();
    UpdateModelAABBs();
    if (handedOver)
    {
        impl->root.ClearDirtyRecursive();
        FindTreeNodes(out);
        return;
    }
    // The walk saw every node ClearDirtyRecursive would: clearing the flags
    // that are set is all that walk would change. A flagged node's clear
    // takes its whole subtree, so a flagged node below it finds its flag
    // gone already.
    for (SceneGraphNode* node : walk.flagged)
    {
        if (node->IsTransformDirty())
        {
            node->ClearDirtyRecursive();
        }
    }
}

void SceneImpl::CollectVisibleMeshes(const std::vector<ModelImpl*>& treeModels, VisibleList& opaqueMeshes,
                                     VisibleList& transparentMeshes)
{
    Assert(impl->activeCamera != nullptr, "Scene has no active camera.");
    if (!impl->activeCamera)
    {
        return;
    }
    CameraImpl* camera = impl->activeCamera;
    const Frustum& frustum = camera->GetFrustum();
    const int cameraLayer = camera->GetLayer();
    const std::vector<LightImpl*>& lights = impl->lights.Items();
    const size_t count = treeModels.size();
    for (size_t i = 0; i < count; ++i)
    {
        PrefetchModelsAhead(treeModels, i);
        CollectModel(treeModels[i], frustum, cameraLayer, lights, opaqueMeshes, transparentMeshes);
    }
}

void SceneImpl::CollectVisibleMeshes(VisibleList& opaqueMeshes, VisibleList& transparentMeshes)
{
    TreeNodes tree;
    FindTreeNodes(tree);
    CollectVisibleMeshes(tree.models, opaqueMeshes, transparentMeshes);
}

// Appends without clearing, so callers pass empty lists to get this view alone. Lights come second
// because they are given only to meshes in the lists.
void SceneImpl::CollectVisibleMeshes(std::list<Mesh*>& opaqueMeshes, std::list<Mesh*>& transparentMeshes)
{
    CollectVisibleMeshesRecursive(&impl->root, opaqueMeshes, transparentMeshes);
    AssignLightsToMeshes(opaqueMeshes, transparentMeshes);
}

void SceneImpl::CollectVisibleMeshesRecursive(SceneGraphNode* node, std::list<Mesh*>& opaqueMeshes,
                                              std::list<Mesh*>& transparentMeshes)
{
    Assert(node != nullptr, "Node is null.");
    Assert(impl->activeCamera != nullptr, "Scene has no active camera.");
    if (!node || !impl->activeCamera)
    {
        return;
    }
    CameraImpl* camera = impl->activeCamera;
    VisibleList opaque;
    VisibleList transparent;
    CollectFromNode(node, camera->GetFrustum(), camera->GetLayer(), impl->lights.Items(), opaque, transparent);
    AppendMeshes(opaque, opaqueMeshes);
    AppendMeshes(transparent, transparentMeshes);
}

void SceneImpl::AssignLightsToMeshes(std::list<Mesh*>& opaqueMeshes, std::list<Mesh*>& transparentMeshes)
{
    AssignLights(opaqueMeshes, impl->lights.Items());
    AssignLights(transparentMeshes, impl->lights.Items());
}

void SceneImpl::CollectCameras(SceneGraphNode* node, bool withTarget, std::list<CameraImpl*>& cameras)
{
    std::list<CameraImpl*> others;
    CollectCameras(node, withTarget ? cameras : others, withTarget ? others : cameras);
}

void SceneImpl::CollectCameras(SceneGraphNode* node, std::list<CameraImpl*>& withTarget,
                               std::list<CameraImpl*>& toScreen)
{
    if (!node)
    {
        return;
    }
    VisitPreOrder(node, [&](SceneGraphNode* visited) {
        if (visited->GetNodeType() != SceneGraphNode::TypeCamera)
        {
            return;
        }
        CameraImpl* camera = dynamic_cast<CameraImpl*>(visited);
        if (camera)
        {
            (camera->GetTargetTexture() != nullptr ? withTarget : toScreen).push_back(camera);
        }
    });
}

// Aims shadowCamera along the light. A spot light gets a fixed perspective, a directional light an
// orthographic box around what eyeCamera sees, measured in light space. Other light types and null
// arguments leave the camera unchanged.
void SceneImpl::SolveShadowFrustum(LightImpl* light, CameraImpl* eyeCamera, CameraImpl* shadowCamera)
{
    if (!light || !eyeCamera || !shadowCamera)
    {
        return;
    }
    const Vec3 up(0, 1, 0);
    const Vec3& direction = light->GetDirection();

    if (light->GetType() == Light::Spot)
    {
        const Vec3& eye = light->GetWorldPosition();
        shadowCamera->LookAt(eye, eye + direction * 200.0f, up);
        shadowCamera->SetProjection(45.0f, 1.0f, 1.0f, 200.0f);
        return;
    }
    if (light->GetType() != Light::Directional)
    {
        Assert(false, "SolveShadowFrustum not implemented for point lights.");
        return;
    }

    const Frustum& eyeFrustum = eyeCamera->GetFrustum();
    Vec3 viewFrustumCentroid;
    eyeFrustum.Centroid(viewFrustumCentroid);
    const float farDistance = eyeFrustum.GetFar();

    // Steps back against the light from the middle of the view by the far distance: centre (0, 0,
    // -50), direction (1, 0, 0) and far 100 give (-100, 0, -50).
    const Vec3 shadowCameraPosition = viewFrustumCentroid - direction * farDistance;
    shadowCamera->LookAt(shadowCameraPosition, viewFrustumCentroid, up);
    const Matrix44& view = shadowCamera->GetView();

    // All eight corners are needed, as after the turn into light space any of them can be the
    // extreme on an axis.
    std::vector<Vec3> viewFrustumLS = {
        eyeFrustum.GetNearTopLeft(),    eyeFrustum.GetNearTopRight(), eyeFrustum.GetNearBottomLeft(),
        eyeFrustum.GetNearBottomRight(), eyeFrustum.GetFarTopLeft(),  eyeFrustum.GetFarTopRight(),
        eyeFrustum.GetFarBottomLeft(),   eyeFrustum.GetFarBottomRight(),
    };
    TransformPoints(viewFrustumLS, view);
    Vec3 viewMinLS;
    Vec3 viewMaxLS;
    GetMinMax(viewFrustumLS, viewMinLS, viewMaxLS);

    std::vector<Vec3> sceneAABBLS;
    GetAABBCorners(impl->aabbMin, impl->aabbMax, sceneAABBLS);
    TransformPoints(sceneAABBLS, view);
    Vec3 sceneAABBminLS;
    Vec3 sceneAABBmaxLS;
    // Only the greatest z of this box is used; the sides and the far end come from the view
    // frustum alone.
    GetMinMax(sceneAABBLS, sceneAABBminLS, sceneAABBmaxLS);

    // Light space looks down -z: the nearest reach towards the light is the
    // greatest z, so casters between the light and the view are kept.
    viewMaxLS.z = viewMaxLS.z > sceneAABBmaxLS.z ? viewMaxLS.z : sceneAABBmaxLS.z;

    // Bounds move in steps of one over the map's width, so the box does not
    // shimmer as the view moves by less than a step.
    const TextureImpl* shadowMap = shadowCamera->GetTargetTexture();
    if (shadowMap && shadowMap->GetWidth() > 0)
    {
        const float s = 1.0f / static_cast<float>(shadowMap->GetWidth());
        float* const bounds[6] = { &viewMinLS.x, &viewMinLS.y, &viewMinLS.z, &viewMaxLS.x, &viewMaxLS.y, &viewMaxLS.z };
        // For a width of 4, s is 0.25: 0.6 becomes Floor(2.4) * 0.25 = 0.5, and -0.6 becomes
        // Floor(-2.4) * 0.25 = -0.75.
        for (float* c : bounds)
        {
            *c = Floor(*c * (1.0f / s)) * s;
        }
    }

    // Distances along -z are negated z values, so the ends swap: z from -150 to -10 gives near 10
    // and far 150. Near falls below 0 when the scene reaches behind the camera, which an
    // orthographic projection allows.
    shadowCamera->SetProjection(viewMinLS.x, viewMaxLS.x, viewMinLS.y, viewMaxLS.y, -viewMaxLS.z, -viewMinLS.z);
}

// Exceptions are caught because they must not cross the C interface; null reports the failure. The
// new scene becomes the current one, and its destructor clears that again if it still is.
extern "C" VK_EXPORT Scene* CreateScene()
{
    try
    {
        SceneImpl* scene = new SceneImpl();
        SceneGraphNode::SetScene(scene);
        return scene;
    }
    catch (const std::exception& e)
    {
        Print("CreateScene: %s", e.what());
        return nullptr;
    }
}
