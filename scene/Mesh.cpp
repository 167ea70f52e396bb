#include "scene/Mesh.hpp"

#include "core/Log.hpp"
#include "renderers/opengl/VertexBuffer.hpp"
#include "scene/MaterialImpl.hpp"
#include "scene/ModelFile.hpp"

#include <cstddef>
#include <cstring>
#include <iterator>
#include <memory>
#include <new>

namespace
{
// What a mesh reads from its file and never changes afterwards; copies of a
// mesh (every model served from the cache) share one.
struct Geometry
{
    std::vector<Vertex> vertices;
    std::vector<Face> faces;
    std::vector<Vec3> faceVectors;
};

const std::shared_ptr<const Geometry>& NoGeometry()
{
    static const auto* none = new std::shared_ptr<const Geometry>(std::make_shared<Geometry>());
    return *none;
}
}

// What a frame reads of every visible mesh comes first, on as few cache
// lines as it fits (the record is aligned to one): what a draw reads on the
// first, then what collecting, lighting, animating and sorting read.
struct alignas(64) Mesh::Impl
{
    const Matrix44* worldMatrix = nullptr;
    MaterialImpl* material = MaterialImpl::GetDefaultMaterial();
    VertexBuffer vertexBuffer;
    std::vector<Joint> joints;
    std::vector<std::string> morphTargetNames;
    std::vector<LightImpl*> lights;
    ModelImpl* owner = nullptr;
    Vec3 aabbMinWorld;
    Vec3 aabbMaxWorld;
    std::map<std::string, Animation> animations;
    Vec3 aabbMin;
    Vec3 aabbMax;
    std::string name;
    std::vector<Influence> influences;
    std::vector<std::string> jointNames;
    bool isMorphTarget = false;
    std::vector<Vec3> morphTarget1;
    std::vector<Vec3> morphTarget2;
    Matrix44 animationMatrix;
    Vec3 rotation;
    Vec3 location;
    Vec3 scale = Vec3(1, 1, 1);
    Vec3 morphWeights;
    std::shared_ptr<const Geometry> geometry = NoGeometry();
};

namespace
{
static_assert(alignof(Matrix44) == 16, "matrices are 16-byte aligned");
static_assert(sizeof(VertexBuffer) == 24, "a vertex buffer is three words");

// A function-local static is set up on first use, so the slot also works when called from another
// static's initialiser. All meshes share it.
Mesh::Clock& ClockSlot()
{
    static Mesh::Clock clock = nullptr;
    return clock;
}

// One aligned allocation per mesh: the record holds matrices.
template <class T>
T* NewAligned()
{
    // The aligned form is needed because plain operator new promises only the default alignment.
    // Memory obtained this way must go back through the matching aligned delete.
    void* memory = ::operator new(sizeof(T), std::align_val_t(alignof(T)));
    try
    {
        return new (memory) T();
    }
    catch (...)
    {
        ::operator delete(memory, std::align_val_t(alignof(T)));
        throw;
    }
}

template <class T>
void DeleteAligned(T* object)
{
    if (object)
    {
        // Memory and object were created in separate steps, so they are also ended separately:
        // destructor first, then the block.
        object->~T();
        ::operator delete(object, std::align_val_t(alignof(T)));
    }
}

// How many values one key of the operation holds, and where they go. The
// first row that matches decides; 0 values means the text matches no row.
enum class Operation
{
    None,
    Location,
    AngleX,
    AngleY,
    AngleZ,
    Transform,
    Morph
};

// Matching is case-sensitive. "location" and "transform" must be the whole text, while the angle
// and morph rows match anywhere in it, so a channel prefix before "X.ANGLE" does no harm. A text
// naming both X.ANGLE and Y.ANGLE counts as X because that row is tested first.
Operation ParseOperation(const std::string& text)
{
    if (text == "location")
    {
        return Operation::Location;
    }
    if (text.find("X.ANGLE") != std::string::npos)
    {
        return Operation::AngleX;
    }
    if (text.find("Y.ANGLE") != std::string::npos)
    {
        return Operation::AngleY;
    }
    if (text.find("Z.ANGLE") != std::string::npos)
    {
        return Operation::AngleZ;
    }
    if (text == "transform")
    {
        return Operation::Transform;
    }
    if (text.find("morph") != std::string::npos)
    {
        return Operation::Morph;
    }
    return Operation::None;
}

// Key k occupies the values from k * n up to, but not including, (k + 1) * n, where n is this
// result. ReadAnimations checks list lengths with it and UpdateAnimation indexes with it, so a
// changed count affects both.
size_t ValuesPerKey(Operation op)
{
    switch (op)
    {
    case Operation::Location:
        return 3;
    case Operation::Transform:
        return 16;
    case Operation::AngleX:
    case Operation::AngleY:
    case Operation::AngleZ:
    case Operation::Morph:
        return 1;
    case Operation::None:
        break;
    }
    return 0;
}

// Reads packed records of T straight from the file's bytes, constructing
// each element once (no zero-fill before the copy).
template <class T>
class RecordIterator
{
public:
    // The forward tag lets vector::assign measure the range first and allocate once. Measuring
    // only steps the address and reads no record.
    typedef std::forward_iterator_tag iterator_category;
    typedef T value_type;
    typedef std::ptrdiff_t difference_type;
    typedef const T* pointer;
    typedef T reference;

