#include "scene/ModelImpl.hpp"

#include "core/Log.hpp"
#include "renderers/opengl/GLDiagnostics.hpp"
#include "renderers/opengl/VertexBuffer.hpp"
#include "scene/FileWatcher.hpp"
#include "scene/MaterialImpl.hpp"
#include "scene/Mesh.hpp"
#include "scene/ModelFile.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <list>
#include <map>
#include <new>
#include <unordered_map>
#include <utility>

struct ModelImpl::Impl
{
    // Which of a read's meshes a combined buffer merged. Buffers of one
    // shape hold the same triangles, whichever model built them.
    struct Shape
    {
        std::vector<bool> opaque;
    };

    // One read of a model file. The model that read it, the cache's copy and
    // every model served from that copy hold its meshes and refer to it; the
    // next read of the file makes a new one.
    struct Source
    {
        // The shapes of combined buffer built from these meshes that some
        // buffer still has, each once.
        std::vector<std::weak_ptr<const Shape>> shapes;
        // The combined buffer last built for a model served from the cache,
        // while some model still holds it.
        std::weak_ptr<const Combined> served;

        std::shared_ptr<const Shape> ShapeOf(std::vector<bool> opaque);
    };

    Vec3 aabbMin;
    Vec3 aabbMax;
    Vec3 aabbMinWorld;
    Vec3 aabbMaxWorld;
    // Null when the model has no combined buffer. Copies of a model, and
    // models served from the cache while the meshes' opacity stays the same,
    // hold the same one; a rebuild makes a new one and lets go of the old.
    std::shared_ptr<const Combined> combined;
    // Whether that buffer is generated, read by every frame's collection
    // beside the world box.
    bool combinedGenerated = false;
    std::vector<Mesh> meshes;
    std::string path;
    // The read the meshes came from; null before the first.
    std::shared_ptr<Source> source;
    // The instance list this model is in, if any, and the key it is listed
    // under (removal looks there, whatever the path has become).
    bool listed = false;
    std::string listedKey;
};

// A combined buffer and the shape it was built in, which stays with it when
// the model's meshes are replaced.
struct ModelImpl::Combined
{
    std::shared_ptr<const Impl::Shape> shape;
    VertexBuffer buffer;
};

std::shared_ptr<const ModelImpl::Impl::Shape> ModelImpl::Impl::Source::ShapeOf(std::vector<bool> opaque)
{
    std::shared_ptr<const Shape> found;
    size_t kept = 0;
    for (size_t i = 0; i < shapes.size(); ++i)
    {
        std::shared_ptr<const Shape> shape = shapes[i].lock();
        if (!shape)
        {
            continue;
        }
        if (!found && shape->opaque == opaque)
        {
            found = shape;
        }
        shapes[kept++] = shapes[i];
    }
    shapes.resize(kept);
    if (!found)
    {
        found = std::make_shared<const Shape>(Shape{ std::move(opaque) });
        shapes.push_back(found);
    }
    return found;
}

namespace
{
// One entry per file read from disk successfully, by its key; never evicted.
// Never destroyed either: its vertex buffers are not to be deleted while the
// process exits.
std::map<std::string, ModelImpl>& LoadedModels()
{
    static auto* models = new std::map<std::string, ModelImpl>();
    return *models;
}

// The models that read each file from disk, by its key. Never destroyed, so
// that a model the host deletes during process exit still finds it.
std::map<std::string, std::list<ModelImpl*>>& Instances()
{
    static auto* lists = new std::map<std::string, std::list<ModelImpl*>>();
    return *lists;
}

// What a spelling of a path resolved to last: the key, and the file it named
// with its last change of status (a file made where a deleted one was may get
// the deleted one's inode number).
struct ResolvedSpelling
{
    std::string key;
    dev_t device = 0;
    ino_t inode = 0;
    struct timespec changed = {};

