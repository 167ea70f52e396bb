// A scene-graph node that carries the meshes of one binary model file. Files
// are read once, whatever the spelling of their path: the model that read it
// is cached and listed as an instance of the file, later models of the file
// copy the cached one and share its GL names (each keeps its own spelling as
// its path). A changed file is re-read by Reload.
#ifndef VK_SCENE_MODEL_IMPL_HPP
#define VK_SCENE_MODEL_IMPL_HPP

#include "Veyrakon"

#include <memory>
#include <string>
#include <vector>

class Mesh;
class VertexBuffer;

class ModelImpl : public Model
{
public:
    // Largest vertex total of the combined buffer: its indices are 16-bit.
    static constexpr size_t maxCombinedVertices = 65536;

    ModelImpl();
    // A default model, then copy assignment.
    ModelImpl(const ModelImpl& other);
    // Copies boxes, combined buffer (the copy shares it), meshes and path;
    // the copy's meshes name this model as owner. The scene-graph part stays
    // as it was.
    ModelImpl& operator=(const ModelImpl& other);
    // Leaves the instance list it is in.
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

    const Vec3& GetAABBMin() const;
    const Vec3& GetAABBMax() const;
    const Vec3& GetAABBMinWorld() const;
    const Vec3& GetAABBMaxWorld() const;
    std::vector<Mesh>& GetMeshes();
    const std::vector<Mesh>& GetMeshes() const;
    // The opaque meshes merged into one unskinned buffer; empty unless the
    // model was served from the cache (or its materials changed) and the
    // meshes allow it. Models served from the cache share one while their
    // meshes are opaque alike.
    const VertexBuffer& GetVertexBuffer() const;
    // What the generated combined buffer holds, as an address: the same for
    // every model whose buffer was built from the same read of a file with
    // the same meshes opaque, so any of their buffers draws for all of them.
    // Null when the model has no generated combined buffer. A model keeps
    // its buffer, and so this, when a reload replaces its meshes.
    const void* GetCombinedShape() const;
    // GetVertexBuffer().IsGenerated(), without reading the buffer.
    bool HasGeneratedCombined() const;
    const Matrix44& GetWorldTransform() const;
    // Asks the cache for what grouping the model for an instanced draw reads,
    // in steps that each need what the step before brought in.
    enum class InstancingStep
    {
        Object,   // where the object keeps its record
        Record,   // the record: where the combined buffer is
        Buffer    // the combined buffer and its shape
    };
    void PrefetchForInstancing(InstancingStep step) const;

    // World boxes of the model and its meshes from the local-to-world matrix;
    // gives every mesh that matrix as its world matrix.
    void SolveWorldAABB();
    // Builds a combined buffer of this model's own from the meshes'
    // materials in force now, letting go of the one it held.
    void BuildCombinedVertexBuffer();

    // Reads the file at path into a temporary model; only a complete read
    // replaces the meshes of the cached copy and of every instance of the
    // path (each then gets new world bounds). On failure all of them keep
    // their last good data.
    static void Reload(const std::string& path);

    // Between the two, each spelling of a path is looked at on disk once,
    // the first time a model names it; later models of that spelling take
    // the key it resolved to then (a scene load naming one file many times
    // stats it once). Batches nest; the outermost end forgets the keys.
    static void BeginSpellingBatch();
    static void EndSpellingBatch();

    // The cached copy of a path, null when the path was never read.
    static const ModelImpl* GetCached(const std::string& path);
    // The models listed for a path, in list order.
    static std::vector<const ModelImpl*> GetInstances(const std::string& path);

private:
    friend int MakeModel(ModelImpl& model, const std::string& path);
    // Tests fill models from parsed model files without GL through it.
    friend struct ModelImplTestAccess;

    void SetPath(const std::string& path);
    void AddToInstances();
    void RemoveFromInstances();
    // Takes the boxes and meshes (with their vertex buffers) of a read.
    void Adopt(const Vec3& aabbMin, const Vec3& aabbMax, std::vector<Mesh> meshes);
    // For a model just served from the cached copy: the combined buffer that
    // the last model served from it still holds when the same meshes are
    // opaque now, otherwise a new one, which the cached copy then remembers.
    void ShareCombinedVertexBuffer(ModelImpl& cached);
    struct Combined;
    // The only way the combined buffer changes.
    void UseCombined(std::shared_ptr<const Combined> combined);

    struct Impl;
    std::unique_ptr<Impl> impl;
};

// Fills the model from the path: from the cache when the model has no meshes
// and the path was read before, otherwise from the file. Returns 0, 11, 12
// or 13 (16 when no GL context is current to build vertex buffers in). A
// failed read leaves the model's meshes as they were.
int MakeModel(ModelImpl& model, const std::string& path);

#endif