    explicit RecordIterator(const uint8_t* at) : at(at) {}
    T operator*() const
    {
        T record;
        // Copying bytes avoids reading a T at an address that may not be aligned for it. The
        // layout of T in memory must therefore equal the file record exactly, padding and byte
        // order included.
        std::memcpy(static_cast<void*>(&record), at, sizeof(T));
        return record;
    }
    RecordIterator& operator++()
    {
        at += sizeof(T);
        return *this;
    }
    RecordIterator operator++(int)
    {
        RecordIterator before = *this;
        at += sizeof(T);
        return before;
    }
    // Only addresses are compared, so the end must lie a whole number of records after the start
    // or the loop would step past it.
    bool operator==(const RecordIterator& other) const { return at == other.at; }
    bool operator!=(const RecordIterator& other) const { return at != other.at; }

private:
    const uint8_t* at;
};

// count records of T from the cursor into list, which is replaced. False
// when they do not remain (the cursor is then overrun); bad_alloc passes.
template <class T>
bool ReadRecords(ModelFileCursor& cursor, size_t count, std::vector<T>& list)
{
    // The count comes from the file, so it is checked against the remaining bytes before anything
    // is multiplied or allocated.
    if (!cursor.Fits(count, sizeof(T)))
    {
        return false;
    }
    const uint8_t* bytes = cursor.Take(count * sizeof(T));
    list.assign(RecordIterator<T>(bytes), RecordIterator<T>(bytes + count * sizeof(T)));
    return true;
}

// A signed count of the skin and animation records: false when it cannot be
// read (overrun) or is negative (the data is corrupt).
bool ReadCount(ModelFileCursor& cursor, size_t& out)
{
    // Being signed and 16 bits wide, a count is 32767 at most. On failure out keeps its old value.
    int16_t count = 0;
    if (!cursor.ReadI16(count) || count < 0)
    {
        return false;
    }
    out = static_cast<size_t>(count);
    return true;
}

bool ReadFloatList(ModelFileCursor& cursor, std::vector<float>& list)
{
    size_t count = 0;
    if (!ReadCount(cursor, count) || !cursor.Fits(count, sizeof(float)))
    {
        return false;
    }
    // Sized only after the bytes are known to remain, so a short file fails without an allocation
    // and leaves the list as it was.
    list.resize(count);
    return cursor.ReadFloats(list.data(), count);
}

// Whether the joints' child lists form a forest: every child index is a
// joint, no joint is anyone's child twice and no chain of children loops.
// Anything else would make the skeleton walk repeat or never end.
bool IsForest(const std::vector<Joint>& joints)
{
    const size_t count = joints.size();
    std::vector<uint8_t> parents(count, 0);
    for (const Joint& joint : joints)
    {
        for (int16_t child : joint.children)
        {
            // The range tests come first because they guard the index. The post-increment lets the
            // first parent pass on 0 and rejects the second on 1, so the byte counter cannot wrap.
            if (child < 0 || static_cast<size_t>(child) >= count || parents[static_cast<size_t>(child)]++ != 0)
            {
                return false;
            }
        }
    }
    // With at most one parent each, a walk from the joints without a parent
    // reaches every joint exactly once unless some of them sit on a loop.
    size_t reached = 0;
    // An explicit stack keeps a long chain of joints from using up the call stack.
    std::vector<size_t> stack;
    for (size_t root = 0; root < count; ++root)
    {
        if (parents[root] != 0)
        {
            continue;
        }
        stack.push_back(root);
        while (!stack.empty())
        {
            const size_t j = stack.back();
            stack.pop_back();
            ++reached;
            for (int16_t child : joints[j].children)
            {
                stack.push_back(static_cast<size_t>(child));
            }
        }
    }
    // Example: with three joints where 1 and 2 are each other's child, every parent count is
    // legal, but only joint 0 is a root, so 1 is reached instead of 3 and the list is refused. An
    // empty list passes, as 0 equals 0.
    return reached == count;
}

// Puts every joint in its bind pose, the rest transforms down the chain from
// the joint's root, and keeps the pose's inverse for the bone matrices. Joint
// 0 keeps this pose: the animation update walks the skeleton from it without
// moving it. The joints form a forest (IsForest).
void SetBindPose(std::vector<Joint>& joints)
{
    const size_t count = joints.size();
    std::vector<uint8_t> hasParent(count, 0);
    for (const Joint& joint : joints)
    {
        for (int16_t child : joint.children)
        {
            hasParent[static_cast<size_t>(child)] = 1;
        }
    }
    std::vector<size_t> stack;
    for (size_t root = 0; root < count; ++root)
    {
        if (hasParent[root])
        {
            continue;
        }
        joints[root].poseTransform = joints[root].restTransform;
        stack.push_back(root);
        while (!stack.empty())
        {
            const size_t j = stack.back();
            stack.pop_back();
            for (int16_t child : joints[j].children)
            {
                Joint& c = joints[static_cast<size_t>(child)];
                Matrix44::Multiply(c.restTransform, joints[j].poseTransform, c.poseTransform);
                stack.push_back(static_cast<size_t>(child));
            }
        }
    }
    for (Joint& joint : joints)
    {
        joint.poseTransform.Invert(joint.inverseBindTransform);
        joint.globalTransform = identityMatrix;
    }
}

// Bytes of one joint entry besides its children: two matrices and the
// child count.
const size_t jointEntryBytes = 64 + 64 + 2;
// Bytes of one animation with empty lists and texts: eight counts.
const size_t minAnimationBytes = 8 * 2;
}