    bool Names(const struct stat& status) const
    {
        return device == status.st_dev && inode == status.st_ino && changed.tv_sec == status.st_ctim.tv_sec &&
               changed.tv_nsec == status.st_ctim.tv_nsec;
    }
};

std::map<std::string, ResolvedSpelling>& ResolvedSpellings()
{
    static auto* spellings = new std::map<std::string, ResolvedSpelling>();
    return *spellings;
}

// The keys that spellings resolved to since the outermost open batch began;
// while one is open, a spelling is looked at on disk once.
struct SpellingBatch
{
    int open = 0;
    std::unordered_map<std::string, std::string> keys;
};

SpellingBatch& Batch()
{
    static auto* batch = new SpellingBatch();
    return *batch;
}

// The key of a path in the cache and the instance lists: the file's canonical
// path, so that every spelling of one file ("a.model", "./a.model",
// "dir/../a.model", its absolute path, a symbolic link to it) is read and
// uploaded once. A spelling that still names the file it named last keeps
// its key without resolving it again (one stat instead of one per part of
// the path); a path that does not resolve (its file is gone) keeps the key it
// resolved to last, or is its own key.
std::string ModelKeyOnDisk(const std::string& path)
{
    auto& spellings = ResolvedSpellings();
    const auto known = spellings.find(path);
    struct stat status;
    if (stat(path.c_str(), &status) != 0)
    {
        return known == spellings.end() ? path : known->second.key;
    }
    if (known != spellings.end() && known->second.Names(status))
    {
        return known->second.key;
    }
    char* resolved = realpath(path.c_str(), nullptr);
    if (!resolved)
    {
        return path;
    }
    ResolvedSpelling& entry = spellings[path];
    entry.key = resolved;
    entry.device = status.st_dev;
    entry.inode = status.st_ino;
    entry.changed = status.st_ctim;
    std::free(resolved);
    return entry.key;
}

// The key of a path; inside an open batch, the one its spelling resolved to
// first in the batch.
std::string ModelKey(const std::string& path)
{
    SpellingBatch& batch = Batch();
    if (batch.open == 0)
    {
        return ModelKeyOnDisk(path);
    }
    const auto known = batch.keys.find(path);
    if (known != batch.keys.end())
    {
        return known->second;
    }
    std::string key = ModelKeyOnDisk(path);
    batch.keys.emplace(path, key);
    return key;
}

// The corners go through the caller's vector, so a model and its meshes
// share one allocation.
void TransformedBox(const Vec3& min, const Vec3& max, const Matrix44& matrix, std::vector<Vec3>& corners,
                    Vec3& outMin, Vec3& outMax)
{
    // All eight corners are transformed, not just min and max, because a rotation can make any of
    // them the extreme. A box from -1 to 1 turned 45 degrees about z reaches about 1.414 in x and
    // y, while its two original extremes alone would give a box that is too small.
    GetAABBCorners(min, max, corners);
    for (Vec3& corner : corners)
    {
        Vec3 world;
        Matrix44::TransformPoint(corner, matrix, world);
        corner = world;
    }
    GetMinMax(corners, outMin, outMax);
}
}

ModelImpl::ModelImpl() : impl(new Impl())
{
    nodeType = TypeModel;
}

// Delegating to the default constructor allocates impl first, which the assignment then writes
// through.
ModelImpl::ModelImpl(const ModelImpl& other) : ModelImpl()
{
    *this = other;
}

ModelImpl& ModelImpl::operator=(const ModelImpl& other)
{
    if (this == &other)
    {
        return *this;
    }
    impl->aabbMin = other.impl->aabbMin;
    impl->aabbMax = other.impl->aabbMax;
    impl->aabbMinWorld = other.impl->aabbMinWorld;
    impl->aabbMaxWorld = other.impl->aabbMaxWorld;
    UseCombined(other.impl->combined);
    impl->meshes = other.impl->meshes;
    impl->source = other.impl->source;
    SetPath(other.impl->path);
    for (Mesh& mesh : impl->meshes)
    {
        mesh.SetModel(this);
    }
    nodeType = TypeModel;
    return *this;
}

ModelImpl::~ModelImpl()
{
    // Reload dereferences every listed pointer, so a model must be off its list before its memory
    // goes.
    RemoveFromInstances();
}

void ModelImpl::SetPath(const std::string& path)
{
    impl->path = path;
    if (impl->listed && impl->listedKey != ModelKey(path))
    {
        RemoveFromInstances();
        AddToInstances();
    }
}

void ModelImpl::AddToInstances()
{
    if (impl->listed)
    {
        return;
    }
    const std::string key = ModelKey(impl->path);
    Instances()[key].push_back(this);
    impl->listed = true;
    impl->listedKey = key;
}

void ModelImpl::RemoveFromInstances()
{
    if (!impl->listed)
    {
        return;
    }
    auto& lists = Instances();
    const auto found = lists.find(impl->listedKey);
    if (found != lists.end())
    {
        found->second.remove(this);
        if (found->second.empty())
        {
            lists.erase(found);
        }
    }
    impl->listed = false;
    impl->listedKey.clear();
}

