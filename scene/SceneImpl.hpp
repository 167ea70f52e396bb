// A scene: a root node under which models, lights, cameras and plain nodes
// hang, flat registries of those nodes by kind, the materials a scene file
// named, the world box of all models, the camera being drawn and a skybox.
// Nodes join the registries of the current scene (the most recently created
// one) when SceneGraphNode::AddChild accepts them anywhere; they leave them
// through Remove, or when they are destroyed. The scene owns none of the
// nodes the host adds; it owns everything its scene-file loads made.
#ifndef VK_SCENE_SCENE_IMPL_HPP
#define VK_SCENE_SCENE_IMPL_HPP

#include "Veyrakon"

#include <list>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class CameraImpl;
class LightImpl;
class MaterialImpl;
class Mesh;
class ModelImpl;
class Shader;
class TextureImpl;

class SceneImpl : public Scene
{
public:
    SceneImpl();
    // Clears the current-scene reference when this is the current scene and
    // deletes what its scene-file loads made (the owned models, plain nodes,
    // cameras, lights, materials and textures); nothing else.
    ~SceneImpl() override;
    SceneImpl(const SceneImpl&) = delete;
    SceneImpl& operator=(const SceneImpl&) = delete;

    // Scene interface, in slot order.
    // The three adds hand the node to the root's AddChild, which announces it.
    void AddModel(Model* model) override;
    void AddLight(Light* light) override;
    void AddCamera(Camera* camera) override;
    // For a node in this scene's tree: takes it out of its parent's children
    // (it then has no parent) and out of every registry of this scene. Its
    // descendants go with it in the tree and stay registered. A node outside
    // the tree, or the root, is left alone.
    void Remove(SceneGraphNode* node) override;
    // The first registered camera that draws to the screen, or null.
    Camera* GetMainCamera() override;
    Material* GetMaterial(const char* name) override;
    // The first registered model of that exact name, or null.
    Model* GetModel(const char* name) override;
    // The models whose world box strictly overlaps the query box, each with
    // the names of its meshes whose world box does too (possibly none).
    ColliderList GetCollidersInAABB(const Vec3& aabbMin, const Vec3& aabbMax, int collisionTest) override;
    // The models with at least one mesh whose world box the ray under the
    // pixel enters in front of the camera and nearer than maxDepth, each with
    // the names of those meshes. Both queries use the boxes of the last frame
    // and the active camera (none: empty result); only collision test 0 is
    // handled.
    ColliderList GetColliders(int screenX, int screenY, int collisionTest, float maxDepth) override;
    // Reads a scene text file and adds what it describes to the scene; what
    // earlier loads made stays. The new objects are owned by the scene, join
    // the root (plain nodes at once, then models, lights and cameras in file
    // order) and their materials the material map (a name already there now
    // finds the new material; the old one lives on with the scene). False,
    // with nothing changed, when the file cannot be read.
    bool LoadFromFile(const std::string& path) override;
    // Writes the registered plain nodes, models, lights and cameras with
    // their local transforms; the old file stays as it was unless the new
    // one was written whole.
    bool SaveToFile(const char* path) override;
    SceneGraphNode* GetRootNode() override;
    // Refuses null and anything that is not a cube map of this library; the
    // previous skybox stays then.
    void SetSkybox(Texture* cubeMap) override;
    // Registers the node and its subtree, then brings the scene box up to
    // date: widened by the models just registered, or computed whole when a
    // model left the registry since it last was.
    void OnNodeAdded(SceneGraphNode* node) override;

    // Logs "No active camera" and returns null when none is set.
    CameraImpl* GetActiveCamera() const;
    // The active camera or null, without a message.
    CameraImpl* FindActiveCamera() const;
    // Null is refused with a log line.
    void SetActiveCamera(CameraImpl* camera);
    SceneGraphNode* GetRoot();
    TextureImpl* GetSkybox() const;

