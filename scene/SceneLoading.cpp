// Scene text files into and out of a scene. SceneFile reads and writes the
// text; this file makes the objects a description names and describes the
// objects a scene holds.
#include "scene/SceneImpl.hpp"

#include "core/Log.hpp"
#include "renderers/opengl/TextureImpl.hpp"
#include "scene/CameraImpl.hpp"
#include "scene/LightImpl.hpp"
#include "scene/MaterialImpl.hpp"
#include "scene/Mesh.hpp"
#include "scene/ModelImpl.hpp"
#include "scene/SceneFile.hpp"

#include <cmath>
#include <exception>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace
{
using Keyword = SceneFile::Keyword;
using Block = SceneFile::Block;

// 180 / pi. GetAxisAngle's angle is in radians and the file's in degrees, so a quarter turn of
// 1.5707963 is written as about 90.
const float radiansToDegrees = 57.2957795f;

// The object of one kind that a statement names, or null. The reader only
// names objects it has counted, so null means a statement it did not mean to
// apply.
template <class T>
T* At(const std::vector<T*>& objects, size_t index)
{
    // The comparison is unsigned, so one test covers both ends, and an empty list gives null for
    // index 0 too.
    return index < objects.size() ? objects[index] : nullptr;
}

// The objects of one load, by kind, in file order.
struct Made
{
    // These pointers own nothing: the scene owns each object before it is listed here. A
    // statement's target is an index into the list of its kind, so each block must add exactly one
    // entry, in file order, or later statements would change the wrong object.
    std::vector<ModelImpl*> models;
    std::vector<SceneGraphNode*> nodes;
    std::vector<CameraImpl*> cameras;
    std::vector<LightImpl*> lights;
    std::vector<MaterialImpl*> materials;
    // Textures are reached by name, not by index. A name defined twice leads to the later texture
    // from then on, while materials already given the earlier one keep it.
    std::map<std::string, TextureImpl*> textures;

    // Position, rotation and scale statements are shared by several kinds of block, and an index
    // counts within one kind only. Block and index together pick the object: index 0 is the first
    // model in a Model block but the first light in a Light block.
    SceneGraphNode* Transformed(Block block, size_t index) const
    {
        switch (block)
        {
        case Block::Model:
            return At(models, index);
        case Block::Node:
            return At(nodes, index);
        case Block::Camera:
            return At(cameras, index);
        case Block::Light:
            return At(lights, index);
        // A material has no transform, so the statement is dropped by way of the null below.
        case Block::Material:
            break;
        }
        return nullptr;
    }
};

// An unknown name gives null, which callers pass on as the material. Using find rather than
// operator[] matters because the map is the scene's own and a lookup must not leave null entries
// in it.
MaterialImpl* Find(const std::map<std::string, MaterialImpl*>& materials, const std::string& name)
{
    const auto entry = materials.find(name);
    return entry == materials.end() ? nullptr : entry->second;
}

void AddPosition(SceneFile::Description& d, const SceneGraphNode& node)
{
    const Vec3 position = node.GetPosition();
    d.AddValues(Keyword::Position, position.x, position.y, position.z);
}

// The local rotation as a unit axis and degrees. A rotation without a vector
// part (none, or a full turn) is written as no rotation, a zero axis with
// angle 0: the reader takes a zero axis with an angle for a mistake. A vector
// part too short for GetAxisAngle to give an axis is a turn all the same,
// written about its own direction.
void AddRotation(SceneFile::Description& d, const SceneGraphNode& node)
{
    const Quaternion rotation = node.GetRotation();
    Vec3 axis;
    float angle = 0;
    rotation.GetAxisAngle(axis, angle);
    if (axis.x == 0 && axis.y == 0 && axis.z == 0)
    {
        // The squares are taken in double because those of very small floats would vanish in
        // float: 1e-30 squared is 1e-60, which a double holds and a float rounds to 0. A vector
        // part of (0, 0, 1e-30) thus still gives the axis (0, 0, 1).
        const double x = rotation.x;
        const double y = rotation.y;
        const double z = rotation.z;
        const double length = std::sqrt(x * x + y * y + z * z);
        if (length > 0)
        {
            // Only the axis is replaced; the angle stays the one GetAxisAngle gave.
            axis = Vec3(static_cast<float>(x / length), static_cast<float>(y / length), static_cast<float>(z / length));
        }
        else
        {
            angle = 0;
        }
    }
    d.AddValues(Keyword::AxisAngle, axis.x, axis.y, axis.z, angle * radiansToDegrees);
}

// A load looks at each spelling of a model path on disk once.
class SpellingBatchScope
{
public:
    // Tying the batch to a scope ends it on every way out of the load, including a constructor or
    // file read that throws.
    SpellingBatchScope() { ModelImpl::BeginSpellingBatch(); }
    ~SpellingBatchScope() { ModelImpl::EndSpellingBatch(); }
    // A copy would end the same batch a second time when destroyed.
    SpellingBatchScope(const SpellingBatchScope&) = delete;
    SpellingBatchScope& operator=(const SpellingBatchScope&) = delete;
};

// Call this after the Add that opens the object's block, since value lines belong to the block
// before them. Lights and cameras don't use it, as no scale is written for them.
void AddTransform(SceneFile::Description& d, const SceneGraphNode& node)
{
    AddPosition(d, node);
    AddRotation(d, node);
    d.AddValues(Keyword::Scale, node.GetScale());
}
}