void ModelImpl::Adopt(const Vec3& aabbMin, const Vec3& aabbMax, std::vector<Mesh> meshes)
{
    impl->aabbMin = aabbMin;
    impl->aabbMax = aabbMax;
    impl->meshes.swap(meshes);
    for (Mesh& mesh : impl->meshes)
    {
        mesh.SetModel(this);
    }
    impl->source = std::make_shared<Impl::Source>();
}

void ModelImpl::GetAABB(Vec3& outMin, Vec3& outMax)
{
    // This is the world box as of the last SolveWorldAABB; a later change of the transform does
    // not show here.
    outMin = impl->aabbMinWorld;
    outMax = impl->aabbMaxWorld;
}

std::vector<std::string> ModelImpl::GetMeshNames() const
{
    std::vector<std::string> names;
    names.reserve(impl->meshes.size());
    for (const Mesh& mesh : impl->meshes)
    {
        names.push_back(mesh.GetName());
    }
    return names;
}

// Joints of every mesh with this name are appended in mesh order, repeats included; an unknown
// name gives an empty list.
std::vector<std::string> ModelImpl::GetJointNames(const std::string& meshName) const
{
    std::vector<std::string> names;
    for (const Mesh& mesh : impl->meshes)
    {
        if (mesh.GetName() == meshName)
        {
            names.insert(names.end(), mesh.GetJointNames().begin(), mesh.GetJointNames().end());
        }
    }
    return names;
}

const std::string& ModelImpl::GetPath() const
{
    return impl->path;
}

void ModelImpl::PlayAnimation(int startKey, int endKey)
{
    for (Mesh& mesh : impl->meshes)
    {
        mesh.PlayAnimation(startKey, endKey);
    }
}

Material* ModelImpl::GetMeshMaterial(const char* meshName)
{
    // Constructing a std::string from a null pointer is undefined, so null is replaced first.
    const std::string name = meshName ? meshName : "";
    for (Mesh& mesh : impl->meshes)
    {
        if (mesh.GetName() == name)
        {
            return mesh.GetMaterial();
        }
    }
    Print("GetMeshMaterial: Mesh %s was not found.", name.c_str());
    return nullptr;
}

void ModelImpl::SetMaterialForMesh(Material* material, const std::string& meshName)
{
    for (Mesh& mesh : impl->meshes)
    {
        if (mesh.GetName() == meshName)
        {
            mesh.SetMaterial(material);
            // The combined buffer selects meshes by IsOpaque, so it is rebuilt after the material
            // is set. Only the first mesh of that name changes.
            BuildCombinedVertexBuffer();
            return;
        }
    }
    Print("SetMaterialForMesh: %s was not found.", meshName.c_str());
}

void ModelImpl::SetMaterialForMeshSubstring(Material* material, const std::string& substring)
{
    bool found = false;
    for (Mesh& mesh : impl->meshes)
    {
        if (mesh.GetName().find(substring) != std::string::npos)
        {
            mesh.SetMaterial(material);
            found = true;
        }
    }
    if (!found)
    {
        Print("SetMaterialForMeshSubstring: None of the mesh names in model %s contain %s", impl->path.c_str(),
              substring.c_str());
    }
    // One rebuild after the loop covers all matches; it runs even when nothing matched.
    BuildCombinedVertexBuffer();
}

const Vec3& ModelImpl::GetAABBMin() const { return impl->aabbMin; }
const Vec3& ModelImpl::GetAABBMax() const { return impl->aabbMax; }
const Vec3& ModelImpl::GetAABBMinWorld() const { return impl->aabbMinWorld; }
const Vec3& ModelImpl::GetAABBMaxWorld() const { return impl->aabbMaxWorld; }
std::vector<Mesh>& ModelImpl::GetMeshes() { return impl->meshes; }
const std::vector<Mesh>& ModelImpl::GetMeshes() const { return impl->meshes; }
const VertexBuffer& ModelImpl::GetVertexBuffer() const
{
    // Never generated, and never destroyed, so that it may be returned at
    // any time.
    static const VertexBuffer* none = new VertexBuffer();
    return impl->combined ? impl->combined->buffer : *none;
}

bool ModelImpl::HasGeneratedCombined() const
{
    return impl->combinedGenerated;
}