    // The registries, in registration order.
    const std::vector<LightImpl*>& GetLights() const;
    const std::vector<ModelImpl*>& GetModels() const;
    const std::vector<CameraImpl*>& GetCameras() const;
    const std::vector<SceneGraphNode*>& GetPlainNodes() const;
    // Materials by name, as a scene file defines them.
    std::map<std::string, MaterialImpl*>& GetMaterials();
    // Models this scene deletes when it is destroyed (those its scene-file
    // loads made). Setting replaces the list (without deleting what it
    // held); a model destroyed elsewhere leaves it.
    const std::vector<ModelImpl*>& GetOwnedModels() const;
    void SetOwnedModels(const std::vector<ModelImpl*>& models);

    // World box of the registered models as of the last UpdateAABB: (0, 0, 0)
    // twice before the first; the inverted box of +-1e8 without models.
    const Vec3& GetAABBMin() const;
    const Vec3& GetAABBMax() const;

    // Per frame, after the root's UpdateTransform and before its
    // ClearDirtyRecursive: world poses of moved lights, world boxes of moved
    // models, then the scene box.
    void UpdateLights();
    void UpdateModelAABBs();
    void UpdateAABB();
    // Enters the node and its descendants (pre-order) in the registry of
    // their kind, each pointer at most once. No recursion: any depth is fine.
    void RegisterNodes(SceneGraphNode* node);

    // A listed mesh with what the frame's steps read of it, taken while the
    // walk has the mesh and its model at hand: its material's program, its
    // model and that model's position (what the distance sort measures).
    // distance is free for the sort to fill in.
    struct VisibleMesh
    {
        Mesh* mesh;
        Shader* shader;
        ModelImpl* model;
        Vec3 modelPosition;
        float distance;
        // Read while the mesh and its model are in the cache, for the depth
        // and shadow passes: whether the mesh has a skin, and whether its
        // model has a generated combined buffer.
        bool skinned;
        bool modelCombined;
        // How many lights the mesh was given, and the first of them: the
        // light pass decides from these, not from the mesh's own list, which
        // of its draws only repeat the one before.
        unsigned lightCount;
        LightImpl* firstLight;
    };
    typedef std::vector<VisibleMesh> VisibleList;

    // The models and cameras of the root's tree, in pre-order (a parent
    // before its children, children in list order), as one walk down the
    // tree finds them: what a frame's passes look at. They hold while the
    // tree keeps its shape, so a frame finds them once, after the host's
    // changes and before its passes.
    struct TreeNodes
    {
        std::vector<ModelImpl*> models;
        std::vector<CameraImpl*> cameras;
    };
    // Empties both lists (keeping their room) and walks the tree.
    void FindTreeNodes(TreeNodes& out);
    // What a frame does before its camera passes, in this order: the root's
    // UpdateTransform, UpdateLights, UpdateModelAABBs, the root's
    // ClearDirtyRecursive, FindTreeNodes. The tree's models and cameras, and
    // the nodes whose flags are to be cleared, are taken from what the
    // transform walk told the scene (VeyrakonReportNextWalk); only where that
    // walk handed a node its own operation are the flags cleared and the
    // tree searched by walks of their own.
    void PrepareFrame(TreeNodes& out);