Mesh::Mesh() : impl(NewAligned<Impl>()) {}

Mesh::Mesh(const Mesh& other) : impl(NewAligned<Impl>())
{
    *this = other;
}

Mesh& Mesh::operator=(const Mesh& other)
{
    if (this != &other)
    {
        // Member-wise: lists by value, the geometry read from the file and
        // the vertex buffer's names shared, the pointers copied as pointers.
        *impl = *other.impl;
    }
    return *this;
}

Mesh::~Mesh()
{
    DeleteAligned(impl);
}

const std::string& Mesh::GetName() const { return impl->name; }
const std::vector<Vertex>& Mesh::GetVertices() const { return impl->geometry->vertices; }
const std::vector<Face>& Mesh::GetFaces() const { return impl->geometry->faces; }
const std::vector<Vec3>& Mesh::GetFaceVectors() const { return impl->geometry->faceVectors; }

std::vector<Vec3> Mesh::GetVertexPositions() const
{
    std::vector<Vec3> positions;
    positions.reserve(impl->geometry->vertices.size());
    for (const Vertex& vertex : impl->geometry->vertices)
    {
        positions.push_back(vertex.position);
    }
    return positions;
}

const Vec3& Mesh::GetAABBMin() const { return impl->aabbMin; }
const Vec3& Mesh::GetAABBMax() const { return impl->aabbMax; }
const Vec3& Mesh::GetAABBMinWorld() const { return impl->aabbMinWorld; }
const Vec3& Mesh::GetAABBMaxWorld() const { return impl->aabbMaxWorld; }