void ModelImpl::UseCombined(std::shared_ptr<const Combined> combined)
{
    impl->combinedGenerated = combined && combined->buffer.IsGenerated();
    impl->combined = std::move(combined);
}

const void* ModelImpl::GetCombinedShape() const
{
    return impl->combinedGenerated ? impl->combined->shape.get() : nullptr;
}

const Matrix44& ModelImpl::GetWorldTransform() const { return localToWorld; }

void ModelImpl::PrefetchForInstancing(InstancingStep step) const
{
    switch (step)
    {
    case InstancingStep::Object:
        __builtin_prefetch(&impl);
        break;
    case InstancingStep::Record:
        __builtin_prefetch(&impl->combined);
        break;
    case InstancingStep::Buffer:
        __builtin_prefetch(impl->combined.get());
        break;
    }
}

void ModelImpl::SolveWorldAABB()
{
    // Scratch space for the corners, reused by the model's box and each mesh's box.
    std::vector<Vec3> corners;
    TransformedBox(impl->aabbMin, impl->aabbMax, localToWorld, corners, impl->aabbMinWorld, impl->aabbMaxWorld);
    for (Mesh& mesh : impl->meshes)
    {
        Vec3 min;
        Vec3 max;
        TransformedBox(mesh.GetAABBMin(), mesh.GetAABBMax(), localToWorld, corners, min, max);
        mesh.SetAABBWorld(min, max);
        mesh.SetWorldMatrix(&localToWorld);
    }
}

void ModelImpl::BuildCombinedVertexBuffer()
{
    size_t faceTotal = 0;
    size_t vertexTotal = 0;
    bool skinned = false;
    for (const Mesh& mesh : impl->meshes)
    {
        skinned = skinned || mesh.HasSkin();
        faceTotal += mesh.GetFaces().size();
        vertexTotal += mesh.GetVertices().size();
    }
    // Skinned meshes, totals past the 16-bit indices and empty totals get no
    // combined buffer; one that this model held before is dropped rather
    // than drawn with the wrong geometry.
    // The buffer held so far may be shared with other models: it is let go
    // of, never regenerated in place.
    UseCombined(nullptr);
    if (skinned || vertexTotal > maxCombinedVertices || vertexTotal == 0 || faceTotal == 0)
    {
        return;
    }
    if (!HasCurrentGLContext())
    {
        Print("ModelImpl::BuildCombinedVertexBuffer: no OpenGL context is current.");
        return;
    }

    // Room for every mesh; only the opaque ones are written, the rest of the
    // arrays keeps zero faces and zero vertices.
    Vertex blank;
    blank.u = 0;
    blank.v = 0;
    std::vector<Face> faces(faceTotal);
    std::vector<Vertex> vertices(vertexTotal, blank);
    std::vector<bool> opaque;
    opaque.reserve(impl->meshes.size());
    size_t facePos = 0;
    size_t vertexPos = 0;
    unsigned base = 0;
    for (const Mesh& mesh : impl->meshes)
    {
        opaque.push_back(mesh.IsOpaque());
        if (!opaque.back())
        {
            continue;
        }
        for (const Face& face : mesh.GetFaces())
        {
            faces[facePos++] = Face(static_cast<int>(face.a + base), static_cast<int>(face.b + base),
                                    static_cast<int>(face.c + base));
        }
        base += static_cast<unsigned>(mesh.GetVertices().size());
        for (const Vertex& vertex : mesh.GetVertices())
        {
            vertices[vertexPos++] = vertex;
        }
    }
    if (!impl->source)
    {
        impl->source = std::make_shared<Impl::Source>();
    }
    auto combined = std::make_shared<Combined>();
    combined->shape = impl->source->ShapeOf(std::move(opaque));
    combined->buffer.Generate(faces, vertices, std::vector<Influence>());
    UseCombined(std::move(combined));
}

void ModelImpl::ShareCombinedVertexBuffer(ModelImpl& cached)
{
    // The buffer depends on the meshes, which a served model copies from the
    // cache, and on which of them are opaque now.
    std::vector<bool> opaque;
    opaque.reserve(impl->meshes.size());
    for (const Mesh& mesh : impl->meshes)
    {
        opaque.push_back(mesh.IsOpaque());
    }
    Impl::Source* source = cached.impl->source.get();
    std::shared_ptr<const Combined> served = source ? source->served.lock() : nullptr;
    if (served && served->shape->opaque == opaque)
    {
        UseCombined(std::move(served));
        return;
    }
    BuildCombinedVertexBuffer();
    if (source)
    {
        source->served = impl->combined;
    }
}