// Works in three steps: the whole file is parsed, the statements are applied in file order, and
// the finished models, lights and cameras are registered with the scene. A false result from the
// parse leaves the scene as it was; one from an exception may leave objects behind.
bool SceneImpl::LoadFromFile(const std::string& path)
{
    SceneFile::Description description;
    if (!SceneFile::Load(path, description))
    {
        return false;
    }

    try
    {
        // What earlier loads made stays: this load adds to it. A statement
        // naming a material reaches an earlier load's through the material
        // map until this file defines its own of that name.
        std::map<std::string, MaterialImpl*>& materialMap = GetMaterials();
        SpellingBatchScope spellings;
        Made made;
        for (const SceneFile::Statement& st : description.statements)
        {
            // Printed before the apply test, so a statement that is going to be skipped can still
            // report its message.
            SceneFile::PrintMessage(st);
            if (!st.apply)
            {
                continue;
            }
            // How many of the values count, and what they mean, depends on the keyword; each case
            // reads just its own.
            const float* v = st.values;
            switch (st.keyword)
            {
            case Keyword::Model:
            {
                // Ownership goes to the scene at once, so a later exception leaks nothing. Being
                // owned doesn't register the model: AddModel does that after the loop.
                ModelImpl* model = OwnLoadedModel(std::make_unique<ModelImpl>());
                model->SetName(st.first);
                made.models.push_back(model);
                break;
            }
            case Keyword::Node:
            {
                // Plain nodes have no registration step after the loop, so they join the root here
                // and stay in the graph even if a later statement throws.
                SceneGraphNode* node = OwnLoadedNode(std::make_unique<SceneGraphNode>());
                GetRoot()->AddChild(node);
                node->SetName(st.first);
                made.nodes.push_back(node);
                break;
            }
            case Keyword::Camera:
            {
                auto camera = std::make_unique<CameraImpl>();
                // The typed pointer has to be taken before the move, which leaves the unique_ptr
                // null. OwnLoadedNode also serves lights and plain nodes, so its result is not
                // relied on for the camera type.
                CameraImpl* madeCamera = camera.get();
                OwnLoadedNode(std::move(camera));
                madeCamera->SetName(st.first);
                made.cameras.push_back(madeCamera);
                break;
            }
            case Keyword::DirLight:
            case Keyword::PointLight:
            case Keyword::SpotLight:
            {
                // The light's type is settled at construction, so it is worked out first. The last
                // branch can only be SpotLight, the one case label left.
                const int type = st.keyword == Keyword::DirLight     ? Light::Directional
                                 : st.keyword == Keyword::PointLight ? Light::Point
                                                                      : Light::Spot;
                auto light = std::make_unique<LightImpl>(type);
                LightImpl* madeLight = light.get();
                OwnLoadedNode(std::move(light));
                madeLight->SetName(st.first);
                made.lights.push_back(madeLight);
                break;
            }
            case Keyword::Material:
            {
                MaterialImpl* material = OwnLoadedMaterial(std::make_unique<MaterialImpl>());
                // A repeated name makes the map point at the newer material. The older one stays
                // owned, keeps its index in made.materials and remains on meshes that already use
                // it.
                materialMap[st.first] = material;
                made.materials.push_back(material);
                break;
            }
            case Keyword::Texture:
                made.textures[st.first] = OwnLoadedTexture(std::make_unique<TextureImpl>(
                    st.second.c_str(), true, true, TextureWrapRepeat, TextureFilterLinear));
                break;
            case Keyword::Transparent:
                // Material settings go by index into this load's own list, not through the name
                // map, so a file can't alter a material that an earlier load made.
                if (MaterialImpl* material = At(made.materials, st.target))
                {
                    material->SetOpaque(false);
                }
                break;
            case Keyword::ParamTexture:
                if (MaterialImpl* material = At(made.materials, st.target))
                {
                    const auto texture = made.textures.find(st.second);
                    // A name with no texture defined above this line sets null instead of leaving
                    // the parameter alone.
                    material->SetTexture(st.first, texture == made.textures.end() ? nullptr : texture->second);
                }
                break;
            case Keyword::ParamVec3:
                if (MaterialImpl* material = At(made.materials, st.target))
                {
                    material->SetVector3(st.first, Vec3(v[0], v[1], v[2]));
                }
                break;
            case Keyword::ParamVec4:
                if (MaterialImpl* material = At(made.materials, st.target))
                {
                    material->SetVector4(st.first, Vec4(v[0], v[1], v[2], v[3]));
                }
                break;
            case Keyword::ParamFloat:
                if (MaterialImpl* material = At(made.materials, st.target))
                {
                    material->SetFloat(st.first, v[0]);
                }
                break;
            case Keyword::Shaders:
                if (MaterialImpl* material = At(made.materials, st.target))
                {
                    material->SetShader(st.first, st.second, "", st.defines);
                }
                break;
            case Keyword::AllMaterial:
                if (ModelImpl* model = At(made.models, st.target))
                {
                    // The name is resolved when the statement is reached. A material defined
                    // further down is not found yet, so an earlier load's of that name, or null,
                    // is used.
                    model->SetMaterialForMeshSubstring(Find(materialMap, st.first), "");
                }
                break;
            case Keyword::MeshMaterial:
                if (ModelImpl* model = At(made.models, st.target))
                {
                    // The operands are the other way round from AllMaterial: here the first is the
                    // mesh and the second the material.
                    model->SetMaterialForMesh(Find(materialMap, st.second), st.first);
                }
                break;
            case Keyword::MeshMaterialPath:
                if (ModelImpl* model = At(made.models, st.target))
                {
                    // This material is deliberately kept out of made.materials. It comes from a
                    // model's line, not a Material block, and listing it would shift the index of
                    // every Material block after it: the third block would be found at 3 instead
                    // of 2.
                    MaterialImpl* material = OwnLoadedMaterial(std::make_unique<MaterialImpl>());
                    material->LoadFromFile(st.second.c_str());
                    // The key is the name the material has after loading, so this must follow
                    // LoadFromFile. Later statements can then use the material by that name.
                    materialMap[material->GetName()] = material;
                    model->SetMaterialForMesh(material, st.first);
                }
                break;
            case Keyword::Path:
                if (ModelImpl* model = At(made.models, st.target))
                {
                    // A model that can't be made is reported but doesn't stop the load. It keeps
                    // its place in made.models, so later targets still match, and it is added to
                    // the scene with the others.
                    if (MakeModel(*model, st.first) != VK_NO_ERROR)
                    {
                        Print("Could not load model %s", st.first.c_str());
                    }
                }
                break;
            case Keyword::Position:
                if (SceneGraphNode* node = made.Transformed(st.block, st.target))
                {
                    node->SetPosition(Vec3(v[0], v[1], v[2]));
                }
                break;
            case Keyword::AxisAngle:
                if (SceneGraphNode* node = made.Transformed(st.block, st.target))
                {
                    Quaternion rotation;
                    // The angle is passed on as the statement holds it, with no conversion here.
                    rotation.FromAxisAngle(Vec3(v[0], v[1], v[2]), v[3]);
                    node->SetRotation(rotation);
                }
                break;
            case Keyword::Scale:
                if (SceneGraphNode* node = made.Transformed(st.block, st.target))
                {
                    node->SetScale(v[0]);
                }
                break;
            case Keyword::Projection:
                if (CameraImpl* camera = At(made.cameras, st.target))
                {
                    // Field of view, aspect, near, far: the same order SaveToFile writes them in.
                    camera->SetProjection(v[0], v[1], v[2], v[3]);
                }
                break;
            case Keyword::Color:
                if (LightImpl* light = At(made.lights, st.target))
                {
                    light->SetColor(Vec3(v[0], v[1], v[2]));
                }
                break;
            case Keyword::Direction:
                if (LightImpl* light = At(made.lights, st.target))
                {
                    light->SetDirection(Vec3(v[0], v[1], v[2]));
                }
                break;
            case Keyword::Radius:
                if (LightImpl* light = At(made.lights, st.target))
                {
                    light->SetRadius(v[0]);
                }
                break;
            }
        }

        // Registration waits until all statements are applied, so the scene receives objects with
        // their settings in place. If a statement throws, no model, light or camera of this load
        // is registered.
        for (ModelImpl* model : made.models)
        {
            AddModel(model);
        }
        for (LightImpl* light : made.lights)
        {
            AddLight(light);
        }
        for (CameraImpl* camera : made.cameras)
        {
            AddCamera(camera);
        }
        return true;
    }
    catch (const std::exception& e)
    {
        // What was made so far is owned already and goes with the scene.
        Print("Scene::LoadFromFile: Could not load %s: %s", path.c_str(), e.what());
        return false;
    }
}