// The world box is stored as given. Nothing here derives it from the local box or the world
// matrix, so it has to be set again after the mesh moves.
void Mesh::SetAABBWorld(const Vec3& min, const Vec3& max)
{
    impl->aabbMinWorld = min;
    impl->aabbMaxWorld = max;
}

// The mesh keeps the address, not a copy, so the matrix must outlive it or be replaced here first.
void Mesh::SetWorldMatrix(const Matrix44* matrix) { impl->worldMatrix = matrix; }
const Matrix44* Mesh::GetWorldMatrix() const { return impl->worldMatrix; }

void Mesh::SetMaterial(Material* material)
{
    if (!material)
    {
        Print("Tried to set a null material for mesh %s", impl->name.c_str());
        return;
    }
    // The cast is unchecked: the material passed in must be a MaterialImpl.
    impl->material = static_cast<MaterialImpl*>(material);
}

MaterialImpl* Mesh::GetMaterial() const
{
    Assert(impl->material != nullptr, "Mesh doesn't have material.");
    return impl->material;
}

bool Mesh::IsOpaque() const
{
    return impl->material ? impl->material->IsOpaque() : false;
}

void Mesh::SetModel(ModelImpl* model)
{
    Assert(model != nullptr, "Model is null");
    if (model)
    {
        impl->owner = model;
    }
}

ModelImpl* Mesh::GetModel() const { return impl->owner; }

void Mesh::AddLight(LightImpl* light) { impl->lights.push_back(light); }
void Mesh::ClearLights() { impl->lights.clear(); }
std::vector<LightImpl*>& Mesh::GetLights() { return impl->lights; }
const std::vector<LightImpl*>& Mesh::GetLights() const { return impl->lights; }

bool Mesh::HasSkin() const { return !impl->joints.empty(); }
bool Mesh::HasMorphTargets() const { return !impl->morphTargetNames.empty(); }
bool Mesh::IsRigid() const { return impl->joints.empty() && impl->morphTargetNames.empty(); }
bool Mesh::IsMorphTarget() const { return impl->isMorphTarget; }
const std::vector<std::string>& Mesh::GetJointNames() const { return impl->jointNames; }
const std::vector<std::string>& Mesh::GetMorphTargetNames() const { return impl->morphTargetNames; }
const std::vector<Influence>& Mesh::GetInfluences() const { return impl->influences; }
const std::vector<Joint>& Mesh::GetJoints() const { return impl->joints; }
const std::map<std::string, Animation>& Mesh::GetAnimations() const { return impl->animations; }
void Mesh::SetMorphTarget1(const std::vector<Vec3>& positions) { impl->morphTarget1 = positions; }
void Mesh::SetMorphTarget2(const std::vector<Vec3>& positions) { impl->morphTarget2 = positions; }
const std::vector<Vec3>& Mesh::GetMorphTarget1() const { return impl->morphTarget1; }
const std::vector<Vec3>& Mesh::GetMorphTarget2() const { return impl->morphTarget2; }
const Vec3& Mesh::GetMorphWeights() const { return impl->morphWeights; }
const Vec3& Mesh::GetRotation() const { return impl->rotation; }
const Vec3& Mesh::GetLocation() const { return impl->location; }
const Matrix44& Mesh::GetAnimationMatrix() const { return impl->animationMatrix; }

void Mesh::GenerateVertexBuffer()
{
    if (impl->morphTargetNames.empty())
    {
        impl->vertexBuffer.Generate(impl->geometry->faces, impl->geometry->vertices, impl->influences);
    }
    else
    {
        // The buffer pads a short target with the mesh's own positions.
        impl->vertexBuffer.Generate(impl->geometry->faces, impl->geometry->vertices, impl->morphTarget1,
                                    impl->morphTarget2);
    }
}

const VertexBuffer& Mesh::GetVertexBuffer() const { return impl->vertexBuffer; }

void Mesh::DebugPrint() const
{
    Print("Indices: %d", static_cast<int>(impl->geometry->faces.size()));
    Print("Vertices: %d", static_cast<int>(impl->geometry->vertices.size()));
    for (const Vertex& vertex : impl->geometry->vertices)
    {
        Print("vertex: %f, %f, %f", vertex.position.x, vertex.position.y, vertex.position.z);
    }
}