    // Appends the meshes the active camera sees (layer mask and frustum) to
    // the opaque or the transparent list, in tree and mesh order, and gives
    // every listed mesh its lights. The lists are appended to, never emptied.
    // The first form looks at the models of the tree as FindTreeNodes found
    // them, the second walks the tree for them.
    void CollectVisibleMeshes(const std::vector<ModelImpl*>& treeModels, VisibleList& opaqueMeshes,
                              VisibleList& transparentMeshes);
    void CollectVisibleMeshes(VisibleList& opaqueMeshes, VisibleList& transparentMeshes);
    void CollectVisibleMeshes(std::list<Mesh*>& opaqueMeshes, std::list<Mesh*>& transparentMeshes);
    void CollectVisibleMeshesRecursive(SceneGraphNode* node, std::list<Mesh*>& opaqueMeshes,
                                       std::list<Mesh*>& transparentMeshes);
    // Every mesh of both lists gets the registered directional and spot
    // lights, and the point lights whose sphere reaches its world box.
    void AssignLightsToMeshes(std::list<Mesh*>& opaqueMeshes, std::list<Mesh*>& transparentMeshes);
    // Appends the cameras of the tree under node (pre-order) that draw into a
    // texture (withTarget) or to the screen (!withTarget).
    void CollectCameras(SceneGraphNode* node, bool withTarget, std::list<CameraImpl*>& cameras);
    // Both kinds in one walk.
    void CollectCameras(SceneGraphNode* node, std::list<CameraImpl*>& withTarget, std::list<CameraImpl*>& toScreen);
    // Models with the meshes of theirs that a query hit, in model and mesh
    // order until sorted.
    typedef std::vector<std::pair<ModelImpl*, std::vector<Mesh*> > > IntersectionList;
    // The world-space ray under a pixel (x, y from the back buffer's top-left
    // corner) of the active camera, which must be set: origin is the camera's
    // position, target the pixel's point on the far plane (at the far
    // distance's magnitude, so an infinite far plane still looks forward).
    // For an orthographic camera the ray runs from the pixel's point on the
    // near plane to its point on the far plane. A back buffer without area,
    // or a camera without projection, gives target == origin: no ray.
    void ScreenPointToRay(int screenX, int screenY, Vec3& outOrigin, Vec3& outTarget);
    // Sorts the list in place, stably, by the squared distance from the
    // position to each entry's model, entries with meshes before entries
    // without; returns the models with their mesh names in that order.
    ColliderList SortIntersectionsNearToFar(IntersectionList& intersections, const Vec3& position);

    // Places and shapes a light's shadow camera: a spot light looks down its
    // direction with a fixed perspective; a directional light gets an
    // orthographic box around the eye camera's view, reaching towards the
    // light as far as the scene box does, its bounds snapped down to steps of
    // one over the shadow map's width. Point lights have no shadow camera.
    void SolveShadowFrustum(LightImpl* light, CameraImpl* eyeCamera, CameraImpl* shadowCamera);

private:
    // What PrepareFrame has the transform walk tell it of each node.
    static void SeeWalkedNode(void* context, SceneGraphNode* node, const void* entry, bool flagSet);
    // One node into the registry of its kind.
    void Register(SceneGraphNode* node);
    // The box of no model (the inverted +-1e8 box), no longer stale; the
    // models are then widened into it in registration order.
    void StartBox();
    // The scene box grown to hold a model's world box.
    void Widen(const Vec3& modelMin, const Vec3& modelMax);

    // What a scene-file load makes is the scene's from the moment it exists. Models join the owned-model list and the other nodes
    // (plain nodes, cameras, lights) a list of their own; a node destroyed
    // elsewhere leaves either. Each returns the object it was given.
    ModelImpl* OwnLoadedModel(std::unique_ptr<ModelImpl> model);
    SceneGraphNode* OwnLoadedNode(std::unique_ptr<SceneGraphNode> node);
    MaterialImpl* OwnLoadedMaterial(std::unique_ptr<MaterialImpl> material);
    TextureImpl* OwnLoadedTexture(std::unique_ptr<TextureImpl> texture);
    // Deletes all of it, when the scene is destroyed: the models and the
    // other nodes first (each leaves its parent, its children and every
    // registry as it goes), then the materials, after the material map has
    // dropped them, and the textures.
    void DeleteLoaded();

    // Drops a node that is being destroyed from every registry of every
    // scene (and as active camera or owned model).
    static void ForgetDestroyedNode(SceneGraphNode* node);
    void Forget(SceneGraphNode* node);

    struct Impl;
    std::unique_ptr<Impl> impl;
};

#endif