// The full description is built in memory and handed to SceneFile::Save in one call, so an
// exception while gathering the objects comes before the file is touched.
bool SceneImpl::SaveToFile(const char* path)
{
    if (!path || !*path)
    {
        // A null pointer must not reach %s, so it is printed as an empty string.
        Print("Scene::SaveToFile: Could not open %s", path ? path : "");
        return false;
    }
    try
    {
        SceneFile::Description d;
        for (const SceneGraphNode* node : GetPlainNodes())
        {
            d.Add(Keyword::Node, node->GetName());
            AddTransform(d, *node);
        }
        for (const ModelImpl* model : GetModels())
        {
            // Opens the model's block; the path, transform and mesh lines that follow belong to it
            // until the next Add of an object.
            d.Add(Keyword::Model, model->GetName());
            d.Add(Keyword::Path, model->GetPath());
            AddTransform(d, *model);
            for (const Mesh& mesh : model->GetMeshes())
            {
                const MaterialImpl* material = mesh.GetMaterial();
                // Only a material with a path of its own can be named in a MeshMaterialPath line.
                // Meshes with no material, or with one whose path is empty, get no line.
                if (material && *material->GetPath())
                {
                    d.Add(Keyword::MeshMaterialPath, mesh.GetName(), material->GetPath());
                }
            }
        }
        for (const LightImpl* light : GetLights())
        {
            const Vec3& direction = light->GetDirection();
            // Each case opens the block first and then adds the lines its type needs: a position
            // for point and spot, a direction for directional and spot.
            switch (light->GetType())
            {
            case Light::Point:
                d.Add(Keyword::PointLight, light->GetName());
                AddPosition(d, *light);
                break;
            case Light::Directional:
                d.Add(Keyword::DirLight, light->GetName());
                d.AddValues(Keyword::Direction, direction.x, direction.y, direction.z);
                break;
            case Light::Spot:
                d.Add(Keyword::SpotLight, light->GetName());
                d.AddValues(Keyword::Direction, direction.x, direction.y, direction.z);
                AddPosition(d, *light);
                break;
            // The continue belongs to the for loop, not the switch, so the color and rotation
            // lines below are skipped as well.
            default:
                // No keyword makes a light of another type; its lines would
                // land in the block before it.
                continue;
            }
            const Vec3 color = light->GetColor();
            d.AddValues(Keyword::Color, color.x, color.y, color.z);
            AddRotation(d, *light);
        }
        for (const CameraImpl* camera : GetCameras())
        {
            d.Add(Keyword::Camera, camera->GetName());
            AddPosition(d, *camera);
            d.AddValues(Keyword::Projection, camera->GetFovDegrees(), camera->GetAspect(), camera->GetNear(),
                        camera->GetFar());
        }
        return SceneFile::Save(path, d);
    }
    catch (const std::exception& e)
    {
        Print("Scene::SaveToFile: Could not write %s: %s", path, e.what());
        return false;
    }
}