void Mesh::SetClock(Clock clock)
{
    ClockSlot() = clock;
}

double Mesh::Now()
{
    const Clock clock = ClockSlot();
    return clock ? clock() : GetTimeSeconds();
}

void Mesh::PlayAnimation(int startKey, int endKey)
{
    for (auto& entry : impl->animations)
    {
        Animation& anim = entry.second;
        const int keyCount = static_cast<int>(anim.keyDurations.size());
        // The end key is exclusive, and 0 means play to the last key. PlayAnimation(2, 5) runs
        // keys 2, 3 and 4 and stops on reaching 5.
        anim.endKey = endKey;
        // Each channel is judged by its own key count: a start key of 6 starts a channel of ten
        // keys and stops one of four.
        if (startKey >= 0 && startKey < keyCount)
        {
            anim.currentKey = startKey;
            anim.startTime = Now();
        }
        else
        {
            // A negative start key is no key either: the channel stays put.
            anim.currentKey = keyCount - 1;
            anim.startTime = 0.0;
        }
    }
}

void Mesh::UpdateAnimation()
{
    const bool hasJoints = !impl->joints.empty();
    for (auto& entry : impl->animations)
    {
        Animation& anim = entry.second;
        if (anim.startTime == 0.0)
        {
            continue;
        }
        const int keyCount = static_cast<int>(anim.keyDurations.size());
        if (anim.currentKey < 0 || anim.currentKey >= keyCount)
        {
            // Only a channel whose key lies in its list plays.
            anim.startTime = 0.0;
            continue;
        }

        // One key per update at most; the time past the key is dropped.
        if (Now() - anim.startTime >= static_cast<double>(anim.keyDurations[anim.currentKey]))
        {
            ++anim.currentKey;
            anim.startTime = Now();
        }

        if (anim.currentKey >= keyCount || (anim.endKey != 0 && anim.currentKey >= anim.endKey))
        {
            // Ended: the skeleton goes back to rest and this update stops
            // here; later channels wait for the next one.
            anim.startTime = 0.0;
            for (Joint& joint : impl->joints)
            {
                joint.animatedTransform = identityMatrix;
            }
            return;
        }

        const int current = anim.currentKey;
        const double duration = static_cast<double>(anim.keyDurations[current]);
        // A key without a positive duration shows its own values.
        const float t = duration > 0.0 ? static_cast<float>((Now() - anim.startTime) / duration) : 1.0f;
        const int previous = current == 0 ? 0 : current - 1;

        const Operation op = ParseOperation(anim.operation);
        const size_t perKey = ValuesPerKey(op);
        float values[16] = {};
        const size_t last = (static_cast<size_t>(current) + 1) * perKey;
        if (op == Operation::None)
        {
            Print("Unimplemented animation operation!");
        }
        else if (last <= anim.keyValues.size())
        {
            for (size_t i = 0; i < perKey; ++i)
            {
                const float a = anim.keyValues[static_cast<size_t>(previous) * perKey + i];
                const float b = anim.keyValues[static_cast<size_t>(current) * perKey + i];
                values[i] = Lerp(a, b, t);
            }
            switch (op)
            {
            case Operation::Location:
                impl->location = Vec3(values[0], values[1], values[2]);
                break;
            case Operation::AngleX:
                impl->rotation.x = values[0];
                break;
            case Operation::AngleY:
                impl->rotation.y = values[0];
                break;
            case Operation::AngleZ:
                impl->rotation.z = values[0];
                break;
            case Operation::Transform:
                impl->animationMatrix.InitFrom(values);
                break;
            case Operation::Morph:
                impl->morphWeights.x = values[0];
                impl->morphWeights.y = values[0];
                break;
            case Operation::None:
                break;
            }
        }

        // The joint the channel drives, when it is one of the mesh's.
        const int target = anim.targetJoint;
        if (!hasJoints || target < 0 || target >= static_cast<int>(impl->joints.size()))
        {
            continue;
        }
        Joint& joint = impl->joints[static_cast<size_t>(target)];
        if (op == Operation::Transform)
        {
            impl->animationMatrix.Transpose(joint.animatedTransform);
        }
        else
        {
            const Vec3& rot = impl->rotation;
            impl->animationMatrix.MakeRotationXYZ(-rot.x, -rot.y, -rot.z);
            impl->animationMatrix.m[12] = impl->location.x * impl->scale.x;
            impl->animationMatrix.m[13] = impl->location.y * impl->scale.y;
            impl->animationMatrix.m[14] = impl->location.z * impl->scale.z;
            joint.animatedTransform = impl->animationMatrix;
        }
    }

    if (hasJoints)
    {
        UpdateJointTransforms(0);
    }
}