void ModelImpl::Reload(const std::string& path)
{
    const std::string key = ModelKey(path);
    auto& cache = LoadedModels();
    const auto cached = cache.find(key);
    if (cached == cache.end())
    {
        Assert(false, "Tried to reload a model that wasnt loaded.");
        return;
    }
    if (!HasCurrentGLContext())
    {
        Print("ModelImpl::Reload: no OpenGL context is current.");
        return;
    }

    // All or nothing: a file that does not read completely (one being written,
    // say) changes no model.
    ModelData data;
    if (ModelFile::Load(path, data) != 0)
    {
        Print("ModelImpl::Reload: %s keeps its last good data.", path.c_str());
        return;
    }
    for (Mesh& mesh : data.meshes)
    {
        mesh.GenerateVertexBuffer();
    }
    // The meshes replaced here free their vertex buffers once no model
    // served from the cache draws with them any more.
    cached->second.Adopt(data.aabbMin, data.aabbMax, data.meshes);
    const auto listed = Instances().find(key);
    if (listed == Instances().end())
    {
        return;
    }
    for (ModelImpl* instance : listed->second)
    {
        Print("Reloading model instance.");
        instance->Adopt(data.aabbMin, data.aabbMax, data.meshes);
        // The same read as the cache's copy: buffers built from either are
        // of one shape.
        instance->impl->source = cached->second.impl->source;
        instance->SolveWorldAABB();
    }
}

void ModelImpl::BeginSpellingBatch()
{
    ++Batch().open;
}

void ModelImpl::EndSpellingBatch()
{
    SpellingBatch& batch = Batch();
    if (batch.open > 0 && --batch.open == 0)
    {
        batch.keys.clear();
    }
}

const ModelImpl* ModelImpl::GetCached(const std::string& path)
{
    const auto& cache = LoadedModels();
    const auto found = cache.find(ModelKey(path));
    return found == cache.end() ? nullptr : &found->second;
}

std::vector<const ModelImpl*> ModelImpl::GetInstances(const std::string& path)
{
    std::vector<const ModelImpl*> models;
    const auto found = Instances().find(ModelKey(path));
    if (found != Instances().end())
    {
        models.assign(found->second.begin(), found->second.end());
    }
    return models;
}

int MakeModel(ModelImpl& model, const std::string& path)
{
    model.SetPath(path);
    const bool fresh = model.impl->meshes.empty();
    if (!HasCurrentGLContext())
    {
        // Vertex buffers need one; GL calls without it end the process.
        Print("MakeModel: no OpenGL context is current.");
        return VK_GENERIC_ERROR;
    }

    const std::string key = ModelKey(path);
    auto& cache = LoadedModels();
    const auto cached = cache.find(key);
    if (fresh && cached != cache.end())
    {
        model = cached->second;
        // The copy brings the spelling that first read the file; the model
        // keeps the one it was made with.
        model.SetPath(path);
        model.ShareCombinedVertexBuffer(cached->second);
        return VK_NO_ERROR;
    }

    ModelData data;
    const int result = ModelFile::Load(path, data);
    if (result != VK_NO_ERROR)
    {
        return result;
    }
    for (Mesh& mesh : data.meshes)
    {
        mesh.GenerateVertexBuffer();
    }
    model.Adopt(data.aabbMin, data.aabbMax, std::move(data.meshes));

    if (fresh)
    {
        ModelImpl& entry = cache[key];
        entry = model;
        // The cache holds meshes only; combined buffers belong to the models
        // served from it.
        entry.UseCombined(nullptr);
        GetFileWatcher().WatchModel(path.c_str(),
                                    [](const FileWatcherEntry& entry) { ModelImpl::Reload(entry.model.path); });
        model.AddToInstances();
    }
    return VK_NO_ERROR;
}

// The caller owns the returned model. It is returned even when MakeModel fails, so outErrorCode
// tells success, not the pointer; null comes back only when memory runs out.
extern "C" VK_EXPORT Model* CreateModel(const std::string& path, int& outErrorCode)
{
    try
    {
        std::unique_ptr<ModelImpl> model(new ModelImpl());
        outErrorCode = MakeModel(*model, path);
        return model.release();
    }
    catch (const std::bad_alloc&)
    {
        outErrorCode = VK_OUT_OF_MEMORY;
        return nullptr;
    }
}