void Mesh::UpdateJointTransforms(int j)
{
    std::vector<Joint>& joints = impl->joints;
    if (j < 0 || j >= static_cast<int>(joints.size()))
    {
        Assert(false, "Invalid joint index!");
        return;
    }
    // Depth first, children in list order, without recursion: the reader
    // only accepts skeletons that are forests, and the walk still stops after
    // visiting as many joints as there are.
    std::vector<int> stack(1, j);
    size_t visits = 0;
    while (!stack.empty() && visits <= joints.size())
    {
        const int parent = stack.back();
        stack.pop_back();
        ++visits;
        const std::vector<int16_t>& children = joints[static_cast<size_t>(parent)].children;
        for (size_t k = children.size(); k-- > 0;)
        {
            const int child = children[k];
            if (child < 0 || child >= static_cast<int>(joints.size()))
            {
                continue;
            }
            stack.push_back(child);
        }
        // A joint's pose depends only on its parent's, which is final by the
        // time the parent is taken from the stack. The joint turns about its
        // own origin (the animation before the rest transform), and its bone
        // matrix first takes a vertex back from the bind pose into the
        // joint's own space.
        const Matrix44& parentPose = joints[static_cast<size_t>(parent)].poseTransform;
        for (int16_t child : children)
        {
            if (child < 0 || child >= static_cast<int>(joints.size()))
            {
                continue;
            }
            Joint& c = joints[static_cast<size_t>(child)];
            Matrix44 local;
            Matrix44::Multiply(c.animatedTransform, c.restTransform, local);
            Matrix44::Multiply(local, parentPose, c.poseTransform);
            Matrix44::Multiply(c.inverseBindTransform, c.poseTransform, c.globalTransform);
        }
    }
}

int Mesh::ReadMesh(ModelFileCursor& cursor)
{
    Impl& m = *impl;
    uint16_t nameLength = 0;
    uint16_t vertexCount = 0;
    uint16_t faceCount = 0;
    if (!cursor.ReadVec3(m.aabbMin) || !cursor.ReadVec3(m.aabbMax) || !cursor.ReadU16(nameLength) ||
        !cursor.ReadText(nameLength, false, m.name) || !cursor.ReadU16(vertexCount))
    {
        return 12;
    }
    // Read into geometry of this mesh's own, never into one it shares.
    std::shared_ptr<Geometry> geometry;
    try
    {
        geometry = std::make_shared<Geometry>();
        m.geometry = geometry;
        if (!ReadRecords(cursor, vertexCount, geometry->vertices) || !cursor.ReadU16(faceCount) ||
            !cursor.Fits(faceCount, sizeof(Face) + sizeof(Vec3)) || !ReadRecords(cursor, faceCount, geometry->faces) ||
            !ReadRecords(cursor, faceCount, geometry->faceVectors))
        {
            return 12;
        }
    }
    catch (const std::bad_alloc&)
    {
        return 13;
    }
    for (const Face& face : geometry->faces)
    {
        if (face.a >= vertexCount || face.b >= vertexCount || face.c >= vertexCount)
        {
            return 12;
        }
    }

    uint8_t isMorphTarget = 0;
    uint8_t nameCount = 0;
    if (!cursor.ReadU8(isMorphTarget) || !cursor.ReadU8(nameCount) || !cursor.Fits(nameCount, 1))
    {
        return 12;
    }
    m.isMorphTarget = isMorphTarget == 1;
    for (unsigned i = 0; i < nameCount; ++i)
    {
        uint8_t length = 0;
        std::string targetName;
        if (!cursor.ReadU8(length) || !cursor.ReadText(length, false, targetName))
        {
            return 12;
        }
        m.morphTargetNames.push_back(targetName);
    }
    return 0;
}

int Mesh::ReadSkin(ModelFileCursor& cursor)
{
    Impl& m = *impl;
    size_t jointCount = 0;
    // Each joint takes a name length and its entry, and every vertex an
    // influence, before anything is sized.
    if (!ReadCount(cursor, jointCount) ||
        !cursor.Fits(jointCount, 2 + jointEntryBytes, m.geometry->vertices.size() * sizeof(Influence)))
    {
        return 12;
    }
    for (size_t i = 0; i < jointCount; ++i)
    {
        uint16_t length = 0;
        std::string jointName;
        if (!cursor.ReadU16(length) || !cursor.ReadText(length, true, jointName))
        {
            return 12;
        }
        m.jointNames.push_back(jointName);
    }

    if (!ReadRecords(cursor, m.geometry->vertices.size(), m.influences) ||
        !cursor.Fits(jointCount, jointEntryBytes))
    {
        return 12;
    }
    m.joints.assign(jointCount, Joint());
    for (size_t i = 0; i < jointCount; ++i)
    {
        Joint& joint = m.joints[i];
        joint.name = m.jointNames[i];
        size_t childCount = 0;
        if (!cursor.ReadMatrix(joint.restTransform) || !cursor.ReadMatrix(joint.secondMatrix) ||
            !ReadCount(cursor, childCount) || !cursor.Fits(childCount, 2))
        {
            return 12;
        }
        joint.children.resize(childCount);
        for (int16_t& child : joint.children)
        {
            cursor.ReadI16(child);
        }
    }
    if (!IsForest(m.joints))
    {
        return 12;
    }

    if (!m.joints.empty())
    {
        for (Joint& joint : m.joints)
        {
            joint.animatedTransform = identityMatrix;
        }
        SetBindPose(m.joints);
    }
    return 0;
}

int Mesh::ReadAnimations(ModelFileCursor& cursor)
{
    size_t animationCount = 0;
    if (!ReadCount(cursor, animationCount) || !cursor.Fits(animationCount, minAnimationBytes))
    {
        return 12;
    }
    for (size_t i = 0; i < animationCount; ++i)
    {
        size_t length = 0;
        std::string animName;
        if (!ReadCount(cursor, length) || !cursor.ReadText(length, true, animName))
        {
            return 12;
        }
        // A name read before for this mesh is written over: the later wins.
        Animation& anim = impl->animations[animName];
        // The entry is already in the map here, so a failure further down leaves a half-read
        // channel behind and the mesh must not be played.
        anim.name = animName;
        if (!ReadFloatList(cursor, anim.keyDurations) || !ReadFloatList(cursor, anim.keyValues))
        {
            return 12;
        }

        size_t kindCount = 0;
        if (!ReadCount(cursor, kindCount) || !cursor.Fits(kindCount, 1))
        {
            return 12;
        }
        anim.interpolations.resize(kindCount);
        for (Animation::Interpolation& kind : anim.interpolations)
        {
            uint8_t byte = 0;
            cursor.ReadU8(byte);
            kind = static_cast<Animation::Interpolation>(byte);
        }

        int16_t joint = 0;
        size_t opLength = 0;
        if (!ReadFloatList(cursor, anim.inTangents) || !ReadFloatList(cursor, anim.outTangents) ||
            !cursor.ReadI16(joint) || !ReadCount(cursor, opLength) ||
            !cursor.ReadText(opLength, true, anim.operation))
        {
            return 12;
        }
        // Stored without a range check; UpdateAnimation ignores an index that is not one of the
        // joints.
        anim.targetJoint = joint;

        // Every key needs the values its operation reads.
        const size_t perKey = ValuesPerKey(ParseOperation(anim.operation));
        // Dividing rounds down, so an incomplete last key does not count: 47 values make two
        // transforms and fail for three keys, while 48 pass. Surplus values are accepted. An
        // unknown operation has 0 values per key and skips the test, which also avoids dividing by
        // zero.
        if (perKey != 0 && anim.keyValues.size() / perKey < anim.keyDurations.size())
        {
            return 12;
        }
    }
    return 0;
}
